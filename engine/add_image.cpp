// EngineAddImage: recognises an input file and routes it. JPEG data passes through (or is
// re-encoded at the chosen quality), TIFF pages are re-saved page by page under the document's
// compression choices, other formats the image library reads are re-saved as JPEG or CCITT G4
// TIFF, and everything else goes through the converter plug-in, which makes a TIFF.
#include <strings.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "converter/loader.h"
#include "engine/converted.h"
#include "engine/document.h"
#include "engine/engine.h"
#include "engine/image_type.h"
#include "engine/routing.h"
#include "engine/stream_route.h"
#include "engine/temp_file.h"
#include "imagelib/imagelib.h"
#include "imagelib/stream.h"
#include "images/skew.h"

namespace engine {
namespace {

using imagelib::Image;

using imagelib::LoadOptions;

// Frames first..last (from 1) of an input with n frames, or false when out of reach.
struct FrameRange {
  int first = 1, last = 1;
};

bool SelectFrames(EngineDocument& doc, int n, FrameRange& range) {
  int first = doc.page.frameFirst, count = doc.page.frameCount;
  if (first <= 0 || count <= 0) {
    range = {1, n};
    return true;
  }
  range = {first, first + count - 1};
  return range.last <= n;
}

int CompressionFor(const char* name, int recorded) {
  if (std::strcmp(name, "lzw") == 0) return imagelib::kCompressionLzw;
  if (std::strcmp(name, "zip") == 0) return imagelib::kCompressionDeflate;
  if (std::strcmp(name, "packbits") == 0) return imagelib::kCompressionPackBits;
  if (std::strcmp(name, "jpeg") == 0) return imagelib::kCompressionJpeg;
  if (std::strcmp(name, "g3") == 0) return imagelib::kCompressionCcittG3;
  if (std::strcmp(name, "g4") == 0) return imagelib::kCompressionCcittG4;
  return recorded;
}

// Palette pages become 24-bit, or grey when they are too large for a colour copy. width and
// height: the whole image's, when img holds only some rows of it.
bool FlattenPalette(Image& img, int width = 0, int height = 0) {
  if (width <= 0 || height <= 0) width = img.Width(), height = img.Height();
  bool huge = width > 10000 || height > 10000;
  return huge ? img.ConvertToGrey8().ok() : img.ExpandTo24().ok();
}

bool IsPalette(const Image& img) {
  if (img.BitsPerPixel() == 1) return !img.IsBlackAndWhite();
  return (img.BitsPerPixel() == 4 || img.BitsPerPixel() == 8) && !img.IsGreyscale();
}

bool IsWritableWithoutLoss(int code) {
  return code == imagelib::kCompressionLzw || code == imagelib::kCompressionDeflate ||
         code == imagelib::kCompressionAdobeDeflate || code == imagelib::kCompressionPackBits;
}

// Lossless pages: Deflate with horizontal differencing, which the TIFF reader copies as
// Flate; palettes stay palettes.
void SetDeflate(Image& img) {
  img.SetWriteCompression(imagelib::kCompressionDeflate);
  img.SetWritePredictor(IsPalette(img) ? 1 : 2);
}

// The compression a grey or colour TIFF page is written with under the user's name for its
// class. Without loss, JPEG (chosen or recorded) and compressions the writer cannot produce
// become Deflate.
int GreyOrColourCompression(const EngineDocument& doc, const char* name, int recorded) {
  int code = CompressionFor(name, recorded);
  if (doc.lossless && !IsWritableWithoutLoss(code)) return imagelib::kCompressionDeflate;
  return code;
}

int BitonalCompression(const EngineDocument& doc, int recorded) {
  int code = CompressionFor(doc.compression[0], recorded);
  bool ccitt = code == imagelib::kCompressionCcittG3 || code == imagelib::kCompressionCcittG4;
  if (doc.lossless && !ccitt && !IsWritableWithoutLoss(code)) return imagelib::kCompressionCcittG4;
  return code;
}

// Chooses how one TIFF page is written, from its depth and the document's names. The
// library writes its photometric interpretation with the data, so no page needs inverting to
// stay black on white. width and height: the whole page's, when img holds only some rows.
bool PrepareTiffPage(EngineDocument& doc, Image& img, int width = 0, int height = 0) {
  int recorded = img.RecordedCompression();
  if (IsPalette(img)) {
    // Two colours that are not black and white always keep their colours.
    if (doc.lossless || img.BitsPerPixel() == 1) {
      SetDeflate(img);
    } else {
      if (!FlattenPalette(img, width, height)) return false;
      img.SetWriteCompression(imagelib::kCompressionJpeg);
    }
  } else if (img.BitsPerPixel() == 1) {
    img.SetWriteCompression(BitonalCompression(doc, recorded));
  } else if (img.IsGreyscale()) {
    img.SetWriteCompression(GreyOrColourCompression(doc, doc.compression[1], recorded));
  } else if (img.BitsPerPixel() == 24) {
    img.SetWriteCompression(GreyOrColourCompression(doc, doc.compression[2], recorded));
  } else {
    img.SetWriteCompression(imagelib::kCompressionLzw);
  }
  if (doc.lossless && img.WriteCompression() == imagelib::kCompressionDeflate) SetDeflate(img);
  int q = doc.jpegQuality;
  img.SetJpegQuality(q >= 1 && q <= 100 ? q : 75);
  if (doc.skewCorrection && img.BitsPerPixel() == 1 && img.IsBlackAndWhite()) {
    images::BitonalPage page;
    page.bits = img.Pixels();
    page.width = img.Width();
    page.height = img.Height();
    page.stride = static_cast<int>(img.Stride());
    page.order = images::RowOrder::kTopDown;
    page.ink = images::InkBit::kOneIsBlack;
    images::SkewCorrectPage(page);
  }
  return true;
}

} // namespace

namespace {

// A page whose chosen compression is the one it already has needs no rewriting: its strips
// can be copied straight from the input, which gives the same image in the PDF.
bool CanCopyPage(const EngineDocument& doc, const Image& page) {
  int recorded = page.RecordedCompression();
  if (recorded == imagelib::kCompressionAdobeDeflate) recorded = imagelib::kCompressionDeflate;
  bool copyable =
      recorded == imagelib::kCompressionCcittG3 || recorded == imagelib::kCompressionCcittG4 ||
      recorded == imagelib::kCompressionLzw || recorded == imagelib::kCompressionDeflate ||
      recorded == imagelib::kCompressionPackBits;
  if (!copyable || IsPalette(page)) return false;
  if (page.BitsPerPixel() == 1) {
    if (doc.skewCorrection) return false;
    return BitonalCompression(doc, recorded) == recorded;
  }
  const char* name = page.IsGreyscale()          ? doc.compression[1]
                     : page.BitsPerPixel() == 24 ? doc.compression[2]
                                                 : nullptr;
  if (!name) return false;
  return GreyOrColourCompression(doc, name, recorded) == recorded;
}

} // namespace

int AddTiffPages(int handle, const char* path) {
  EngineDocument* doc = Lookup(handle);
  if (!doc || !path || !*path) return 0;
  TempFile temp(handle, "dabp");
  if (!temp.ok()) return 0;
  Image header;
  LoadOptions opt;
  opt.headerOnly = true;
  if (!imagelib::Load(path, imagelib::ImageType::kTiff, opt, header)) return 0;
  int n = header.FrameCount();
  if (n <= 0) return 0;
  FrameRange range;
  if (!SelectFrames(*doc, n, range)) return -1;
  int result = 0;
  for (int p = range.first; p <= range.last; ++p) {
    Image pageHeader;
    LoadOptions headerOnly;
    headerOnly.headerOnly = true;
    headerOnly.frame = p - 1;
    if (imagelib::Load(path, imagelib::ImageType::kTiff, headerOnly, pageHeader) &&
        CanCopyPage(*doc, pageHeader)) {
      result = PlaceTiffDirectory(handle, path, p);
      if (result > 0) continue;
    }
    // Re-encoded row by row where the page's rows can be read in order, turned by the
    // placement as its Orientation says; skew correction needs the whole bitonal page.
    bool streamed = false;
    imagelib::Result written;
    if (!(doc->skewCorrection && pageHeader.BitsPerPixel() == 1)) {
      PrepareImage prepare = [doc](Image& img, int w, int h) {
        if (!PrepareTiffPage(*doc, img, w, h)) return false;
        // A JPEG file is turned by the placement only when photos are turned.
        return img.Orientation() == 1 || doc->autoRotate ||
               img.WriteCompression() != imagelib::kCompressionJpeg;
      };
      written = StreamImage(path, imagelib::ImageType::kTiff, p - 1, prepare, temp.path(), true,
                            streamed);
    }
    if (!streamed) {
      Image img;
      LoadOptions full;
      full.frame = p - 1;
      full.limits = imagelib::HeldLimits();
      if (!imagelib::Load(path, imagelib::ImageType::kTiff, full, img) || !img.IsValid() ||
          !PrepareTiffPage(*doc, img)) {
        result = 0;
        continue;
      }
      written = img.Write(temp.path());
    }
    result = written ? PlaceImageFile(handle, temp.path().c_str()) : 0;
  }
  return result;
}

namespace {

// Where a route's re-encoded file goes: placed into the document at once, or kept as a
// prepared input for a later placement.
struct Placer {
  int handle = 0;
  const TempFile* kept = nullptr; // set when the route only prepares
  int operator()(const TempFile& file) const {
    return kept ? 1 : PlaceImageFile(handle, file.path().c_str());
  }
};

int LibraryRoute(const ImageChoices& doc, const Placer& place, const char* path, int type,
                 const TempFile& temp, bool& taken);

int JpegRoute(const ImageChoices& doc, const Placer& place, const char* path,
              const TempFile& temp) {
  int q = doc.jpegQuality;
  if (q < 1 || q > 100) {
    int placed = PlaceImageFile(place.handle, path);
    if (placed > 0) return placed;
    // Data a PDF reader cannot decode (arithmetic coding, say) is decoded here instead and
    // written like any other picture.
    bool taken = false;
    return LibraryRoute(doc, place, path, kTypeJpeg, temp, taken);
  }
  // Decoded and encoded row by row; the new file carries the orientation in an Exif block
  // of its own, so that the placement turns it as it turns a copied file.
  bool streamed = false;
  PrepareImage prepare = [q](Image& img, int, int) {
    img.SetWriteCompression(imagelib::kCompressionJpeg);
    img.SetJpegQuality(q);
    return true;
  };
  imagelib::Result written = StreamImage(path, imagelib::ImageType::kJpeg, 0, prepare, temp.path(),
                                         doc.autoRotate, streamed);
  if (!streamed || !written) return 0;
  return place(temp);
}

// What the library route does to a decoded image before writing it. width and height: the
// whole image's, when img holds only some rows of it.
bool PrepareLibraryImage(const ImageChoices& doc, Image& img, int width = 0, int height = 0) {
  // Transparent pixels land on white paper.
  if (img.HasAlpha() && !img.CompositeOnWhite()) return false;
  if (img.BitsPerPixel() == 1 && img.IsBlackAndWhite()) {
    img.SetWriteCompression(imagelib::kCompressionCcittG4);
  } else if (doc.lossless || img.BitsPerPixel() == 1) {
    SetDeflate(img);
  } else if (img.BitsPerPixel() == 24 || img.IsGreyscale()) {
    img.SetWriteCompression(imagelib::kCompressionJpeg);
    img.SetJpegQuality(75);
  } else {
    if (!FlattenPalette(img, width, height)) return false;
    img.SetWriteCompression(imagelib::kCompressionJpeg);
  }
  return true;
}

// The library route; false in `taken` sends the file on to the converter.
int LibraryRoute(const ImageChoices& doc, const Placer& place, const char* path, int type,
                 const TempFile& temp, bool& taken) {
  taken = false;
  Image header;
  LoadOptions opt;
  opt.headerOnly = true;
  imagelib::ImageType t = imagelib::ImageTypeFromCode(type);
  if (!imagelib::Load(path, t, opt, header) || header.FrameCount() > 1) return 0;
  taken = true;
  int first = doc.frameFirst, count = doc.frameCount;
  if (first > 0 && count > 0 && first + count - 1 > 1) return -1;
  bool streamed = false;
  PrepareImage prepare = [&doc](Image& img, int w, int h) {
    return PrepareLibraryImage(doc, img, w, h);
  };
  imagelib::Result written = StreamImage(path, t, 0, prepare, temp.path(), false, streamed);
  if (!streamed) {
    // Rows that cannot be read in order: the image is held whole, within bounds.
    Image img;
    LoadOptions held;
    held.limits = imagelib::HeldLimits();
    if (!imagelib::Load(path, t, held, img) || !img.IsValid() || !PrepareLibraryImage(doc, img))
      return 0;
    written = img.Write(temp.path());
  }
  if (!written) return 0;
  return place(temp);
}

} // namespace

namespace {
std::atomic<unsigned long> pluginConversions{0};
} // namespace

unsigned long PluginConversions() {
  return pluginConversions.load();
}

int ConvertWithPlugin(int handle, const char* path, TempFile& output) {
  if (!converter::Plugin::Instance().Loaded() || !output.ok()) return -1;
  ++pluginConversions;
  std::string module = "zorvalex5", verb = "convert", src = path, dst = output.path();
  char* argv[4] = {module.data(), verb.data(), src.data(), dst.data()};
  return converter::Plugin::Instance().Call(4, argv) < 0 ? -1 : 1;
}

} // namespace engine

using engine::EngineDocument;

extern "C" int EngineAddImage(int handle, const char* path) {
  // Checked before any temporary file is made, so a refused call leaves nothing behind.
  EngineDocument* doc = engine::Lookup(handle);
  if (!doc || !path || !*path || engine::IsSpecialFile(path)) return 0;
  int type = engine::kTypeUnknown;
  int placed = engine::PlaceAsStored(*doc, handle, path, type);
  if (placed != 0) return placed;
  engine::TempFile work(handle, "daap", engine::TempFile::Deferred{});
  engine::Route route = engine::RouteFor(type);
  engine::ImageChoices choices = engine::ImageChoices::Of(*doc);
  engine::Placer place{handle};
  if (route == engine::Route::kJpeg) return engine::JpegRoute(choices, place, path, work);
  if (route == engine::Route::kTiff) return engine::AddTiffPages(handle, path);
  if (route == engine::Route::kLibrary) {
    bool taken = false;
    int r = engine::LibraryRoute(choices, place, path, type, work, taken);
    if (taken) return r;
  }
  work.Remove();
  // The frame queries converted it already: its frames are placed from that one TIFF.
  std::shared_ptr<const engine::ConvertedInput> converted = engine::ConvertInput(path);
  if (!converted || !converted->made) return -1;
  return engine::AddTiffPages(handle, converted->path().c_str());
}

// A snapshot of a document's image options.
struct EngineImageOptions {
  engine::ImageChoices choices;
};

// What EnginePrepareImage made of an input.
struct EnginePreparedImage {
  engine::ImageChoices choices;
  std::string path;
  enum class Kind { kResult, kFile, kRouteWhenPlaced } kind = Kind::kRouteWhenPlaced;
  int result = 0;                         // kResult: the outcome, nothing to place
  std::unique_ptr<engine::TempFile> file; // kFile: the re-encoded input
};

extern "C" EngineImageOptions* EngineCopyImageOptions(int handle) {
  EngineDocument* doc = engine::Lookup(handle);
  if (!doc) return nullptr;
  return new (std::nothrow) EngineImageOptions{engine::ImageChoices::Of(*doc)};
}

extern "C" void EngineFreeImageOptions(EngineImageOptions* options) {
  delete options;
}

extern "C" int EngineSetPreparedFrame(EngineImageOptions* options, int first, int count) {
  if (!options) return 0;
  options->choices.frameFirst = first;
  options->choices.frameCount = count;
  return 1;
}

namespace {

EnginePreparedImage* Prepare(const EngineImageOptions* options, const char* path) {
  std::unique_ptr<EnginePreparedImage> p(new (std::nothrow) EnginePreparedImage);
  if (!p) return nullptr;
  p->choices = options->choices;
  p->path = path;
  using Kind = EnginePreparedImage::Kind;
  if (!*path || engine::IsSpecialFile(path)) {
    p->kind = Kind::kResult;
    return p.release();
  }
  int type = engine::SniffImageType(path);
  engine::Route route = engine::RouteFor(type);
  const engine::ImageChoices& c = p->choices;
  // Copies, TIFF pages and the converter work straight into the document when placed. A PNG
  // whose rows may be copied as they are is left to the placement, which knows.
  bool copiedPng = type == engine::kTypePng && c.CopiesPngRows();
  bool reencoded = (route == engine::Route::kLibrary && !copiedPng) ||
                   (route == engine::Route::kJpeg && c.jpegQuality >= 1 && c.jpegQuality <= 100);
  if (!reencoded) return p.release();
  auto temp = std::make_unique<engine::TempFile>(0, "daap");
  if (!temp->ok()) return p.release();
  engine::Placer keep{0, temp.get()};
  bool taken = true;
  int r = route == engine::Route::kJpeg ? engine::JpegRoute(c, keep, path, *temp)
                                        : engine::LibraryRoute(c, keep, path, type, *temp, taken);
  if (!taken) return p.release(); // the library cannot read it: the converter's turn
  if (r > 0) {
    p->kind = Kind::kFile;
    p->file = std::move(temp);
  } else {
    p->kind = Kind::kResult;
    p->result = r;
  }
  return p.release();
}

} // namespace

extern "C" EnginePreparedImage* EnginePrepareImage(const EngineImageOptions* options,
                                                   const char* path) {
  if (!options || !path) return nullptr;
  // Runs on the caller's worker thread: nothing may escape it.
  try {
    return Prepare(options, path);
  } catch (...) {
    return nullptr;
  }
}

extern "C" int EngineAddPreparedImage(int handle, const EnginePreparedImage* prepared) {
  EngineDocument* doc = engine::Lookup(handle);
  if (!doc || !prepared) return 0;
  using Kind = EnginePreparedImage::Kind;
  // Prepared under other choices than the document's now: routed afresh.
  if (prepared->kind == Kind::kRouteWhenPlaced ||
      !(prepared->choices == engine::ImageChoices::Of(*doc)))
    return EngineAddImage(handle, prepared->path.c_str());
  if (prepared->kind == Kind::kResult) return prepared->result;
  return PlaceImageFile(handle, prepared->file->path().c_str());
}

extern "C" void EngineFreePreparedImage(EnginePreparedImage* prepared) {
  delete prepared;
}
