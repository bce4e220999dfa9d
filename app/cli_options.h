// The command line's named options and its settings listing. A named option stands for one or
// more settings keys, exactly as the same --set KEY=VALUE would, but checks its value in the
// option's own terms and names the option in its error.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/settings_keys.h"

namespace app {

class SettingsStore;
struct RunSettings;

struct OptionSettings {
  // Settings keys and values, to be laid over the settings in this order.
  std::vector<std::pair<std::string, std::string>> keys;
  std::string error; // "--per-page: expected one of 1, 2, 4, 6, 9, 16"; empty when usable
};

struct NamedOption {
  std::string_view name;     // "--per-page"
  std::string_view argument; // what it takes, as help shows it; empty for a switch
  std::string_view help;
  // The keys for the given argument (empty for a switch).
  OptionSettings (*settings)(const NamedOption& self, std::string_view argument);

  bool takesArgument() const { return !argument.empty(); }
};

// Every named option, in the order help lists them.
std::span<const NamedOption> NamedOptions();

// The option of that exact name, or nullptr.
const NamedOption* FindNamedOption(std::string_view name);

// The keys one use of an option sets, or the error that names it.
OptionSettings SettingsForOption(const NamedOption& option, std::string_view argument);

// One key as a run reads it.
struct SettingLine {
  const SettingKey* key = nullptr;
  std::string value;
  std::string defaultValue;
};

// Every key with the value a run with these settings uses: the output keys and the
// conversion keys from the run (as convert reads them, overrides included), the rest from the
// store. The output paths show the default folder a run puts in place of an empty one.
std::vector<SettingLine> DescribeSettings(const SettingsStore& store, const RunSettings& run);

// The lines as a settings file, each key under a comment with its meaning and default, so
// that the listing can be read back with --settings.
std::string SettingsListing(const std::vector<SettingLine>& lines, const std::string& source);

} // namespace app
