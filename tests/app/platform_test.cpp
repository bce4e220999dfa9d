/*
 * Checks the platform layer against the real system: the autostart entry written under
 * XDG_CONFIG_HOME and the quoting of its Exec line, priority choices mapped to nice values and
 * applied per thread, atomic file replacement, and the executable, home and temporary folder
 * lookups. Tests that change an environment variable put back its earlier state afterwards, so
 * later tests in the same process see the original environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/autostart.h"
#include "platform/paths.h"
#include "platform/priority.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;
using testsupport::ScratchDir;

// Points XDG_CONFIG_HOME at a scratch folder for the test's lifetime.
class AutostartTest : public ::testing::Test {
protected:
  // Records both whether XDG_CONFIG_HOME was set and its value, because saved_ alone cannot tell
  // an unset variable from one set to an empty string.
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    had_ = old != nullptr;
    if (old) saved_ = old;
    setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
  }
  void TearDown() override {
    // Restores the earlier state exactly, unsetting the variable when it was absent rather than
    // leaving the scratch path set for later tests.
    if (had_)
      setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  // The folder XDG_CONFIG_HOME points at; the autostart entry is expected in an autostart folder
  // beneath it.
  ScratchDir config_;

private:
  bool had_ = false;
  std::string saved_;
};

TEST_F(AutostartTest, EntryIsWrittenAndRemovedAtOnce) {
  // The entry's location follows from XDG_CONFIG_HOME alone, so the test can compute it before
  // anything is written.
  std::string entry = config_.path().string() + "/autostart/pictofold.desktop";
  EXPECT_EQ(platform::AutostartEntryPath(), entry);
  EXPECT_FALSE(platform::IsAutostartEnabled());

  ASSERT_TRUE(platform::SetAutostart(true, "/opt/pictofold/bin/pictofold"));
  EXPECT_TRUE(platform::IsAutostartEnabled());
  std::string text = ReadFile(entry);
  // rfind with start 0 only tests for a prefix, so the entry must begin with the section header.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  // The executable path is written inside double quotes even though it holds no space.
  EXPECT_NE(text.find("\nExec=\"/opt/pictofold/bin/pictofold\"\n"), std::string::npos);

  ASSERT_TRUE(platform::SetAutostart(false, ""));
  EXPECT_FALSE(fs::exists(entry));
  // Removing an entry that no longer exists still reports success.
  EXPECT_TRUE(platform::SetAutostart(false, "")); // already gone is fine
}

TEST_F(AutostartTest, ExecQuotesAwkwardPaths) {
  // Each pair is a path and the Exec line it must give, as C++ literals: a space needs only the
  // quotes, a percent is doubled, dollar and double quote each get two backslashes before them,
  // and a single backslash becomes four.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/a b/pictofold", "Exec=\"/home/a b/pictofold\""},
      {"/p/100%/x", "Exec=\"/p/100%%/x\""},
      {"/p/$HOME/x", "Exec=\"/p/\\\\$HOME/x\""},
      {"/p/\"q\"/x", "Exec=\"/p/\\\\\"q\\\\\"/x\""},
      {"/p/back\\slash", "Exec=\"/p/back\\\\\\\\slash\""},
  };
  for (const auto& [path, line] : cases) {
    std::string text = platform::AutostartEntryText(path);
    // Matching with a newline on both sides makes the expected text cover a whole line, not a
    // prefix of a longer one.
    EXPECT_NE(text.find(std::string("\n") + line + "\n"), std::string::npos) << path << "\n"
                                                                             << text;
  }
}

TEST_F(AutostartTest, RefusesPathsAnExecLineCannotHold) {
  // A relative path, a path whose newline would start a line of its own, and an empty path are all
  // refused, and no entry is left behind.
  EXPECT_FALSE(platform::SetAutostart(true, "relative/pictofold"));
  EXPECT_FALSE(platform::SetAutostart(true, "/a\nX-Evil=1"));
  EXPECT_FALSE(platform::SetAutostart(true, ""));
  EXPECT_FALSE(platform::IsAutostartEnabled());
}

TEST(Priority, ChoicesMapToNiceValues) {
  // Choices 0 to 4 run from nice 19 down to nice -10; 9, outside that range, gives 0, the same as
  // choice 2.
  const std::pair<int, int> cases[] = {{0, 19}, {1, 10}, {2, 0}, {3, -5}, {4, -10}, {9, 0}};
  for (const auto& [choice, nice] : cases)
    EXPECT_EQ(platform::NiceValueForPriority(choice), nice) << choice;
}

TEST(Priority, AppliesToTheCallingThreadOnly) {
  int before = platform::CurrentThreadNiceValue();
  // Choice 1 means nice 10; a process already above 10 would have to raise its priority, which an
  // unprivileged process may not do, so the test is skipped.
  if (before > 10) GTEST_SKIP() << "already running below the tested priority";
  int inWorker = 0;
  bool applied = false;
  // The worker changes only its own nice value; reading it again after join shows the calling
  // thread kept its earlier one.
  std::thread worker([&] {
    applied = platform::ApplyPriorityToCurrentThread(1);
    inWorker = platform::CurrentThreadNiceValue();
  });
  worker.join();
  EXPECT_TRUE(applied);
  EXPECT_EQ(inWorker, 10);
  EXPECT_EQ(platform::CurrentThreadNiceValue(), before);
}

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  std::string path = dir.file("sub/file.txt");
  ASSERT_TRUE(platform::WriteFileAtomically(path, "one"));
  ASSERT_TRUE(platform::WriteFileAtomically(path, "two"));
  EXPECT_EQ(ReadFile(path), "two");
  // Counting the folder's entries after two writes shows that no temporary file is left beside the
  // target.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path() / "sub"))
    ++entries;
  EXPECT_EQ(entries, 1);
  // An empty path is refused rather than written.
  EXPECT_FALSE(platform::WriteFileAtomically("", "x"));
}

TEST(Paths, ExecutableAndFolders) {
  std::string exe = platform::ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.front(), '/');
  EXPECT_TRUE(fs::exists(exe));
  std::string dir = platform::ExecutableDir();
  EXPECT_EQ(dir.back(), '/');
  // The folder ends in a slash and is a prefix of the executable path.
  EXPECT_EQ(exe.rfind(dir, 0), 0u);
  EXPECT_FALSE(platform::HomeDir().empty());
  // HomeDir, unlike ExecutableDir, carries no trailing slash.
  EXPECT_NE(platform::HomeDir().back(), '/');
}

// A $TMPDIR that names no folder would fail every temporary; the system's folder serves.
TEST(Paths, TempDirFallsBackWhenTmpdirIsNoFolder) {
  // The earlier value is copied into a string, since the pointer from getenv may not stay valid
  // once setenv changes the variable.
  const char* saved = std::getenv("TMPDIR");
  std::string before = saved ? saved : "";
  testsupport::ScratchDir dir;
  testsupport::WriteFile(dir.file("file"), "x");
  // A real folder is used as it is; a missing path, a path naming a file and an empty value each
  // fall back to /tmp.
  struct {
    std::string value;
    std::string expected;
  } cases[] = {{dir.path().string(), dir.path().string()},
               {dir.file("missing"), "/tmp"},
               {dir.file("file"), "/tmp"},
               {"", "/tmp"}};
  for (const auto& c : cases) {
    setenv("TMPDIR", c.value.c_str(), 1);
    EXPECT_EQ(c.expected, platform::TempDir()) << c.value;
  }
  if (saved)
    setenv("TMPDIR", before.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

} // namespace
