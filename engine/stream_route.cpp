#include "engine/stream_route.h"

#include <algorithm>
#include <memory>

#include "imagelib/stream.h"

namespace engine {

namespace {

using imagelib::Image;
using imagelib::Result;
using imagelib::Status;

// Two prepared forms give the same file for the same pixels.
bool SameForm(const Image& a, const Image& b) {
  return a.BitsPerPixel() == b.BitsPerPixel() && a.Palette() == b.Palette() &&
         a.HasAlpha() == b.HasAlpha() && a.WriteCompression() == b.WriteCompression() &&
         a.WritePredictor() == b.WritePredictor() && a.JpegQuality() == b.JpegQuality();
}

imagelib::LoadOptions RowOptions(int frame) {
  imagelib::LoadOptions opt;
  opt.frame = frame;
  opt.limits.maxBytes = imagelib::kHeldImageBytes;
  return opt;
}

// True when the transparency of every row is opaque (or, where that means none, everywhere
// 0): a loaded image drops such a plane.
Result AllOpaque(const std::string& path, imagelib::ImageType type, int frame, bool& opaque) {
  std::unique_ptr<imagelib::RowReader> rows;
  Result r = imagelib::OpenRows(path, type, RowOptions(frame), rows);
  if (!r) return r;
  Image band;
  r = rows->MakeBand(band);
  bool all255 = true, all0 = rows->ZeroAlphaIsOpaque();
  for (int y = 0; r && (all255 || all0) && y < rows->Info().Height(); ++y) {
    r = rows->Read(band);
    const uint8_t* a = band.AlphaRow(0);
    if (!r || !a) continue;
    all255 = all255 && std::all_of(a, a + band.Width(), [](uint8_t v) { return v == 255; });
    all0 = all0 && std::all_of(a, a + band.Width(), [](uint8_t v) { return v == 0; });
  }
  opaque = all255 || all0;
  return r;
}

Result CannotPrepare() {
  return Result::Fail(Status::kUnsupported, "the pixels cannot be converted");
}

} // namespace

Result StreamImage(const std::string& path, imagelib::ImageType type, int frame,
                   const PrepareImage& prepare, const std::string& out, bool keepOrientation,
                   bool& streamed) {
  streamed = false;
  std::unique_ptr<imagelib::RowReader> rows;
  Result r = imagelib::OpenRows(path, type, RowOptions(frame), rows);
  if (!r && r.status == Status::kUnsupported) return r;
  streamed = true;
  if (!r) return r;
  const int width = rows->Info().Width(), height = rows->Info().Height();
  Image band, work, proto;
  r = rows->MakeBand(band);
  if (!r) return r;
  // The form every row is written in, from a blank row. A form the route refuses to take
  // row by row sends the file to a whole load.
  if (!(r = band.Clone(proto))) return r;
  if (!prepare(proto, width, height)) {
    streamed = false;
    return CannotPrepare();
  }
  bool dropAlpha = false;
  if (band.HasAlpha()) {
    // A plane that is opaque everywhere is dropped, as a whole load does; where that changes
    // the written form, a first pass over the rows tells.
    Image opaque;
    if (!(r = band.Clone(opaque))) return r;
    opaque.DropAlpha();
    if (!prepare(opaque, width, height)) return CannotPrepare();
    if (!SameForm(proto, opaque) || rows->ZeroAlphaIsOpaque()) {
      bool allOpaque = false;
      if (!(r = AllOpaque(path, type, frame, allOpaque))) return r;
      if (allOpaque) {
        dropAlpha = true;
        proto = std::move(opaque);
      }
    }
  }
  imagelib::RowFeed feed = [&](int, const Image*& img, int& row) -> Result {
    Result fed = rows->Read(band);
    if (!fed) return fed;
    if (!(fed = band.Clone(work))) return fed;
    if (dropAlpha) work.DropAlpha();
    if (!prepare(work, width, height)) return CannotPrepare();
    img = &work;
    row = 0;
    return Result::Ok();
  };
  int orientation = keepOrientation ? rows->Info().Orientation() : 1;
  return imagelib::WriteRows(proto, height, feed, out, orientation);
}

} // namespace engine
