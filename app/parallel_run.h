// How a run spreads over cores and machines: the number of jobs (`jobs` setting, --jobs) and
// the share of the inputs one machine converts (--shard I/N).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/conversion_settings.h"

namespace app {

// The `jobs` setting: 0 is every core.
int EffectiveJobs(int setting);

// Share `index` (1..count) of `count`.
struct Shard {
  int index = 1, count = 1;
  bool operator==(const Shard&) const = default;
};

// "I/N" with 1 <= I <= N <= 100000. Nullopt with a message naming --shard otherwise.
std::optional<Shard> ParseShard(std::string_view text, std::string& error);

// The inputs of one share, in sorted order. Shares are made of output documents, so that
// machines never write the same one: per image each input, per folder each folder's inputs
// (all the folders of one name, as they share a document name); the k-th unit in sorted
// order goes to share k mod N + 1. Merge runs make one document and cannot be shared.
std::vector<std::string> ShardInputs(std::vector<std::string> inputs, OutputMode mode,
                                     const Shard& shard);

// Why a run with this mode cannot be sharded, or "".
std::string ShardRefusal(OutputMode mode, const Shard& shard);

} // namespace app
