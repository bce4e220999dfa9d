/*
 * Tests the folder monitor by driving app::FolderMonitor against a fake engine that records each
 * document and can be made to fail, and a recorder front end that keeps every state, waiting file,
 * file report and pass summary. MonitorTest builds scratch input and output folders and puts files
 * stamped a minute old, so a pass finds them ready at once. Each test builds a monitor whose clock
 * reads the fixture's `now` and whose sleeper moves `now` forward, so waits take no real time.
 * Tests then run one or more passes and compare the resulting folder trees, the engine's records
 * and the reports. Parametrised suites repeat one scenario over output modes, dispositions, write
 * timings, intervals and abort points.
 */
#include "app/monitor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_engine.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using Names = std::vector<std::string>;
using Tree = std::set<std::string>;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

// AddImage fails for files whose name starts with "bad"; files named "unreadable..." have no
// frames. Each document is recorded as the base names added to it.
class MonitorEngine : public testing_support_fake::FakeEngine {
public:
  // One entry per Create, holding the base names passed to AddImage while it was the newest
  // document; failed adds are recorded too.
  std::vector<Names> documents;
  std::function<void(const std::string&)> onAdd;
  std::function<int()> onClose; // replaces closeResult when set
  // Tests compare these two counters to show that every document the monitor opened was also
  // closed.
  int opened = 0, closed = 0;

  // The empty record is pushed before delegating, so the following AddImage calls append to this
  // document.
  int Create(const char* path) override {
    ++opened;
    documents.emplace_back();
    return FakeEngine::Create(path);
  }
  // The fake's Close always runs first, so its own bookkeeping happens even when onClose decides
  // the result.
  int Close(int handle) override {
    ++closed;
    int result = FakeEngine::Close(handle);
    return onClose ? onClose() : result;
  }
  // Only query key 201 with a text argument whose base name begins with "unreadable" is answered
  // here, with 0; every other query goes to the fake.
  int Query(int handle, int key, int* a, int* b, char* text, const char* t2) override {
    if (key == 201 && text && fs::path(text).filename().string().rfind("unreadable", 0) == 0)
      return 0;
    return FakeEngine::Query(handle, key, a, b, text, t2);
  }
  // The name is recorded and the fake's AddImage runs before onAdd, so a hook sees the add already
  // counted; for example, Adds() is 1 inside the hook for the first file. The prefix test uses
  // rfind at position 0.
  int AddImage(int handle, const char* path) override {
    std::string name = fs::path(path).filename().string();
    // Guards an AddImage made with no document record yet.
    if (!documents.empty()) documents.back().push_back(name);
    FakeEngine::AddImage(handle, path);
    if (onAdd) onAdd(path);
    if (name.rfind("bad", 0) != 0) return 1;
    --pages; // a failed image adds no page
    return 0;
  }
  // Counts add attempts, failed ones included, across all documents; tests use it to show that a
  // file was not converted again.
  int Adds() const {
    int n = 0;
    for (const auto& d : documents)
      n += static_cast<int>(d.size());
    return n;
  }
};

// The front end records each callback in call order. onPass runs after the summary is stored, so a
// test can add files or stop the monitor between passes.
class Recorder : public app::MonitorFrontEnd {
public:
  std::vector<app::FileReport> reports;
  std::vector<std::string> states, waiting;
  std::vector<app::PassSummary> passes;
  std::function<void(const app::PassSummary&)> onPass;

  void ShowState(const std::string& text) override { states.push_back(text); }
  void FileWaiting(const std::string& path) override { waiting.push_back(path); }
  void FileFinished(const app::FileReport& r) override { reports.push_back(r); }
  void PassFinished(const app::PassSummary& s) override {
    passes.push_back(s);
    if (onPass) onPass(s);
  }
};

// Fixed start of the simulated clock; each fixture's `now` begins here, and the growing-file cases
// stamp times relative to it.
const Clock::time_point kNow = Clock::from_time_t(1700000000);

// Sets both the access and modification times (times[0] and times[1]) with nanosecond precision,
// following symlinks. A failed ASSERT returns only from this helper, not from the calling test.
void SetMtime(const std::string& path, Clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  timespec times[2];
  // Splits the nanosecond count into whole seconds and remainder; 1.5 s before kNow gives tv_sec
  // 1699999998 and tv_nsec 500000000.
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1000000000);
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

// Every file (and link) under root, relative to it; folders only when empty of files.
Tree FilesUnder(const fs::path& root) {
  // The error code swallows failures, so a root that does not exist yields an empty set rather
  // than throwing.
  Tree out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); ++it) {
    // Links are kept as single entries and are not followed, so a linked folder shows as one name.
    // Real directories are never inserted, so only their files appear, as in
    // "sub/_converted/c.jpeg".
    if (it->is_symlink() || !it->is_directory())
      out.insert(it->path().lexically_relative(root).string());
  }
  return out;
}

class MonitorTest : public ::testing::Test {
protected:
  void SetUp() override {
    in = scratch.file("in") + "/";
    out = scratch.file("out") + "/";
    fs::create_directories(in);
    fs::create_directories(out);
    s.input = in;
    // outPath0 is the merge file; per-image runs write into outPath1 and per-folder runs into
    // outPath2, as later tests that block each one show.
    s.run.outPath0 = out + "all.pdf";
    s.run.outPath1 = out;
    s.run.outPath2 = out;
  }

  // A finished file: last written a minute before "now".
  std::string Put(const std::string& rel, const std::string& bytes = "image") {
    std::string path = in + rel;
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, bytes);
    // A minute-old stamp passes the monitor's stability check on the first pass; the growing-file
    // cases restamp the file to make it wait.
    SetMtime(path, now - std::chrono::minutes(1));
    return path;
  }

  app::FolderMonitor& Monitor() {
    // Each call replaces the previous monitor, so settings changed in `s` between calls take
    // effect on the next monitor only.
    monitor = std::make_unique<app::FolderMonitor>(engine, front, s);
    monitor->clock = [this] { return now; };
    // Each sleep advances the simulated clock by the requested time and is counted, so Run's
    // interval waits cost no real time.
    monitor->sleeper = [this](std::chrono::seconds d) {
      ++sleeps;
      now += d;
    };
    return *monitor;
  }

  Tree InTree() const { return FilesUnder(in); }

  ScratchDir scratch;
  std::string in, out;
  Clock::time_point now = kNow;
  MonitorEngine engine;
  Recorder front;
  app::MonitorSettings s;
  // Declared last, so it is destroyed before the engine, front end and settings it was built with.
  std::unique_ptr<app::FolderMonitor> monitor;
  int sleeps = 0;
};

// Interval text keeps its leading digits and caps them at 999; empty, non-numeric or negative text
// gives 0. For example, "12x" gives 12 and "123456" gives 999.
TEST(MonitorRules, SupportedFilesIntervalsAndStartChecks) {

  struct {
    const char* text;
    int value;
  } intervals[] = {{"", 0},     {"0", 0},   {"5", 5},  {"120", 120},   {"999", 999},
                   {"12x", 12}, {"abc", 0}, {"-3", 0}, {"123456", 999}};
  for (const auto& c : intervals)
    EXPECT_EQ(c.value, app::ParseInterval(c.text)) << c.text;

  // A missing input, a path that does not exist and a plain file all give the no-folder message. A
  // real folder passes in merge mode, but per-folder mode with no per-folder output path set is
  // refused.
  ScratchDir dir;
  WriteFile(dir.file("plain"), "x");
  app::MonitorSettings m;
  m.run.outPath0 = dir.file("out.pdf");
  EXPECT_EQ(app::kNoFolderMessage, app::CheckMonitorSettings(m));
  m.input = dir.file("missing");
  EXPECT_EQ(app::kNoFolderMessage, app::CheckMonitorSettings(m));
  m.input = dir.file("plain");
  EXPECT_EQ(app::kNoFolderMessage, app::CheckMonitorSettings(m));
  m.input = dir.path().string();
  EXPECT_EQ("", app::CheckMonitorSettings(m));
  m.run.mode = app::OutputMode::kPerFolder;
  EXPECT_EQ(app::kNoOutputMessage, app::CheckMonitorSettings(m));
}

// One folder tree, converted in each output mode.
struct ModeCase {
  const char* name;
  app::OutputMode mode;
  std::vector<Names> documents;
  Tree outputs;
};
// Lets gtest print a parameter by its case name.
void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

class MonitorModes : public MonitorTest, public ::testing::WithParamInterface<ModeCase> {};

// Four images across the root and "sub" are taken, including the upper-case ".JPG"; notes.txt and
// e.svg are ignored. Documents list the root before "sub" and names in order within each folder.
// With runsec set, each converted file moves into a _converted folder beside it.
TEST_P(MonitorModes, ConvertsAndMovesEachFileIntoItsOwnConvertedFolder) {
  const ModeCase& c = GetParam();
  s.run.mode = c.mode;
  s.subdir = true;
  s.runsec = true;
  for (const char* f : {"b.bmp", "a.jpg", "notes.txt", "e.svg", "sub/d.JPG", "sub/c.jpeg"})
    Put(f);
  EXPECT_TRUE(Monitor().RunOnce());
  EXPECT_EQ(c.documents, engine.documents);
  // Every document opened was closed, whatever the mode.
  EXPECT_EQ(engine.opened, engine.closed);
  EXPECT_EQ(c.outputs, FilesUnder(out));
  EXPECT_EQ((Tree{"_converted/a.jpg", "_converted/b.bmp", "e.svg", "notes.txt",
                  "sub/_converted/c.jpeg", "sub/_converted/d.JPG"}),
            InTree());
  // Nothing failed: no _failed folder was made.
  EXPECT_FALSE(fs::exists(in + "_failed"));
  EXPECT_FALSE(fs::exists(in + "sub/_failed"));
  ASSERT_EQ(1u, front.passes.size());
  EXPECT_EQ(4, front.passes[0].converted);

  // The next pass finds nothing new.
  EXPECT_TRUE(monitor->RunOnce());
  // The document count is unchanged, so the second pass opened no document.
  EXPECT_EQ(c.documents.size(), engine.documents.size());
  EXPECT_EQ(std::string("Current: ") + app::kEmptyScanMessage, front.states.back());
}

// Stop is called from inside the add of 2.jpg. The monitor finishes that file, so both 1.jpg and
// 2.jpg end in _converted, and starts no other file. The run reports one pass, no after-action and
// a cleared stop flag, and its last state is empty.
TEST_P(MonitorModes, StopTakesEffectAfterTheCurrentFile) {
  s.run.mode = GetParam().mode;
  s.runsec = true;
  s.intervalSeconds = 0;
  for (const char* f : {"1.jpg", "2.jpg", "3.jpg", "4.jpg"})
    Put(f);
  auto& m = Monitor();
  engine.onAdd = [&](const std::string& path) {
    if (fs::path(path).filename() == "2.jpg") m.Stop();
  };
  app::MonitorResult r = m.Run();
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.afterActionDue);
  EXPECT_EQ(1, r.passes);
  EXPECT_EQ(2, engine.Adds());
  EXPECT_EQ(engine.opened, engine.closed);
  EXPECT_EQ((Tree{"_converted/1.jpg", "_converted/2.jpg", "3.jpg", "4.jpg"}), InTree());
  EXPECT_EQ("", front.states.back());
  EXPECT_FALSE(m.stopRequested());
}

// Per-folder documents are named after each folder's base name: the watched folder "in" gives
// in.pdf and its subfolder gives sub.pdf.
INSTANTIATE_TEST_SUITE_P(All, MonitorModes,
                         ::testing::Values(ModeCase{"Merge",
                                                    app::OutputMode::kMerge,
                                                    {{"a.jpg", "b.bmp", "c.jpeg", "d.JPG"}},
                                                    {"all.pdf"}},
                                           ModeCase{"PerImage",
                                                    app::OutputMode::kPerImage,
                                                    {{"a.jpg"}, {"b.bmp"}, {"c.jpeg"}, {"d.JPG"}},
                                                    {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}},
                                           ModeCase{"PerFolder",
                                                    app::OutputMode::kPerFolder,
                                                    {{"a.jpg", "b.bmp"}, {"c.jpeg", "d.JPG"}},
                                                    {"in.pdf", "sub.pdf"}}),
                         [](const auto& info) { return info.param.name; });

// What happens to a converted, a failed and an unreadable file.
struct DispositionCase {
  const char* name;
  bool runsec, delSuccess;
  Tree after;
};
void PrintTo(const DispositionCase& c, std::ostream* os) {
  *os << c.name;
}

class MonitorDisposition : public MonitorTest,
                           public ::testing::WithParamInterface<DispositionCase> {};

// good.jpg converts, bad.jpg fails in AddImage and unreadable.jpg reports no frames. Both failures
// are logged as "Failed" with CRLF line ends. In repeated mode, failed files move to _failed and
// converted files move or are deleted; in single-pass mode, only deletion changes the tree.
TEST_P(MonitorDisposition, ConvertedFilesGoOrAreDeletedFailedOnesAreKept) {
  const DispositionCase& c = GetParam();
  s.runsec = c.runsec;
  s.delSuccess = c.delSuccess;
  for (const char* f : {"good.jpg", "bad.jpg", "unreadable.jpg"})
    Put(f);
  Monitor().RunOnce();
  EXPECT_EQ(c.after, InTree());
  const std::string& log = monitor->log();
  EXPECT_NE(std::string::npos, log.find("[Input]: " + in + "bad.jpg\r\n[State]: Failed\r\n"));
  EXPECT_NE(std::string::npos,
            log.find("[Input]: " + in + "unreadable.jpg\r\n[State]: Failed\r\n"));
  EXPECT_NE(std::string::npos, log.find("[Input]: " + in + "good.jpg\r\n[State]: Succeed\r\n"));
}

// OnceDelete shows that delSuccess removes a converted file even in a single pass, while failed
// files stay in place.
INSTANTIATE_TEST_SUITE_P(
    All, MonitorDisposition,
    ::testing::Values(
        DispositionCase{"RepeatedKeep",
                        true,
                        false,
                        {"_converted/good.jpg", "_failed/bad.jpg", "_failed/unreadable.jpg"}},
        DispositionCase{
            "RepeatedDelete", true, true, {"_failed/bad.jpg", "_failed/unreadable.jpg"}},
        DispositionCase{"OnceKeep", false, false, {"good.jpg", "bad.jpg", "unreadable.jpg"}},
        DispositionCase{"OnceDelete", false, true, {"bad.jpg", "unreadable.jpg"}}),
    [](const auto& info) { return info.param.name; });

// x.jpg and x(1).jpg are taken, so the new file becomes x(2).jpg and the report's movedTo names
// that path.
TEST_F(MonitorTest, MovesNeverReplaceAFileAlreadyThere) {
  s.runsec = true;
  Put("x.jpg", "new");
  Put("_converted/x.jpg", "first");
  Put("_converted/x(1).jpg", "second");
  Monitor().RunOnce();
  EXPECT_EQ("first", ReadFile(in + "_converted/x.jpg"));
  EXPECT_EQ("second", ReadFile(in + "_converted/x(1).jpg"));
  EXPECT_EQ("new", ReadFile(in + "_converted/x(2).jpg"));
  ASSERT_EQ(1u, front.reports.size());
  EXPECT_EQ(app::Disposition::kMoved, front.reports[0].disposition);
  EXPECT_EQ(in + "_converted/x(2).jpg", front.reports[0].movedTo);

  // A target folder that does not exist gives an empty result and leaves the source untouched.
  EXPECT_EQ("", app::MoveToFreeName(in + "_converted/x.jpg", in + "no/such/folder"));
  EXPECT_EQ("first", ReadFile(in + "_converted/x.jpg"));
}

// A plain file named _converted blocks the move, so the report is kMoveFailed and x.jpg stays.
// Later passes still call AddImage only once: the monitor does not convert a file it already
// converted.
TEST_F(MonitorTest, AFileThatCannotBeMovedIsKeptAndNotConvertedAgain) {
  s.runsec = true;
  Put("x.jpg");
  WriteFile(in + "_converted", "a file where the folder should be");
  auto& m = Monitor();
  m.RunOnce();
  ASSERT_EQ(1u, front.reports.size());
  EXPECT_EQ(app::Disposition::kMoveFailed, front.reports[0].disposition);
  EXPECT_TRUE(fs::exists(in + "x.jpg"));

  m.RunOnce();
  EXPECT_EQ(1, engine.Adds());
  EXPECT_TRUE(fs::exists(in + "x.jpg"));

  // Once the obstacle is gone the move is made, still without converting again.
  fs::remove(in + "_converted");
  // Once the blocking file is removed, the pending move succeeds and is reported as kMoved.
  m.RunOnce();
  EXPECT_EQ(1, engine.Adds());
  EXPECT_EQ((Tree{"_converted/x.jpg"}), InTree());
  EXPECT_EQ(app::Disposition::kMoved, front.reports.back().disposition);
}

// With keepsub set, per-image outputs copy the path below the watched folder; outPath1 works
// without a trailing slash.
TEST_F(MonitorTest, KeptSubfoldersMirrorOnlyThePartBelowTheWatchedFolder) {
  s.run.mode = app::OutputMode::kPerImage;
  s.subdir = true;
  s.keepsub = true;
  s.run.outPath1 = scratch.file("mirror"); // no trailing slash
  Put("top.jpg");
  Put("a/b/x.jpg");
  // The watched folder's own path repeated further down must stay as it is.
  std::string nested = "c" + in;
  Put(nested + "y.jpg");
  Monitor().RunOnce();
  fs::path mirror = scratch.file("mirror");
  EXPECT_EQ((Tree{"top.pdf", "a/b/x.pdf", nested + "y.pdf"}), FilesUnder(mirror));

  // The second monitor converts the same files again, now flattened to base names in a new folder.
  s.keepsub = false;
  s.run.outPath1 = scratch.file("flat") + "/";
  Monitor().RunOnce();
  EXPECT_EQ((Tree{"top.pdf", "x.pdf", "y.pdf"}), FilesUnder(scratch.file("flat")));
}

// A file another program is still writing waits until it has stayed as it was.
struct GrowingCase {
  const char* name;
  // Runs before each pass (from 0); the file was put there just before pass 0.
  std::function<void(MonitorTest&, const std::string& path, int pass)> between;
  int convertedAtPass;
};
void PrintTo(const GrowingCase& c, std::ostream* os) {
  *os << c.name;
}

class MonitorGrowing : public MonitorTest, public ::testing::WithParamInterface<GrowingCase> {};

// Before convertedAtPass, each pass must leave the file in place, make no add and count it as
// waiting. The clock moves 10 s after every pass. At the end the file is converted and deleted,
// and no _converted folder remains.
TEST_P(MonitorGrowing, IsNeitherConvertedNorTouchedUntilStable) {
  const GrowingCase& c = GetParam();
  s.runsec = true;
  s.delSuccess = true;
  std::string path = Put("scan.jpg", "half");
  auto& m = Monitor();
  for (int pass = 0; pass <= c.convertedAtPass; ++pass) {
    c.between(*this, path, pass);
    m.RunOnce();
    if (pass < c.convertedAtPass) {
      EXPECT_TRUE(fs::exists(path)) << "pass " << pass;
      EXPECT_EQ(0, engine.Adds()) << "pass " << pass;
      EXPECT_EQ(1, front.passes.back().waiting) << "pass " << pass;
    }
    now += std::chrono::seconds(10);
  }
  EXPECT_EQ(1, engine.Adds());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ((Tree{}), InTree());
}

INSTANTIATE_TEST_SUITE_P(
    All, MonitorGrowing,
    ::testing::Values(GrowingCase{"WrittenJustNow",
                                  [](MonitorTest& t, const std::string& p, int pass) {
                                    // Stamped 1.5 s before pass 0, the file is too recent then; at
                                    // pass 1 it is 11.5 s old and unchanged, so it converts.
                                    if (pass == 0)
                                      SetMtime(p, kNow - std::chrono::milliseconds(1500));
                                  },
                                  1},
                      GrowingCase{"TimeAheadOfTheClock",
                                  [](MonitorTest& t, const std::string& p, int pass) {
                                    // A stamp 1 s ahead of the clock waits at pass 0; at pass 1 it
                                    // is 9 s behind and converts.
                                    if (pass == 0) SetMtime(p, kNow + std::chrono::seconds(1));
                                  },
                                  1},
                      GrowingCase{"SizeChangedSinceTheLastLook",
                                  [](MonitorTest& t, const std::string& p, int pass) {
                                    // At pass 1 the file is 11 s old, but its size differs from
                                    // what pass 0 saw, so it waits again and converts at pass 2.
                                    if (pass == 0) SetMtime(p, kNow - std::chrono::seconds(1));
                                    if (pass == 1) {
                                      WriteFile(p, "half and more");
                                      SetMtime(p, kNow - std::chrono::seconds(1));
                                    }
                                  },
                                  2},
                      GrowingCase{"TimeChangedSinceTheLastLook",
                                  [](MonitorTest& t, const std::string& p, int pass) {
                                    if (pass == 0) SetMtime(p, kNow - std::chrono::seconds(1));
                                    // At pass 1 the stamp is 5 s behind the clock but differs from
                                    // pass 0's, so the file waits; at pass 2 it is 15 s old and
                                    // unchanged.
                                    if (pass == 1) SetMtime(p, kNow + std::chrono::seconds(5));
                                  },
                                  2}),
    [](const auto& info) { return info.param.name; });

// The file is rewritten during its first add with a stamp 30 s old, so its age alone would not
// hold it back. The monitor reports kChangedLeft and keeps the new content. The next pass sees a
// change since its last look and waits, and the pass after that converts and deletes the file.
TEST_F(MonitorTest, AFileWrittenDuringItsConversionStaysForALaterPass) {
  s.runsec = true;
  s.delSuccess = true;
  std::string path = Put("scan.jpg", "half");
  engine.onAdd = [&](const std::string& p) {
    if (engine.Adds() == 1) {
      WriteFile(p, "half and the rest");
      SetMtime(p, now - std::chrono::seconds(30));
    }
  };
  auto& m = Monitor();
  m.RunOnce();
  ASSERT_EQ(1u, front.reports.size());
  EXPECT_EQ(app::Disposition::kChangedLeft, front.reports[0].disposition);
  EXPECT_EQ("half and the rest", ReadFile(path));

  now += std::chrono::seconds(10);
  m.RunOnce(); // changed since the last look
  EXPECT_EQ(1, engine.Adds());
  now += std::chrono::seconds(10);
  m.RunOnce();
  EXPECT_EQ(2, engine.Adds());
  EXPECT_FALSE(fs::exists(path));
}

// A stamp equal to `now` makes the file wait, so FileWaiting is called with its path and the state
// shows the waiting message.
TEST_F(MonitorTest, OnlyWaitingFilesShowTheWaitingState) {
  std::string path = Put("scan.jpg");
  SetMtime(path, now);
  Monitor().RunOnce();
  EXPECT_EQ(std::string("Current: ") + app::kWaitingMessage, front.states.back());
  EXPECT_EQ((std::vector<std::string>{path}), front.waiting);
}

struct RepeatCase {
  const char* name;
  int interval, stopAfterPasses, expectedSleeps;
};
void PrintTo(const RepeatCase& c, std::ostream* os) {
  *os << c.name;
}

class MonitorRepeat : public MonitorTest, public ::testing::WithParamInterface<RepeatCase> {};

// second.jpg is put during pass 1's summary and converted in pass 2. The sleep count shows that
// each interval is waited in one-second steps: 5 s across 3 gaps gives 15, 1 s across 2 gaps gives
// 2, and 0 gives none. The last state is the one set after the run ends, so the empty-scan message
// is second from last.
TEST_P(MonitorRepeat, ScansAtTheIntervalUntilStopped) {
  const RepeatCase& c = GetParam();
  s.runsec = true;
  s.intervalSeconds = c.interval;
  Put("first.jpg");
  auto& m = Monitor();
  front.onPass = [&](const app::PassSummary& p) {
    if (p.pass == 1) Put("second.jpg"); // found by the next pass
    if (p.pass == c.stopAfterPasses) m.Stop();
  };
  app::MonitorResult r = m.Run();
  EXPECT_EQ(c.stopAfterPasses, r.passes);
  EXPECT_EQ(c.expectedSleeps, sleeps);
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.afterActionDue);
  EXPECT_EQ((Names{"first.jpg", "second.jpg"}),
            (Names{engine.documents[0][0], engine.documents[1][0]}));
  EXPECT_EQ((Tree{"_converted/first.jpg", "_converted/second.jpg"}), InTree());
  EXPECT_EQ(std::string("Current: ") + app::kEmptyScanMessage,
            front.states[front.states.size() - 2]);
}

INSTANTIATE_TEST_SUITE_P(All, MonitorRepeat,
                         ::testing::Values(RepeatCase{"EverySecond", 1, 3, 2},
                                           RepeatCase{"FiveSeconds", 5, 4, 15},
                                           RepeatCase{"NoWait", 0, 3, 0}),
                         [](const auto& info) { return info.param.name; });

// A 60 s interval is waited as one-second sleeps, and a stop at the seventh sleep ends the run
// after one pass, with no after-action.
TEST_F(MonitorTest, StopDuringTheWaitEndsItAndASinglePassAsksForTheAfterAction) {
  s.runsec = true;
  s.intervalSeconds = 60;
  auto& m = Monitor();
  m.sleeper = [&](std::chrono::seconds) {
    if (++sleeps == 7) m.Stop();
  };
  app::MonitorResult r = m.Run();
  EXPECT_EQ(1, r.passes);
  EXPECT_EQ(7, sleeps);
  EXPECT_FALSE(r.afterActionDue);

  // A single-pass run ends by itself, asks for the after-action, names the merge file as its
  // output, and totals one conversion and one failure from its pass. Both files stay in place.
  s.runsec = false;
  s.run.mode = app::OutputMode::kMerge;
  Put("x.jpg");
  Put("bad.jpg");
  r = Monitor().Run();
  EXPECT_EQ(1, r.passes);
  EXPECT_EQ(1, r.converted) << "the run's totals come from its passes";
  EXPECT_EQ(1, r.failed);
  EXPECT_FALSE(r.stopped);
  EXPECT_TRUE(r.afterActionDue);
  EXPECT_EQ(out + "all.pdf", r.outputLocation);
  EXPECT_EQ((Tree{"bad.jpg", "x.jpg"}), InTree());
}

// This monitor keeps its own clock and sleeper, so its 999 s wait is real. Stop from the test
// thread must wake it, and the 60 s limit turns a hang into a failure.
TEST_F(MonitorTest, StopFromAnotherThreadWakesTheBuiltInWait) {
  s.runsec = true;
  s.intervalSeconds = 999;
  app::FolderMonitor m(engine, front, s);
  std::promise<void> firstPass;
  front.onPass = [&](const app::PassSummary& p) {
    if (p.pass == 1) firstPass.set_value();
  };
  auto done = std::async(std::launch::async, [&] { return m.Run(); });
  firstPass.get_future().wait();
  m.Stop();
  ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(60)));
  app::MonitorResult r = done.get();
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(1, r.passes);
}

// The linked folder is not scanned, but the file link is converted; with delSuccess, only the link
// is removed and its target keeps its content. Existing _converted and _FAILED folders are not
// scanned, so the skip ignores letter case. The outside files are old enough to be taken if they
// were reached.
TEST_F(MonitorTest, NothingOutsideTheWatchedFolderIsTouched) {
  s.runsec = true;
  s.subdir = true;
  s.delSuccess = true;
  std::string outside = scratch.file("outside") + "/";
  fs::create_directories(outside + "deep");
  WriteFile(outside + "deep/z.jpg", "z");
  WriteFile(outside + "y.jpg", "y");
  SetMtime(outside + "deep/z.jpg", now - std::chrono::minutes(5));
  SetMtime(outside + "y.jpg", now - std::chrono::minutes(5));
  fs::create_directory_symlink(outside, in + "linked");
  fs::create_symlink(outside + "y.jpg", in + "link.jpg");
  Put("_converted/old.jpg");
  Put("_FAILED/older.jpg");
  Put("a.jpg");
  Monitor().RunOnce();

  EXPECT_EQ((Names{"a.jpg", "link.jpg"}), engine.documents.at(0));
  EXPECT_EQ((Tree{"deep/z.jpg", "y.jpg"}), FilesUnder(outside));
  EXPECT_EQ("y", ReadFile(outside + "y.jpg"));
  EXPECT_EQ((Tree{"_converted/old.jpg", "_FAILED/older.jpg", "linked"}), InTree());
}

// The existing all.pdf is kept, and each later merge takes the next free numbered name. The empty
// second pass makes no document, so the numbers run NEW001 and NEW002.
TEST_F(MonitorTest, MergeOutputsGetNewNumberedNamesAndLogTheirLines) {
  s.runsec = true;
  s.run.log = true;
  s.run.logpath = scratch.file("logs");
  WriteFile(out + "all.pdf", "older");
  Put("1.jpg");
  auto& m = Monitor();
  m.RunOnce();
  m.RunOnce(); // nothing found: no document
  Put("2.jpg");
  m.RunOnce();
  EXPECT_EQ((Tree{"all.pdf", "all(NEW001).pdf", "all(NEW002).pdf"}), FilesUnder(out));
  EXPECT_EQ("older", ReadFile(out + "all.pdf"));

  // The clock is fixed so that the date in the log file name is known; a sleeper that stops makes
  // Run end after one pass.
  m.clock = [] { return kNow; };
  std::string expected =
      "[Output]: " + out + "all.pdf\r\n[Input]: " + in + "1.jpg\r\n[State]: Succeed\r\n";
  EXPECT_NE(std::string::npos, m.log().find(expected));
  // The log's first entry begins at offset 0 with its time line.
  EXPECT_EQ(0u, m.log().find("[Time]: "));
  m.sleeper = [&](std::chrono::seconds) { m.Stop(); };
  m.Run();
  std::time_t t = Clock::to_time_t(kNow);
  std::tm local{};
  localtime_r(&t, &local);
  char name[32];
  std::snprintf(name, sizeof name, "%d_%02d_%02d.log", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  std::string written = ReadFile(scratch.file("logs") + "/" + name);
  EXPECT_NE(std::string::npos, written.find("[State]: Succeed\r\n"));
}

// In each step the sources survive an output failure. First, the merge path lies under a plain
// file, so the document cannot be created and both files wait. Second, Close fails through
// closeResult because onClose is unset; the file is reported as kOutputFailed, with "Create
// Failed" in the log.
TEST_F(MonitorTest, OutputFailuresNeverLoseASourceFile) {
  s.runsec = true;
  s.delSuccess = true;
  Put("1.jpg");
  Put("2.jpg");

  // Merge output that cannot be created: the files wait for the next pass.
  WriteFile(scratch.file("blocker"), "x");
  s.run.outPath0 = scratch.file("blocker") + "/all.pdf";
  Monitor().RunOnce();
  EXPECT_EQ((Tree{"1.jpg", "2.jpg"}), InTree());
  EXPECT_NE(std::string::npos, monitor->log().find("[State]: Failed\r\n"));

  // A document that cannot be completed: nothing is deleted.
  s.run.outPath0 = out + "all.pdf";
  engine.closeResult = 0;
  Monitor().RunOnce();
  EXPECT_EQ((Tree{"1.jpg", "2.jpg"}), InTree());
  EXPECT_EQ(app::FileOutcome::kOutputFailed, front.reports.back().outcome);
  EXPECT_EQ("could not write " + out + "all.pdf", front.reports.back().reason);
  EXPECT_NE(std::string::npos, monitor->log().find("[State]: Create Failed\r\n"));

  // Per image, a document that cannot be opened counts as a failed file.
  engine.closeResult = 1;
  s.run.mode = app::OutputMode::kPerImage;
  s.run.outPath1 = scratch.file("blocker") + "/";
  Monitor().RunOnce();
  EXPECT_EQ((Tree{"_failed/1.jpg", "_failed/2.jpg"}), InTree());
  EXPECT_EQ("could not write " + scratch.file("blocker") + "/2.pdf: Not a directory",
            front.reports.back().reason);
}

// Only the first Close fails, so a's files stay in place with outcome 2, while b's file is
// converted and moved with outcome 0, and only b.pdf is written.
TEST_F(MonitorTest, APerFolderDocumentThatCannotBeWrittenKeepsOnlyItsOwnFiles) {
  s.run.mode = app::OutputMode::kPerFolder;
  s.subdir = true;
  s.runsec = true;
  Put("a/1.jpg");
  Put("a/2.jpg");
  Put("b/3.jpg");
  // The first document (a.pdf) cannot be completed; b.pdf can.
  int closes = 0;
  engine.onClose = [&closes] { return ++closes == 1 ? 0 : 1; };
  Monitor().RunOnce();
  EXPECT_EQ((Tree{"a/1.jpg", "a/2.jpg", "b/_converted/3.jpg"}), InTree());
  std::vector<std::string> outcomes;
  for (const app::FileReport& r : front.reports)
    outcomes.push_back(fs::path(r.path).filename().string() + " " +
                       std::to_string(static_cast<int>(r.outcome)));
  EXPECT_EQ((std::vector<std::string>{"1.jpg 2", "2.jpg 2", "3.jpg 0"}), outcomes);
  EXPECT_EQ((Tree{"b.pdf"}), FilesUnder(out));
}

TEST_F(MonitorTest, TheScanTakesEveryTypeOfTheListItIsGiven) {
  s.runsec = true;
  s.types = app::SupportedTypes(false); // no plug-in: GIF is not taken
  for (const char* f : {"a.png", "b.TIF", "c.pgm", "d.gif", "e.svg"})
    Put(f);
  Monitor().RunOnce();
  EXPECT_EQ((Tree{"_converted/a.png", "_converted/b.TIF", "_converted/c.pgm", "d.gif", "e.svg"}),
            InTree());
}

// Unlike a stamp one second ahead, a stamp a year ahead is converted on the first pass instead of
// waiting.
TEST_F(MonitorTest, ASourceStampedFarInTheFutureIsNotLeftWaiting) {
  s.runsec = true;
  Put("x.jpg");
  SetMtime(in + "x.jpg", now + std::chrono::hours(24 * 365));
  Monitor().RunOnce();
  EXPECT_EQ(1, engine.Adds());
  EXPECT_EQ((Tree{"_converted/x.jpg"}), InTree());
}

// Per-folder output under a plain file means each folder's document cannot be opened, so no image
// is added.
TEST_F(MonitorTest, PerFolderDocumentThatCannotBeOpenedSkipsItsFolder) {
  s.run.mode = app::OutputMode::kPerFolder;
  s.subdir = true;
  s.runsec = true;
  Put("a/1.jpg");
  Put("a/2.jpg");
  Put("b/3.jpg");
  WriteFile(scratch.file("blocker"), "x");
  s.run.outPath2 = scratch.file("blocker") + "/";
  Monitor().RunOnce();
  // The first file of the folder goes to _failed; the rest are tried again later.
  EXPECT_EQ((Tree{"a/_failed/1.jpg", "a/2.jpg", "b/_failed/3.jpg"}), InTree());
  EXPECT_EQ(0, engine.Adds());
}

// The new title reaches only the document opened after UpdateRunSettings. The producer recorded is
// always kDefaultProducer, whatever conv.producer holds. The changed existing-file policy is
// ignored, so the second output takes a numbered name instead of overwriting.
TEST_F(MonitorTest, NewSettingsApplyToDocumentsOpenedLaterAndTheProducerIsBuiltIn) {
  s.run.mode = app::OutputMode::kPerImage;
  s.run.conv.producer = "Someone else";
  s.run.conv.title = "Before";
  Put("1.jpg");
  auto& m = Monitor();
  m.RunOnce();
  app::RunSettings changed = s.run;
  changed.conv.title = "After";
  changed.policy = app::ExistingFilePolicy::kOverwrite;
  m.UpdateRunSettings(changed);
  m.RunOnce(); // single pass: the file is still there
  EXPECT_EQ((Names{"info Before||||", "info After||||"}), engine.Only("info"));
  const std::string builtIn = std::string("opt 111 0 0 ") + app::kDefaultProducer;
  EXPECT_EQ((Names{builtIn, builtIn}), engine.Only("opt 111"));
  // The policy stays the one monitoring started with.
  EXPECT_EQ((Tree{"1.pdf", "1(NEW001).pdf"}), FilesUnder(out));
}

} // namespace

namespace {

// The output folders and the _converted and _failed folders are made only when something
// goes into them.
TEST_F(MonitorTest, FoldersAreMadeOnlyWhenSomethingIsWrittenIntoThem) {
  // Each case clears the input and uses a fresh output folder two levels down, then checks that
  // neither level is made unless an output is written.
  struct Case {
    const char* name;
    app::OutputMode mode;
    bool runsec;
    std::vector<const char*> files;
    Tree inAfter;
    bool outputMade;
  } cases[] = {
      {"merge, all bad", app::OutputMode::kMerge, true, {"bad1.jpg"}, {"_failed/bad1.jpg"}, false},
      {"per image, all bad",
       app::OutputMode::kPerImage,
       true,
       {"bad1.jpg", "bad2.jpg"},
       {"_failed/bad1.jpg", "_failed/bad2.jpg"},
       false},
      {"per folder, good",
       app::OutputMode::kPerFolder,
       true,
       {"a.jpg"},
       {"_converted/a.jpg"},
       true},
      {"single pass",
       app::OutputMode::kPerImage,
       false,
       {"a.jpg", "bad1.jpg"},
       {"a.jpg", "bad1.jpg"},
       true},
  };
  int k = 0;
  for (const Case& c : cases) {
    fs::remove_all(in);
    fs::create_directories(in);
    std::string made = scratch.file("made" + std::to_string(k++)) + "/deeper/";
    s.run.mode = c.mode;
    s.runsec = c.runsec;
    s.run.outPath0 = made + "all.pdf";
    s.run.outPath1 = s.run.outPath2 = made;
    for (const char* f : c.files)
      Put(f);
    Monitor().RunOnce();
    EXPECT_EQ(c.inAfter, InTree()) << c.name;
    EXPECT_EQ(c.outputMade, fs::exists(made)) << c.name;
    // `made` ends in "/", so the first parent_path drops the empty last part and gives
    // ".../deeper", and the second gives the outer madeN folder.
    EXPECT_EQ(c.outputMade, fs::exists(fs::path(made).parent_path().parent_path())) << c.name;
  }
}

// A full disk is the output's failure, with its cause; the sources wait for a later pass.
TEST_F(MonitorTest, ALostOutputIsAnOutputFailureWithItsCause) {
  s.runsec = true;
  Put("1.jpg");
  Put("2.jpg");
  engine.outputError = ENOSPC;
  auto& m = Monitor();
  m.sleeper = [&](std::chrono::seconds) { m.Stop(); };
  app::MonitorResult r = m.Run();
  EXPECT_EQ((Tree{"1.jpg", "2.jpg"}), InTree());
  EXPECT_EQ(2, r.outputFailures);
  EXPECT_EQ(app::RunVerdict::kOutputFailed, r.Verdict());
  ASSERT_FALSE(front.reports.empty());
  EXPECT_EQ("could not write " + out + "all.pdf: " + std::strerror(ENOSPC),
            front.reports.back().reason);
  // Once a document fails, the rest of a merge is not tried.
  EXPECT_EQ(1, engine.Adds());
}

// An abort drops the document in progress: its files, and those not begun, stay where they
// are and are named. Between passes it interrupts nothing.
struct AbortCase {
  const char* name;
  app::OutputMode mode;
  Tree inAfter;
  Names notConverted;
};
void PrintTo(const AbortCase& c, std::ostream* os) {
  *os << c.name;
}

class MonitorAbort : public MonitorTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(MonitorAbort, KeepsNothingOfTheDocumentInProgress) {
  const AbortCase& c = GetParam();
  s.run.mode = c.mode;
  s.runsec = true;
  for (const char* f : {"1.jpg", "2.jpg", "3.jpg"})
    Put(f);
  auto& m = Monitor();
  engine.onAdd = [&](const std::string& path) {
    if (fs::path(path).filename() == "2.jpg") m.RequestAbort();
  };
  app::MonitorResult r = m.Run();
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(app::RunVerdict::kAborted, r.Verdict());
  EXPECT_EQ(c.inAfter, InTree());
  Names left;
  for (const std::string& p : r.notConverted)
    left.push_back(fs::path(p).filename().string());
  EXPECT_EQ(c.notConverted, left);
  EXPECT_EQ(0u, FilesUnder(out).count("all.pdf"));
  EXPECT_EQ(0u, FilesUnder(out).count("2.pdf"));
}

INSTANTIATE_TEST_SUITE_P(All, MonitorAbort,
                         ::testing::Values(AbortCase{"Merge",
                                                     app::OutputMode::kMerge,
                                                     {"1.jpg", "2.jpg", "3.jpg"},
                                                     {"1.jpg", "2.jpg", "3.jpg"}},
                                           AbortCase{"PerImage",
                                                     app::OutputMode::kPerImage,
                                                     {"_converted/1.jpg", "2.jpg", "3.jpg"},
                                                     {"2.jpg", "3.jpg"}}),
                         [](const auto& info) { return info.param.name; });

// An abort requested during the wait after a pass finds nothing in progress, so the verdict stays
// kConverted and the flag is cleared when Run returns.
TEST_F(MonitorTest, AnAbortBetweenPassesInterruptsNothing) {
  s.runsec = true;
  Put("1.jpg");
  auto& m = Monitor();
  m.sleeper = [&](std::chrono::seconds) { m.RequestAbort(); };
  app::MonitorResult r = m.Run();
  EXPECT_TRUE(r.notConverted.empty());
  EXPECT_EQ(app::RunVerdict::kConverted, r.Verdict());
  EXPECT_EQ((Tree{"_converted/1.jpg"}), InTree());
  EXPECT_FALSE(m.abortRequested());
}

// A folder has one monitor at a time, however its path is spelt; the claim goes with the run.
TEST_F(MonitorTest, AFolderAlreadyWatchedIsRefused) {
  setenv("XDG_RUNTIME_DIR", scratch.file("").c_str(), 1);
  s.runsec = false;
  Put("1.jpg");
  app::FolderMonitor first(engine, front, s);
  EXPECT_EQ("", first.Claim());
  app::MonitorSettings other = s;
  // The same folder spelt with a trailing "./" must still be recognised as claimed, and the
  // refusal names this process's id.
  other.input = in + "./";
  Recorder otherFront;
  app::FolderMonitor second(engine, otherFront, other);
  std::string expected = other.input + " is already watched by process " + std::to_string(getpid());
  EXPECT_EQ(expected, second.Claim());
  app::MonitorResult refused = second.Run();
  EXPECT_EQ(expected, refused.refusal);
  EXPECT_EQ(0, refused.passes);
  EXPECT_EQ(0, engine.Adds());

  // A single-pass run releases its claim when it ends, so the second monitor can then claim the
  // folder.
  EXPECT_EQ(1, first.Run().passes); // releases the folder at its end
  EXPECT_EQ("", second.Claim());
  app::MonitorSettings missing = s;
  missing.input = scratch.file("missing");
  // Claiming a folder that does not exist fails with the system's error text for ENOENT.
  EXPECT_EQ("cannot read folder " + missing.input + ": " + std::strerror(ENOENT),
            app::FolderMonitor(engine, front, missing).Claim());
  unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
