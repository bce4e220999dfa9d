// The readers on memory, against the limits that keep hostile files from exhausting memory.
#include <gif_lib.h>

#include <string>
#include <vector>

#include "converter/convert.h"
#include "test_images.h"
#include "test_support.h"

namespace {

using converter::InputKind;
using converter::Limits;

// Accepts every page and only counts it, so the reader's own limits are the only thing that can
// stop a decode.
struct CountingSink : converter::PageSink {
  int pages = 0;
  bool AddPage(const converter::PageView&) override {
    ++pages;
    return true;
  }
};

// A 4 by 4 screen with four frames that each cover it, so one frame is 16 pixels and all four are
// 64; the GIF limit cases below are set around these numbers.
std::string FourFrameGif() {
  convtest::GifSpec spec{4, 4, {}};
  for (int i = 0; i < 4; ++i)
    spec.frames.push_back({0, 0, {"RGBK", "RGBK", "RGBK", "RGBK"}});
  return convtest::MakeGif(spec);
}

// A single-plane image whose w * h samples are all 9, so it has exactly w * h pixels to measure
// against the page limit.
std::string Psd(uint32_t w, uint32_t h) {
  convtest::PsdSpec spec{1, 1, 8, w, h, {std::vector<uint8_t>(size_t{w} * h, 9)}};
  return convtest::MakePsd(spec);
}

// One decode: the bytes, the limits they are read under, whether Decode should succeed, and how
// many pages should reach the sink.
struct LimitCase {
  const char* name;
  std::string file;
  Limits limits;
  bool accepted;
  int pages; // pages handed on before the reader stopped
};

// Sets only the three limits the cases vary; every other field of Limits keeps its default.
Limits With(uint64_t page_pixels, uint64_t total_pixels, uint32_t pages) {
  Limits l;
  l.max_page_pixels = page_pixels;
  l.max_total_pixels = total_pixels;
  l.max_pages = pages;
  return l;
}

// Each image is 8 * 8 * 3 samples of one value, 60 times its index, so every image has 64 pixels
// and no two images look alike.
std::string Heif(bool av1, int images) {
  convtest::HeifSpec spec{av1, 8, 3, 8, 8};
  for (int i = 0; i < images; ++i)
    spec.images.emplace_back(8 * 8 * 3, static_cast<uint16_t>(60 * i));
  return convtest::MakeHeif(spec);
}

// For the GIF, the 63-pixel total lets three frames through (48 pixels) and stops at the fourth,
// which would reach 64; a 15-pixel page limit fails on the 16-pixel screen before any frame. The
// three HEIF images make 192 pixels in all.
TEST(ConverterReaders, LimitsAreEnforced) {
  std::string gif = FourFrameGif();
  std::vector<uint8_t> rgba(8 * 8 * 4, 255);
  std::string webp = convtest::MakeWebp(8, 8, rgba);
  std::string heic = Heif(false, 1), avif = Heif(true, 1), collection = Heif(false, 3);
  const LimitCase cases[] = {
      {"gif within limits", gif, With(16, 64, 4), true, 4},
      {"gif too many frames", gif, With(16, 64, 3), false, 3},
      {"gif too many pixels in all", gif, With(16, 63, 4), false, 3},
      {"gif screen too large", gif, With(15, 64, 4), false, 0},
      {"psd within limits", Psd(10, 10), With(100, 100, 1), true, 1},
      {"psd too large", Psd(10, 10), With(99, 1000, 1), false, 0},
      {"webp within limits", webp, With(64, 64, 1), true, 1},
      {"webp too large", webp, With(63, 1000, 1), false, 0},
      {"heic within limits", heic, With(64, 64, 1), true, 1},
      {"heic too large", heic, With(63, 1000, 1), false, 0},
      {"avif within limits", avif, With(64, 64, 1), true, 1},
      {"avif too large", avif, With(63, 1000, 1), false, 0},
      // A collection is measured whole before its first image is decoded.
      {"heif collection within limits", collection, With(64, 192, 3), true, 3},
      {"heif collection too many images", collection, With(64, 192, 2), false, 0},
      {"heif collection too many pixels", collection, With(64, 191, 3), false, 0},
  };
  // The kind comes from the bytes alone, and Decode's result says whether the whole file was
  // accepted.
  for (const LimitCase& c : cases) {
    CountingSink sink;
    const auto* data = reinterpret_cast<const uint8_t*>(c.file.data());
    InputKind kind = converter::DetectKind(data, c.file.size());
    EXPECT_EQ(converter::Decode(kind, data, c.file.size(), sink, c.limits), c.accepted) << c.name;
    EXPECT_EQ(sink.pages, c.pages) << c.name;
  }
}

// HEIF files by the brands of their file-type box, else by their name.
TEST(ConverterReaders, HeifIsRecognisedByBrandOrName) {
  // Big-endian size covering the 8 header bytes, then the major brand, four zero bytes and the
  // compatible brands; ftyp("heic", "mif1heic") has a 16-byte body and so a size of 24. The 16 'x'
  // bytes lie outside the box.
  auto ftyp = [](const std::string& major, const std::string& compatible) {
    std::string body = major + std::string(4, '\0') + compatible;
    uint32_t size = static_cast<uint32_t>(8 + body.size());
    std::string box = {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                       static_cast<char>(size >> 8), static_cast<char>(size)};
    return box + "ftyp" + body + std::string(16, 'x'); // and whatever follows
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* name;
    bool heif;
  } cases[] = {
      {"heic", ftyp("heic", "mif1heic"), "a.bin", true},
      {"mif1 naming heic", ftyp("mif1", "heic"), "a.bin", true},
      {"avif", ftyp("avif", "avifmif1miaf"), "a.bin", true},
      {"avis sequence", ftyp("avis", ""), "a.bin", true},
      {"isom naming avif", ftyp("isom", "mp41avif"), "a.bin", true},
      {"heix, hevc, msf1", ftyp("heix", "") + ftyp("hevc", "") + ftyp("msf1", ""), "", true},
      {"mp4 video", ftyp("isom", "isomiso2mp41"), "clip.mp4", false},
      {"mp4 video named .HEIC", ftyp("isom", "mp41"), "/x/IMG_0001.HEIC", true},
      {"text named .avif", "not an image at all", "photo.avif", true},
      {"text named .hif", "not an image at all", "photo.hif", true},
      {"text named .heic.txt", "not an image at all", "photo.heic.txt", false},
      {"folder named .heic", "not an image at all", "/x.heic/readme", false},
      // A brand past the end of the box belongs to whatever follows it.
      {"brand after the box", ftyp("isom", "").substr(0, 16) + "heic", "a.bin", false},
  };
  // Each case passes its name, so the name can decide only when the brands are inconclusive.
  for (const Case& c : cases) {
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    InputKind kind = converter::DetectKind(data, c.bytes.size(), c.name);
    EXPECT_EQ(kind == InputKind::kHeif, c.heif) << c.what;
  }
  // A real file made by libheif's AV1 encoder is recognised from its bytes with no name at all.
  std::string real = Heif(true, 1);
  EXPECT_EQ(converter::DetectKind(reinterpret_cast<const uint8_t*>(real.data()), real.size()),
            InputKind::kHeif);
}

// AddPage returns false on the first page, so decoding the four-frame GIF must stop there and
// report failure.
TEST(ConverterReaders, SinkCanStopTheReader) {
  // ++pages < 1 is already false at the first call.
  struct StopAfterOne : converter::PageSink {
    int pages = 0;
    bool AddPage(const converter::PageView&) override { return ++pages < 1; }
  } sink;
  std::string gif = FourFrameGif();
  EXPECT_FALSE(converter::Decode(InputKind::kGif, reinterpret_cast<const uint8_t*>(gif.data()),
                                 gif.size(), sink));
  EXPECT_EQ(sink.pages, 1);
}

} // namespace
