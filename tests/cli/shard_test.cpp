// Splitting a run over processes or machines: the README's GNU parallel example, run on this
// machine, makes exactly the documents of one unsplit run.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::BinPath;
using testsupport::QpdfCheckClean;
using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::ScratchDir;

// Fixture for the sharding tests: each test runs in its own scratch folder holding a photos/ tree
// of 11 small JPEGs.
class Shards : public ::testing::Test {
protected:
  void SetUp() override {
    // HOME and XDG_CONFIG_HOME point into the scratch folder, so user settings the program looks
    // up resolve there, not in the real home.
    setenv("HOME", dir_.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
    // Image i goes to folder 'abc'[i % 3]: a gets 0, 3, 6, 9; b gets 1, 4, 7, 10; c gets 2, 5, 8.
    // Width and colour change with i, so no two images are alike.
    auto r = testsupport::Run("/usr/bin/python3 -c " + Quote(R"(
import os, sys
from PIL import Image
root = sys.argv[1]
for folder in ('a', 'b', 'c'):
    os.makedirs(os.path.join(root, folder))
for i in range(11):
    folder = 'abc'[i % 3]
    Image.new('RGB', (60 + i, 40), (20 * i, 100, 200 - 10 * i)).save(
        os.path.join(root, folder, 'img%02d.jpg' % i))
)") + " " + Quote(dir_.file("photos")));
    // An ASSERT here ends the test before its body runs, e.g. when python3 or PIL is missing.
    ASSERT_EQ(r.status, 0) << r.out;
  }

  // Runs the built program from the scratch folder, so relative paths such as photos/ in args
  // resolve inside it.
  testsupport::RunResult Pictofold(const std::string& args) {
    return testsupport::Run("cd " + Quote(dir_.path().string()) + " && " +
                            Quote(BinPath("pictofold")) + " " + args);
  }

  // File names only, as a set, so runs compare regardless of listing order; directory_iterator
  // throws if the folder is missing.
  std::set<std::string> Pdfs(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.file(folder)))
      names.insert(e.path().filename().string());
    return names;
  }

  ScratchDir dir_;
};

// The line of the README's "Many machines" part that runs GNU parallel.
std::string ParallelExample() {
  std::istringstream readme(ReadFile(testsupport::SourcePath("README.md")));
  std::string line;
  // rfind at position 0 is a prefix test; the first matching line wins, and an empty result means
  // the README has none.
  while (std::getline(readme, line))
    if (line.rfind("parallel pictofold ", 0) == 0) return line;
  return "";
}

TEST_F(Shards, TheReadmesGnuParallelExampleMakesEveryDocumentOnce) {
  std::string example = ParallelExample();
  ASSERT_FALSE(example.empty()) << "README.md has no GNU parallel example";
  // Our build of the program in place of the one on the PATH.
  std::string command = "parallel " + Quote(BinPath("pictofold")) +
                        example.substr(std::string("parallel pictofold").size());
  // stderr joins stdout, so messages from parallel and the program show up when the run fails.
  auto r = testsupport::Run("cd " + Quote(dir_.path().string()) + " && " + command + " 2>&1");
  ASSERT_EQ(r.status, 0) << command << "\n" << r.out;
  // The unsplit reference: one per-image run into whole/, which the shares' out/ folder must match
  // name for name.
  auto whole = Pictofold("convert -q -m per-image --recursive -o whole/ photos/");
  ASSERT_EQ(whole.status, 0) << whole.out;
  std::set<std::string> shared = Pdfs("out"), expected = Pdfs("whole");
  EXPECT_EQ(expected.size(), 11u);
  EXPECT_EQ(shared, expected);
  // Each document of the split run must also pass the qpdf check.
  for (const std::string& name : shared)
    EXPECT_TRUE(QpdfCheckClean(dir_.file("out/" + name))) << name;
}

TEST_F(Shards, PerFolderSharesKeepEachFolderWhole) {
  // Shares 1/2 and 2/2 together cover the run; per-folder mode yields a.pdf, b.pdf and c.pdf.
  for (int i = 1; i <= 2; ++i) {
    auto r = Pictofold("convert -q -m per-folder --shard " + std::to_string(i) +
                       "/2 --recursive -o out/ photos/");
    ASSERT_EQ(r.status, 0) << r.out;
  }
  EXPECT_EQ(Pdfs("out"), (std::set<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
  // A share beyond the number of documents has nothing to do, and says so.
  auto empty = Pictofold("convert -m per-folder --recursive --shard 5/5 -o more/ photos/");
  EXPECT_EQ(empty.status, 0) << empty.out;
  EXPECT_NE(empty.out.find("no inputs"), std::string::npos) << empty.out;
  // The folder may be missing, or present and empty; only a file inside it fails.
  EXPECT_FALSE(fs::exists(dir_.file("more")) && !fs::is_empty(dir_.file("more")));
}

TEST_F(Shards, BadValuesAreUsageErrorsNamingTheOption) {
  struct Case {
    const char* args;
    const char* words;
  } cases[] = {
      {"-m per-image --shard 0/3", "--shard 0/3: expected I/N"},
      {"-m per-image --shard 4/3", "--shard 4/3: expected I/N"},
      {"-m per-image --shard two/3", "--shard two/3: expected I/N"},
      {"-m per-image --shard", "--shard needs a value"},
      {"-m merge --shard 1/2", "--shard needs --mode per-image or per-folder"},
      {"-m per-image --jobs -2", "--jobs: expected a whole number from 0 to 1024"},
      {"-m per-image --jobs many", "--jobs: expected a whole number from 0 to 1024"},
  };
  // Each bad value must give exit status 2 and a message naming the option, and no case may create
  // bad/.
  for (const Case& c : cases) {
    auto r = Pictofold(std::string("convert --recursive -o bad/ photos/ ") + c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.words), std::string::npos) << c.args << "\n" << r.out;
  }
  EXPECT_FALSE(fs::exists(dir_.file("bad")));
}

} // namespace
