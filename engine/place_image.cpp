// Placing the images of a JPEG or TIFF file on pages.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "document.h"
#include "engine.h"
#include "image_type.h"
#include "images/jpeg_xobject.h"
#include "images/png_xobject.h"
#include "images/tiff_reader.h"
#include "images/xobject.h"
#include "routing.h"
#include "temp_file.h"

namespace engine {
namespace {

// Pages of PDF 1.4 readers end at 14400 points; larger images are scaled down to fit.
constexpr float kMaxPageSide = 14400.0f;
// A file has at most this many directories worth reading; beyond is a damaged chain.
constexpr int kMaxDirectories = 65535;

// Sniff's verdict; kUnreadable stops PlaceImageFile before any loader runs.
enum class FileKind { kUnreadable, kJpeg, kTiff };

// Special files are refused before opening, so a pipe never blocks. A readable file of ten or more
// bytes is TIFF on an "II" or "MM" byte-order mark; anything else goes to the JPEG loader, which
// decides for itself.
FileKind Sniff(const char* path) {
  if (IsSpecialFile(path)) return FileKind::kUnreadable;
  FILE* f = std::fopen(path, "rb");
  if (!f) return FileKind::kUnreadable;
  unsigned char head[10];
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // A file under ten bytes is refused even when it starts with a TIFF mark.
  if (n < sizeof head) return FileKind::kUnreadable;
  if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))
    return FileKind::kTiff;
  return FileKind::kJpeg;
}

images::ImageContext Context(EngineDocument& doc) {
  return images::ImageContext{*doc.writer, doc.data, doc.xobjects, doc.graphics, doc.autoRotate};
}

// Opens a page sized to the upright image when none is open, scales the image into the current
// box, and ends a page it opened itself.
void Place(EngineDocument& doc, const images::ImageRecord& image) {
  PageState& ps = doc.page;
  // The upright size: turned images exchange width and height.
  const bool swap = image.orientation >= 5 && image.orientation <= 8;
  // A 600 x 400 record with orientation 6 gives w = 400, h = 600.
  const float w = swap ? image.height : image.width, h = swap ? image.width : image.height;
  bool capped = false;
  float s = 1;
  if (!ps.pageOpen) {
    int pageW = static_cast<int>(w), pageH = static_cast<int>(h);
    // The test includes the limit itself. Example: 20000 x 10000 gives s = min(0.72, 1.44) = 0.72
    // and a 14400 x 7200 page.
    if (w >= kMaxPageSide || h >= kMaxPageSide) {
      s = std::min(kMaxPageSide / w, kMaxPageSide / h);
      pageW = std::max(1, static_cast<int>(w * s));
      pageH = std::max(1, static_cast<int>(h * s));
      capped = true;
    }
    // The box set before the page began still applies to the automatic page.
    int box[4] = {ps.boxX, ps.boxY, ps.boxW, ps.boxH};
    // The box is written back after BeginPage, so the caller's box wins over whatever BeginPage
    // leaves.
    BeginPage(doc, pageW, pageH, false);
    ps.boxX = box[0];
    ps.boxY = box[1];
    ps.boxW = box[2];
    ps.boxH = box[3];
    // A scaled-down page gets a box covering the whole page.
    if (capped) {
      ps.boxX = ps.boxY = 0;
      ps.boxW = pageW;
      ps.boxH = pageH;
    }
    // Marks the page as opened here, so it is ended once the image is drawn; a page that was
    // already open stays open.
    ps.pageKind = 1;
  }

  // A box side of 0 keeps natural size on that axis; a box 300 wide over w = 600 gives sx = 0.5.
  float sx = ps.boxW != 0 ? static_cast<float>(ps.boxW) / w : 1.0f;
  float sy = ps.boxH != 0 ? static_cast<float>(ps.boxH) / h : 1.0f;
  // The exact factor, not the ratio of the truncated page size.
  if (capped) sx = sy = s;
  // A box of natural height keeps the image's top edge at the box's top.
  float boxH = ps.boxH != 0 ? static_cast<float>(ps.boxH) : h;

  images::ImageContext ctx = Context(doc);
  pdf::Writer& wr = *doc.writer;
  // Save and Restore keep the scale from reaching later drawing; when Save fails nothing is drawn,
  // but an automatic page is still ended.
  if (doc.graphics.Save(wr)) {
    if (sx != 1.0f || sy != 1.0f) {
      pdf::Matrix m;
      m.a = sx;
      m.d = sy;
      doc.graphics.Concat(wr, m);
    }
    float x = static_cast<float>(ps.boxX) / sx;
    // The box is measured from the top, PDF from the bottom, and coordinates are divided by the
    // scale in force. Page height 800, boxY 100, boxH 200, sy 0.5: y = 500 / 0.5 = 1000, which
    // lands at 500 on the page.
    float y = (static_cast<float>(ps.pageHeight) - static_cast<float>(ps.boxY) - boxH) / sy;
    images::DrawImage(ctx, image, x, y, 1.0f);
    doc.graphics.Restore(wr);
  }

  if (ps.pageKind == 1) EndPage(doc);
}

} // namespace
} // namespace engine

namespace engine {

// Returns 0 with type already set when the file needs another route, so the caller can choose one
// without reading it again.
int PlaceAsStored(EngineDocument& doc, int handle, const char* path, int& type) {
  type = kTypeUnknown;
  struct stat st {};
  if (::stat(path, &st) != 0) return 0;
  // The file the queries just read is still open; otherwise it is opened here, never waiting
  // on a pipe or a device: only regular files are read.
  int fd = TakeKeptInput(path, st);
  // A kept descriptor may have been read already; when it cannot be rewound, it is closed and
  // nothing is placed.
  if (fd < 0)
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  else if (::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) return 0;
  uint8_t head[128];
  // Checked again on the open descriptor, since the path may have changed after stat. pread leaves
  // the offset at the start for the loaders; short files pass their real count.
  ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::pread(fd, head, sizeof head, 0) : -1;
  int placed = 0;
  if (n >= 0) {
    type = SniffImageBytes(head, static_cast<size_t>(n), path);
    // A quality outside 1 to 100 means the stored JPEG data goes in unchanged.
    if (type == kTypeJpeg && (doc.jpegQuality < 1 || doc.jpegQuality > 100))
      placed = PlaceJpegData(handle, fd, path);
    else if (type == kTypePng && !doc.skewCorrection && ImageChoices::Of(doc).CopiesPngRows())
      placed = PlacePngData(handle, fd, path);
  }
  ::close(fd);
  return placed;
}

// The loader adds the image to doc->images and returns its index; it is placed, then released. fd
// stays open for the caller.
int PlacePngData(int handle, int fd, const char* path) {
  EngineDocument* doc = Lookup(handle);
  if (!doc || fd < 0 || !path || !*path) return 0;
  images::ImageContext ctx = Context(*doc);
  int index = images::LoadPngImage(ctx, doc->images, fd, path);
  if (index < 0) return 0;
  Place(*doc, *doc->images.Get(index));
  doc->images.Release(index);
  return 1;
}

// As PlacePngData, through the JPEG loader.
int PlaceJpegData(int handle, int fd, const char* path) {
  EngineDocument* doc = Lookup(handle);
  if (!doc || fd < 0 || !path || !*path) return 0;
  images::ImageContext ctx = Context(*doc);
  int index = images::LoadJpegImage(ctx, doc->images, fd, path);
  if (index < 0) return 0;
  Place(*doc, *doc->images.Get(index));
  doc->images.Release(index);
  return 1;
}

int PlaceTiffDirectory(int handle, const char* path, int directory) {
  EngineDocument* doc = Lookup(handle);
  // Directories count from 1.
  if (!doc || !path || !*path || directory < 1) return 0;
  images::ImageContext ctx = Context(*doc);
  int index = images::OpenTiffImage(ctx, doc->images, path, directory);
  if (index < 0) return 0;
  Place(*doc, *doc->images.Get(index));
  doc->images.Release(index);
  return 1;
}

} // namespace engine

// Places every directory of a TIFF, one after another, or the single image of a JPEG. Returns 0
// only when the first image fails; a later failure ends the loop with 1.
extern "C" int PlaceImageFile(int handle, const char* path) {
  engine::EngineDocument* doc = engine::Lookup(handle);
  if (!doc || !path || !*path) return 0;
  engine::FileKind kind = engine::Sniff(path);
  if (kind == engine::FileKind::kUnreadable) return 0;
  images::ImageContext ctx = engine::Context(*doc);
  for (int k = 1; k <= engine::kMaxDirectories; ++k) {
    int index = kind == engine::FileKind::kTiff ? images::OpenTiffImage(ctx, doc->images, path, k)
                                                : images::LoadJpegImage(ctx, doc->images, path);
    // A TIFF of three directories places k = 1 to 3; k = 4 fails and returns 1.
    if (index < 0) return k == 1 ? 0 : 1;
    engine::Place(*doc, *doc->images.Get(index));
    doc->images.Release(index);
    if (kind == engine::FileKind::kJpeg) break;
  }
  return 1;
}
