/*
 * Turns the options shared by convert, watch and settings into a CommonOptions record, and that
 * record into a settings store and run overrides. The caller's argument loop calls
 * ParseCommonOption once per argument and skips as many arguments as it reports used. Named
 * settings options are rewritten into KEY=VALUE strings in the same list as --set. OpenSettings
 * then overlays that list on the file in command-line order. ParseOverrides maps the -m and
 * --exists words onto enums, and ReportStopped and Shown format what reaches the terminal.
 */
#include "cli_common.h"

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/cli_options.h"
#include "app/run_checks.h"
#include "app/settings_keys.h"

namespace fs = std::filesystem;

namespace cli {

int ParseCommonOption(int argc, char** argv, int i, CommonOptions& opt) {
  std::string a = argv[i];
  // --name=VALUE is --name VALUE.
  std::optional<std::string> attached;
  // Only arguments starting with "--" are split, at the first '='. For example "--set=pageSize=2"
  // gives a = "--set" and an attached value of "pageSize=2". "-o=x" stays whole, matches nothing
  // here and returns 0.
  if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
    attached = a.substr(eq + 1);
    a.resize(eq);
  }
  // Returns the arguments consumed: 1 when the value was attached to argv[i], 2 when it is the
  // next argument, -1 when none is left.
  auto value = [&](std::string& out) -> int {
    if (attached) {
      out = *attached;
      return 1;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "pictofold: %s needs a value\n", a.c_str());
      return -1;
    }
    out = argv[i + 1];
    return 2;
  };
  if (a == "-o" || a == "--output") return value(opt.output);
  if (a == "-m" || a == "--mode") return value(opt.mode);
  if (a == "--exists") return value(opt.exists);
  if (a == "--settings") return value(opt.settings);
  if (a == "--log") return value(opt.logDir);
  // Each --set is appended, so repeated keys are all kept and the last one wins when overlaid.
  if (a == "--set") {
    std::string s;
    int used = value(s);
    if (used > 0) opt.sets.push_back(s);
    return used;
  }
  const app::NamedOption* named = app::FindNamedOption(a);
  // A switch is -q/--quiet or a named option without argument; an attached "=value" on one is a
  // usage error rather than being dropped.
  bool isSwitch = a == "-q" || a == "--quiet" || (named && !named->takesArgument());
  if (isSwitch && attached) {
    std::fprintf(stderr, "pictofold: %s takes no value\n", a.c_str());
    return -1;
  }
  if (a == "-q" || a == "--quiet") {
    opt.quiet = true;
    return 1;
  }
  if (named) {
    std::string argument;
    int used = named->takesArgument() ? value(argument) : 1;
    if (used < 0) return used;
    // One named option may expand into several keys, and an unusable argument comes back as
    // s.error.
    app::OptionSettings s = app::SettingsForOption(*named, argument);
    if (!s.error.empty()) {
      std::fprintf(stderr, "pictofold: %s\n", s.error.c_str());
      return -1;
    }
    // In order with the --set values, so that the later of the two wins.
    for (const auto& [key, v] : s.keys)
      opt.sets.push_back(key + "=" + v);
    return used;
  }
  // 0 leaves the argument to the caller, which decides whether it is its own option, an input or
  // an error.
  return 0;
}

bool OpenSettings(const CommonOptions& opt, app::SettingsStore& store, std::string& error) {
  std::error_code ec;
  // Only an explicitly given file must exist; a missing default path is accepted and read as
  // defaults.
  if (!opt.settings.empty() && !fs::exists(opt.settings, ec)) {
    error = "settings file " + opt.settings + " does not exist";
    return false;
  }
  // The store is replaced whole, so whatever the caller put in it before is dropped.
  store =
      app::SettingsStore(opt.settings.empty() ? app::SettingsStore::DefaultPath() : opt.settings);
  for (const std::string& s : opt.sets) {
    app::SettingAssignment a = app::ParseSettingAssignment(s);
    // A parse with no error but no key is reported as "unknown key".
    if (!a.error.empty() || !a.key) {
      error = "--set " + s + ": " + (a.error.empty() ? "unknown key" : a.error);
      return false;
    }
    // Overlaid in list order, so for "--set pageSize=2 --page-size A4" the value from --page-size
    // is the one kept.
    store.Overlay(a.key->writeName, a.value);
  }
  return true;
}

bool ParseOverrides(const CommonOptions& opt, app::RunOverrides& o, std::string& error) {
  // An empty word leaves that field of the overrides as the caller set it.
  if (!opt.mode.empty()) {
    if (opt.mode == "merge")
      o.mode = app::OutputMode::kMerge;
    else if (opt.mode == "per-image")
      o.mode = app::OutputMode::kPerImage;
    else if (opt.mode == "per-folder")
      o.mode = app::OutputMode::kPerFolder;
    else {
      error = "unknown mode " + opt.mode + " (merge, per-image or per-folder)";
      return false;
    }
  }
  if (!opt.exists.empty()) {
    if (opt.exists == "ask")
      o.policy = app::ExistingFilePolicy::kAsk;
    else if (opt.exists == "overwrite")
      o.policy = app::ExistingFilePolicy::kOverwrite;
    else if (opt.exists == "new")
      o.policy = app::ExistingFilePolicy::kCreateNew;
    else if (opt.exists == "append")
      o.policy = app::ExistingFilePolicy::kAppend;
    else {
      error = "unknown policy " + opt.exists + " (ask, overwrite, new or append)";
      return false;
    }
  }
  // Copied even when empty, unlike mode and policy.
  o.output = opt.output;
  o.logDir = opt.logDir;
  return true;
}

std::string Shown(const std::string& text) {
  return app::EscapeControls(text);
}

int ReportStopped(const std::vector<std::string>& notConverted, int sig) {
  std::fprintf(stderr, "stopped: %zu input%s not converted\n", notConverted.size(),
               notConverted.size() == 1 ? "" : "s");
  // The count is always printed; the paths only when there are 20 or fewer.
  if (notConverted.size() <= 20)
    for (const std::string& path : notConverted)
      std::fprintf(stderr, "  %s\n", Shown(path).c_str());
  // SIGINT (2) gives 130 and SIGTERM (15) gives 143; a sig of 0 is reported as SIGINT, so 130.
  return 128 + (sig ? sig : SIGINT);
}

} // namespace cli
