// Images converted row by row: one far larger than the memory a conversion may take converts
// exactly, and images beyond the bounds are refused with the reason.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "imagelib/stream.h"
#include "test_support.h"

namespace {

using testsupport::Quote;
using testsupport::ScratchDir;

// PNG files written a row at a time: png(path, width, height, colour type, interlace, row
// bytes, rows written (fewer cuts the file)).
const char kPngs[] = R"(
import sys, struct, zlib
out = sys.argv[1]
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
def png(name, w, h, colour, interlace, row, rows=None):
    z = zlib.compressobj(9)
    data = b''
    bpp = len(row) // w
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4),
              (1, 0, 2, 2), (0, 1, 1, 2)] if interlace else [(0, 0, 1, 1)]
    for xs, ys, dx, dy in passes:
        pw, ph = (w - xs + dx - 1) // dx, (h - ys + dy - 1) // dy
        for y in range(ph if rows is None else rows):
            data += z.compress(b'\0' + row[:pw * bpp])
    data += z.flush()
    ihdr = struct.pack('>IIBBBBB', w, h, 8, colour, 0, 0, interlace)
    open(out + '/' + name, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) +
        chunk(b'IDAT', data) + (chunk(b'IEND', b'') if rows is None else b''))
# Grey with an opaque alpha plane: decoded (rows without alpha would be copied as they are).
png('huge.png', 16000, 16000, 4, 0, bytes([200, 255]) * 16000)
# Interlaced rows cannot be had in order: held whole.
png('interlaced.png', 4000, 3000, 2, 1, bytes([30, 60, 90]) * 4000)
png('cut.png', 16000, 16000, 2, 0, bytes([1, 2, 3]) * 16000, rows=2000)
png('toomany.png', 20000, 20000, 0, 0, bytes(20000), rows=1)
)";

// Fixture shared by every test: the PNG script runs once per suite into one scratch directory, and
// the other tests write their TIFF, TGA, PCX, PAM and PDF files into that same directory.
class Streaming : public ::testing::Test {
protected:
  // Passes the scratch path as the script's only argument; a nonzero exit fails setup and prints
  // the script's output.
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    auto r = testsupport::Run("/usr/bin/python3 -c " + Quote(kPngs) + " " +
                              Quote(dir_->path().string()));
    ASSERT_EQ(r.status, 0) << r.out;
  }
  // Deleting the ScratchDir after the last test and nulling the pointer leaves no dangling
  // directory handle between suites.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static ScratchDir* dir_;
};

ScratchDir* Streaming::dir_ = nullptr;

// huge.png is 16000 x 16000 grey plus alpha, with the alpha fully opaque, so the PDF is expected
// to carry one grey plane split across however many image strips the engine chose.
TEST_F(Streaming, AHugeOneColourPngConvertsExactly) {
  std::string pdf = dir_->file("huge.pdf");
  int h = EngineCreate(pdf.c_str());
  ASSERT_GT(h, 0);
  // A return of 1 means the lossless option was taken; the checks below rely on Flate with
  // predictor 2 instead of a lossy encoding.
  EXPECT_EQ(EngineSetOption(h, ENGINE_OPT_LOSSLESS, 1, 0, nullptr, nullptr), 1);
  ASSERT_EQ(EngineAddImage(h, dir_->file("huge.png").c_str()), 1);
  // Closing the handle is what writes the PDF, so it must succeed before pikepdf reads the file.
  ASSERT_EQ(EngineClose(h), 1);
  // The whole image in its strips, every row of it 200 (after undoing the predictor).
  auto check = testsupport::Pikepdf(pdf, R"(
import zlib
pdf = pikepdf.open(sys.argv[1])
row = bytes([200]) + bytes(15999)
rows = 0
for x in pdf.pages[0].images.values():
    assert int(x.Width) == 16000, x.Width
    assert str(x.ColorSpace) == '/DeviceGray' and int(x.BitsPerComponent) == 8
    assert int(x.DecodeParms.Predictor) == 2
    assert zlib.decompress(x.read_raw_bytes()) == row * int(x.Height), rows
    rows += int(x.Height)
print(rows)
)");
  // The strip heights must add up to exactly 16000: a strip dropped or written twice changes the
  // sum even if each strip is correct. Each strip decompresses to rows of 200 then 15999 zeros,
  // because predictor 2 stores each byte as its difference from the one before it.
  EXPECT_EQ(check.out, "16000\n");
}

TEST_F(Streaming, ImagesBeyondTheBoundsAreRefusedWithTheReason) {
  struct Refused {
    const char* file;
    imagelib::Status status;
    const char* reason;
  };
  // cut.png stops after 2000 of its 16000 rows and has no IEND chunk. toomany.png declares 20000 x
  // 20000 but holds one row, so its refusal must come from the declared size alone.
  const Refused cases[] = {
      {"cut.png", imagelib::Status::kTruncated, "truncated file"},
      {"toomany.png", imagelib::Status::kTooLarge, "image too large (20000 x 20000)"},
  };
  for (const Refused& c : cases) {
    std::string path = dir_->file(c.file);
    int h = EngineCreate(dir_->file(std::string(c.file) + ".pdf").c_str());
    ASSERT_GT(h, 0);
    // A refused image returns 0 and must leave the document with no page, which the page-count
    // query confirms.
    EXPECT_EQ(EngineAddImage(h, path.c_str()), 0) << c.file;
    EXPECT_EQ(EngineQuery(h, ENGINE_Q_PAGE_COUNT, nullptr, nullptr, nullptr, nullptr), 0) << c.file;
    // The close result is not checked, since the document was left with no pages.
    EngineClose(h);
    // The same file is then given straight to the image library, so that the status and the reason
    // text, including the dimensions for toomany.png, are checked as well as the refusal.
    imagelib::Result r = imagelib::CheckDecodes(path, imagelib::ImageType::kPng, 0);
    EXPECT_EQ(r.status, c.status) << c.file;
    EXPECT_EQ(r.reason, c.reason) << c.file;
  }
}

// One colour, a scanner's A4 page at 600 dpi, in the layouts whose rows come in blocks.
enum class Blocks { kJpegYcbcr, kJpegRgb, kTiled, kPlanar, kTiledPlanar };

// Writes a w x h, 8-bit, three-sample TIFF filled with the single colour rgb in the given block
// layout; returns false if the file cannot be opened or any tile or scanline write fails.
bool WriteBlockTiff(const std::string& path, Blocks layout, uint32_t w, uint32_t h,
                    const uint8_t rgb[3]) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  const bool jpeg = layout == Blocks::kJpegYcbcr || layout == Blocks::kJpegRgb;
  const bool tiled = layout == Blocks::kTiled || layout == Blocks::kTiledPlanar;
  const bool planar = layout == Blocks::kPlanar || layout == Blocks::kTiledPlanar;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  // With separate planes each sample is its own plane, written in its own pass s below; with
  // contiguous samples there is one pass of interleaved RGB.
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, jpeg ? COMPRESSION_JPEG : COMPRESSION_ADOBE_DEFLATE);
  // YCbCr with 2 x 2 subsampling and JPEGCOLORMODE_RGB makes libtiff take RGB input and do the
  // colour conversion itself, so both JPEG layouts are fed the same RGB bytes.
  if (layout == Blocks::kJpegYcbcr) {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  } else {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  }
  if (tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 512);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 256);
  } else {
    // 16-row JPEG strips are a whole number of the 16-row blocks JPEG codes with 2 x 2
    // subsampling.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, jpeg ? 16 : 64);
  }
  bool ok = true;
  if (tiled) {
    // TIFFTileSize is 512 x 256 x 3 bytes for contiguous tiles and 512 x 256 for one plane, so the
    // fill below gives interleaved RGB or a single sample value to match.
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(t)));
    for (int s = 0; s < (planar ? 3 : 1); ++s) {
      for (size_t i = 0; i < tile.size(); ++i)
        tile[i] = planar ? rgb[s] : rgb[i % 3];
      // Tiles are addressed by their top-left pixel; at 4960 x 7016 that is 10 columns by 28 rows
      // of tiles, and the last column and row reach past the image edge.
      for (uint32_t y = 0; ok && y < h; y += 256)
        for (uint32_t x = 0; ok && x < w; x += 512)
          ok = TIFFWriteTile(t, tile.data(), x, y, 0, static_cast<uint16_t>(s)) >= 0;
    }
  } else {
    // Sized for an interleaved row of w x 3 bytes; a separate-plane scanline uses only the first w
    // bytes, all set to rgb[s].
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (int s = 0; s < (planar ? 3 : 1); ++s) {
      for (size_t i = 0; i < row.size(); ++i)
        row[i] = planar ? rgb[s] : rgb[i % 3];
      // Every row of plane 0 is written before any row of plane 1, and plane 1 before plane 2.
      for (uint32_t y = 0; ok && y < h; ++y)
        ok = TIFFWriteScanline(t, row.data(), y, static_cast<uint16_t>(s)) >= 0;
    }
  }
  // Closing flushes the last strip or tile; only the write results decide the return value.
  TIFFClose(t);
  return ok;
}

// Pages beyond what was once held whole convert row by row, every row the page's colour.
TEST_F(Streaming, PagesInBlocksConvertInBands) {
  struct Page {
    const char* file;
    Blocks layout;
  };
  const Page pages[] = {
      {"jpeg_ycbcr.tif", Blocks::kJpegYcbcr},
      {"jpeg_rgb.tif", Blocks::kJpegRgb},
      {"tiled.tif", Blocks::kTiled},
      {"planar.tif", Blocks::kPlanar},
      {"tiled_planar.tif", Blocks::kTiledPlanar},
  };
  // Distinct red, green and blue values, so swapped or lost channels change the numbers checked
  // below.
  const uint8_t rgb[3] = {200, 120, 40};
  for (const Page& c : pages) {
    std::string path = dir_->file(c.file), pdf = dir_->file(std::string(c.file) + ".pdf");
    ASSERT_TRUE(WriteBlockTiff(path, c.layout, 4960, 7016, rgb)) << c.file;
    std::unique_ptr<imagelib::RowReader> rows;
    imagelib::LoadOptions opt;
    // Opening a row reader must succeed even with the byte limit held to kHeldImageBytes, for
    // pages of 4960 x 7016 x 3 bytes.
    opt.limits.maxBytes = imagelib::kHeldImageBytes;
    EXPECT_TRUE(imagelib::OpenRows(path, imagelib::ImageType::kTiff, opt, rows).ok()) << c.file;
    int h = EngineCreate(pdf.c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(EngineSetOption(h, ENGINE_OPT_LOSSLESS, 1, 0, nullptr, nullptr), 1);
    ASSERT_EQ(EngineAddImage(h, path.c_str()), 1) << c.file;
    ASSERT_EQ(EngineClose(h), 1);
    // The script takes the first pixel of the first image as the reference and requires every
    // image to be that pixel repeated, then prints the total row count and the pixel's three
    // values.
    auto check = testsupport::Pikepdf(pdf, R"(
pdf = pikepdf.open(sys.argv[1])
rows, first = 0, None
for x in pdf.pages[0].images.values():
    assert int(x.Width) == 4960 and str(x.ColorSpace) == '/DeviceRGB', x.Width
    data = x.read_bytes()
    first = first or data[:3]
    assert data == first * (4960 * int(x.Height)), rows
    rows += int(x.Height)
print(rows, *first)
)");
    ASSERT_EQ(check.status, 0) << c.file << check.out;
    int n = 0, r = 0, g = 0, b = 0;
    // The four integers are the total row count and the red, green and blue of the reference
    // pixel.
    ASSERT_EQ(std::sscanf(check.out.c_str(), "%d %d %d %d", &n, &r, &g, &b), 4) << check.out;
    // 7016 rows in total means the bands cover the page exactly once.
    EXPECT_EQ(n, 7016) << c.file;
    // JPEG comes back within a step or two of the colour.
    EXPECT_NEAR(r, 200, 3) << c.file;
    EXPECT_NEAR(g, 120, 3) << c.file;
    EXPECT_NEAR(b, 40, 3) << c.file;
  }
}

// TGA, PCX and PAM beyond what was once held whole: the top half one colour, the bottom half
// another, so that rows in the wrong order show.
const char kTopAndBottom[] = R"(
import sys, struct
out, w, h = sys.argv[1], 4000, 3000
top, bottom = bytes([200, 120, 40]), bytes([10, 90, 250])
def tga(name, rle, top_down):
    head = struct.pack('<BBBHHBHHHHBB', 0, 0, 10 if rle else 2, 0, 0, 0, 0, 0, w, h, 24,
                       0x20 if top_down else 0)
    first, second = (top, bottom) if top_down else (bottom, top)
    if rle:
        # Packets of 128 pixels run on from one row into the next, as some writers do.
        def runs(c, n):
            return (bytes([0xFF]) + c[::-1]) * (n // 128) + (
                bytes([0x80 | (n % 128 - 1)]) + c[::-1] if n % 128 else b'')
        data = runs(first, w * h // 2) + runs(second, w * h // 2)
    else:
        data = first[::-1] * (w * h // 2) + second[::-1] * (w * h // 2)
    open(out + '/' + name, 'wb').write(head + bytes(data))
tga('plain_bottom_up.tga', False, False)
tga('rle_bottom_up.tga', True, False)
tga('rle_top_down.tga', True, True)
head = bytearray(128)
head[0:4] = bytes([10, 5, 1, 8])
struct.pack_into('<HHHHHH', head, 4, 0, 0, w - 1, h - 1, 300, 300)
head[65] = 3
struct.pack_into('<HH', head, 66, w, 1)
def runs(v, n):
    b = bytearray()
    while n:
        k = min(n, 63)
        b += bytes([0xC0 | k, v])
        n -= k
    return b
data = bytearray()
for y in range(h):
    c = top if y < h // 2 else bottom
    for v in c:
        data += runs(v, w)
open(out + '/rle.pcx', 'wb').write(bytes(head) + bytes(data))
open(out + '/big.pam', 'wb').write(
    b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n' % (w, h) +
    top * (w * h // 2) + bottom * (w * h // 2))
)";

// The TGA, PCX and PAM files are generated here rather than in suite setup, into the same scratch
// directory.
TEST_F(Streaming, TgaPcxAndPamConvertRowByRow) {
  auto made = testsupport::Run("/usr/bin/python3 -c " + Quote(kTopAndBottom) + " " +
                               Quote(dir_->path().string()));
  ASSERT_EQ(made.status, 0) << made.out;
  struct File {
    const char* name;
    imagelib::ImageType type;
  };
  const File files[] = {
      {"plain_bottom_up.tga", imagelib::ImageType::kTga},
      {"rle_bottom_up.tga", imagelib::ImageType::kTga},
      {"rle_top_down.tga", imagelib::ImageType::kTga},
      {"rle.pcx", imagelib::ImageType::kPcx},
      {"big.pam", imagelib::ImageType::kPnm},
  };
  for (const File& f : files) {
    const char* file = f.name;
    std::string path = dir_->file(file), pdf = dir_->file(std::string(file) + ".pdf");
    std::unique_ptr<imagelib::RowReader> rows;
    imagelib::LoadOptions opt;
    opt.limits.maxBytes = imagelib::kHeldImageBytes;
    // As with the TIFF pages, each format must give a row reader under the kHeldImageBytes limit.
    EXPECT_TRUE(imagelib::OpenRows(path, f.type, opt, rows).ok()) << file;
    int h = EngineCreate(pdf.c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(EngineSetOption(h, ENGINE_OPT_LOSSLESS, 1, 0, nullptr, nullptr), 1);
    ASSERT_EQ(EngineAddImage(h, path.c_str()), 1) << file;
    ASSERT_EQ(EngineClose(h), 1);
    // The row counter y runs across all image strips in order, so rows 0 to 1499 must hold the top
    // colour and rows 1500 to 2999 the bottom one. Row r of a strip is bytes r x 12000 to (r + 1)
    // x 12000, which is 4000 pixels of 3 bytes each; a bottom-up TGA read without flipping fails
    // on its first row.
    auto check = testsupport::Pikepdf(pdf, R"(
pdf = pikepdf.open(sys.argv[1])
y = 0
for x in pdf.pages[0].images.values():
    assert int(x.Width) == 4000 and str(x.ColorSpace) == '/DeviceRGB', x.Width
    data = x.read_bytes()
    for r in range(int(x.Height)):
        c = bytes([200, 120, 40]) if y < 1500 else bytes([10, 90, 250])
        assert data[r * 12000:(r + 1) * 12000] == c * 4000, y
        y += 1
print(y)
)");
    // Exactly 3000 rows checked means no rows are missing and none were repeated.
    EXPECT_EQ(check.out, "3000\n") << file;
  }
}

// An image whose rows cannot be read in order is held whole, as before rows were streamed.
TEST_F(Streaming, ImagesHeldWholeStillConvert) {
  // The interlaced PNG's rows arrive in seven passes, not top to bottom, so it takes the path that
  // holds the whole image.
  std::string path = dir_->file("interlaced.png");
  // The library must decode it in full on its own before the engine is tried.
  EXPECT_TRUE(imagelib::CheckDecodes(path, imagelib::ImageType::kPng, 0).ok());
  int h = EngineCreate(dir_->file("interlaced.pdf").c_str());
  ASSERT_GT(h, 0);
  EXPECT_EQ(EngineAddImage(h, path.c_str()), 1);
  // One page after one successful add; no lossless option is set, so only conversion is checked,
  // not pixel values.
  EXPECT_EQ(EngineQuery(h, ENGINE_Q_PAGE_COUNT, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(EngineClose(h), 1);
}

} // namespace
