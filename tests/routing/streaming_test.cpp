// Images converted row by row: one far larger than the memory a conversion may take converts
// exactly, and images beyond the bounds are refused with the reason.
#include <gtest/gtest.h>

#include <string>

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
    passes = 7 if interlace else 1
    for _ in range(passes):
        for y in range(h if rows is None else rows):
            data += z.compress(b'\0' + row)
    data += z.flush()
    ihdr = struct.pack('>IIBBBBB', w, h, 8, colour, 0, 0, interlace)
    open(out + '/' + name, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) +
        chunk(b'IDAT', data) + (chunk(b'IEND', b'') if rows is None else b''))
# Grey with an opaque alpha plane: decoded (rows without alpha would be copied as they are).
png('huge.png', 16000, 16000, 4, 0, bytes([200, 255]) * 16000)
# Interlaced rows cannot be had in order; this one is beyond what may be held whole.
png('interlaced.png', 4000, 3000, 2, 1, bytes([30, 60, 90]) * 4000)
png('cut.png', 16000, 16000, 2, 0, bytes([1, 2, 3]) * 16000, rows=2000)
png('toomany.png', 20000, 20000, 0, 0, bytes(20000), rows=1)
)";

class Streaming : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    auto r = testsupport::Run("/usr/bin/python3 -c " + Quote(kPngs) + " " +
                              Quote(dir_->path().string()));
    ASSERT_EQ(r.status, 0) << r.out;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static ScratchDir* dir_;
};

ScratchDir* Streaming::dir_ = nullptr;

TEST_F(Streaming, AHugeOneColourPngConvertsExactly) {
  std::string pdf = dir_->file("huge.pdf");
  int h = EngineCreate(pdf.c_str());
  ASSERT_GT(h, 0);
  EXPECT_EQ(EngineSetOption(h, ENGINE_OPT_LOSSLESS, 1, 0, nullptr, nullptr), 1);
  ASSERT_EQ(EngineAddImage(h, dir_->file("huge.png").c_str()), 1);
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
  EXPECT_EQ(check.out, "16000\n");
}

TEST_F(Streaming, ImagesBeyondTheBoundsAreRefusedWithTheReason) {
  struct Refused {
    const char* file;
    imagelib::Status status;
    const char* reason;
  };
  const Refused cases[] = {
      {"interlaced.png", imagelib::Status::kTooLarge,
       "image too large (4000 x 3000): an image whose rows cannot be read in order may take at "
       "most 32 MB decoded"},
      {"cut.png", imagelib::Status::kTruncated, "truncated file"},
      {"toomany.png", imagelib::Status::kTooLarge, "image too large (20000 x 20000)"},
  };
  for (const Refused& c : cases) {
    std::string path = dir_->file(c.file);
    int h = EngineCreate(dir_->file(std::string(c.file) + ".pdf").c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(EngineAddImage(h, path.c_str()), 0) << c.file;
    EXPECT_EQ(EngineQuery(h, ENGINE_Q_PAGE_COUNT, nullptr, nullptr, nullptr, nullptr), 0) << c.file;
    EngineClose(h);
    imagelib::Result r = imagelib::CheckDecodes(path, imagelib::ImageType::kPng, 0);
    EXPECT_EQ(r.status, c.status) << c.file;
    EXPECT_EQ(r.reason, c.reason) << c.file;
  }
}

} // namespace
