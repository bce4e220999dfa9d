/*
 * Builds a RunSettings from the stored settings, lays a front end's overrides over it, and creates
 * the folder the chosen mode writes into. The calls go LoadRunSettings, then ApplyOverrides, then
 * PrepareOutputFolder.
 */
#include "app/run_settings.h"

#include "app/output_paths.h"
#include "app/settings_store.h"

namespace app {

namespace {

std::string WithSlash(const std::string& folder) {
  // "out" becomes "out/"; an empty folder stays empty.
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string FolderOfFile(const std::string& path) {
  size_t slash = path.rfind('/');
  // A path with no slash gives an empty folder, so PrepareOutputFolder creates nothing for it.
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

const std::string& RunSettings::OutputForMode() const {
  switch (mode) {
  case OutputMode::kPerImage:
    return outPath1;
  case OutputMode::kPerFolder:
    return outPath2;
  default:
    return outPath0;
  }
}

RunSettings LoadRunSettings(const SettingsStore& store, ProducerMode producer) {
  RunSettings run;
  run.conv = LoadConversionSettings(store, producer);
  // A run creates only the folders it writes into, when it writes.
  OutputPaths paths = LoadOutputPaths(store, DefaultOutputFolder(), false);
  run.mode = paths.mode;
  run.outPath0 = paths.mergeFile;
  run.outPath1 = paths.perImageFolder;
  run.outPath2 = paths.perFolderFolder;
  run.policy = ReadExistingFilePolicy(store);
  run.log = store.ReadInt("log", 0) == 1;
  run.logpath = store.ReadText("logpath", "");
  run.jobs = store.ReadInt(*FindSettingKey("jobs"));
  return run;
}

void ApplyOverrides(RunSettings& run, const RunOverrides& o) {
  // The mode is applied first, so an output override lands in the path of the overriding mode.
  if (o.mode) run.mode = *o.mode;
  if (o.policy) run.policy = *o.policy;
  if (!o.output.empty()) {
    if (run.mode == OutputMode::kMerge) {
      run.outPath0 = o.output;
    } else {
      // Both folder paths take the override, so either non-merge mode writes there.
      run.outPath1 = run.outPath2 = WithSlash(o.output);
    }
  }
  if (!o.logDir.empty()) {
    run.log = true;
    run.logpath = o.logDir;
  }
}

void PrepareOutputFolder(const RunSettings& run) {
  std::string folder =
      run.mode == OutputMode::kMerge ? FolderOfFile(run.outPath0) : run.OutputForMode();
  if (!folder.empty()) CreateFolders(folder);
}

} // namespace app
