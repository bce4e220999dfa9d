// The pixels of an input frame as the engine draws them, for text recognition.
#include <string>

#include "app/engine_api.h"
#include "engine/image_type.h"
#include "imagelib/imagelib.h"
#include "images/skew.h"

namespace app {

bool EngineApi::ReadPagePixels(const std::string& path, int frame, bool autoRotate, bool skew,
                               imagelib::Image& out, std::string& why) {
  out.Release();
  int type = engine::SniffImageType(path.c_str());
  if (!engine::LibraryReads(type)) {
    why = "the image format is not read for recognition";
    return false;
  }
  imagelib::LoadOptions options;
  if (type == engine::kTypeTiff) {
    options.frame = frame;
  } else if (frame != 0) {
    why = "the frame is not read for recognition";
    return false;
  }
  imagelib::Result r = imagelib::Load(path, imagelib::ImageTypeFromCode(type), options, out);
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
