/*
 * Writes image XObjects into the PDF and keeps the tables that track them. ImageTable hands out
 * reusable record slots, and each XObject gets an index in XObjectList that names it in the page's
 * Do operators. ImageStream writes a stream object's dictionary, takes the body raw, from a
 * descriptor or deflated, and on Finish writes the length as its own indirect object. The profile
 * and palette objects an image dictionary points to must be written before its ImageStream is
 * built. DrawImage marks the XObjects it draws, and WritePageXObjects lists them in the page
 * resources and clears the marks.
 */
#include "xobject.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "image_names.h"
#include "pdfwriter/names.h"

namespace images {

// Capacity doubles from 16. The returned index is the XObject's position in entries, which becomes
// its resource name.
int XObjectList::Append(int objectNumber) {
  if (entries.size() == entries.capacity())
    entries.reserve(entries.empty() ? 16 : entries.size() * 2);
  XObjectEntry e;
  e.objectNumber = objectNumber;
  e.flags = XObjectEntry::kDefined;
  e.kind = 1;
  entries.push_back(e);
  return static_cast<int>(entries.size()) - 1;
}

// Reuses the first slot whose record is not loaded, resetting it to defaults. Only when none is
// free does the vector grow, which moves every record, so pointers taken from Get before that
// point no longer hold.
int ImageTable::Acquire() {
  for (size_t i = 0; i < records.size(); ++i)
    if (!records[i].loaded) {
      records[i] = ImageRecord{};
      records[i].loaded = true;
      return static_cast<int>(i);
    }
  if (records.size() == records.capacity())
    records.reserve(records.empty() ? 4 : records.size() * 2);
  records.emplace_back();
  records.back().loaded = true;
  return static_cast<int>(records.size()) - 1;
}

// Resets the record to its defaults, which clears loaded, so Acquire can hand the slot out again;
// an out-of-range index is ignored.
void ImageTable::Release(int index) {
  if (ImageRecord* r = Get(index)) *r = ImageRecord{};
}

ImageRecord* ImageTable::Get(int index) {
  if (index < 0 || static_cast<size_t>(index) >= records.size()) return nullptr;
  return &records[static_cast<size_t>(index)];
}

namespace {

// kNone gives null, and the constructor then writes no Filter key.
const char* FilterName(Filter f) {
  switch (f) {
  case Filter::kDct:
    return names::kDctFilter;
  case Filter::kLzw:
    return names::kLzwFilter;
  case Filter::kRunLength:
    return names::kRunLengthFilter;
  case Filter::kFax:
    return names::kFaxFilter;
  case Filter::kFlate:
    return names::kFlateFilter;
  case Filter::kNone:
    break;
  }
  return nullptr;
}

// Decoded images are deflated from plain samples and need no parameters. A pass-through image gets
// a dictionary only if it has a predictor under LZW or Flate, is fax coded, or carries fax
// parameter text. Fax Columns is left out when it equals the default, and Rows is the strip's own
// row count.
void WriteDecodeParms(pdf::Writer& w, const ImageRecord& image, int rows) {
  if (image.filter == Filter::kDct) {
    w.WriteText(names::kEmptyDecodeParms);
    return;
  }
  if (!image.passThrough) return;
  bool predicted =
      image.predictor != 1 && (image.filter == Filter::kLzw || image.filter == Filter::kFlate);
  bool fax = image.filter == Filter::kFax;
  if (!predicted && !fax && image.faxParameters.empty()) return;
  int width = static_cast<int>(image.width);
  w.WriteText(names::kDecodeParmsOpen);
  w.WriteText(image.faxParameters);
  if (predicted) {
    w.WriteFormatted(names::kPredictor, {image.predictor});
    w.WriteFormatted(names::kColumns, {width});
    // BitsPerComponent and Colors are written only where the filter's defaults of 8 bits and one
    // colour do not already hold.
    if (image.bitsPerComponent != 8) w.WriteFormatted(names::kDecodeBits, {image.bitsPerComponent});
    if (image.colourClass == kRgb) w.WriteFormatted(names::kColors, {3});
    if (image.colourClass == kCmyk) w.WriteFormatted(names::kColors, {4});
  }
  if (fax) {
    if (width != names::kFaxDefaultColumns) w.WriteFormatted(names::kColumns, {width});
    w.WriteFormatted(names::kRows, {rows});
  }
  w.WriteText(pdf::names::kDictClose);
}

} // namespace

// The page's content stream is closed first so the object does not land inside it. The length
// object number is reserved now because the body's size is known only in Finish. For an indexed
// image hival is the entry count less one, so a 48-byte palette has 16 entries and gives 15.
ImageStream::ImageStream(const ImageContext& ctx, const ImageRecord& image, int rows,
                         int paletteObject, bool deflate)
    : ctx_(ctx), deflate_(deflate) {
  pdf::Writer& w = ctx.writer;
  if (ctx.data.inPage) w.EndContentStream();
  object_ = w.BeginObject(0);
  index_ = ctx.xobjects.Append(object_);
  lengthObject_ = w.NewObjectNumber();

  w.WriteText(pdf::names::kDictOpen);
  w.WriteFormatted(names::kWidth, {static_cast<int>(image.width)});
  w.WriteFormatted(names::kHeight, {rows});
  w.WriteFormatted(names::kBitsPerComponent, {image.bitsPerComponent});
  w.WriteText(names::kImageType);
  int components = 1;
  if (image.colourClass == kIndexed) {
    int hival = static_cast<int>(image.palette.size() / 3) - 1;
    w.WriteFormatted(names::kIndexed, {hival, w.Ref(paletteObject)});
  } else {
    // space indexes kDeviceSpaces as grey 0, RGB 1, CMYK 2. components sets how many Decode pairs
    // are written, and an indexed image keeps 1.
    int space = image.colourClass == kCmyk ? 2 : image.colourClass == kRgb ? 1 : 0;
    components = space == 2 ? 4 : space == 1 ? 3 : 1;
    if (image.iccObject > 0) {
      w.WriteFormatted(names::kIccBased, {w.Ref(image.iccObject)});
    } else {
      w.WriteText(names::kColorSpace);
      w.WriteText(names::kDeviceSpaces[space]);
    }
  }
  w.WriteFormatted(pdf::names::kLengthEntry, {w.Ref(lengthObject_)});
  if (const char* filter = FilterName(image.filter)) {
    w.WriteText(names::kFilter);
    w.WriteText(filter);
  }
  WriteDecodeParms(w, image, rows);
  if (image.invertDecode) {
    w.WriteText(names::kDecodeOpen);
    for (int i = 0; i < components; ++i)
      w.WriteText(names::kDecodePair);
    w.WriteText(pdf::names::kArrayClose);
  }
  w.WriteText(pdf::names::kDictClose);
  w.WriteText(pdf::names::kStreamOpen);
  // start_ is taken after the stream keyword so the length counts only the body. A raw body is
  // encrypted per chunk in WriteRaw and CopyRawFrom under this object's key.
  start_ = w.CurrentOffset();
  if (deflate_)
    w.BeginDeflate(object_, 0);
  else if (w.encryptor)
    w.encryptor->SelectObjectKey(w.Ref(object_), 0);
}

// A stream left open by an early return is still closed, cut short where writing stopped.
ImageStream::~ImageStream() {
  Finish();
}

// Image bodies reach the file in pieces of this size, whatever their length.
constexpr size_t kBodyChunk = size_t{1} << 20;

// Encryption runs in place, so the caller's buffer holds encrypted bytes afterwards. The body goes
// out in 1 MiB chunks with a flush after each.
void ImageStream::WriteRaw(uint8_t* bytes, size_t n) {
  if (finished_) return;
  pdf::Writer& w = ctx_.writer;
  while (n > 0) {
    size_t k = std::min(n, kBodyChunk);
    if (w.encryptor) w.encryptor->EncryptBytes(bytes, k);
    w.WriteBytes(bytes, k);
    w.FlushBody(kBodyChunk);
    bytes += k;
    n -= k;
  }
}

// Refused for deflated streams. Reads to end of file straight into the writer's buffer, retrying
// reads cut off by a signal. A read error or a lack of space returns false and leaves what was
// already committed in the stream.
bool ImageStream::CopyRawFrom(int fd) {
  if (finished_ || deflate_) return false;
  // Large blocks, like a plain file copy; the buffer goes to the file once it holds a few.
  constexpr size_t kBlock = size_t{1} << 18, kFlushAbove = size_t{1} << 20;
  pdf::Writer& w = ctx_.writer;
  for (;;) {
    w.FlushBody(kFlushAbove);
    uint8_t* space = w.RawSpace(kBlock);
    if (!space) return false;
    ssize_t n = ::read(fd, space, kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (w.encryptor) w.encryptor->EncryptBytes(space, static_cast<size_t>(n));
    w.CommitRaw(static_cast<size_t>(n));
  }
}

// The bytes go through the writer while the deflate begun in the constructor is active.
void ImageStream::WriteDeflated(const void* bytes, size_t n) {
  if (finished_) return;
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    size_t k = std::min(n, kBodyChunk);
    ctx_.writer.WriteBytes(p, k);
    ctx_.writer.FlushBody(kBodyChunk);
    p += k;
    n -= k;
  }
}

// Safe to call twice, because the destructor calls it again. EndDeflate comes before the offset is
// read so that the compressed tail is counted in the length. The page's content stream is reopened
// only if a page is in progress.
void ImageStream::Finish() {
  if (finished_) return;
  finished_ = true;
  pdf::Writer& w = ctx_.writer;
  if (deflate_) w.EndDeflate();
  int64_t length = w.CurrentOffset() - start_;
  w.WriteText(pdf::names::kStreamClose);
  w.WriteText(pdf::names::kEndObj);
  w.BeginObject(lengthObject_);
  w.WriteFormatted(pdf::names::kImageLengthLine, {length});
  w.WriteText(pdf::names::kEndObj);
  if (ctx_.data.inPage) w.BeginContentStream();
}

// A profile needs at least its 128-byte header and tag count, and the "acsp" signature at byte 36.
// The colour space signature at byte 16 gives the count, and 0 stands for anything else.
int IccComponents(const std::vector<uint8_t>& profile) {
  if (profile.size() < 132 || std::memcmp(profile.data() + 36, "acsp", 4) != 0) return 0;
  const uint8_t* space = profile.data() + 16;
  if (std::memcmp(space, "GRAY", 4) == 0) return 1;
  if (std::memcmp(space, "RGB ", 4) == 0) return 3;
  if (std::memcmp(space, "CMYK", 4) == 0) return 4;
  return 0;
}

namespace {

// A Flate stream object with an indirect length; entries() writes the dictionary's own keys.
// The page's content stream is closed first: an object written inside it would land in the
// middle of it, and the page's content goes on in a stream of its own after the image.
template <typename Entries>
int WriteFlateObject(const ImageContext& ctx, const std::vector<uint8_t>& bytes, Entries entries) {
  pdf::Writer& w = ctx.writer;
  if (w.contentOpen()) w.EndContentStream();
  int object = w.BeginObject(0);
  int lengthObject = w.NewObjectNumber();
  w.WriteText(pdf::names::kDictOpen);
  entries(w);
  w.WriteFormatted(pdf::names::kLengthEntry, {w.Ref(lengthObject)});
  w.WriteText(pdf::names::kFlateFilter);
  w.WriteText(pdf::names::kDictClose);
  w.WriteText(pdf::names::kStreamOpen);
  int64_t start = w.CurrentOffset();
  w.BeginDeflate(object, 0);
  w.WriteBytes(bytes.data(), bytes.size());
  w.EndDeflate();
  int64_t length = w.CurrentOffset() - start;
  w.WriteText(pdf::names::kStreamClose);
  w.WriteText(pdf::names::kEndObj);
  w.BeginObject(lengthObject);
  w.WriteFormatted(pdf::names::kImageLengthLine, {length});
  w.WriteText(pdf::names::kEndObj);
  return object;
}

} // namespace

// A profile whose component count differs from the colour class is dropped, and an indexed image
// always wants 0, so its profile is always dropped. iccObject 0 makes the dictionary fall back to
// the device space.
void WriteIccStream(const ImageContext& ctx, ImageRecord& image) {
  image.iccObject = 0;
  int n = IccComponents(image.iccProfile);
  int wanted = image.colourClass == kCmyk   ? 4
               : image.colourClass == kRgb  ? 3
               : image.colourClass == kGrey ? 1
                                            : 0;
  if (n == 0 || n != wanted) {
    image.iccProfile.clear();
    return;
  }
  image.iccObject = WriteFlateObject(ctx, image.iccProfile, [n](pdf::Writer& w) {
    w.WriteFormatted(names::kIccComponents, {n});
    w.WriteText(names::kIccAlternate);
    w.WriteText(names::kDeviceSpaces[n == 4 ? 2 : n == 3 ? 1 : 0]);
  });
}

// The palette stream carries no keys of its own beyond length and filter.
int WritePaletteStream(const ImageContext& ctx, const ImageRecord& image) {
  return WriteFlateObject(ctx, image.palette, [](pdf::Writer&) {});
}

// Does nothing outside a page. For a turned image, each point (X, Y) of the stored image maps
// through the matrix. Under orientation 6 that is (Y, sw − X), so a stored 100×50 image fills a
// box 50 wide and 100 tall at (x, y). x, y and scale are then folded into the matrix and reset.
void DrawImage(const ImageContext& ctx, const ImageRecord& image, float x, float y, float scale) {
  pdf::Writer& w = ctx.writer;
  if (!ctx.data.inPage) return;
  pdf::GraphicsStack::EndText(w);
  if (!w.contentOpen()) w.BeginContentStream();
  switch (image.colourClass) {
  case kGrey:
  case kStencilMask:
    ctx.data.procSets |= pdf::kProcImageB;
    break;
  case kIndexed:
    ctx.data.procSets |= pdf::kProcImageC | pdf::kProcImageI;
    break;
  default:
    ctx.data.procSets |= pdf::kProcImageC;
    break;
  }
  // A turned image is drawn as stored inside a matrix that turns it upright into its box.
  bool turned = image.orientation >= 2 && image.orientation <= 8;
  if (turned) {
    if (!ctx.graphics.Save(w)) return;
    const float sw = image.width, sh = image.height;
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    switch (image.orientation) {
    case 2:
      a = -1, e = sw;
      break;
    case 3:
      a = -1, d = -1, e = sw, f = sh;
      break;
    case 4:
      d = -1, f = sh;
      break;
    case 5:
      a = 0, b = -1, c = -1, d = 0, e = sh, f = sw;
      break;
    case 6:
      a = 0, b = -1, c = 1, d = 0, f = sw;
      break;
    case 7:
      a = 0, b = 1, c = 1, d = 0;
      break;
    default:
      a = 0, b = 1, c = -1, d = 0, e = sh;
      break;
    }
    pdf::Matrix m;
    m.a = a * scale, m.b = b * scale, m.c = c * scale, m.d = d * scale;
    m.e = e * scale + x, m.f = f * scale + y;
    ctx.graphics.Concat(w, m);
    x = 0, y = 0, scale = 1;
  }
  const float fullHeight = image.height;
  // Strips are consecutive XObject indices from xobjectIndex, drawn top down, and the last one
  // takes the remaining rows. With height 100 and strip height 40, the strips are 40 rows at y+60,
  // 40 at y+20 and 20 at y+0, each scaled.
  const float strip = image.stripCount > 1 ? static_cast<float>(image.stripHeight) : fullHeight;
  float rows = 0;
  for (int s = 0; s < image.stripCount && rows < fullHeight; ++s) {
    int index = image.xobjectIndex + s;
    // Drawing stops at the end of the list or when the graphics state cannot be saved.
    if (index < 0 || static_cast<size_t>(index) >= ctx.xobjects.entries.size()) break;
    float t = fullHeight - rows < strip ? fullHeight - rows : strip;
    if (!ctx.graphics.Save(w)) break;
    pdf::Matrix m;
    m.a = image.width * scale;
    m.d = t * scale;
    m.e = x;
    m.f = y + scale * (fullHeight - rows - t);
    ctx.graphics.Concat(w, m);
    w.WriteFormatted(names::kDoImage, {names::kNameInfix, index});
    ctx.graphics.Restore(w);
    ctx.xobjects.MarkUsed(index);
    rows += strip;
  }
  if (turned) ctx.graphics.Restore(w);
  // A mask is marked so it appears in the page resources along with the image.
  if (image.maskImage >= 0 && static_cast<size_t>(image.maskImage) < ctx.xobjects.entries.size())
    ctx.xobjects.MarkUsed(image.maskImage);
}

// The index must be in range, since it is not checked here. The flag keeps an XObject from
// appearing twice in usedOnPage.
void XObjectList::MarkUsed(int index) {
  XObjectEntry& e = entries[static_cast<size_t>(index)];
  if (e.flags & XObjectEntry::kUsedOnPage) return;
  e.flags |= XObjectEntry::kUsedOnPage;
  usedOnPage.push_back(index);
}

// Clearing each flag and the list lets the next page start with no XObjects marked.
void WritePageXObjects(pdf::Writer& w, XObjectList& list) {
  if (list.usedOnPage.empty()) return;
  // Listed in index order, as a walk over the whole list would give them.
  std::sort(list.usedOnPage.begin(), list.usedOnPage.end());
  w.WriteText(names::kXObjectOpen);
  for (int i : list.usedOnPage) {
    XObjectEntry& e = list.entries[static_cast<size_t>(i)];
    w.WriteFormatted(names::kXObjectEntry, {names::kNameInfix, i, w.Ref(e.objectNumber)});
    e.flags &= ~XObjectEntry::kUsedOnPage;
  }
  list.usedOnPage.clear();
  w.WriteText(pdf::names::kDictClose);
}

} // namespace images
