/*
 * Watches one folder and converts the supported files in it, in a single pass or in passes at an
 * interval. Run claims the folder, then calls RunOnce, which has Scan collect the files that have
 * stopped changing, RetryUnsettled finish moves that failed before, and Process hand the files to
 * the document loop through Host. Settle and Dispose then delete each file, move it into
 * _converted or _failed, or leave it. lastLook_ and unsettled_ carry state from one pass to the
 * next, and the counters carry it across runs. The stop and abort flags may be set from any
 * thread, and pendingRun_ is read and written only under settingsMutex_.
 */
#include "app/monitor.h"

#include "app/document_loop.h"
#include "app/input_collection.h"
#include "app/run_settings.h"
#include "app/settings_store.h"
#include "platform/files.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace app {

namespace {

// Upper bound on numbered names tried; once "name(1)" to "name(99999)" are all taken,
// MoveToFreeName gives up and returns "".
constexpr int kMaxFreeNameTries = 100000;

// An empty folder stays empty rather than becoming "/"; "/in" becomes "/in/".
std::string WithSlash(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

// Keeps the trailing slash, so "a/b.jpg" gives "a/" and a bare name gives "", and a folder name
// can be appended directly.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

using platform::MoveNoReplace;
using platform::MoveResult;

// The folder a file is moved into (_converted or _failed beside it), made when the first
// file goes there.
std::string SpecialFolder(const std::string& path, const char* name) {
  // The result of mkdir is ignored, since the folder usually exists already; a folder that could
  // not be made shows up as a failed move.
  std::string folder = FolderOf(path) + name;
  ::mkdir(folder.c_str(), 0777);
  return folder;
}

} // namespace

// Reads digits until the first non-digit: "12s" gives 12, "" or "-5" gives 0. The cap is checked
// per digit, so "1000" returns 999 at its fourth digit and a long digit string cannot overflow.
int ParseInterval(const std::string& text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > 999) return 999;
  }
  return value;
}

MonitorSettings LoadMonitorSettings(const SettingsStore& store, const MonitorSettings& defaults) {
  MonitorSettings m = defaults;
  // Reading all keys from one snapshot means they come from a single state of the store.
  IniDocument doc = store.Snapshot();
  auto flag = [&doc](const char* key, bool fallback) {
    // Only the stored value 1 counts as true, so a stored 2 reads as false.
    return SettingsStore::ReadInt(doc, key, fallback ? 1 : 0) == 1;
  };
  m.input = SettingsStore::ReadText(doc, "input", defaults.input);
  m.subdir = flag("subdir", defaults.subdir);
  m.delSuccess = flag("del_success", defaults.delSuccess);
  m.keepsub = flag("keepsub", defaults.keepsub);
  m.runsec = flag("runsec", defaults.runsec);
  m.intervalSeconds = ParseInterval(SettingsStore::ReadText(
      doc, "second", std::to_string(defaults.intervalSeconds), kShortTextCapacity));
  // Loaded without the producer, which UpdateRunSettings clears in any case.
  m.run = LoadRunSettings(store, ProducerMode::kExclude);
  return m;
}

std::string CheckMonitorSettings(const MonitorSettings& s) {
  struct stat st;
  // The folder must exist, be a directory, and be readable and searchable by this process.
  if (s.input.empty() || stat(s.input.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      access(s.input.c_str(), R_OK | X_OK) != 0)
    return kNoFolderMessage;
  // The output path that counts depends on the mode: outPath1 for per-image, outPath2 for
  // per-folder, and outPath0 otherwise.
  const std::string& out = s.run.mode == OutputMode::kPerImage    ? s.run.outPath1
                           : s.run.mode == OutputMode::kPerFolder ? s.run.outPath2
                                                                  : s.run.outPath0;
  if (out.empty()) return kNoOutputMessage;
  return "";
}

RunVerdict MonitorResult::Verdict() const {
  // An abort counts only when it left files behind; an abort between passes falls through to the
  // counters.
  if (aborted && !notConverted.empty()) return RunVerdict::kAborted;
  if (outputFailures > 0) return RunVerdict::kOutputFailed;
  if (failed > 0) return RunVerdict::kSomeFailed;
  return RunVerdict::kConverted;
}

std::string MoveToFreeName(const std::string& from, const std::string& folder) {
  std::string dir = WithSlash(folder);
  std::string name = NameOf(from);
  size_t dot = name.rfind('.');
  // A dot at position 0 does not start an extension: ".x" becomes ".x(1)". "a.tar.gz" splits into
  // "a.tar" and ".gz" and becomes "a.tar(1).gz".
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  for (int k = 0; k < kMaxFreeNameTries; ++k) {
    std::string candidate = dir + (k == 0 ? name : stem + "(" + std::to_string(k) + ")" + ext);
    switch (MoveNoReplace(from, candidate)) {
    case MoveResult::kMoved:
      return candidate;
    case MoveResult::kTaken:
      // The name exists, so the next number is tried; an error ends the search at once.
      continue;
    case MoveResult::kError:
      return "";
    }
  }
  return "";
}

FolderMonitor::FolderMonitor(EngineCalls& engine, MonitorFrontEnd& frontEnd,
                             const MonitorSettings& settings)
    : engine_(engine), front_(frontEnd), settings_(settings), input_(WithSlash(settings.input)) {
  // The interval is clamped again because the settings need not have come through ParseInterval.
  settings_.intervalSeconds = std::clamp(settings_.intervalSeconds, 0, 999);
  // Runs after settings_ is set, so the policy copied into pendingRun_ is the start value.
  UpdateRunSettings(settings.run);
}

void FolderMonitor::UpdateRunSettings(const RunSettings& run) {
  std::lock_guard<std::mutex> lock(settingsMutex_);
  pendingRun_ = run;
  pendingRun_.conv.producer.clear();
  // Slash-terminated so that PerImageFolder can append the sub-folder part directly.
  pendingRun_.outPath1 = WithSlash(run.outPath1);
  pendingRun_.outPath2 = WithSlash(run.outPath2);
  pendingRun_.policy = settings_.run.policy; // fixed when monitoring started
}

RunSettings FolderMonitor::Snapshot() const {
  std::lock_guard<std::mutex> lock(settingsMutex_);
  // Returned as a copy, so a pass works on one consistent set while the settings sheet updates
  // them.
  return pendingRun_;
}

void FolderMonitor::Stop() {
  {
    // Storing the flag under waitMutex_ means it cannot fall between the predicate check in Wait
    // and the start of the wait, so the notify is not lost.
    std::lock_guard<std::mutex> lock(waitMutex_);
    stopRequested_.store(true);
  }
  wake_.notify_all();
}

void FolderMonitor::Wait(std::chrono::seconds d) {
  if (sleeper) {
    sleeper(d);
    return;
  }
  std::unique_lock<std::mutex> lock(waitMutex_);
  // Returns early as soon as a stop is requested; RequestStop does not notify, so it is noticed
  // only when the one-second wait ends.
  wake_.wait_for(lock, d, [this] { return stopRequested_.load(); });
}

std::time_t FolderMonitor::LogTime() const {
  return std::chrono::system_clock::to_time_t(clock());
}

std::string FolderMonitor::Claim() {
  // If the lock is not ours, a positive holder() is the other process's id; otherwise the cause is
  // the lock's error code.
  if (watchLock_.Acquire(input_)) return "";
  std::string folder = settings_.input;
  if (watchLock_.holder() > 0)
    return folder + " is already watched by process " + std::to_string(watchLock_.holder());
  return "cannot read folder " + folder + ": " + std::strerror(watchLock_.error());
}

MonitorResult FolderMonitor::Run() {
  MonitorResult result;
  // Per-run state starts empty. The counters are cumulative, so the result is taken as the
  // difference from these start values.
  lastLook_.clear();
  unsettled_.clear();
  lastOutput_.clear();
  notConverted_.clear();
  int firstPass = passes_;
  int firstConverted = converted_, firstFailed = failed_, firstOutputFailed = outputFailed_;
  // Two monitors of one folder would take each other's files.
  if (!watchLock_.held()) result.refusal = Claim();
  if (!result.refusal.empty()) {
    front_.ShowState(result.refusal);
    // The flags are cleared on refusal too, so the next Run does not start already stopped.
    stopRequested_ = false;
    abortRequested_ = false;
    return result;
  }
  if (settings_.runsec) {
    while (!stopRequested_) {
      RunOnce();
      // The interval is waited in one-second steps so that a stop from RequestStop is seen within
      // a second; an interval of 0 runs passes back to back.
      for (int i = 0; i < settings_.intervalSeconds && !stopRequested_; ++i)
        Wait(std::chrono::seconds(1));
    }
  } else if (!stopRequested_) {
    RunOnce();
  }
  // Taken at the end, so the reported output location follows the latest settings.
  RunSettings run = Snapshot();
  result.passes = passes_ - firstPass;
  result.converted = converted_ - firstConverted;
  result.failed = failed_ - firstFailed;
  result.outputFailures = outputFailed_ - firstOutputFailed;
  result.notConverted = notConverted_;
  result.aborted = abortRequested_;
  result.stopped = stopRequested_;
  result.afterActionDue = !settings_.runsec && !result.stopped;
  // Per-image and per-folder report their folder; merge reports the last document opened, or
  // outPath0 if none was opened.
  result.outputLocation = run.mode == OutputMode::kPerImage    ? run.outPath1
                          : run.mode == OutputMode::kPerFolder ? run.outPath2
                          : lastOutput_.empty()                ? run.outPath0
                                                               : lastOutput_;
  result.log = log_.text();
  log_.Flush(run.log, run.logpath, LogTime());
  if (result.stopped) front_.ShowState("");
  // Released even when the front end made the claim.
  watchLock_.Release();
  stopRequested_ = false;
  abortRequested_ = false;
  return result;
}

bool FolderMonitor::IsSettling(const Fingerprint& f) const {
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(clock().time_since_epoch());
  std::int64_t age = now.count() - f.mtimeNs;
  // Age is now minus mtime in nanoseconds. A file written 1.5 s ago (age 1.5e9 < 2e9) waits; one
  // stamped 3 s in the future (age -3e9) does not.
  std::int64_t settle = std::chrono::nanoseconds(kSettleTime).count();
  // A time slightly ahead of ours is as fresh as one just behind it.
  return age < settle && age > -settle;
}

void FolderMonitor::Scan(std::vector<Work>& work, std::map<std::string, Fingerprint>& look,
                         PassSummary& summary) {
  FolderWalk walk;
  walk.recursive = settings_.subdir;
  walk.skipFolder = [](const std::string& name) {
    // Compared ignoring case, so "_Converted" is skipped as well and moved files are not picked up
    // again.
    return strcasecmp(name.c_str(), kConvertedFolder) == 0 ||
           strcasecmp(name.c_str(), kFailedFolder) == 0;
  };
  // Both readiness clocks come from the injectable clock, so tests can control time; the steady
  // time point is built from system time.
  readiness_.clock = [this] {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            clock().time_since_epoch()));
  };
  readiness_.wallClock = [this] { return clock(); };
  readiness_.NewPass();
  walk.onFolder = [this](const std::string& folder) {
    if (!readiness_.watching(folder)) readiness_.Watch(folder);
  };
  WalkFolder(input_, walk, [&](const std::string& path, const struct stat& st) {
    if (!settings_.types.IsSupported(path)) return;
    Fingerprint f{static_cast<std::int64_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    // Every supported file is recorded, including ones that wait, so the next pass can compare
    // against it.
    look[path] = f;
    auto unsettled = unsettled_.find(path);
    if (unsettled != unsettled_.end()) {
      // An unchanged file with a known outcome is not converted again. A changed one loses that
      // outcome and is treated as a new file.
      if (unsettled->second.seen == f) return; // only its move is still due
      unsettled_.erase(unsettled);
    }
    auto previous = lastLook_.find(path);
    // A writer that pauses, or one that still holds the file open, is not done with it.
    if (IsSettling(f) || (previous != lastLook_.end() && !(previous->second == f)) ||
        readiness_.Check(path) != platform::Readiness::kReady) {
      ++summary.waiting;
      front_.FileWaiting(path);
      return;
    }
    work.push_back({path, f});
  });
}

void FolderMonitor::RetryUnsettled(const std::map<std::string, Fingerprint>& look) {
  // Runs after Scan, so it sees only entries whose fingerprint is unchanged; changed ones were
  // erased there.
  for (auto it = unsettled_.begin(); it != unsettled_.end();) {
    if (look.find(it->first) == look.end()) {
      it = unsettled_.erase(it); // gone, or no longer as it was
      continue;
    }
    FileReport report;
    report.path = it->first;
    report.outcome = it->second.converted ? FileOutcome::kConverted : FileOutcome::kFailed;
    report.disposition = Dispose(it->first, it->second.converted, report.movedTo);
    if (report.disposition == Disposition::kMoveFailed) {
      // Still cannot be moved or deleted: kept for the next pass, with no report.
      ++it;
      continue;
    }
    front_.FileFinished(report);
    it = unsettled_.erase(it);
  }
}

bool FolderMonitor::RunOnce() {
  PassSummary summary;
  // passes_ is counted from 1, and the pass number is taken before anything can stop the pass.
  summary.pass = ++passes_;
  RunSettings run = Snapshot();

  std::vector<Work> work;
  std::map<std::string, Fingerprint> look;
  Scan(work, look, summary);
  RetryUnsettled(look);
  // Kept for the next Scan's comparison, replacing the previous look entirely.
  lastLook_ = std::move(look);
  summary.found = static_cast<int>(work.size());

  if (work.empty()) {
    front_.ShowState(std::string("Current: ") +
                     (summary.waiting > 0 ? kWaitingMessage : kEmptyScanMessage));
  } else {
    if (run.mode == OutputMode::kPerFolder)
      std::stable_sort(work.begin(), work.end(),
                       [](const Work& a, const Work& b) { return a.path < b.path; });
    std::vector<std::string> paths;
    for (const Work& w : work)
      paths.push_back(w.path);
    front_.WorkList(paths);
    Process(run, work, summary);
  }
  summary.stopped = stopRequested_;
  // The pass totals are added to the cumulative counters that Run turns into per-run differences.
  converted_ += summary.converted;
  failed_ += summary.failed;
  outputFailed_ += summary.outputFailed;
  front_.PassFinished(summary);
  return !stopRequested_;
}

bool FolderMonitor::StillAsScanned(const Work& w) const {
  struct stat st;
  // A file that vanished counts as changed.
  if (stat(w.path.c_str(), &st) != 0) return false;
  Fingerprint now{static_cast<std::int64_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  return now == w.seen;
}

bool FolderMonitor::Ready(const Work& w, PassSummary& summary) {
  if (StillAsScanned(w)) return true;
  struct stat st;
  // The second stat tells a file that changed, which is reported as waiting, from one that
  // vanished, which is skipped silently.
  if (stat(w.path.c_str(), &st) == 0) {
    // Written to since the scan: its turn comes once it stays as it is.
    ++summary.waiting;
    front_.FileWaiting(w.path);
  }
  return false;
}

Disposition FolderMonitor::Dispose(const std::string& path, bool converted, std::string& movedTo) {
  if (converted && settings_.delSuccess)
    return unlink(path.c_str()) == 0 ? Disposition::kDeleted : Disposition::kMoveFailed;
  // A single pass leaves every file in place, failed ones too.
  if (!settings_.runsec) return Disposition::kLeft;
  movedTo = MoveToFreeName(path, SpecialFolder(path, converted ? kConvertedFolder : kFailedFolder));
  return movedTo.empty() ? Disposition::kMoveFailed : Disposition::kMoved;
}

void FolderMonitor::Settle(const Pending& p, bool documentComplete, const std::string& output,
                           PassSummary& summary, const std::string& reason) {
  FileReport report;
  report.path = p.work.path;
  report.output = output;
  // An engine result above 0 means converted.
  bool converted = p.result > 0;
  if (!converted || !documentComplete) {
    // Asked before the file is moved away.
    report.reason = !reason.empty() ? reason : engine_.FailureReason(p.work.path, p.result);
    // Fallback when neither the caller nor the engine gives a reason.
    if (report.reason.empty()) report.reason = "could not be converted";
  }
  if (!documentComplete) {
    // Nothing of it reached a finished file: keep the source for a later pass.
    report.outcome = FileOutcome::kOutputFailed;
    // An output failure counts both as failed and as outputFailed; the disposition stays kLeft.
    ++summary.failed;
    ++summary.outputFailed;
  } else {
    report.outcome = converted ? FileOutcome::kConverted : FileOutcome::kFailed;
    ++(converted ? summary.converted : summary.failed);
    if (!StillAsScanned(p.work)) {
      // Another program wrote to it meanwhile; what was read may be incomplete.
      report.disposition = Disposition::kChangedLeft;
    } else {
      report.disposition = Dispose(p.work.path, converted, report.movedTo);
      if (report.disposition == Disposition::kMoveFailed)
        unsettled_[p.work.path] = {p.work.seen, converted};
    }
  }
  front_.FileFinished(report);
}

std::string FolderMonitor::PerImageFolder(const RunSettings& run, const std::string& path) const {
  if (!settings_.keepsub) return run.outPath1;
  std::string folder = FolderOf(path);
  // The part below the watched folder is mirrored under the output folder.
  if (folder.compare(0, input_.size(), input_) != 0) return run.outPath1;
  // With input_ "/in/", path "/in/a/b/x.jpg" and outPath1 "/out/", the result is "/out/a/b/".
  return run.outPath1 + folder.substr(input_.size());
}

namespace {

// The driver for one document: the latest conversion settings with the pass's mode and paths.
std::unique_ptr<JobDriver> DocumentDriver(EngineCalls& engine, DriverFrontEnd& front,
                                          RunSettings latest, const RunSettings& pass) {
  // Each document takes the latest conversion settings, while mode and output paths stay those of
  // the pass.
  latest.mode = pass.mode;
  latest.outPath0 = pass.outPath0;
  latest.outPath1 = pass.outPath1;
  latest.outPath2 = pass.outPath2;
  auto driver = std::make_unique<JobDriver>(engine, front, latest);
  // An output folder is made when a document opens there, and goes again when nothing
  // is written into it.
  driver->createOutputFolders = true;
  return driver;
}

constexpr DocumentLoopStyle kMonitorStyle{"(NEW%03d)", "Failed", "Failed", kCreateFailedState,
                                          kCreateFailedState};

} // namespace

// The monitor's side of the document loop: readiness, the state line and what happens to
// each source file.
class FolderMonitor::Host : public DocumentLoopHost {
public:
  // done_ has one flag per work item; Left lists the items it never set.
  Host(FolderMonitor& m, const RunSettings& run, std::vector<Work>& work, PassSummary& summary)
      : m_(m), run_(run), work_(work), summary_(summary), done_(work.size(), false) {}

  bool StopRequested() const override { return m_.stopRequested_; }

  bool BeginInput(size_t index) override {
    if (!m_.Ready(work_[index], summary_)) {
      // Marked done so that an abort does not list it as not converted.
      done_[index] = true; // it waits for a later pass
      return false;
    }
    m_.front_.ShowState("Current: " + work_[index].path);
    return true;
  }

  std::string PerImageFolder(size_t index) override {
    return m_.PerImageFolder(run_, work_[index].path);
  }

  JobDriver& DriverForDocument() override {
    // Cleared before the previous driver is replaced, so no driver that is being destroyed is
    // published. The abort flag is checked after the new one is published, so an earlier abort
    // still reaches it.
    m_.activeDriver_.store(nullptr);
    driver_ = DocumentDriver(m_.engine_, m_.front_, m_.Snapshot(), run_);
    m_.activeDriver_.store(driver_.get());
    if (m_.abortRequested_) driver_->RequestAbort();
    return *driver_;
  }
  // The destructor body runs before driver_ is destroyed, so the pointer is cleared first.
  ~Host() override { m_.activeDriver_.store(nullptr); }

  void DocumentOpened(const OutputDocument& doc) override {
    // Remembered for MonitorResult::outputLocation in merge mode.
    m_.lastOutput_ = doc.finalPath;
    if (run_.mode == OutputMode::kMerge) m_.front_.ShowOutputName(doc.finalPath);
  }

  void Settle(const InputOutcome& o) override {
    const Work& w = work_[o.index];
    // Aborted: nothing of it reached a file, and it stays where it is.
    if (o.fault == DocumentFault::kAborted) return;
    done_[o.index] = true;
    if (o.fault != DocumentFault::kNotOpened) {
      // Opened documents settle normally, complete only when there was no fault.
      m_.Settle({w, o.result}, o.fault == DocumentFault::kNone, o.output, summary_, o.failure);
      return;
    }
    // Below, the document did not open at all: outputFailed is counted once, and failed is counted
    // once in each branch.
    ++summary_.outputFailed;
    if (run_.mode == OutputMode::kPerImage) {
      // A file whose own document cannot be opened counts as not converted.
      m_.Settle({w, 0}, true, "", summary_, o.failure);
      return;
    }
    FileReport report{w.path, FileOutcome::kOutputFailed, Disposition::kLeft, "", "", o.failure};
    if (run_.mode == OutputMode::kPerFolder && o.openedHere) {
      report.outcome = FileOutcome::kFailed;
      std::string failed = FolderOf(w.path) + kFailedFolder;
      struct stat st;
      // In a single pass the failed folder is not created, so the file moves only if _failed
      // already exists.
      if (m_.settings_.runsec) failed = SpecialFolder(w.path, kFailedFolder);
      if (stat(failed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        report.movedTo = MoveToFreeName(w.path, failed);
        report.disposition =
            report.movedTo.empty() ? Disposition::kMoveFailed : Disposition::kMoved;
      }
    }
    // Otherwise the file stays where it is for a later pass.
    ++summary_.failed;
    m_.front_.FileFinished(report);
  }

  // The files an abort left: found by this pass, neither finished nor waiting.
  std::vector<std::string> Left() const {
    std::vector<std::string> left;
    for (size_t i = 0; i < work_.size(); ++i)
      if (!done_[i]) left.push_back(work_[i].path);
    return left;
  }

private:
  FolderMonitor& m_;
  const RunSettings& run_;
  std::vector<Work>& work_;
  PassSummary& summary_;
  std::unique_ptr<JobDriver> driver_;
  std::vector<bool> done_;
};

// The Host lives for the whole loop; after an abort, the files it never finished are added to
// notConverted_ for the result.
void FolderMonitor::Process(const RunSettings& run, std::vector<Work>& work, PassSummary& summary) {
  std::vector<std::string> inputs;
  for (const Work& w : work)
    inputs.push_back(w.path);
  Host host(*this, run, work, summary);
  RunDocumentLoop(run, inputs, host, log_, kMonitorStyle, [this] { return LogTime(); });
  if (abortRequested_)
    for (std::string& path : host.Left())
      notConverted_.push_back(std::move(path));
}

} // namespace app
