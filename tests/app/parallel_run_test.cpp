// Several cores and several machines: the same documents whatever the number of jobs, shares
// that split the inputs exactly, and stop and abort with work in flight.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_api.h"
#include "app/job_driver.h"
#include "app/parallel_run.h"
#include "engine/engine.h"
#include "imagelib/imagelib.h"
#include "pdfwriter/clock.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

constexpr std::time_t kMoment = 1391436309;
const uint8_t kId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Fixed dates and file identifier, so that two runs can be compared byte for byte.
class FixedClock {
public:
  // Installed on construction and removed on destruction, so the fixed values last only for the
  // object's scope.
  FixedClock() {
    pdf::SetClockForTesting([] { return kMoment; });
    pdf::SetFileIdForTesting(kId);
  }
  ~FixedClock() {
    pdf::SetClockForTesting(nullptr);
    pdf::SetFileIdForTesting(nullptr);
  }
};

// A textured picture that differs per seed.
void WritePicture(const std::string& path, int w, int h, int seed, bool grey = false) {
  // The seed shifts every byte, and (x*y)%13 adds texture so that compressing the picture is not
  // trivial.
  imagelib::Image img;
  ASSERT_TRUE(imagelib::Image::Create(w, h, grey ? 8 : 24, img).ok());
  for (int y = 0; y < h; ++y) {
    uint8_t* row = img.Row(y);
    for (int x = 0; x < w * (grey ? 1 : 3); ++x)
      row[x] = static_cast<uint8_t>((x * 7 + y * 3 + seed * 41 + (x * y) % 13) & 0xFF);
  }
  std::string ext = fs::path(path).extension().string();
  // The extension picks the encoder: ".tif" writes an LZW TIFF, and anything else writes a JPEG at
  // quality 90.
  if (ext == ".tif") {
    img.SetWriteCompression(imagelib::kCompressionLzw);
    ASSERT_TRUE(img.WriteTiff(path).ok());
  } else {
    img.SetJpegQuality(90);
    ASSERT_TRUE(img.WriteJpeg(path).ok());
  }
}

// A binary PNM (the library route): colour P6 or bitonal P4.
void WritePnm(const std::string& path, int w, int h, bool bitonal, int seed) {
  // P4 has no maximum-value line, but P6 has "255".
  std::string bytes = (bitonal ? "P4\n" : "P6\n") + std::to_string(w) + " " + std::to_string(h) +
                      (bitonal ? "\n" : "\n255\n");
  // P4 rows are padded to whole bytes: 200 wide gives 25 bytes, times 100 rows is 2500. P6 at
  // 80×60 gives 14400 bytes.
  size_t n = bitonal ? static_cast<size_t>((w + 7) / 8) * h : static_cast<size_t>(w) * h * 3;
  for (size_t i = 0; i < n; ++i)
    bytes.push_back(static_cast<char>((i * 31 + static_cast<size_t>(seed) * 17) % 251));
  WriteFile(path, bytes);
}

// Inputs of every route: re-encoded JPEGs, library files, a TIFF, a grey JPEG, a broken
// file, in three folders, with two inputs of one name.
std::vector<std::string> MakeInputs(const ScratchDir& dir) {
  std::vector<std::string> files;
  for (const char* folder : {"one", "two", "three"})
    fs::create_directories(dir.path() / "in" / folder);
  auto in = [&dir](const std::string& name) { return dir.file("in/" + name); };
  // Odd i goes to "one" and even i to "two", so photo1 and photo3 land in one, and photo0, 2 and 4
  // in two.
  for (int i = 0; i < 5; ++i) {
    std::string f = in(std::string(i % 2 ? "one" : "two") + "/photo" + std::to_string(i) + ".jpg");
    WritePicture(f, 120 + i * 8, 90, i);
    files.push_back(f);
  }
  files.push_back(in("three/photo1.jpg")); // the same name as one/photo1.jpg
  WritePicture(files.back(), 64, 64, 9, true);
  files.push_back(in("one/scan.pbm"));
  WritePnm(files.back(), 200, 100, true, 1);
  files.push_back(in("two/picture.ppm"));
  WritePnm(files.back(), 80, 60, false, 2);
  files.push_back(in("three/pages.tif"));
  WritePicture(files.back(), 50, 40, 3);
  files.push_back(in("three/broken.jpg"));
  // The explicit length 15 writes exactly the literal's bytes.
  WriteFile(files.back(), std::string("\xFF\xD8\xFF\xE0 not really", 15));
  return files;
}

// Records each finished row as "row:status". onRowStarted lets a test act on the driver while the
// run is under way.
class Front : public app::DriverFrontEnd {
public:
  std::function<void(int row)> onRowStarted;
  std::vector<std::string> finished;
  void RowStarted(int row, const std::string&, int, int) override {
    if (onRowStarted) onRowStarted(row);
  }
  void RowFinished(int row, const app::ListRecord& r) override {
    finished.push_back(std::to_string(row) + ":" + app::StatusText(r.status));
  }
};

// All three output paths lie under out. pageSize 0 is the value "--page-size image" sets.
app::RunSettings Settings(app::OutputMode mode, const std::string& out, int jobs) {
  app::RunSettings run;
  run.mode = mode;
  run.outPath0 = out + "/merged.pdf";
  run.outPath1 = run.outPath2 = out + "/";
  run.policy = app::ExistingFilePolicy::kCreateNew;
  run.jobs = jobs;
  run.conv.pageSize = 0;
  return run;
}

struct Outcome {
  // Keyed by name, so comparing two runs does not depend on directory order.
  std::map<std::string, std::string> files; // name -> bytes
  std::vector<std::string> finished;
  std::string log;
  int recognisers = 0; // made for the run's text layers
};

// atRow is called from RowStarted with the driver, which is how a test requests stop or abort at a
// chosen row.
Outcome Convert(app::RunSettings run, const std::vector<std::string>& inputs,
                const std::string& out, Front* front = nullptr,
                std::function<void(app::JobDriver&, int)> atRow = {}) {
  // Clearing the folder first keeps the files of the previous run out of this outcome.
  fs::remove_all(out);
  fs::create_directories(out);
  FixedClock fixed;
  app::EngineApi engine;
  Front own;
  Front& f = front ? *front : own;
  app::JobDriver driver(engine, f, run);
  // The driver has its own clock, fixed as well, so its log is the same on every run.
  driver.clock = [] { return kMoment; };
  if (atRow) f.onRowStarted = [&driver, &atRow](int row) { atRow(driver, row); };
  std::vector<app::ListRecord> rows(inputs.begin(), inputs.end());
  driver.Run(rows, false);
  Outcome o;
  for (const auto& e : fs::directory_iterator(out))
    o.files[e.path().filename().string()] = ReadFile(e.path().string());
  o.finished = f.finished;
  o.log = driver.runLog();
  // Stays 0 when the run made no recogniser object.
  if (driver.recognisers()) o.recognisers = driver.recognisers()->made();
  return o;
}

// Each case is run with 1 job and then with 4. The rows finished, the log, and every file byte
// must be the same.
TEST(ParallelRun, DocumentsAreByteIdenticalWhateverTheNumberOfJobs) {
  ScratchDir dir;
  std::vector<std::string> inputs = MakeInputs(dir);
  struct Case {
    const char* name;
    app::OutputMode mode;
    int quality, layout, repeat, lossless;
  } cases[] = {
      {"merge, re-encoded", app::OutputMode::kMerge, 75, 1, 0, 1},
      {"merge, copied", app::OutputMode::kMerge, 0, 1, 0, 1},
      {"merge, four per page, JPEG pages", app::OutputMode::kMerge, 60, 4, 0, 0},
      {"merge, one image repeated over the page", app::OutputMode::kMerge, 75, 4, 1, 1},
      {"per image", app::OutputMode::kPerImage, 75, 1, 0, 1},
      {"per folder, four per page", app::OutputMode::kPerFolder, 75, 4, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::RunSettings run = Settings(c.mode, dir.file("out"), 1);
    run.conv.quality = c.quality;
    run.conv.layout = c.layout;
    run.conv.repeat = c.repeat;
    run.conv.lossless = c.lossless;
    // Layouts of several per page use pageSize 1, the value "--page-size a3" sets.
    if (c.layout > 1) run.conv.pageSize = 1;
    Outcome one = Convert(run, inputs, dir.file("out"));
    run.jobs = 4;
    Outcome four = Convert(run, inputs, dir.file("out"));
    ASSERT_FALSE(one.files.empty());
    EXPECT_EQ(one.finished, four.finished);
    EXPECT_EQ(one.log, four.log);
    ASSERT_EQ(one.files.size(), four.files.size());
    for (const auto& [name, bytes] : one.files) {
      ASSERT_TRUE(four.files.count(name)) << name;
      EXPECT_TRUE(bytes == four.files[name]) << name << " differs";
    }
    // Every input of a route was converted, and only the broken one failed.
    int failed = static_cast<int>(
        std::count_if(one.finished.begin(), one.finished.end(),
                      [](const std::string& s) { return s.find("Failed") != std::string::npos; }));
    EXPECT_EQ(failed, 1);
  }
}

// Text layers recognised on the worker threads, or documents filled at once each recognising
// its own pages, give the bytes of a one-thread run; recognisers are made per thread, not per
// document.
TEST(ParallelRun, ScansWithTextLayersAreByteIdenticalWhateverTheNumberOfJobs) {
  ScratchDir dir;
  // make_scans.py writes the scans into the scratch folder; python3 must be present.
  auto made = testsupport::Run(
      "/usr/bin/python3 " + testsupport::Quote(testsupport::SourcePath("tests/ocr/make_scans.py")) +
      " " + testsupport::Quote(dir.path().string()));
  ASSERT_EQ(made.status, 0) << made.out;
  // Several pages in one file too: its pages are recognised side by side.
  ASSERT_EQ(testsupport::Run("tiffcp " + testsupport::Quote(dir.file("page.tif")) + " " +
                             testsupport::Quote(dir.file("tilt.tif")) + " " +
                             testsupport::Quote(dir.file("two pages.tif")))
                .status,
            0);
  std::vector<std::string> inputs;
  for (const char* name : {"page.tif", "two pages.tif", "photo.jpg", "page.jpg", "tilt.tif"})
    inputs.push_back(dir.file(name));
  struct Case {
    const char* name;
    app::OutputMode mode;
    int skew;
  } cases[] = {
      {"merge", app::OutputMode::kMerge, 0},
      {"merge, pages straightened", app::OutputMode::kMerge, 1},
      {"per image", app::OutputMode::kPerImage, 1},
      {"per folder", app::OutputMode::kPerFolder, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::RunSettings run = Settings(c.mode, dir.file("out"), 1);
    run.conv.ocr = 1;
    run.conv.bSkew = c.skew;
    Outcome one = Convert(run, inputs, dir.file("out"));
    run.jobs = 4;
    Outcome four = Convert(run, inputs, dir.file("out"));
    bool perImage = c.mode == app::OutputMode::kPerImage;
    // Per image gives one document per input. Merge and per folder give one document, since all
    // inputs share a folder.
    ASSERT_EQ(one.files.size(), perImage ? inputs.size() : 1u);
    EXPECT_EQ(one.finished, four.finished);
    EXPECT_EQ(one.log, four.log);
    ASSERT_EQ(one.files.size(), four.files.size());
    for (const auto& [name, bytes] : one.files) {
      ASSERT_TRUE(four.files.count(name)) << name;
      EXPECT_TRUE(bytes == four.files[name]) << name << " differs";
    }
    // The layers hold the words of the scanned pages.
    std::string name = perImage ? "two pages.pdf" : four.files.begin()->first;
    std::string pdf = dir.file(name);
    WriteFile(pdf, four.files[name]);
    for (int page : {1, 2}) {
      auto text = testsupport::Run("pdftotext -f " + std::to_string(page) + " -l " +
                                   std::to_string(page) + " " + testsupport::Quote(pdf) + " -");
      EXPECT_NE(text.out.find("harbour office"), std::string::npos) << "page " << page;
    }
    // One job makes exactly one recogniser; four jobs make one to four.
    EXPECT_EQ(one.recognisers, 1);
    EXPECT_GE(four.recognisers, 1);
    EXPECT_LE(four.recognisers, 4); // one per job at most, whichever threads use them
  }
}

// Where a prepared input is placed into a document whose options changed since, the input is
// routed again under the new ones; a prepared input may be placed more than once.
TEST(ParallelRun, PreparedInputsFollowTheDocumentsOptions) {
  // The image is prepared once at quality 75 and placed three times, the third time after the
  // quality is changed to 40. That placement has to be routed again for the bytes to equal adding
  // the file directly each time.
  ScratchDir dir;
  WritePicture(dir.file("a.jpg"), 96, 64, 1);
  FixedClock fixed;
  auto write = [&](const std::string& out, bool prepared) {
    // A usable handle is positive.
    int h = EngineCreate(out.c_str());
    ASSERT_GT(h, 0);
    EngineSetOption(h, ENGINE_OPT_JPEG_QUALITY, 75, 0, nullptr, nullptr);
    EngineImageOptions* options = EngineCopyImageOptions(h);
    ASSERT_NE(options, nullptr);
    EnginePreparedImage* p = EnginePrepareImage(options, dir.file("a.jpg").c_str());
    ASSERT_NE(p, nullptr);
    // The first two placements match the prepared options; the third does not.
    for (int quality : {75, 75, 40}) {
      EngineSetOption(h, ENGINE_OPT_JPEG_QUALITY, quality, 0, nullptr, nullptr);
      int r =
          prepared ? EngineAddPreparedImage(h, p) : EngineAddImage(h, dir.file("a.jpg").c_str());
      EXPECT_EQ(r, 1);
    }
    // The prepared image and options are freed before EngineClose, and the close must still
    // succeed.
    EngineFreePreparedImage(p);
    EngineFreeImageOptions(options);
    EXPECT_EQ(EngineClose(h), 1);
  };
  write(dir.file("direct.pdf"), false);
  write(dir.file("prepared.pdf"), true);
  std::string direct = ReadFile(dir.file("direct.pdf"));
  EXPECT_TRUE(direct == ReadFile(dir.file("prepared.pdf")));
  EXPECT_TRUE(testsupport::QpdfCheckClean(dir.file("prepared.pdf")));
}

// The document table is shared by threads that each fill their own documents.
TEST(ParallelRun, ThreadsShareTheDocumentTable) {
  ScratchDir dir;
  WritePicture(dir.file("a.jpg"), 40, 30, 1);
  // One path opened by many threads at once, in any letter case: exactly one gets it.
  std::vector<int> handles(8, 0);
  {
    std::vector<std::thread> threads;
    for (size_t t = 0; t < handles.size(); ++t)
      threads.emplace_back(
          [&, t] { handles[t] = EngineCreate(dir.file(t % 2 ? "SAME.pdf" : "same.pdf").c_str()); });
    for (auto& t : threads)
      t.join();
  }
  EXPECT_EQ(std::count_if(handles.begin(), handles.end(), [](int h) { return h > 0; }), 1);
  for (int h : handles)
    if (h > 0) EngineClose(h);
  // Documents of their own, created, filled and closed side by side.
  std::vector<int> results(8, 0);
  {
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
      threads.emplace_back([&, t] {
        // Each thread reuses its own file name in all five rounds, so creating it again after a
        // close must succeed.
        for (int round = 0; round < 5; ++round) {
          std::string out = dir.file("t" + std::to_string(t) + ".pdf");
          int h = EngineCreate(out.c_str());
          if (h <= 0) return;
          EngineSetOption(h, ENGINE_OPT_JPEG_QUALITY, 50, 0, nullptr, nullptr);
          int added = EngineAddImage(h, dir.file("a.jpg").c_str());
          // A round counts only when both the add and the close succeed.
          if (EngineClose(h) == 1 && added == 1) ++results[t];
        }
      });
    for (auto& t : threads)
      t.join();
  }
  for (size_t t = 0; t < results.size(); ++t) {
    EXPECT_EQ(results[t], 5) << t;
    EXPECT_TRUE(testsupport::QpdfCheckClean(dir.file("t" + std::to_string(t) + ".pdf")));
  }
}

// What the process has open, as the names the descriptors lead to.
std::multiset<std::string> OpenDescriptors() {
  // A multiset, so the same target open twice counts twice. The error_code overload means an
  // unreadable link adds an empty name instead of throwing.
  std::multiset<std::string> open;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    open.insert(fs::read_symlink(e.path(), ec).string());
  }
  return open;
}

// 12 JPEGs of 300×200 are run with 4 jobs, and stop or abort is requested when row 3 starts.
TEST(ParallelRun, StopAndAbortWithInputsInFlightLeaveNothingBehind) {
  ScratchDir dir;
  std::vector<std::string> inputs;
  fs::create_directories(dir.path() / "in");
  for (int i = 0; i < 12; ++i) {
    inputs.push_back(dir.file("in/p" + std::to_string(10 + i) + ".jpg"));
    WritePicture(inputs.back(), 300, 200, i);
  }
  struct Case {
    const char* name;
    app::OutputMode mode;
    bool abort;
    int ocr;
  } cases[] = {
      {"merge, stop", app::OutputMode::kMerge, false, 0},
      {"merge, abort", app::OutputMode::kMerge, true, 0},
      {"per image, stop", app::OutputMode::kPerImage, false, 0},
      {"per image, abort", app::OutputMode::kPerImage, true, 0},
      {"merge, abort, pages being recognised", app::OutputMode::kMerge, true, 1},
      {"per image, stop, pages being recognised", app::OutputMode::kPerImage, false, 1},
  };
  // Tesseract opens its message file (/dev/null) once for the process, and keeps it.
  app::RunSettings warm = Settings(app::OutputMode::kMerge, dir.file("out"), 1);
  // The warm-up runs before the descriptor snapshot, so a file kept open for the life of the
  // process is already in the baseline.
  warm.conv.ocr = 1;
  Convert(warm, {inputs[0]}, dir.file("out"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string temp = dir.file("temp");
    fs::create_directories(temp);
    // Temporary files go to temp for this run, so they can be checked afterwards; the old TMPDIR
    // is restored below.
    std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", temp.c_str(), 1);
    // Taken before the run, so it can be compared once the run has finished.
    std::multiset<std::string> fds = OpenDescriptors();
    app::RunSettings run = Settings(c.mode, dir.file("out"), 4);
    run.conv.quality = 75;
    run.conv.ocr = c.ocr;
    Front front;
    Outcome o = Convert(run, inputs, dir.file("out"), &front, [&c](app::JobDriver& d, int row) {
      if (row == 3) c.abort ? d.RequestAbort() : d.RequestStop();
    });
    if (saved.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", saved.c_str(), 1);
    // No temporary file under any name, none still open.
    EXPECT_TRUE(fs::is_empty(temp));
    std::multiset<std::string> now = OpenDescriptors();
    // The same count, and every name now open was open before.
    EXPECT_EQ(now.size(), fds.size());
    for (const std::string& f : now)
      EXPECT_TRUE(fds.count(f)) << f;
    int converted = static_cast<int>(
        std::count_if(o.finished.begin(), o.finished.end(),
                      [](const std::string& s) { return s.find("Succeed") != std::string::npos; }));
    if (c.abort) {
      EXPECT_EQ(converted, 0);
      EXPECT_TRUE(o.files.empty()) << o.files.begin()->first;
    } else if (c.mode == app::OutputMode::kMerge) {
      // The row being converted is completed; no later one is begun.
      EXPECT_EQ(converted, 4);
      ASSERT_EQ(o.files.size(), 1u);
      EXPECT_TRUE(testsupport::QpdfCheckClean(dir.file("out/merged.pdf")));
    } else {
      EXPECT_EQ(converted, 4);
      EXPECT_EQ(o.files.size(), 4u);
    }
    // Fewer rows report than there are inputs, so later rows were never started.
    EXPECT_LT(o.finished.size(), inputs.size());
  }
}

// I/N is accepted only with 1 ≤ I ≤ N ≤ 100000. A sign, a leading space, trailing text, a second
// slash or an overflowing number is refused. Each error names --shard and I/N.
TEST(Shard, ParsesIOfNAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    bool ok;
    int index, count;
  } cases[] = {
      {"1/1", true, 1, 1},       {"2/4", true, 2, 4},
      {"4/4", true, 4, 4},       {"100/100000", true, 100, 100000},
      {"0/4", false, 0, 0},      {"5/4", false, 0, 0},
      {"1/0", false, 0, 0},      {"-1/4", false, 0, 0},
      {"1/-4", false, 0, 0},     {"1", false, 0, 0},
      {"1/", false, 0, 0},       {"/4", false, 0, 0},
      {"a/b", false, 0, 0},      {"1/4x", false, 0, 0},
      {"1/2/3", false, 0, 0},    {" 1/2", false, 0, 0},
      {"1/100001", false, 0, 0}, {"99999999999/2", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<app::Shard> s = app::ParseShard(c.text, error);
    EXPECT_EQ(s.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*s, (app::Shard{c.index, c.count})) << c.text;
    } else {
      EXPECT_NE(error.find("--shard"), std::string::npos) << error;
      EXPECT_NE(error.find("I/N"), std::string::npos) << error;
    }
  }
  // Merging is refused as soon as there is more than one share, while 1/1 is allowed and per
  // folder is not restricted.
  EXPECT_NE(app::ShardRefusal(app::OutputMode::kMerge, {1, 2}), "");
  EXPECT_EQ(app::ShardRefusal(app::OutputMode::kMerge, {1, 1}), "");
  EXPECT_EQ(app::ShardRefusal(app::OutputMode::kPerFolder, {1, 2}), "");
}

// For every N from 1 to 9, the shares are sorted and together equal the sorted inputs exactly. In
// per-folder mode, a folder name stays in one share when compared without case. Per image, {2,3}
// takes the sorted indices with index mod 3 == 1. Since 'A' sorts before 'a', those are 1
// (/p/a/1.jpg) and 4 (/p/c/x.png). With 7 inputs, shares 8 and 9 are empty.
TEST(Shard, SharesPartitionTheSortedInputsExactly) {
  std::vector<std::string> inputs = {"/p/b/3.jpg", "/p/a/1.jpg", "/p/c/x.png", "/p/A/2.jpg",
                                     "/q/B/9.jpg", "/p/b/1.jpg", "/p/d/7.tif"};
  std::vector<std::string> sorted = inputs;
  std::sort(sorted.begin(), sorted.end());
  for (app::OutputMode mode : {app::OutputMode::kPerImage, app::OutputMode::kPerFolder}) {
    for (int n = 1; n <= 9; ++n) {
      std::multiset<std::string> all;
      std::map<std::string, int> shareOfFolder;
      for (int i = 1; i <= n; ++i) {
        std::vector<std::string> share = app::ShardInputs(inputs, mode, {i, n});
        EXPECT_TRUE(std::is_sorted(share.begin(), share.end()));
        for (const std::string& s : share) {
          all.insert(s);
          // One document name per share: folders "b" and "B" make the same b.pdf.
          std::string folder = fs::path(s).parent_path().filename().string();
          // Folding case makes /p/b and /q/B, and likewise /p/A and /p/a, count as one document
          // name.
          std::transform(folder.begin(), folder.end(), folder.begin(), ::tolower);
          if (mode == app::OutputMode::kPerFolder) {
            auto [it, fresh] = shareOfFolder.emplace(folder, i);
            EXPECT_EQ(it->second, i) << folder << " split over shares, n = " << n;
          }
        }
      }
      EXPECT_EQ(std::vector<std::string>(all.begin(), all.end()), sorted) << "n = " << n;
    }
  }
  // Per image: by index modulo N in sorted order.
  EXPECT_EQ(app::ShardInputs(inputs, app::OutputMode::kPerImage, {2, 3}),
            (std::vector<std::string>{"/p/a/1.jpg", "/p/c/x.png"}));
  // More shares than inputs: the last ones are empty.
  EXPECT_TRUE(app::ShardInputs(inputs, app::OutputMode::kPerImage, {8, 9}).empty());
}

// A positive count passes through. 0 becomes hardware_concurrency, and at least 1 when that
// reports 0.
TEST(Jobs, ZeroIsEveryCore) {
  EXPECT_EQ(app::EffectiveJobs(3), 3);
  EXPECT_GE(app::EffectiveJobs(0), 1);
  unsigned cores = std::thread::hardware_concurrency();
  if (cores > 0) {
    EXPECT_EQ(app::EffectiveJobs(0), static_cast<int>(cores));
  }
}

} // namespace
