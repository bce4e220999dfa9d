// The pixels of an input frame as the engine draws them, for text recognition.
#include <algorithm>
#include <memory>
#include <string>

#include "app/engine_api.h"
#include "engine/converted.h"
#include "engine/image_type.h"
#include "engine/temp_file.h"
#include "imagelib/imagelib.h"
#include "images/skew.h"

namespace app {

namespace {

// Frames of a file the image library reads itself; several frames outside TIFF are the
// converter's to draw, as are files the library cannot read.
int LibraryFrames(const std::string& path, int type) {
  if (!engine::LibraryReads(type)) return 0;
  imagelib::Image header;
  imagelib::LoadOptions options;
  options.headerOnly = true;
  if (!imagelib::Load(path, imagelib::ImageTypeFromCode(type), options, header)) return 0;
  int frames = std::max(header.FrameCount(), 1);
  return type == engine::kTypeTiff || frames == 1 ? frames : 0;
}

} // namespace

int EngineApi::PageFrames(const std::string& path) {
  if (path.empty() || engine::IsSpecialFile(path.c_str())) return 0;
  int type = engine::SniffImageType(path.c_str());
  int frames = LibraryFrames(path, type);
  if (frames > 0 || type == engine::kTypeTiff) return frames;
  std::shared_ptr<const engine::ConvertedInput> c = engine::ConvertInput(path.c_str());
  return c ? static_cast<int>(c->frames.size()) : 0;
}

void EngineApi::KeepConvertedInputs(size_t count) {
  engine::KeepConvertedInputs(count);
}

void EngineApi::DropConvertedInputs() {
  engine::DropConvertedInputs();
}

bool EngineApi::ReadPagePixels(const std::string& path, int frame, bool autoRotate, bool skew,
                               imagelib::Image& out, std::string& why) {
  out.Release();
  if (path.empty() || engine::IsSpecialFile(path.c_str())) {
    why = "the image cannot be read for recognition";
    return false;
  }
  int type = engine::SniffImageType(path.c_str());
  std::string source = path;
  // What the engine draws from the converter's TIFF is recognised from that TIFF: GIF, PSD,
  // WebP, HEIC, AVIF and images of several frames outside TIFF.
  std::shared_ptr<const engine::ConvertedInput> converted;
  bool library = engine::LibraryReads(type) &&
                 (type == engine::kTypeTiff || (frame == 0 && LibraryFrames(path, type) == 1));
  if (!library) {
    converted = engine::ConvertInput(path.c_str());
    if (!converted || converted->frames.empty()) {
      why = "the image format is not read for recognition";
      return false;
    }
    if (frame < 0 || static_cast<size_t>(frame) >= converted->frames.size()) {
      why = "the frame is not read for recognition";
      return false;
    }
    source = converted->path();
    type = engine::kTypeTiff;
  }
  imagelib::LoadOptions options;
  if (type == engine::kTypeTiff) options.frame = frame;
  imagelib::Result r = imagelib::Load(source, imagelib::ImageTypeFromCode(type), options, out);
  if (!r || !out.IsValid()) {
    why = r.reason.empty() ? "the image could not be read" : r.reason;
    out.Release();
    return false;
  }
  // JPEG files are drawn as coded unless they are turned upright; TIFF pages load upright.
  if (type == engine::kTypeJpeg && autoRotate) r = out.ApplyOrientation();
  if (r && out.HasAlpha()) r = out.CompositeOnWhite();
  bool bitonal = out.BitsPerPixel() == 1 && out.IsBlackAndWhite();
  if (r && bitonal && skew && type == engine::kTypeTiff) {
    // The same pixels and the same correction as the engine's, so the same straightened page.
    images::BitonalPage page;
    page.bits = out.Pixels();
    page.width = out.Width();
    page.height = out.Height();
    page.stride = static_cast<int>(out.Stride());
    page.order = images::RowOrder::kTopDown;
    page.ink = images::InkBit::kOneIsBlack;
    images::SkewCorrectPage(page);
  }
  if (r && !bitonal) r = out.ConvertToGrey8();
  if (!r) {
    why = r.reason;
    out.Release();
    return false;
  }
  return true;
}

} // namespace app
