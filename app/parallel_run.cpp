/*
 * Turns the jobs setting into a thread count and splits a run's inputs between machines.
 * ParseShard checks the --shard text, ShardRefusal refuses a merge run split into several shares,
 * and ShardInputs picks one share in a way that gives each output document to exactly one machine.
 */
#include "app/parallel_run.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <thread>

#include "app/document_loop.h"
#include "app/settings_keys.h"

namespace app {

namespace {

constexpr int kMaxShards = 100000;

bool ParseNumber(std::string_view text, int& value) {
  // At most 9 digits, so any accepted number is below 1,000,000,000 and fits an int; signs, spaces
  // and empty text are refused before from_chars runs.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

} // namespace

int EffectiveJobs(int setting) {
  if (setting > 0) return std::min(setting, kMaxJobs);
  unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may report 0 when the count is unknown; the run then uses one job.
  return cores > 0 ? static_cast<int>(std::min<unsigned>(cores, kMaxJobs)) : 1;
}

std::optional<Shard> ParseShard(std::string_view text, std::string& error) {
  size_t slash = text.find('/');
  Shard s;
  // For example "2/4" gives index 2 of 4, while "0/4", "5/4", "2/" and "4" are refused.
  if (slash == std::string_view::npos || !ParseNumber(text.substr(0, slash), s.index) ||
      !ParseNumber(text.substr(slash + 1), s.count) || s.count < 1 || s.count > kMaxShards ||
      s.index < 1 || s.index > s.count) {
    error = "--shard " + std::string(text) +
            ": expected I/N, share I of N, with 1 <= I <= N <= " + std::to_string(kMaxShards) +
            " (e.g. --shard 2/4)";
    return std::nullopt;
  }
  return s;
}

std::string ShardRefusal(OutputMode mode, const Shard& shard) {
  if (shard.count > 1 && mode == OutputMode::kMerge)
    return "--shard needs --mode per-image or per-folder: a merge makes one document";
  return "";
}

std::vector<std::string> ShardInputs(std::vector<std::string> inputs, OutputMode mode,
                                     const Shard& shard) {
  // Sorting first makes every machine number the same units in the same order, whatever order its
  // inputs arrived in.
  std::sort(inputs.begin(), inputs.end());
  if (shard.count <= 1) return inputs;
  std::vector<std::string> share;
  // Per folder: every input of one document name in one share, whichever folders hold them.
  std::map<std::string, size_t> units;
  for (size_t i = 0; i < inputs.size(); ++i) {
    size_t unit = i;
    if (mode == OutputMode::kPerFolder) {
      std::string name = HoldingFolderName(inputs[i]);
      // Lower-casing makes folders named "Scans" and "scans" one unit; units are numbered by their
      // first appearance in the sorted list.
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      unit = units.emplace(name, units.size()).first->second;
    }
    // Unit k goes to share k mod count + 1: with 4 shares, share 2 takes units 1, 5, 9 and so on.
    if (static_cast<int>(unit % static_cast<size_t>(shard.count)) == shard.index - 1)
      share.push_back(inputs[i]);
  }
  return share;
}

} // namespace app
