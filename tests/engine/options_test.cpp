// Option and query keys through the public interface.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "test_support.h"

namespace {

using testsupport::Pikepdf;
using testsupport::ScratchDir;

// Each test gets one document in a scratch directory. Close() ends it early so the test can
// inspect the file, and it zeroes h_ so that TearDown does not close the document again.
class Options : public ::testing::Test {
protected:
  void SetUp() override {
    path_ = dir_.file("o.pdf");
    h_ = EngineCreate(path_.c_str());
    ASSERT_GT(h_, 0);
  }
  void TearDown() override {
    if (h_) EngineClose(h_);
  }
  // Calls EngineSetOption on the fixture's handle, with unused arguments left as zero or null.
  int Set(int key, int a = 0, int b = 0, const char* ta = nullptr, const char* tb = nullptr) {
    return EngineSetOption(h_, key, a, b, ta, tb);
  }
  std::string Close() {
    EngineClose(h_);
    h_ = 0;
    return path_;
  }
  ScratchDir dir_;
  std::string path_;
  int h_ = 0;
};

// w and h are the option's arguments. result is both the expected return and the expected rise in
// the page count.
struct PageCase {
  int w, h;
  int result;
  int width, height; // size of the page begun (when accepted)
};

// Equal pairs from 1 to 6 pick presets, while unequal pairs of 2 and 3 and equal pairs of 7 or 9
// are refused. Larger values are a size in points: 14399 is accepted and 14400 refused, and zero
// or negative sides are refused.
TEST_F(Options, PagePresetsAndSizeLimits) {
  const PageCase cases[] = {
      {1, 1, 1, 842, 1190},      {2, 2, 1, 594, 792},  {3, 3, 1, 421, 595},
      {4, 4, 1, 501, 709},       {5, 5, 1, 612, 792},  {6, 6, 1, 612, 1008},
      {2, 3, 0, 0, 0},           {9, 9, 0, 0, 0},      {7, 7, 0, 0, 0},
      {10, 14399, 1, 10, 14399}, {10, 14400, 0, 0, 0}, {14399, 10, 1, 14399, 10},
      {0, 5, 0, 0, 0},           {-20, 100, 0, 0, 0},  {100, 100, 1, 100, 100},
  };
  for (const auto& c : cases) {
    // Query 206 counts pages, so an accepted call raises it by one and a refused call leaves it
    // unchanged.
    int before = EngineQuery(h_, 206, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Set(109, c.w, c.h), c.result) << c.w << "x" << c.h;
    int after = EngineQuery(h_, 206, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(after - before, c.result) << c.w << "x" << c.h;
    if (c.result) {
      int w = 0, h = 0;
      // Query 209 returns the open page's width and writes the width and height through the two
      // pointers. Given the text "height", it returns the height instead.
      EXPECT_EQ(EngineQuery(h_, 209, &w, &h, nullptr, nullptr), c.width);
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
      char height[] = "height";
      EXPECT_EQ(EngineQuery(h_, 209, nullptr, nullptr, height, nullptr), c.height);
    }
  }
  // 0,0 ends the open page without beginning another.
  EXPECT_EQ(Set(109, 0, 0), 1);
  EXPECT_EQ(Set(109, 0, 0), 1) << "ending with no page open changes nothing";
  auto r = Pikepdf(Close(), "pdf = pikepdf.open(sys.argv[1])\n"
                            "print(' '.join('%dx%d' % (int(p.MediaBox[2]), int(p.MediaBox[3])) "
                            "for p in pdf.pages))");
  // Only the nine accepted calls leave pages, and they appear in call order.
  EXPECT_EQ(r.out, "842x1190 594x792 421x595 501x709 612x792 612x1008 10x14399 14399x10 100x100\n");
}

// Angles round to quarter turns, with 45, 135, 225 and 315 rounding down. 46 gives 90, 316 wraps
// to 0, and -90 and 360 both give 0.
TEST_F(Options, RotationSteps) {
  const std::pair<int, int> cases[] = {{0, 0},     {45, 0},    {46, 90},   {135, 90},
                                       {136, 180}, {225, 180}, {226, 270}, {315, 270},
                                       {316, 0},   {-90, 0},   {360, 0}};
  for (const auto& [angle, expected] : cases) {
    // Each angle is set before its page begins, and the page is ended at once, so the pages list
    // the rotations in case order.
    EXPECT_EQ(Set(122, angle), 1);
    Set(109, 2, 2);
    Set(109, 0, 0);
  }
  auto r = Pikepdf(Close(), "pdf = pikepdf.open(sys.argv[1])\n"
                            "print([int(p.obj.get('/Rotate', 0)) for p in pdf.pages])");
  // Builds the same text as Python's list repr, for example "[0, 0, 90]".
  std::string expected = "[";
  for (size_t i = 0; i < std::size(cases); ++i)
    expected += (i ? ", " : "") + std::to_string(cases[i].second);
  EXPECT_EQ(r.out, expected + "]\n");
}

// Option 101 sets a first frame and a count, which query 215 reads back. Both zero gives first 1
// and count 0. A zero on only one side, or a negative first, is refused.
TEST_F(Options, FrameRangeChecksAndResetAtPageSteps) {
  struct Case {
    int a, b, result, first, count;
  } cases[] = {
      {3, 2, 1, 3, 2}, {0, 0, 1, 1, 0}, {-1, 0, 0, 1, 0},    {2, 0, 0, 1, 0},
      {0, 4, 0, 1, 0}, {1, 1, 1, 1, 1}, {5, 100, 1, 5, 100},
  };
  for (const auto& c : cases) {
    // The reset before each case shows that a refused call leaves the values at 1 and 0.
    Set(101, 0, 0);
    EXPECT_EQ(Set(101, c.a, c.b), c.result) << c.a << "," << c.b;
    int first = -1, count = -1;
    EXPECT_EQ(EngineQuery(h_, 215, &first, &count, nullptr, nullptr), 1);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(count, c.count);
  }
  // Beginning a page resets the range, and so does ending one.
  Set(101, 3, 2);
  Set(109, 2, 2);
  int first = 0, count = 0;
  EngineQuery(h_, 215, &first, &count, nullptr, nullptr);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(count, 0);
  Set(101, 3, 2);
  Set(109, 0, 0);
  EngineQuery(h_, 215, &first, &count, nullptr, nullptr);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(count, 0);
}

// Option 123 stores a name per class, matched in any letter case and stored in lower case, with
// jpg stored as jpeg. A name foreign to the class is refused, and the previous name stays.
TEST_F(Options, CompressionNamesPerClass) {
  struct Case {
    int cls;
    const char* name;
    int result;
    const char* stored;
  } cases[] = {
      {1, "g4", 1, "g4"},
      {1, "G3", 1, "g3"},
      {1, "LZW", 1, "lzw"},
      {1, "zip", 1, "zip"},
      {1, "packbits", 0, "zip"},
      {1, "jpeg", 0, "zip"},
      {2, "PackBits", 1, "packbits"},
      {2, "jpg", 1, "jpeg"},
      {2, "g4", 0, "jpeg"},
      {3, "JPEG", 1, "jpeg"},
      {3, "zip", 1, "zip"},
      {3, "tiff", 0, "zip"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Set(123, c.cls, 0, c.name), c.result) << c.cls << " " << c.name;
    char buf[16] = "xxxxxxxxxxxxxxx";
    // The class number travels in the pointer argument itself, cast from an integer. The stored
    // name is copied into buf, and the return is 1 only for class 3.
    int r = EngineQuery(h_, 210, reinterpret_cast<int*>(static_cast<intptr_t>(c.cls)), nullptr, buf,
                        nullptr);
    EXPECT_EQ(r, c.cls == 3 ? 1 : 0);
    EXPECT_STREQ(buf, c.stored) << c.cls << " " << c.name;
  }
  // Class 4 and a null name are refused. Option 124 with no arguments then leaves class 3's name
  // empty.
  EXPECT_EQ(Set(123, 4, 0, "zip"), 0);
  EXPECT_EQ(Set(123, 1, 0, nullptr), 0);
  EXPECT_EQ(Set(124), 1);
  char buf[16] = "xx";
  EngineQuery(h_, 210, reinterpret_cast<int*>(intptr_t{3}), nullptr, buf, nullptr);
  EXPECT_STREQ(buf, "");
}

TEST_F(Options, StoredFlagsReadBack) {
  int v = -1;
  EXPECT_EQ(Set(126, 1), 1);
  // Query 212 returns the flag and also writes it to v, so it returns 0 after option 126 clears
  // the flag.
  EXPECT_EQ(EngineQuery(h_, 212, &v, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(Set(126, 0), 1);
  EXPECT_EQ(EngineQuery(h_, 212, &v, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(Set(127, 5), 1);
  EXPECT_EQ(EngineQuery(h_, 213, &v, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(Set(128, 85), 1) << "quality is stored and accepted";
  EXPECT_EQ(EngineQuery(h_, 214, &v, nullptr, nullptr, nullptr), 85);
  EXPECT_EQ(v, 85);
  EXPECT_EQ(Set(131, 1), 1);
  EXPECT_EQ(Set(131, 0), 1);
  EXPECT_EQ(Set(132, 1), 1);
  // Option 112 accepts 50 and refuses 101 and -1.
  EXPECT_EQ(Set(112, 50), 1);
  EXPECT_EQ(Set(112, 101), 0);
  EXPECT_EQ(Set(112, -1), 0);
  EXPECT_EQ(Set(107, 9), 1);
  EXPECT_EQ(Set(104, 10, 20, "300", "200"), 1);
  EXPECT_EQ(Set(111, 0, 0, "Me"), 0);
  // Unknown keys are refused; small integers stand in for output pointers.
  for (int key : {0, 100, 102, 113, 125, 129, 200, 999})
    EXPECT_EQ(Set(key, 1, 1, "x", "y"), 0) << key;
  EXPECT_EQ(EngineQuery(h_, 209, reinterpret_cast<int*>(intptr_t{5}), nullptr, nullptr, nullptr),
            594);
  // An unknown query key returns 0.
  EXPECT_EQ(EngineQuery(h_, 777, &v, &v, nullptr, nullptr), 0);
}

TEST_F(Options, BookmarksAreCutAndNeedText) {
  Set(109, 2, 2);
  // A title needs text, so both null and empty titles are refused.
  EXPECT_EQ(Set(110, 0, 0, nullptr), 0);
  EXPECT_EQ(Set(110, 0, 0, ""), 0);
  std::string longTitle(300, 'x');
  // 300 characters are accepted but cut to 255, as the outline check shows.
  EXPECT_EQ(Set(110, 0, 0, longTitle.c_str()), 1);
  Set(109, 2, 2); // ends the first page with its bookmark
  Set(109, 2, 2); // no title on page 2
  // The third page is still open at close, so the close ends it along with its bookmark.
  EXPECT_EQ(Set(110, 0, 0, "Third"), 1);
  auto r = Pikepdf(Close(), R"(
pdf = pikepdf.open(sys.argv[1])
with pdf.open_outline() as o:
    for item in o.root:
        print(len(item.title), [p.objgen for p in pdf.pages].index(item.destination[0].objgen) + 1)
)");
  EXPECT_EQ(r.out, "255 1\n5 3\n");
}

// An option key, its integer argument, its text argument and the expected return.
struct TextOptionCase {
  int key, intA;
  const char* textA;
  int result;
};

// Option 134 accepts 3 and 7 but refuses 8 and -1. Option 135 takes a percentage, as an integer or
// as decimal text, with 1001 and 1000.5 refused. Option 136 takes exactly four space-separated
// numbers with positive width and height, or null.
TEST_F(Options, TextRenderScalingAndBoxChecks) {
  const TextOptionCase cases[] = {
      {134, 3, nullptr, 1},     {134, 7, nullptr, 1},      {134, 8, nullptr, 0},
      {134, -1, nullptr, 0},    {135, 50, nullptr, 1},     {135, 0, "87.5", 1},
      {135, 0, nullptr, 0},     {135, 1001, nullptr, 0},   {135, 0, "1000.5", 0},
      {135, 0, "8x", 0},        {135, 0, "", 0},           {136, 0, "10 20 30.5 12", 1},
      {136, 0, "10 20 30", 0},  {136, 0, "10 20 30 0", 0}, {136, 0, "10 20 -3 4", 0},
      {136, 0, "1 2 3 4 5", 0}, {136, 0, "1,5 2 3 4", 0},  {136, 0, "0 14401 3 4", 0},
      {136, 0, nullptr, 1},
  };
  Set(109, 2, 2);
  for (const auto& c : cases)
    EXPECT_EQ(Set(c.key, c.intA, 0, c.textA), c.result)
        << c.key << " " << c.intA << " " << (c.textA ? c.textA : "null");
}

// An invisible word fills its box: pdftotext puts it there and mupdf paints nothing; the box
// is used once, and scaling set by option 135 is measured and drawn.
TEST_F(Options, InvisibleWordsFillTheirBoxes) {
  Set(109, 595, 842);
  ASSERT_EQ(Set(106, 1, 12, "DejaVu Sans"), 1);
  ASSERT_EQ(Set(130, 1, 0, "Identity-H"), 1);
  // Query 250 measures the text at the current font and scaling. Setting the scaling to 50 halves
  // the width, to within one unit of rounding.
  int natural = EngineQuery(h_, 250, nullptr, nullptr, const_cast<char*>("Wide"), nullptr);
  ASSERT_EQ(Set(135, 50), 1);
  int half = EngineQuery(h_, 250, nullptr, nullptr, const_cast<char*>("Wide"), nullptr);
  EXPECT_NEAR(half, natural / 2, 1);
  ASSERT_EQ(Set(134, 3), 1);
  // The box is x 100.5, y 200.25, width 150 and height 20, so pdftotext should report xMax 250.5
  // and yMax 220.25.
  ASSERT_EQ(Set(136, 0, 0, "100.5 200.25 150 20"), 1);
  // Passing -1,-1 draws the text into the box rather than at a position.
  EXPECT_EQ(EngineDrawText(h_, -1, -1, "Boxed", 0), 1);
  // The next text is drawn at its own position again, at the scaling of option 135.
  EXPECT_EQ(EngineDrawText(h_, 300, 400, "Free", 0), 1);
  ASSERT_EQ(Set(136, 0, 0, "10 10 50 10"), 1);
  EXPECT_EQ(EngineDrawText(h_, -1, -1, "two\nlines", 0), 0) << "a box holds one line";
  Set(109, 0, 0);
  std::string pdf = Close();
  auto words = testsupport::Run("pdftotext -bbox " + testsupport::Quote(pdf) + " -");
  // Finds the word's element in the pdftotext output and reads one attribute, giving -1 when that
  // attribute does not lie inside this word's element.
  auto value = [&](const std::string& word, const char* attr) {
    size_t at = words.out.find(">" + word + "<");
    size_t open = words.out.rfind("<word", at);
    size_t p = words.out.find(std::string(attr) + "=\"", open);
    return p < at ? std::stod(words.out.substr(p + std::string(attr).size() + 2)) : -1.0;
  };
  EXPECT_NEAR(value("Boxed", "xMin"), 100.5, 0.05);
  EXPECT_NEAR(value("Boxed", "xMax"), 250.5, 0.05);
  EXPECT_NEAR(value("Boxed", "yMin"), 200.25, 0.05);
  EXPECT_NEAR(value("Boxed", "yMax"), 220.25, 0.05);
  EXPECT_NEAR(value("Free", "xMin"), 300, 0.05);
  // The free word's box must start past 400 and end within 16 of it, about one line of the
  // 12-point font.
  EXPECT_GT(value("Free", "yMin"), 400);
  EXPECT_LT(value("Free", "yMax"), 400 + 16);
  // mutool renders the page as a grey map at 18 dpi. The Python line prints the set of pixel
  // values after the "255\n" maxval header, so an all-white page prints {255}.
  auto blank = testsupport::Run(
      "mutool draw -q -r 18 -F pgm -o - " + testsupport::Quote(pdf) +
      " 2>/dev/null | /usr/bin/python3 -c \"import sys; d=sys.stdin.buffer.read(); "
      "print(set(d[d.index(b'255\\n')+4:]))\"");
  EXPECT_EQ(blank.out, "{255}\n") << "render mode 3 paints nothing";
  auto ops = Pikepdf(pdf, R"(
pdf = pikepdf.open(sys.argv[1])
ops = [str(op) for _, op in pikepdf.parse_content_stream(pdf.pages[0])]
print(ops.count('Tr'), ops.count('Tz'))
)");
  EXPECT_EQ(ops.out, "1 2\n") << "3 Tr once; Tz for the box, then back to 50";
}

struct ViewerCase {
  int bits, start;
  const char* expected; // PageMode, OpenAction destination and page, preferences
};

// Option 121's bits choose the page mode, the open action and the preferences. Its second argument
// is the start page, clamped to the four pages, so 9 gives page 4. A nonzero start page alone also
// yields a /Fit action.
TEST(ViewerOptions, BitsSelectModeActionAndPreferences) {
  const ViewerCase cases[] = {
      {0, 0, "None None []"},
      {0x1, 0, "/UseNone None []"},
      {0x1 | 0x8, 0, "/FullScreen None []"},
      {0x4, 3, "/UseThumbs /Fit@3 []"},
      {0x40, 0, "None /Fit@1 []"},
      {0x40 | 0x80, 2, "None /FitH@2 []"},
      {0x3F000, 9,
       "None /Fit@4 ['/CenterWindow', '/DisplayDocTitle', '/FitWindow', "
       "'/HideMenubar', '/HideToolbar', '/HideWindowUI']"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string pdf = dir.file("v.pdf");
    int h = EngineCreate(pdf.c_str());
    EXPECT_EQ(EngineSetOption(h, 121, c.bits, c.start, nullptr, nullptr), 1);
    for (int i = 0; i < 4; ++i)
      EngineSetOption(h, 109, 2, 2, nullptr, nullptr);
    EngineClose(h);
    // qpdf must accept the file for every combination of bits. A setting left out prints as None
    // or as an empty list.
    EXPECT_TRUE(testsupport::QpdfCheckClean(pdf));
    auto r = Pikepdf(pdf, R"(
pdf = pikepdf.open(sys.argv[1])
root = pdf.Root
mode = str(root.PageMode) if '/PageMode' in root else 'None'
if '/OpenAction' in root:
    oa = root.OpenAction
    act = str(oa[1]) + '@' + str([p.objgen for p in pdf.pages].index(oa[0].objgen) + 1)
else:
    act = 'None'
prefs = sorted(str(k) for k in root.ViewerPreferences.keys()) if '/ViewerPreferences' in root else []
print(mode, act, prefs)
)");
    EXPECT_EQ(r.out, std::string(c.expected) + "\n") << std::hex << c.bits;
  }
}

} // namespace
