// pictofold watch: the hot-folder monitor without a window.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/engine_api.h"
#include "app/monitor.h"
#include "app/settings_store.h"
#include "cli_common.h"

namespace {

// Set only after the claim on the folder succeeded, and cleared once Run returns, so the handler
// reaches only a running monitor.
std::atomic<app::FolderMonitor*> gMonitor{nullptr};
// Separate from pictofold.cpp's gSignal, each being in its own anonymous namespace.
volatile sig_atomic_t gSignal = 0;
// An interrupted watch keeps nothing of the document in progress; its files stay.
void OnStopSignal(int sig) {
  gSignal = sig;
  if (app::FolderMonitor* m = gMonitor.load()) m->RequestAbort();
}

// Prints each file's outcome on stderr: conversions unless quiet, failures always. A file whose
// output failed is noted as kept for a later pass. It also stops the monitor after the requested
// number of passes.
class WatchFront : public app::MonitorFrontEnd {
public:
  WatchFront(bool quiet, int passes) : quiet_(quiet), passes_(passes) {}
  void FileFinished(const app::FileReport& r) override {
    std::string path = cli::Shown(r.path);
    if (r.outcome == app::FileOutcome::kConverted) {
      if (!quiet_)
        std::fprintf(stderr, "converted %s -> %s\n", path.c_str(), cli::Shown(r.output).c_str());
    } else if (r.outcome == app::FileOutcome::kOutputFailed) {
      std::fprintf(stderr, "%s: %s; kept for a later pass\n", path.c_str(),
                   cli::Shown(r.reason).c_str());
    } else {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), cli::Shown(r.reason).c_str());
    }
  }
  void FileWaiting(const std::string& path) override {
    if (!quiet_)
      std::fprintf(stderr, "waiting for %s (still being written)\n", cli::Shown(path).c_str());
  }
  void PassFinished(const app::PassSummary& s) override {
    // RequestStop, not RequestAbort: with --passes 3 the monitor is asked to stop once pass 3 has
    // finished. passes_ 0 means no limit.
    if (passes_ > 0 && s.pass >= passes_ && gMonitor.load()) gMonitor.load()->RequestStop();
  }

private:
  bool quiet_;
  int passes_;
};

} // namespace

int Watch(int argc, char** argv) {
  cli::CommonOptions opt;
  std::string folder;
  std::optional<int> intervalSeconds;
  bool recursive = false, deleteSource = false, keepSubfolders = false;
  int passes = 0;
  bool once = false, interval = false, optionsEnded = false;
  // "--" counts once; after it the next argument is the folder and a second one is an error.
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--" && !optionsEnded) {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded) {
      if (!folder.empty()) {
        std::fprintf(stderr, "pictofold watch: one folder only (%s)\n", cli::Shown(a).c_str());
        return 2;
      }
      folder = a;
      continue;
    }
    int used = cli::ParseCommonOption(argc, argv, i, opt);
    if (used < 0) return 2;
    if (used > 0) {
      i += used - 1;
      continue;
    }
    if (a == "--once") {
      once = true;
    } else if (a == "--interval" && i + 1 < argc) {
      interval = true;
      intervalSeconds = app::ParseInterval(argv[++i]);
    } else if (a == "--passes" && i + 1 < argc) {
      // atoi gives 0 for a non-number, which means no pass limit.
      passes = std::atoi(argv[++i]);
    } else if (a == "--recursive") {
      recursive = true;
    } else if (a == "--delete-source") {
      deleteSource = true;
    } else if (a == "--keep-subfolders") {
      keepSubfolders = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "pictofold watch: unknown option %s\n", cli::Shown(a).c_str());
      return 2;
    } else if (folder.empty()) {
      folder = a;
    } else {
      std::fprintf(stderr, "pictofold watch: one folder only (%s)\n", cli::Shown(a).c_str());
      return 2;
    }
  }
  if (once && interval) {
    std::fprintf(stderr, "pictofold watch: --once and --interval exclude each other\n");
    return 2;
  }
  std::string error;
  app::SettingsStore store("");
  app::RunOverrides overrides;
  if (!cli::OpenSettings(opt, store, error) || !cli::ParseOverrides(opt, overrides, error)) {
    std::fprintf(stderr, "pictofold watch: %s\n", error.c_str());
    return 2;
  }
  // The stored monitor keys, with the command line's own defaults where the file has none,
  // and the flags over both.
  app::MonitorSettings defaults;
  // Repeated scanning is the command line's default when the file has no value for it.
  defaults.runsec = true;
  app::MonitorSettings m = app::LoadMonitorSettings(store, defaults);
  app::RunSettings run = app::LoadRunSettings(store);
  app::ApplyOverrides(run, overrides);
  m.run = run;
  // These flags can only set values, never clear what the file stored.
  if (!folder.empty()) m.input = folder;
  if (intervalSeconds) m.intervalSeconds = *intervalSeconds;
  if (recursive) m.subdir = true;
  if (deleteSource) m.delSuccess = true;
  if (keepSubfolders) m.keepsub = true;
  // Only when a flag says so: --once or --passes 1 give a single pass, and --interval or --passes
  // 3 give repeated passes. With none of these, the file's value or the default above stands.
  if (once || interval || passes > 0) m.runsec = interval || (!once && passes != 1);
  // Checked before the plugin is loaded, so a bad setting returns without unloading anything.
  std::string problem = app::CheckMonitorSettings(m);
  if (!problem.empty()) {
    std::fprintf(stderr, "pictofold watch: %s\n", problem.c_str());
    return 2;
  }
  app::LoadPlugin();
  m.types = app::CurrentSupportedTypes();
  app::EngineApi engine;
  WatchFront front(opt.quiet, passes);
  app::FolderMonitor monitor(engine, front, m);
  // A folder has one watcher, whether a terminal's or the desktop program's.
  std::string refusal = monitor.Claim();
  if (!refusal.empty()) {
    app::UnloadPlugin();
    std::fprintf(stderr, "pictofold watch: %s\n", cli::Shown(refusal).c_str());
    return 2;
  }
  gMonitor = &monitor;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // Covers a signal caught between the handlers being installed and this line.
  if (gSignal) monitor.RequestAbort();
  app::MonitorResult r = monitor.Run();
  gMonitor = nullptr;
  app::UnloadPlugin();
  // A signal is how an interval watch is ended: between passes it ends like any other; in
  // the middle of one, what was being converted stays in the folder and is named.
  app::RunVerdict verdict = r.Verdict();
  // A signal mid-pass makes the verdict an abort, reported with the files left and exit status 130
  // or 143.
  if (verdict == app::RunVerdict::kAborted) return cli::ReportStopped(r.notConverted, gSignal);
  if (!opt.quiet)
    std::fprintf(stderr, "%d pass%s: %d converted, %d failed\n", r.passes,
                 r.passes == 1 ? "" : "es", r.converted, r.failed);
  // 2 when an output could not be written, 1 when some files failed, otherwise 0.
  switch (verdict) {
  case app::RunVerdict::kOutputFailed:
    return 2;
  case app::RunVerdict::kSomeFailed:
    return 1;
  default:
    return 0;
  }
}
