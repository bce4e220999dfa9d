// EngineAddImage end to end: fixtures made by an independent image library (Pillow), PDFs
// judged by qpdf, pikepdf and mupdf.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "converter/loader.h"
#include "engine/engine.h"
#include "test_support.h"

namespace {

using testsupport::Pikepdf;
using testsupport::QpdfCheckClean;
using testsupport::Quote;

using testsupport::ScratchDir;

// Runs a Pillow snippet with `out` bound to the folder for fixtures.
void MakeFixtures(const ScratchDir& dir, const std::string& python) {
  // The snippet runs after a prelude that imports math, Image and ImageDraw and binds `out` to the
  // first argument, so fixture code only names files under `out`. Tests call this again to add
  // files to the same folder.
  std::string script =
      "import sys, math\nfrom PIL import Image, ImageDraw\nout = sys.argv[1]\n" + python + "\n";
  auto r =
      testsupport::Run("/usr/bin/python3 -c " + Quote(script) + " " + Quote(dir.path().string()));
  // A failing script fails the test and shows Python's output. In a void helper, ASSERT returns
  // only from the helper, so the caller carries on after it.
  ASSERT_EQ(r.status, 0) << r.out;
}

// Files of ours in the temporary folder: names start with a handle and "daap", "dabp" or "dacp".
int OurTempFiles(const std::string& folder) {
  // Counts folder entries whose names contain one of the three markers anywhere, not only after a
  // handle. "." and ".." hold no marker and are never counted.
  int n = 0;
  DIR* d = opendir(folder.c_str());
  // A folder that cannot be opened counts as holding nothing, so a missing tmp folder reads as no
  // leftovers.
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.find("daap") != std::string::npos || name.find("dabp") != std::string::npos ||
        name.find("dacp") != std::string::npos)
      ++n;
  }
  closedir(d);
  return n;
}

// gtest builds a new fixture for each test, so each test gets its own ScratchDir with a "tmp"
// subfolder. $TMPDIR points at that subfolder, so the engine's temporaries land where OurTempFiles
// and is_empty can see them. The fixtures built in SetUp serve every test of this class.
class AddImage : public ::testing::Test {
protected:
  void SetUp() override {
    tmp_ = dir_.file("tmp");
    std::filesystem::create_directory(tmp_);
    // Overwrite 1 replaces any TMPDIR inherited from the environment. It must be set before the
    // first engine call that could make a temporary.
    setenv("TMPDIR", tmp_.c_str(), 1);
    MakeFixtures(dir_, R"(
Image.new('RGB', (64, 48), (200, 30, 40)).save(out + '/photo.png')
Image.new('RGB', (64, 48), (20, 130, 240)).save(out + '/photo_png.jpg', format='PNG')
Image.new('L', (40, 30), 90).save(out + '/grey.bmp')
bw = Image.new('1', (100, 60), 1)
ImageDraw.Draw(bw).rectangle((10, 10, 50, 40), fill=0)
bw.save(out + '/bitonal.png')
bw.save(out + '/bitonal.bmp')
pages = []
for k in range(5):
    p = Image.new('1', (80, 50), 1)
    ImageDraw.Draw(p).rectangle((5 + 10 * k, 5, 15 + 10 * k, 45), fill=0)
    pages.append(p)
pages[0].save(out + '/five.tif', compression='group4', save_all=True, append_images=pages[1:])
rgba = Image.new('RGBA', (20, 20), (0, 0, 255, 0))
ImageDraw.Draw(rgba).rectangle((5, 5, 14, 14), fill=(0, 0, 255, 255))
rgba.save(out + '/alpha.png')
frames = [Image.new('P', (30, 20), k) for k in range(3)]
for f in frames: f.putpalette([255,255,255, 255,0,0, 0,255,0] + [0]*759)
frames[0].save(out + '/three.gif', save_all=True, append_images=frames[1:])
Image.new('RGB', (32, 32), (0, 255, 0)).save(out + '/two.ico', sizes=[(16, 16), (32, 32)])
open(out + '/notes.jpg', 'w').write('just some text\n')
open(out + '/empty.png', 'w').close()
)");
  }
  // TMPDIR is removed, not restored, so later tests in the process run without it unless their own
  // SetUp sets it again.
  void TearDown() override { unsetenv("TMPDIR"); }

  // Adds the files in order to a fresh document; returns each result.
  std::vector<int> Add(const std::vector<std::string>& names, int frameFirst = 0,
                       int frameCount = 0, const std::string& pdf = "out.pdf") {
    // Calls with the same pdf name overwrite the earlier document, and Images reads whichever was
    // written last.
    int h = EngineCreate(dir_.file(pdf).c_str());
    EXPECT_GT(h, 0);
    std::vector<int> results;
    for (const auto& n : names) {
      // Option 101 gets the same first and count before every file. With the default 0, 0 the
      // whole file goes in, as the {"five.tif", 0, 0, 1, 5} row of FrameRanges shows.
      EngineSetOption(h, 101, frameFirst, frameCount, nullptr, nullptr);
      results.push_back(EngineAddImage(h, dir_.file(n).c_str()));
      // Checked after each add rather than once at the end, so a leftover temporary is reported
      // against the file whose route made it.
      EXPECT_EQ(OurTempFiles(tmp_), 0) << "after " << n;
    }
    EngineClose(h);
    // Runs on the closed file even when every add was refused, so a document with no pages must
    // still pass qpdf.
    EXPECT_TRUE(QpdfCheckClean(dir_.file(pdf)));
    return results;
  }

  // Prints the page count, then "Filter:WxH" for each image of each page, joined by spaces and
  // ending in the newline print adds. For a filter array only its first entry is named. An empty
  // document gives "0 \n".
  std::string Images(const std::string& pdf = "out.pdf") {
    auto r = Pikepdf(dir_.file(pdf), R"(
pdf = pikepdf.open(sys.argv[1])
out = []
for p in pdf.pages:
    for name, x in p.images.items():
        f = x.get('/Filter')
        f = str(f[0] if isinstance(f, pikepdf.Array) else f)
        out.append('%s:%dx%d' % (f.replace('/', ''), int(x.Width), int(x.Height)))
print(len(pdf.pages), ' '.join(out))
)");
    return r.out;
  }

  // New for each test; fixtures, PDFs and the tmp folder all live inside it.
  ScratchDir dir_;
  // The folder $TMPDIR names; checked by OurTempFiles after every add.
  std::string tmp_;
};

TEST_F(AddImage, FormatsTakeTheirRoutes) {
  // Plugin::Instance() is shared by every test in the process, so its loaded state carries over
  // from one test to the next. Each test that depends on it loads or unloads it first.
  converter::Plugin::Instance().Load(testsupport::BinPath(""));
  auto results = Add({"photo.png", "photo_png.jpg", "grey.bmp", "bitonal.png", "bitonal.bmp",
                      "five.tif", "alpha.png", "three.gif"});
  // 14 pages = 1 + 1 + 1 + 1 + 1 for the single images, 5 for five.tif, 1 for alpha.png and 3 for
  // three.gif.
  EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1}));
  // A PNG named .jpg takes the library route and becomes a DCT image; bitonal images become
  // CCITT; every TIFF page is a page; the GIF's three frames come through the plug-in.
  EXPECT_EQ(Images(),
            "14 DCTDecode:64x48 DCTDecode:64x48 DCTDecode:40x30 CCITTFaxDecode:100x60 "
            "CCITTFaxDecode:100x60 CCITTFaxDecode:80x50 CCITTFaxDecode:80x50 "
            "CCITTFaxDecode:80x50 CCITTFaxDecode:80x50 CCITTFaxDecode:80x50 DCTDecode:20x20 "
            "FlateDecode:30x20 FlateDecode:30x20 FlateDecode:30x20\n");
}

TEST_F(AddImage, RefusalsAddNothingAndLeaveNoTemporaryFile) {
  converter::Plugin::Instance().Unload();
  // With the plug-in unloaded, three.gif and two.ico get -1, like a text file named .jpg, an empty
  // file and a missing path. -1 marks a refused file, while the bad handles and paths below give
  // 0.
  auto results = Add({"notes.jpg", "empty.png", "three.gif", "two.ico", "missing.png"});
  EXPECT_EQ(results, (std::vector<int>{-1, -1, -1, -1, -1}));
  EXPECT_EQ(Images(), "0 \n");
  int h = EngineCreate(dir_.file("x.pdf").c_str());
  // EngineCreate hands out positive handles, so 0 never names a document. h + 5 names none created
  // in this test.
  EXPECT_EQ(EngineAddImage(0, dir_.file("photo.png").c_str()), 0);
  EXPECT_EQ(EngineAddImage(h + 5, dir_.file("photo.png").c_str()), 0);
  EXPECT_EQ(EngineAddImage(h, ""), 0);
  EXPECT_EQ(EngineAddImage(h, nullptr), 0);
  EngineClose(h);
  // Refusals and bad arguments must leave no temporary behind either.
  EXPECT_EQ(OurTempFiles(tmp_), 0);
}

TEST_F(AddImage, FrameRanges) {
  // first and count go to option 101. result is what EngineAddImage must return, and pages is the
  // page count Images must report.
  struct Case {
    const char* file;
    int first, count, result, pages;
  } cases[] = {
      {"five.tif", 2, 3, 1, 3}, {"five.tif", 4, 3, -1, 0},   {"five.tif", 5, 1, 1, 1},
      {"five.tif", 0, 0, 1, 5}, {"bitonal.bmp", 1, 1, 1, 1}, {"bitonal.bmp", 2, 1, -1, 0},
  };
  // Frames count from 1. {2, 3} takes pages 2, 3 and 4. {4, 3} would need a sixth page of five, so
  // it is refused and adds nothing. {5, 1} takes the last page, and {0, 0} takes all five.
  // bitonal.bmp has a single frame, so first 2 is out of range.
  for (const auto& c : cases) {
    auto r = Add({c.file}, c.first, c.count);
    EXPECT_EQ(r[0], c.result) << c.file << " " << c.first << "," << c.count;
    // Only the first two characters are compared, the count digit and its space, which holds while
    // counts stay below 10.
    EXPECT_EQ(Images().substr(0, 2), std::to_string(c.pages) + " ") << c.file << " " << c.first;
  }
  // The pages chosen are the right ones: page k of the fixture has its bar at x = 5 + 10k.
  Add({"five.tif"}, 2, 3);
  // At 72 dpi one pixel is one point, so each rendered page is read as the 80-pixel-wide fixture
  // page. %d makes mutool write p1.pnm to p3.pnm.
  auto r = testsupport::Run("mutool draw -q -r 72 -c rgb -F pnm -o " + Quote(dir_.file("p%d.pnm")) +
                            " " + Quote(dir_.file("out.pdf")));
  ASSERT_EQ(r.status, 0) << r.out;
  for (int page = 1; page <= 3; ++page) {
    std::string pnm = testsupport::ReadFile(dir_.file("p" + std::to_string(page) + ".pnm"));
    // Skips the three header lines of a binary PNM (magic, size, maximum) by counting newlines.
    // header ends one past the third newline, where the samples start. This works only if the
    // header has no comment lines.
    size_t header = 0;
    for (int lines = 0; lines < 3; ++header)
      if (pnm[header] == '\n') ++lines;
    int width = 80;
    auto dark = [&](int x, int y) {
      // Three bytes per pixel, row by row. Only the red byte is tested, which is enough for black
      // on white.
      size_t i = header + (static_cast<size_t>(y) * width + x) * 3;
      return static_cast<unsigned char>(pnm[i]) < 128;
    };
    int bar = 5 + 10 * page; // pages 2, 3, 4 of the file are k = 1, 2, 3
    // For output page 1, bar is 15. The fixture's bar spans x 15..25 and y 5..45, so (20, 25) lies
    // inside it and (12, 25) lies left of it.
    EXPECT_TRUE(dark(bar + 5, 25)) << "page " << page;
    EXPECT_FALSE(dark(bar - 3, 25)) << "page " << page;
    // (2, 2) lies outside every bar, so a dark pixel there would mean inverted colours.
    EXPECT_FALSE(dark(2, 2)) << "black on white, page " << page;
  }
}

TEST_F(AddImage, BitonalPagesStayBlackOnWhiteForEveryChoice) {
  struct Case {
    const char* name; // black/white compression, "" for None
    const char* filter;
  } cases[] = {{"", "CCITTFaxDecode"},
               {"g4", "CCITTFaxDecode"},
               {"g3", "CCITTFaxDecode"},
               {"lzw", "LZWDecode"},
               {"zip", "FlateDecode"}};
  for (const auto& c : cases) {
    int h = EngineCreate(dir_.file("bw.pdf").c_str());
    // An empty name leaves option 123 at its default, which must also give CCITT.
    if (*c.name) EngineSetOption(h, 123, 1, 0, c.name, nullptr);
    // Takes only page 1 of five.tif, whose bar spans x 5..15 and y 5..45. So (10, 25) must be ink
    // and (2, 2) paper, whatever the filter.
    EngineSetOption(h, 101, 1, 1, nullptr, nullptr);
    EXPECT_EQ(EngineAddImage(h, dir_.file("five.tif").c_str()), 1);
    EngineClose(h);
    EXPECT_EQ(Images("bw.pdf"), std::string("1 ") + c.filter + ":80x50\n") << c.name;
    auto r = testsupport::Run("mutool draw -q -r 72 -c gray -F pgm -o " +
                              Quote(dir_.file("bw.pgm")) + " " + Quote(dir_.file("bw.pdf")));
    ASSERT_EQ(r.status, 0) << r.out;
    std::string pgm = testsupport::ReadFile(dir_.file("bw.pgm"));
    size_t header = 0;
    for (int lines = 0; lines < 3; ++header)
      if (pgm[header] == '\n') ++lines;
    auto grey = [&](int x, int y) {
      // Grey PGM holds one byte per pixel, and 80 is the row width of the one-pixel-per-point
      // render.
      return static_cast<unsigned char>(pgm[header + static_cast<size_t>(y) * 80 + x]);
    };
    EXPECT_GT(grey(2, 2), 200) << "paper, " << c.name;
    EXPECT_LT(grey(10, 25), 50) << "ink, " << c.name;
  }
}

TEST_F(AddImage, JpegQualityDecidesPassThrough) {
  // The source is saved at quality 95, well above the 40 tried below.
  MakeFixtures(dir_, "Image.new('RGB', (50, 40), (10, 200, 100)).save(out + '/a.jpg', quality=95)");
  for (int quality : {0, 40}) {
    int h = EngineCreate(dir_.file("q.pdf").c_str());
    // Quality 0 must copy the file's bytes unchanged into the image stream. Quality 40 must
    // re-encode them, so the stream differs.
    EngineSetOption(h, 128, quality, 0, nullptr, nullptr);
    EXPECT_EQ(EngineAddImage(h, dir_.file("a.jpg").c_str()), 1);
    EngineClose(h);
    // The script finds the source by replacing "q.pdf" with "a.jpg" in the PDF path, so both must
    // sit in the same folder. read_raw_bytes returns the stream as stored, without decoding.
    auto r = Pikepdf(dir_.file("q.pdf"), R"(
pdf = pikepdf.open(sys.argv[1])
data = list(pdf.pages[0].images.values())[0].read_raw_bytes()
print(data == open(sys.argv[1].replace('q.pdf', 'a.jpg'), 'rb').read())
)");
    EXPECT_EQ(r.out, quality == 0 ? "True\n" : "False\n") << quality;
  }
}

TEST_F(AddImage, ImageQueries) {
  converter::Plugin::Instance().Load(testsupport::BinPath(""));
  int h = EngineCreate(dir_.file("q.pdf").c_str());
  struct Case {
    const char* file;
    int frames, width, height;
  } cases[] = {{"photo.png", 1, 64, 48},
               {"five.tif", 5, 80, 50},
               {"three.gif", 3, 30, 20},
               {"grey.bmp", 1, 40, 30},
               {"notes.jpg", 0, 0, 0}};
  for (const auto& c : cases) {
    std::string p = dir_.file(c.file);
    // Query 201 must give 5 for five.tif, 3 for three.gif, 1 for single images and 0 for
    // notes.jpg, which is text.
    EXPECT_EQ(EngineQuery(h, 201, nullptr, nullptr, p.data(), nullptr), c.frames) << c.file;
    int w = -1, hh = -1;
    // Query 202 returns the width and writes width and height through the two pointers. For
    // notes.jpg it returns 0, and w and hh are left unchecked.
    EXPECT_EQ(EngineQuery(h, 202, &w, &hh, p.data(), nullptr), c.width) << c.file;
    if (c.frames) {
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(hh, c.height);
    }
  }
  // A JPEG without a stated resolution reads as 72 x 72.
  MakeFixtures(dir_, "Image.new('RGB', (8, 8)).save(out + '/nodpi.jpg', dpi=(0, 0))");
  std::string nodpi = dir_.file("nodpi.jpg");
  int x = 0, y = 0;
  // The same value comes back as the result and through both pointers.
  EXPECT_EQ(EngineQuery(h, 204, &x, &y, nodpi.data(), nullptr), 72);
  EXPECT_EQ(x, 72);
  EXPECT_EQ(y, 72);
  std::string bw = dir_.file("bitonal.png");
  EXPECT_EQ(EngineQuery(h, 211, nullptr, nullptr, bw.data(), nullptr), 1);
  EngineClose(h);
}

TEST_F(AddImage, SkewCorrectionStraightensBitonalTiffPages) {
  // A page of dark "words" tilted by 2 degrees.
  MakeFixtures(dir_, R"(
img = Image.new('1', (1200, 1000), 1)
d = ImageDraw.Draw(img)
for row in range(14):
    x = 60
    k = row
    while x < 1100:
        w = 10 + (k * 7) % 15
        d.rectangle((x, 60 + row * 60, x + w, 60 + row * 60 + 22), fill=0)
        x += w + 6 + (14 if k % 5 == 4 else 0)
        k += 1
img.rotate(2, fillcolor=1).save(out + '/tilted.tif', compression='group4')
)");
  // Renders a PDF to t.pgm, overwriting the previous one, and returns the text angle found in
  // degrees.
  auto angleOf = [&](const std::string& pdf) {
    // Fit a line through the dark pixels of one text row on the rendered page.
    auto r = testsupport::Run("mutool draw -q -r 72 -F pgm -o " + Quote(dir_.file("t.pgm")) + " " +
                              Quote(dir_.file(pdf)));
    EXPECT_EQ(r.status, 0) << r.out;
    // The angle whose row projection of the ink is sharpest is the page's text angle.
    auto fit = testsupport::Run("/usr/bin/python3 -c " + Quote(R"(
import sys, math
from PIL import Image
im = Image.open(sys.argv[1]).convert('L'); w, h = im.size; px = im.load()
ink = [(x, y) for y in range(h) for x in range(0, w, 3) if px[x, y] < 128]
def sharpness(deg):
    t = math.tan(math.radians(deg)); hist = {}
    for x, y in ink:
        k = int(y - x * t); hist[k] = hist.get(k, 0) + 1
    return sum(v * v for v in hist.values())
best = max((a / 4 for a in range(-12, 13)), key=sharpness)
best = max((best + a / 50 for a in range(-12, 13)), key=sharpness)
print('%.3f' % best)
)") + " " + Quote(dir_.file("t.pgm")));
    EXPECT_EQ(fit.status, 0) << fit.out;
    // The search tries -3 to 3 degrees in steps of 0.25, then ±0.24 around the best in steps of
    // 0.02. Sharpness sums the squared counts of ink pixels (every third column) for each
    // intercept y - x·tan(angle). It peaks when lines of that slope run along the text rows.
    return std::atof(fit.out.c_str());
  };
  // Skew 0 must keep the 2-degree tilt (above 1.7, allowing for fit error); skew 1 must bring it
  // within 0.3.
  for (int skew : {0, 1}) {
    std::string pdf = "skew" + std::to_string(skew) + ".pdf";
    int h = EngineCreate(dir_.file(pdf).c_str());
    // Option 126 gets 0 or 1 on a fresh handle for each run.
    EngineSetOption(h, 126, skew, 0, nullptr, nullptr);
    EXPECT_EQ(EngineAddImage(h, dir_.file("tilted.tif").c_str()), 1);
    EngineClose(h);
    double angle = angleOf(pdf);
    if (skew)
      EXPECT_LT(std::fabs(angle), 0.3) << angle;
    else
      EXPECT_GT(std::fabs(angle), 1.7) << angle;
  }
}

} // namespace

namespace {

// Pipes, devices, sockets and folders are refused at once: opening a pipe for reading would
// wait for a writer for ever (the alarm turns such a hang into a failure).
TEST_F(AddImage, FilesThatAreNotRegularAreRefusedWithoutOpeningThem) {
  // Loaded so that plug-in routes are also tried and must also turn these paths away.
  converter::Plugin::Instance().Load(testsupport::BinPath(""));
  std::string fifo = dir_.file("pipe.jpg"), socketPath = dir_.file("sock.png");
  // The FIFO carries a .jpg name and the socket a .png name, so only the file type, not the
  // extension, can refuse them.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // snprintf stops at the size of sun_path and always ends the path with a terminator.
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  // bind creates the socket file at that path. Nothing listens on it, and it exists only to be
  // offered as an image.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::filesystem::create_directory(dir_.file("folder.tif"));
  // If any call below blocks, SIGALRM's default action ends the process after 60 seconds, so a
  // hang becomes a failure.
  alarm(60);
  int h = EngineCreate(dir_.file("special.pdf").c_str());
  for (const std::string& path : {fifo, socketPath, std::string("/dev/null"),
                                  std::string("/dev/zero"), dir_.file("folder.tif")}) {
    std::string p = path;
    EXPECT_EQ(EngineAddImage(h, p.c_str()), 0) << p;
    // Each path is offered to all four entry points, and each must return 0.
    EXPECT_EQ(PlaceImageFile(h, p.c_str()), 0) << p;
    EXPECT_EQ(EngineQuery(h, 201, nullptr, nullptr, p.data(), nullptr), 0) << p;
    EXPECT_EQ(EngineQuery(h, 202, nullptr, nullptr, p.data(), nullptr), 0) << p;
  }
  // Cancels the pending alarm once every call has returned.
  alarm(0);
  // None of the refused paths may have added a page.
  EXPECT_EQ(EngineQuery(h, ENGINE_Q_PAGE_COUNT, nullptr, nullptr, nullptr, nullptr), 0);
  EngineClose(h);
  // Closing the descriptor leaves the socket file in the scratch folder.
  close(s);
  converter::Plugin::Instance().Unload();
}

// Every route's temporaries are gone, names and all, once the images are in: nothing of ours
// stays in the temporary folder, whatever its name.
TEST_F(AddImage, TheTemporaryFolderIsLeftEmpty) {
  converter::Plugin::Instance().Load(testsupport::BinPath(""));
  EXPECT_EQ(Add({"photo.png", "three.gif", "five.tif", "bitonal.bmp", "alpha.png"}),
            (std::vector<int>{1, 1, 1, 1, 1}));
  // A second document with quality 50 sends the JPEG down a re-encoding route, which the first
  // document's files did not take.
  int h = EngineCreate(dir_.file("q.pdf").c_str());
  EngineSetOption(h, ENGINE_OPT_JPEG_QUALITY, 50, 0, nullptr, nullptr);
  std::string jpeg = dir_.file("photo.jpg");
  // The path is built before the file exists; the file is written before EngineAddImage reads it.
  MakeFixtures(dir_, "Image.new('RGB', (16, 16), (1, 2, 3)).save(out + '/photo.jpg')");
  EXPECT_EQ(EngineAddImage(h, jpeg.c_str()), 1);
  // A frame query after the adds must also leave nothing behind.
  EXPECT_GT(EngineQuery(h, 201, nullptr, nullptr, dir_.file("three.gif").data(), nullptr), 0);
  EngineClose(h);
  // is_empty looks at every entry whatever its name, unlike the marker match in OurTempFiles.
  EXPECT_TRUE(std::filesystem::is_empty(tmp_));
  converter::Plugin::Instance().Unload();
}

} // namespace

namespace {

// Data that goes in as stored needs no temporary file; decoding routes, which do, fall back to
// the system's temporary folder when $TMPDIR names none.
TEST_F(AddImage, CopiedDataNeedsNoTemporaryFolder) {
  MakeFixtures(dir_, "Image.new('RGB', (16, 16), (1, 2, 3)).save(out + '/photo.jpg')");
  // Overrides the folder SetUp made with one that does not exist; TearDown unsets it.
  setenv("TMPDIR", dir_.file("no such folder").c_str(), 1);
  int h = EngineCreate(dir_.file("notemp.pdf").c_str());
  ASSERT_GT(h, 0);
  // With lossless on, the JPEG goes in as DCT data and the three others as Flate, one page each,
  // so four pages. None of them may need $TMPDIR.
  EngineSetOption(h, ENGINE_OPT_LOSSLESS, 1, 0, nullptr, nullptr);
  EXPECT_EQ(EngineAddImage(h, dir_.file("photo.jpg").c_str()), 1);
  EXPECT_EQ(EngineAddImage(h, dir_.file("photo.png").c_str()), 1);
  EXPECT_EQ(EngineAddImage(h, dir_.file("grey.bmp").c_str()), 1);
  EXPECT_EQ(EngineAddImage(h, dir_.file("alpha.png").c_str()), 1);
  // Close must succeed even though $TMPDIR still names a missing folder.
  EXPECT_EQ(EngineClose(h), 1);
  EXPECT_EQ(Images("notemp.pdf"),
            "4 DCTDecode:16x16 FlateDecode:64x48 FlateDecode:40x30 FlateDecode:20x20\n");
}

} // namespace
