// pictofold: the converter from the command line.
//
//   pictofold convert [OPTIONS] INPUT...
//   pictofold watch FOLDER [OPTIONS]
//   pictofold info FILE...
//   pictofold settings [OPTIONS]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cli_options.h"
#include "app/engine_api.h"
#include "app/input_collection.h"
#include "app/input_info.h"
#include "app/job_driver.h"
#include "app/parallel_run.h"
#include "app/run_checks.h"
#include "app/run_settings.h"
#include "app/settings_store.h"
#include "app/version.h"
#include "cli_common.h"

namespace fs = std::filesystem;

namespace {

// Printed on its own after the "no input given" and "unknown command" errors; PrintUsage adds the
// named settings options to it.
const char kUsage[] =
    "usage: pictofold convert [OPTIONS] INPUT...\n"
    "       pictofold watch FOLDER [OPTIONS]\n"
    "       pictofold info FILE...\n"
    "       pictofold settings [OPTIONS]\n"
    "       pictofold --help | --version\n"
    "\n"
    "convert: turn image files (or the images in folders) into PDF.\n"
    "  -o, --output PATH      merge mode: the PDF file; other modes: the output folder\n"
    "  -m, --mode MODE        merge | per-image | per-folder\n"
    "      --exists POLICY    ask | overwrite | new | append (for an existing output file)\n"
    "      --settings FILE    a Settings.ini to read instead of the default one\n"
    "      --set KEY=VALUE    any settings key, e.g. --set pageSize=2 --set layout=4\n"
    "      --log DIR          append the run log to DIR/YYYY_MM_DD.log\n"
    "      --recursive        descend into sub-folders of INPUT folders\n"
    "      --shard I/N        per-image and per-folder modes: convert share I of N of the\n"
    "                         sorted inputs (for splitting a run over machines)\n"
    "  -q, --quiet            no progress output\n"
    "\n"
    "watch: convert what arrives in FOLDER (same output options as convert).\n"
    "      --once | --interval SECONDS   one pass, or scanning at an interval\n"
    "      --passes N         stop after N passes\n"
    "      --recursive        include sub-folders\n"
    "      --delete-source    delete converted files instead of moving them\n"
    "      --keep-subfolders  per-image mode: mirror sub-folders under the output folder\n"
    "\n"
    "info: type, frames, size, resolution and bit depth of each file.\n"
    "\n"
    "settings: every settings key with the value a run with the same options uses, its\n"
    "default and its meaning, as a settings file.\n"
    "\n"
    "Exit status: 0 every input converted, 1 some failed, 2 usage error or an output could not\n"
    "be written, 130/143 stopped by SIGINT/SIGTERM.\n";

// The usage text with the named settings options of convert, watch and settings.
void PrintUsage(FILE* to) {
  std::fputs(kUsage, to);
  std::fputs("\nSettings options (convert, watch, settings), each as a --set of its keys;\n"
             "an option given later wins over an earlier one:\n",
             to);
  // When "name argument" is longer than 24 columns, the help moves to the next line behind 30
  // spaces. The format's own space makes that 31, the column a short form's help starts at (6 + 24
  // + 1).
  for (const app::NamedOption& o : app::NamedOptions()) {
    std::string form =
        std::string(o.name) + (o.takesArgument() ? " " : "") + std::string(o.argument);
    if (form.size() > 24) form += "\n" + std::string(30, ' ');
    std::fprintf(to, "      %-24s %s\n", form.c_str(), std::string(o.help).c_str());
  }
}

// Terminal front end of the job driver, used on standard error. Failures are always printed. When
// stderr is a terminal and not quiet, a progress bar is drawn. When stderr is not a terminal and
// not quiet, one "converted" line per file is printed.
class TerminalFront : public app::DriverFrontEnd {
public:
  // Whether stderr is a terminal is decided once, here.
  TerminalFront(int total, bool quiet) : total_(total), quiet_(quiet), tty_(isatty(2)) {}

  void RowFinished(int row, const app::ListRecord& r) override {
    // Every finished row counts towards the bar, aborted ones included, before the early return.
    ++done_;
    // Rows an abort left are listed together at the end.
    if (r.reason == app::kAbortedReason) return;
    if (r.status != app::RowStatus::kConverted) {
      // The bar is cleared first so the message starts on an empty line; it is redrawn below.
      ClearBar();
      std::fprintf(stderr, "%s: %s\n", cli::Shown(r.path).c_str(), r.reason.c_str());
    } else if (!quiet_ && !tty_) {
      std::fprintf(stderr, "converted %s\n", cli::Shown(r.path).c_str());
    }
    if (!quiet_ && tty_) DrawBar(r.path);
  }

  std::optional<std::string> AskSaveName(const std::string& existing) override {
    // Reads from the controlling terminal rather than stdin, so a redirected stdin does not answer
    // the question.
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty) return std::nullopt; // no terminal: as Cancel in the save dialog
    ClearBar();
    std::fprintf(tty,
                 "%s exists. Save as (empty for the next free numbered name): ", existing.c_str());
    std::fflush(tty);
    char line[4096];
    std::optional<std::string> answer;
    // End of input, a read error or an empty line also return nullopt, the same as having no
    // terminal. fgets keeps at most 4095 bytes of a longer answer.
    if (std::fgets(line, sizeof line, tty)) {
      std::string s = line;
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
      if (!s.empty()) answer = s;
    }
    std::fclose(tty);
    return answer;
  }

  // Call once the run is over, so that following output does not land on the bar's line.
  void Finish() { ClearBar(); }

private:
  void DrawBar(const std::string& path) {
    const int width = 30;
    // Integer division, e.g. 7 of 20 done gives 7 * 30 / 20 = 10 '#'. A total of 0 shows a full
    // bar.
    int filled = total_ > 0 ? done_ * width / total_ : width;
    std::string name = fs::path(path).filename().string();
    // Long names are cut to 37 characters plus "...", 40 in all.
    if (name.size() > 40) name = name.substr(0, 37) + "...";
    // "\r" returns to the line start and "\033[K" erases what a longer earlier line left to the
    // right.
    std::fprintf(stderr, "\r[%s%s] %d/%d %s\033[K", std::string(filled, '#').c_str(),
                 std::string(width - filled, '-').c_str(), done_, total_, name.c_str());
    barShown_ = true;
  }
  void ClearBar() {
    if (barShown_) std::fprintf(stderr, "\r\033[K");
    barShown_ = false;
  }
  int total_;
  int done_ = 0;
  bool quiet_;
  bool tty_;
  bool barShown_ = false;
};

// Lets the signal handler reach the running driver; non-null only while Convert's driver exists.
std::atomic<app::JobDriver*> gDriver{nullptr};
// Number of the last SIGINT or SIGTERM caught, 0 if none; it becomes the exit status after an
// abort.
volatile sig_atomic_t gSignal = 0;

// An interrupted command line keeps nothing of the document in progress.
void OnSignal(int sig) {
  gSignal = sig;
  if (app::JobDriver* d = gDriver.load()) d->RequestAbort();
}

void CatchSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  // Installed at the start of Convert, before any parsing, so a signal during input collection is
  // recorded and applied once the driver exists.
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// Says what an abort left undone, even when quiet; returns the exit status of the signal.
int ReportAbort(const std::vector<app::ListRecord>& rows) {
  std::vector<std::string> left;
  // Failed rows were already reported one by one; only rows neither converted nor failed are what
  // the abort left.
  for (const auto& r : rows)
    if (r.status != app::RowStatus::kConverted && r.status != app::RowStatus::kFailed)
      left.push_back(r.path);
  return cli::ReportStopped(left, static_cast<int>(gSignal));
}

// Order matters. Settings and overrides come first, then the shard check on the final mode, then
// the plugin, which supplies the types input collection needs. Output checks follow, then the run.
// Every return after LoadPlugin unloads it.
int Convert(int argc, char** argv) {
  CatchSignals();
  cli::CommonOptions opt;
  std::vector<std::string> inputs;
  bool recursive = false;
  bool optionsEnded = false;
  std::string shardText;
  // After "--" every argument is an input. Otherwise common options are tried first, then
  // convert's own. A lone "-" counts as an input and any other word starting with '-' is unknown.
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (optionsEnded) {
      inputs.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    int used = cli::ParseCommonOption(argc, argv, i, opt);
    if (used < 0) return 2;
    if (used > 0) {
      // used counts argv[i] itself, and the loop's ++i supplies the last step.
      i += used - 1;
      continue;
    }
    if (a == "--recursive") {
      recursive = true;
    } else if (a == "--shard") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "pictofold: --shard needs a value (I/N)\n");
        return 2;
      }
      shardText = argv[++i];
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      std::fprintf(stderr, "pictofold convert: unknown option %s\n", a.c_str());
      return 2;
    } else {
      inputs.push_back(a);
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "pictofold convert: no input given\n%s", kUsage);
    return 2;
  }
  std::string error;
  // A placeholder; OpenSettings replaces it.
  app::SettingsStore store("");
  app::RunOverrides overrides;
  if (!cli::OpenSettings(opt, store, error) || !cli::ParseOverrides(opt, overrides, error)) {
    std::fprintf(stderr, "pictofold convert: %s\n", error.c_str());
    return 2;
  }
  app::RunSettings run = app::LoadRunSettings(store);
  // Applied after the file and --set values, so -m, --exists, -o and --log win over both.
  app::ApplyOverrides(run, overrides);
  std::optional<app::Shard> shard;
  if (!shardText.empty()) {
    shard = app::ParseShard(shardText, error);
    // The refusal is tested against the mode after overrides. The comma expression keeps the
    // message and drops the shard, so the test below reports it.
    if (shard && !app::ShardRefusal(run.mode, *shard).empty())
      error = app::ShardRefusal(run.mode, *shard), shard.reset();
    if (!shard) {
      std::fprintf(stderr, "pictofold convert: %s\n", error.c_str());
      return 2;
    }
  }
  app::LoadPlugin();
  app::CollectOptions collect;
  collect.recursive = recursive;
  std::vector<std::string> files =
      app::CollectInputs(inputs, app::CurrentSupportedTypes(), collect);
  // An unreadable input folder is an error even when other inputs gave files.
  std::string unreadable = app::UnreadableFolder(inputs);
  if (!unreadable.empty()) {
    std::fprintf(stderr, "pictofold convert: cannot read folder %s\n",
                 cli::Shown(unreadable).c_str());
    app::UnloadPlugin();
    return 2;
  }
  if (files.empty()) {
    std::fprintf(stderr, "pictofold convert: the inputs hold no image files\n");
    app::UnloadPlugin();
    return 2;
  }
  if (shard) {
    files = app::ShardInputs(std::move(files), run.mode, *shard);
    // Exit 0 when a share is empty, e.g. share 5/5 of 3 inputs.
    if (files.empty()) { // more shares than inputs: this one has nothing to do
      if (!opt.quiet) std::fprintf(stderr, "share %s holds no inputs\n", shardText.c_str());
      app::UnloadPlugin();
      return 0;
    }
  }
  // Checked before anything is converted, so a refused output writes nothing.
  std::string refusal = app::CheckOutputs(run, files);
  if (!refusal.empty()) {
    std::fprintf(stderr, "pictofold convert: %s\n", refusal.c_str());
    app::UnloadPlugin();
    return 2;
  }

  app::EngineApi engine;
  TerminalFront front(static_cast<int>(files.size()), opt.quiet);
  app::JobDriver driver(engine, front, run);
  driver.createOutputFolders = true;
  gDriver = &driver;
  // A signal that came before the driver existed still aborts.
  if (gSignal) driver.RequestAbort();
  std::vector<app::ListRecord> rows;
  for (const auto& f : files)
    rows.push_back({f});
  // ReportAbort later reads the status of each row in rows.
  app::RunResult result = driver.Run(rows, false);
  front.Finish();
  // Cleared before driver goes out of scope, so a later signal does not reach it.
  gDriver = nullptr;
  app::UnloadPlugin();
  app::RunVerdict verdict = result.Verdict();
  if (verdict == app::RunVerdict::kAborted) return ReportAbort(rows);
  // The output is at fault, not the inputs: each row said so; the cause once more at the end.
  if (verdict == app::RunVerdict::kOutputFailed) {
    // The count is printed only if some output was written before the failure.
    if (!opt.quiet && !result.outputsWritten.empty())
      std::fprintf(stderr, "%d of %zu converted\n", result.converted, rows.size());
    std::fprintf(stderr, "pictofold: %s\n", cli::Shown(result.outputFailure).c_str());
    return 2;
  }
  if (!opt.quiet && run.mode == app::OutputMode::kMerge)
    std::fprintf(stderr, "%d of %zu converted into %s\n", result.converted, rows.size(),
                 result.outputsWritten.empty() ? "nothing (no page was added)"
                                               : cli::Shown(result.outputsWritten.back()).c_str());
  else if (!opt.quiet)
    std::fprintf(stderr, "%d of %zu converted\n", result.converted, rows.size());
  // 1 when some inputs failed, 0 when all were converted.
  return verdict == app::RunVerdict::kSomeFailed ? 1 : 0;
}

// Each file is described on its own. Failures go to stdout with the successes, and any failure
// makes the exit status 1.
int Info(int argc, char** argv) {
  if (argc == 0) {
    std::fprintf(stderr, "pictofold info: no file given\n");
    return 2;
  }
  app::LoadPlugin();
  int failed = 0;
  for (int i = 0; i < argc; ++i) {
    const char* path = argv[i];
    app::InputDescription d = app::DescribeInput(path);
    std::string shown = cli::Shown(path);
    if (!d.ok) {
      std::printf("%s: %s\n", shown.c_str(), d.reason.c_str());
      ++failed;
      continue;
    }
    std::printf("%s: %s, %d frame%s, %d x %d pixels, %d x %d dpi, %d bits per pixel\n",
                shown.c_str(), d.typeName.c_str(), d.frames, d.frames == 1 ? "" : "s", d.width,
                d.height, d.xdpi, d.ydpi, d.bitsPerPixel);
  }
  app::UnloadPlugin();
  return failed ? 1 : 0;
}

// Accepts only the common options. It prints the values a convert run with the same options would
// use, after the same file, --set and override steps.
int Settings(int argc, char** argv) {
  cli::CommonOptions opt;
  for (int i = 0; i < argc; ++i) {
    int used = cli::ParseCommonOption(argc, argv, i, opt);
    if (used < 0) return 2;
    if (used == 0) {
      std::fprintf(stderr, "pictofold settings: unknown option %s\n", argv[i]);
      return 2;
    }
    i += used - 1;
  }
  std::string error;
  app::SettingsStore store("");
  app::RunOverrides overrides;
  if (!cli::OpenSettings(opt, store, error) || !cli::ParseOverrides(opt, overrides, error)) {
    std::fprintf(stderr, "pictofold settings: %s\n", error.c_str());
    return 2;
  }
  app::RunSettings run = app::LoadRunSettings(store);
  app::ApplyOverrides(run, overrides);
  std::error_code ec;
  std::string source = "settings file " + store.path();
  // Only the default path can be missing here, since OpenSettings fails on a missing --settings
  // file.
  if (!fs::exists(store.path(), ec)) source += " (not there: the defaults)";
  if (!opt.sets.empty()) source += ", with the command line's values over it";
  std::fputs(app::SettingsListing(app::DescribeSettings(store, run), source).c_str(), stdout);
  return 0;
}

} // namespace
// Defined in watch.cpp, outside its anonymous namespace.
int Watch(int argc, char** argv);

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    PrintUsage(stdout);
    return 0;
  }
  if (cmd == "--version") {
    std::printf("Pictofold %s\n", app::kProductVersion);
    return 0;
  }
  // Each command gets the arguments after its own name.
  if (cmd == "convert") return Convert(argc - 2, argv + 2);
  if (cmd == "info") return Info(argc - 2, argv + 2);
  if (cmd == "watch") return Watch(argc - 2, argv + 2);
  if (cmd == "settings") return Settings(argc - 2, argv + 2);
  std::fprintf(stderr, "pictofold: unknown command %s\n%s", cmd.c_str(), kUsage);
  return 2;
}
