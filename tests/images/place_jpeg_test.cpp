// JPEG files placed through the engine, judged by qpdf, pikepdf, mupdf and poppler.
#include <gtest/gtest.h>

#include <string>

#include "engine_helpers.h"
#include "fixtures.h"
#include "test_support.h"

namespace {

using enginetest::Ask;
using enginetest::PageCount;
using enginetest::PlaceEach;
using fixtures::Raster;
using testsupport::QpdfCheckClean;
using testsupport::ScratchDir;

// One parameter set for the placement test: the JPEG's shape, plus the bytes wrapped around it in
// the file handed to the engine.
struct JpegCase {
  const char* name;
  // Either 1, 3 or 4; the test maps these to /DeviceGray, /DeviceRGB and /DeviceCMYK in turn and
  // builds a CMYK fixture for 4.
  int components;
  bool progressive;
  bool adobe;
  // Count of zero bytes written before the start-of-image marker; the stream is expected to leave
  // them out.
  size_t garbage;
  // Bytes appended after the encoded JPEG; the stream is expected to keep them.
  std::string trailing;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const JpegCase& c, std::ostream* os) {
  *os << c.name;
}

class PlacedJpeg : public ::testing::TestWithParam<JpegCase> {};

// CMYK fixtures use pure ink values, which every reader maps to RGB the same way.
Raster Fixture(int components) {
  // Grey and RGB use the shared pattern; only the 4-component case is built by hand below.
  if (components != 4) return fixtures::Pattern(96, 64, components);
  Raster r{96, 64, 4, {}};
  // All-zero CMYK is no ink, so the background renders white.
  r.pixels.assign(96 * 64 * 4, 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) {
      uint8_t* p = r.at(x, y);
      // The black square (x 8..39) and the cyan block (x 56 and up) never overlap, so each pixel
      // uses at most one ink.
      if (x >= 8 && x < 40 && y >= 8 && y < 40) p[3] = 255; // black square
      if (x >= 56 && y >= 24) p[0] = 255;                   // cyan block
    }
  return r;
}

// Writes one wrapped JPEG and places it as a one-page document. It then checks three things: the
// page's structure, that the image stream holds the file's bytes, and the renderings from two
// readers.
TEST_P(PlacedJpeg, StreamIsTheFileAndPageRendersLikeLibjpeg) {
  const JpegCase& c = GetParam();
  ScratchDir dir;
  Raster source = Fixture(c.components);
  fixtures::JpegOptions o;
  o.progressive = c.progressive;
  o.adobeMarker = c.adobe;
  o.quality = 92;
  std::string jpeg = fixtures::EncodeJpeg(source, o);
  // For garbage_700 the file is 700 zero bytes and then the JPEG. For trailing_bytes it is the
  // JPEG and then eight more bytes.
  std::string file = std::string(c.garbage, '\0') + jpeg + c.trailing;
  std::string in = dir.file("in.jpg"), pdf = dir.file("out.pdf");
  testsupport::WriteFile(in, file);

  // PlaceEach returns one result per input file, so {1} means the single file was placed.
  ASSERT_EQ(PlaceEach(pdf, {in}), std::vector<int>{1});
  EXPECT_TRUE(QpdfCheckClean(pdf));
  // The MediaBox equals the 96 by 64 pixel size, and the page has exactly one image named /I0.
  EXPECT_EQ(Ask(pdf, "pdf = pikepdf.open(sys.argv[1])\np = pdf.pages[0]\n"
                     "print(list(p.MediaBox), list(p.Resources.XObject.keys()))"),
            "[0, 0, 96, 64] ['/I0']");

  std::string raw = dir.file("raw.bin");
  // Besides the dictionary keys, this saves the undecoded stream to raw.bin for the byte
  // comparison below. A /Decode entry is expected only for a 4-component JPEG written with the
  // Adobe marker.
  EXPECT_EQ(Ask(pdf, "pdf = pikepdf.open(sys.argv[1])\nim = pdf.pages[0].Resources.XObject['/I0']\n"
                     "open('" +
                         raw +
                         "', 'wb').write(im.read_raw_bytes())\n"
                         "print(im.Filter, im.ColorSpace, im.BitsPerComponent, '/Decode' in im)"),
            std::string("/DCTDecode ") +
                (c.components == 1   ? "/DeviceGray"
                 : c.components == 3 ? "/DeviceRGB"
                                     : "/DeviceCMYK") +
                " 8 " + (c.components == 4 && c.adobe ? "True" : "False"));
  // The leading garbage is gone and the trailing bytes remain. So the stream starts at the start
  // of image and runs to the end of the file.
  EXPECT_TRUE(testsupport::ReadFile(raw) == jpeg + c.trailing) << "stream differs from the file";

  // mupdf decodes the JPEG itself, so allow the small differences between decoders.
  Raster expected = fixtures::ToRgb(fixtures::DecodeJpeg(jpeg));
  Raster mupdf = fixtures::RenderMupdf(pdf, 1, dir.path().string());
  // A 24-level worst-case pixel difference and a 1.5 mean absorb decoder rounding, but not a wrong
  // colour space or a wrong inversion.
  EXPECT_LE(fixtures::MaxDifference(mupdf, expected), 24);
  EXPECT_LE(fixtures::MeanDifference(mupdf, expected), 1.5);
  Raster poppler = fixtures::RenderPoppler(pdf, 1, dir.path().string());
  // The last argument marks CMYK cases, for which the comparison with poppler is treated
  // differently.
  EXPECT_TRUE(fixtures::PopplerAgrees(poppler, expected, c.components == 4));
}

// The test names come from each case's name field, so a failure reads as, for example,
// PlacedJpeg/cmyk_plain.
INSTANTIATE_TEST_SUITE_P(Kinds, PlacedJpeg,
                         ::testing::Values(JpegCase{"baseline", 3, false, true, 0, ""},
                                           JpegCase{"progressive", 3, true, true, 0, ""},
                                           JpegCase{"grey", 1, false, true, 0, ""},
                                           JpegCase{"cmyk_adobe", 4, false, true, 0, ""},
                                           JpegCase{"cmyk_plain", 4, false, false, 0, ""},
                                           JpegCase{"garbage_700", 3, false, true, 700, ""},
                                           JpegCase{"trailing_bytes", 3, false, true, 0,
                                                    std::string("after\xFF\xD9!", 8)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The data is copied from the start-of-image marker to the end of the file,
// whether the header fits the first read or not, and encrypted documents carry the same bytes
// once decrypted.
TEST(PlacedJpegData, StreamIsTheFileFromItsStartOfImage) {
  struct Case {
    const char* name;
    // Zero bytes before the start of image; they are written to the file but are not part of the
    // expected stream.
    size_t leadIn;
    int bigSegments; // application segments of 60000 bytes after the start of image
    bool encrypted;
  };
  const Case cases[] = {{"plain", 0, 0, false},
                        {"lead_in", 500, 0, false},
                        {"long_header", 0, 3, false},
                        {"encrypted", 300, 0, true},
                        {"encrypted_long_header", 0, 3, true}};
  ScratchDir dir;
  std::string jpeg = fixtures::EncodeJpeg(fixtures::Pattern(96, 64, 3));
  for (const Case& c : cases) {
    // The extra segments go right after the two-byte start-of-image marker. This makes the header
    // run far past any small first read.
    std::string data = jpeg.substr(0, 2);
    for (int k = 0; k < c.bigSegments; ++k)
      data +=
          std::string("\xFF\xEF\xEA\x62", 4) + std::string(60000 - 2, static_cast<char>('a' + k));
    data += jpeg.substr(2);
    std::string in = dir.file(std::string(c.name) + ".jpg"),
                pdf = dir.file(std::string(c.name) + ".pdf");
    // The file gets the lead-in; data, the expected stream, does not.
    testsupport::WriteFile(in, std::string(c.leadIn, '\0') + data);
    int h = EngineCreate(pdf.c_str());
    ASSERT_GT(h, 0);
    // An owner password only: every reader opens the file, and its streams are encrypted.
    if (c.encrypted) {
      ASSERT_EQ(EngineSetOption(h, ENGINE_OPT_SECURITY, 128, 0, "owner", ""), 1);
    }
    // Bytes before the start of image are for PlaceImageFile: the router takes such a file
    // for something else.
    EXPECT_EQ(c.leadIn ? PlaceImageFile(h, in.c_str()) : EngineAddImage(h, in.c_str()), 1)
        << c.name;
    ASSERT_EQ(EngineClose(h), 1);
    EXPECT_TRUE(QpdfCheckClean(pdf)) << c.name;
    std::string raw = dir.file(std::string(c.name) + ".raw");
    // The printed line checks that encryption really took effect. The saved bytes must still equal
    // data after pikepdf decrypts them.
    EXPECT_EQ(Ask(pdf, "pdf = pikepdf.open(sys.argv[1])\n"
                       "im = pdf.pages[0].Resources.XObject['/I0']\n"
                       "open('" +
                           raw +
                           "', 'wb').write(im.read_raw_bytes())\n"
                           "print(pdf.is_encrypted, im.Filter)"),
              std::string(c.encrypted ? "True" : "False") + " /DCTDecode")
        << c.name;
    EXPECT_TRUE(testsupport::ReadFile(raw) == data) << c.name << ": stream differs from the file";
  }
}

TEST(PlacedJpegRefusal, GivesZeroAndLeavesTheDocumentAsItWas) {
  ScratchDir dir;
  std::string good = dir.file("good.jpg");
  std::string jpeg = fixtures::EncodeJpeg(fixtures::Pattern(40, 30, 3));
  testsupport::WriteFile(good, jpeg);
  // Finds the first baseline start-of-frame marker (FF C0) after the start of image; the faulty
  // variants below are built around it.
  size_t sof = 0;
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (static_cast<uint8_t>(jpeg[i]) == 0xFF && static_cast<uint8_t>(jpeg[i + 1]) == 0xC0) {
      sof = i;
      break;
    }
  ASSERT_GT(sof, 0u);
  struct Bad {
    const char* name;
    std::string bytes;
  };
  std::string twelve = jpeg, arithmetic = jpeg;
  // Offset 4 past the marker skips the two marker bytes and the two length bytes and lands on the
  // sample precision, here set to 12 bits.
  twelve[sof + 4] = 12;
  // C9 turns the frame into an arithmetic-coded one.
  arithmetic[sof + 1] = '\xC9';
  // garbage_700 above is accepted, but 1000 zero bytes are refused. The truncated case ends just
  // before the precision byte.
  std::vector<Bad> cases = {{"garbage_1000", std::string(1000, '\0') + jpeg},
                            {"12-bit", twelve},
                            {"arithmetic", arithmetic},
                            {"truncated", jpeg.substr(0, sof + 4)},
                            {"empty", ""}};
  for (const Bad& b : cases) {
    std::string in = dir.file(std::string(b.name) + ".jpg");
    testsupport::WriteFile(in, b.bytes);
    std::string pdf = dir.file(std::string(b.name) + ".pdf");
    // A good image is placed first, so each case checks that a refusal returns 0 without undoing
    // or corrupting the earlier page.
    EXPECT_EQ(PlaceEach(pdf, {good, in}), (std::vector<int>{1, 0})) << b.name;
    EXPECT_TRUE(QpdfCheckClean(pdf)) << b.name;
    EXPECT_EQ(PageCount(pdf), 1) << b.name;
    // Only the good image's stream exists, so the refused file left no orphan image object behind.
    EXPECT_EQ(Ask(pdf, "pdf = pikepdf.open(sys.argv[1])\n"
                       "print(sum(1 for o in pdf.objects if isinstance(o, pikepdf.Stream) and "
                       "o.get('/Subtype') == '/Image'))"),
              "1")
        << b.name;
  }
  // Neither 1023 nor 0 is a handle that EngineCreate returned here.
  EXPECT_EQ(PlaceImageFile(1023, good.c_str()), 0) << "bad handle";
  EXPECT_EQ(PlaceImageFile(0, good.c_str()), 0) << "bad handle";
  int h = EngineCreate(dir.file("null.pdf").c_str());
  EXPECT_EQ(PlaceImageFile(h, nullptr), 0);
  EXPECT_EQ(PlaceImageFile(h, dir.file("missing.jpg").c_str()), 0);
  EngineClose(h);
}

// A solid colour JPEG, so placement can be read off the rendering.
std::string SolidJpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  Raster s{w, h, 3, {}};
  // The cast to size_t keeps w * h * 3 from being computed in int.
  s.pixels.resize(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < s.pixels.size(); i += 3) {
    s.pixels[i] = r;
    s.pixels[i + 1] = g;
    s.pixels[i + 2] = b;
  }
  fixtures::JpegOptions o;
  o.quality = 95;
  return fixtures::EncodeJpeg(s, o);
}

bool IsColour(const uint8_t* p, int r, int g, int b) {
  // Each channel may be off by up to 29 levels, to allow for JPEG error. The uint8_t values are
  // promoted to int, so the subtraction can go negative before abs.
  return std::abs(p[0] - r) < 30 && std::abs(p[1] - g) < 30 && std::abs(p[2] - b) < 30;
}

TEST(PlacedJpegPage, BoxScalesTheImageAndResourcesListOnlyThatPagesImages) {
  ScratchDir dir;
  std::string red = dir.file("red.jpg"), blue = dir.file("blue.jpg");
  testsupport::WriteFile(red, SolidJpeg(400, 200, 255, 0, 0));
  testsupport::WriteFile(blue, SolidJpeg(50, 50, 0, 0, 255));
  std::string pdf = dir.file("out.pdf");
  int h = EngineCreate(pdf.c_str());
  ASSERT_NE(h, 0);
  // Option 109 fixes the page at 300 by 400; the MediaBox checked below shows this.
  ASSERT_EQ(EngineSetOption(h, 109, 300, 400, nullptr, nullptr), 1);
  // Option 104 sets the next image's box. It is x 20, y 30 from the top, with width and height
  // passed as the strings 200 and 100, which stretches the 400 by 200 image.
  EngineSetOption(h, 104, 20, 30, "200", "100");
  EXPECT_EQ(PlaceImageFile(h, red.c_str()), 1);
  EngineSetOption(h, 104, 250, 350, "40", "40");
  EXPECT_EQ(PlaceImageFile(h, blue.c_str()), 1);
  // With 0 by 0, the next placement gets its own page, sized by the image (50 by 50 below).
  EngineSetOption(h, 109, 0, 0, nullptr, nullptr);
  EXPECT_EQ(PlaceImageFile(h, blue.c_str()), 1); // automatic page
  EngineClose(h);

  EXPECT_TRUE(QpdfCheckClean(pdf));
  // The first page has three content streams and lists only /I0 and /I1. The automatic page lists
  // only its own /I2.
  EXPECT_EQ(Ask(pdf, "pdf = pikepdf.open(sys.argv[1])\n"
                     "for p in pdf.pages:\n"
                     "  print(list(p.MediaBox), sorted(p.Resources.XObject.keys()), "
                     "[str(n) for n in p.Resources.ProcSet], len(p.obj.Contents))"),
            "[0, 0, 300, 400] ['/I0', '/I1'] ['/PDF', '/Text', '/ImageC'] 3\n"
            "[0, 0, 50, 50] ['/I2'] ['/PDF', '/Text', '/ImageC'] 1");

  Raster page = fixtures::RenderMupdf(pdf, 1, dir.path().string());
  ASSERT_EQ(page.width, 300);
  ASSERT_EQ(page.height, 400);
  // The red box spans x 20..220, y 30..130 from the top; the blue one x 250..290, y 350..390.
  EXPECT_TRUE(IsColour(page.at(21, 31), 255, 0, 0));
  EXPECT_TRUE(IsColour(page.at(218, 128), 255, 0, 0));
  EXPECT_TRUE(IsColour(page.at(18, 31), 255, 255, 255));
  EXPECT_TRUE(IsColour(page.at(222, 128), 255, 255, 255));
  EXPECT_TRUE(IsColour(page.at(100, 28), 255, 255, 255));
  EXPECT_TRUE(IsColour(page.at(100, 132), 255, 255, 255));
  EXPECT_TRUE(IsColour(page.at(251, 351), 0, 0, 255));
  EXPECT_TRUE(IsColour(page.at(288, 388), 0, 0, 255));
  // The blue box ends at y 390, so y 392 must be background.
  EXPECT_TRUE(IsColour(page.at(288, 392), 255, 255, 255));
  Raster poppler = fixtures::RenderPoppler(pdf, 1, dir.path().string());
  // Here poppler is compared with the mupdf render, not with a decoded source image.
  EXPECT_TRUE(fixtures::PopplerAgrees(poppler, page, false));
}

TEST(PlacedJpegPage, NaturalSizeBoxPutsTheImageTopAtTheBox) {
  ScratchDir dir;
  std::string red = dir.file("red.jpg");
  testsupport::WriteFile(red, SolidJpeg(60, 40, 255, 0, 0));
  std::string pdf = dir.file("out.pdf");
  int h = EngineCreate(pdf.c_str());
  EngineSetOption(h, 109, 200, 200, nullptr, nullptr);
  // With no width or height, the image keeps its 60 by 40 size. Its top sits at y 20, so it covers
  // x 10..70 and y 20..60 from the top.
  EngineSetOption(h, 104, 10, 20, nullptr, nullptr);
  EXPECT_EQ(PlaceImageFile(h, red.c_str()), 1);
  EngineClose(h);
  Raster page = fixtures::RenderMupdf(pdf, 1, dir.path().string());
  ASSERT_EQ(page.width, 200);
  EXPECT_TRUE(IsColour(page.at(11, 21), 255, 0, 0));
  // (68, 58) is inside the bottom-right corner. (11, 62) and (11, 18) are just below and just
  // above the image.
  EXPECT_TRUE(IsColour(page.at(68, 58), 255, 0, 0));
  EXPECT_TRUE(IsColour(page.at(11, 62), 255, 255, 255));
  EXPECT_TRUE(IsColour(page.at(11, 18), 255, 255, 255));
}

} // namespace

namespace {

TEST(EngineRunner, PlaceImageFilePrintsItsResult) {
  ScratchDir dir;
  std::string jpeg = dir.file("a.jpg"), pdf = dir.file("a.pdf"), script = dir.file("s.txt");
  testsupport::WriteFile(jpeg, fixtures::EncodeJpeg(fixtures::Pattern(30, 20, 3)));
  // The script creates a document and places one existing file. It then tries a missing file and
  // the argument "-", and closes; $ stands for the handle from EngineCreate.
  testsupport::WriteFile(script, "EngineCreate \"" + pdf + "\"\nPlaceImageFile $ \"" + jpeg +
                                     "\"\nPlaceImageFile $ \"" + dir.file("none.jpg") +
                                     "\"\nPlaceImageFile $ -\nEngineClose $\n");
  testsupport::RunResult r =
      testsupport::Run(testsupport::Quote(testsupport::BinPath("pictofold-engine")) + " " +
                       testsupport::Quote(script));
  EXPECT_EQ(r.status, 0);
  // There is one output line per script command. The first 1 is EngineCreate's output; the two
  // refusals print 0.
  EXPECT_EQ(r.out, "1\n1\n0\n0\n1\n");
  EXPECT_TRUE(QpdfCheckClean(pdf));
  // Only the successful placement added a page.
  EXPECT_EQ(PageCount(pdf), 1);
}

} // namespace
