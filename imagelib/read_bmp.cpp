// Windows and OS/2 bitmaps: file header, bitmap arrays, headerless DIBs, every info header
// size, 1/2/4/8/16/24/32 bits, RLE4 and RLE8, bit fields, top-down rows.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imagelib/decoders.h"
#include "imagelib/pixels.h"
#include "imagelib/readers.h"

namespace imagelib::detail {

namespace {

// Compression codes as stored in the info header. kJpegData and kPngData mean the pixel data is a
// whole embedded JPEG or PNG stream, and any code above kAlphaBitFields is refused later.
enum : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kJpegData = 4,
  kPngData = 5,
  kAlphaBitFields = 6
};

struct Mask {
  uint32_t mask = 0;
  int shift = 0, bits = 0;
  // Sets shift to the lowest set bit and bits to the length of the run of ones that starts there.
  // For example, 0x03E0 gives shift 5 and bits 5; ones above a gap in the mask are not counted.
  void Set(uint32_t m) {
    mask = m;
    shift = 0;
    bits = 0;
    if (!m) return;
    while (!((m >> shift) & 1))
      ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1))
      ++bits;
  }
  // Takes the field out of a stored pixel value. Fields of 8 or more bits keep their top 8 bits,
  // so a 10-bit 0x3FF becomes 0x3FF >> 2 = 255. Narrower fields are passed to Scale with their bit
  // count.
  uint8_t Get(uint32_t v) const {
    if (!bits) return 0;
    uint32_t x = (v & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(x >> (bits - 8));
    return Scale(x, bits);
  }
};

// Decodes RLE data straight into the image; pixels the data skips stay index 0.
Result DecodeRle(Cursor& c, Image& out, bool topDown, bool four) {
  const int width = out.Width(), height = out.Height(), bpp = out.BitsPerPixel();
  int x = 0, y = 0; // y counts rows in file order (bottom-up)
  // Writes only inside the image, so deltas and runs past the width or height are dropped, but x
  // still advances for every pixel.
  auto put = [&](int v) {
    if (x < width && y < height) SetIndex(out.Row(topDown ? y : height - 1 - y), x, bpp, v);
    ++x;
  };
  while (y < height) {
    if (c.AtEnd()) return Truncated();
    // Each pair is a count and a value; a non-zero count is an encoded run.
    int n = c.U8();
    int v = c.U8();
    if (n > 0) {
      for (int i = 0; i < n; ++i)
        put(four ? ((i & 1) ? (v & 15) : (v >> 4)) : v);
      continue;
    }
    if (v == 0) { // end of line
      x = 0;
      ++y;
    } else if (v == 1) { // end of bitmap
      break;
    } else if (v == 2) { // delta
      // A delta moves right by the first byte and forward in file row order by the second. Neither
      // move is bounded here.
      x += c.U8();
      y += c.U8();
    } else { // absolute run of v pixels, padded to 16 bits
      // Absolute runs are padded to an even byte count. An RLE4 run of 5 takes 3 bytes plus one
      // pad byte, and an RLE8 run of 3 takes one pad byte.
      int bytes = four ? (v + 1) / 2 : v;
      int b = 0;
      for (int i = 0; i < v; ++i) {
        if (!four) {
          put(c.U8());
          continue;
        }
        if (!(i & 1)) b = c.U8();
        put((i & 1) ? (b & 15) : (b >> 4));
      }
      if (bytes & 1) c.U8();
    }
    if (c.Short()) return Truncated();
    // Stops a line without end-of-line markers from advancing x forever through long input.
    if (x > width + 65536) return Corrupt("corrupt RLE data");
  }
  return Result::Ok();
}

// Forward declarations, so that BmpRows can call ReadBmpLayout before it is defined.
struct DibLayout;
Result ReadBmpLayout(Source& src, const LoadOptions& opt, Image& out, DibLayout* layout);

// Where and how the rows of a plain (uncompressed or bit-field) bitmap are stored.
struct DibLayout {
  bool plain = false; // rows of fixed size, readable in any order
  // dataAt is the absolute offset of the first stored row, and fileStride is a stored row's size
  // rounded up to 4 bytes.
  uint64_t dataAt = 0, fileStride = 0;
  int bitCount = 0;
  bool topDown = false;
  Mask mr, mg, mb, ma;
};

// One stored row into the image's form.
void ConvertRow(const DibLayout& l, const uint8_t* line, size_t lineSize, int w, size_t stride,
                uint8_t* row, uint8_t* a) {
  // Dispatches on the stored bit count. 1, 4 and 8 bits keep the same packing in the image, so
  // those rows are copied as they are.
  switch (l.bitCount) {
  case 1:
  case 4:
  case 8:
    // A stored row can be longer than the image stride because of its 4-byte padding, so only the
    // smaller of the two is copied.
    std::memcpy(row, line, std::min(lineSize, stride));
    break;
  case 2:
    // 2-bit indices are widened to 4-bit ones. Pixel x sits in byte x>>2 at shift 6-2*(x&3), so
    // x=1 uses bits 5..4.
    for (int x = 0; x < w; ++x)
      SetIndex(row, x, 4, (line[x >> 2] >> (6 - 2 * (x & 3))) & 3);
    break;
  case 24:
    for (int x = 0; x < w; ++x) {
      // Stored pixels are in BGR order and are written as RGB.
      row[3 * x] = line[3 * x + 2];
      row[3 * x + 1] = line[3 * x + 1];
      row[3 * x + 2] = line[3 * x];
    }
    break;
  case 16:
  case 32:
    for (int x = 0; x < w; ++x) {
      // Pixel values are little-endian; the masks then pick each channel out of the value.
      uint32_t v = l.bitCount == 16
                       ? static_cast<uint32_t>(line[2 * x] | (line[2 * x + 1] << 8))
                       : line[4 * x] | (line[4 * x + 1] << 8) | (line[4 * x + 2] << 16) |
                             (static_cast<uint32_t>(line[4 * x + 3]) << 24);
      row[3 * x] = l.mr.Get(v);
      row[3 * x + 1] = l.mg.Get(v);
      row[3 * x + 2] = l.mb.Get(v);
      // Alpha is written only when the image has an alpha row and an alpha mask exists.
      if (a && l.ma.mask) a[x] = l.ma.Get(v);
    }
    break;
  }
}

// Parses the info header at offset. A pixelOffset of 0 means the pixels follow the header, masks
// and palette. In iconMode the height is halved and the AND mask after the colour rows becomes
// alpha.
Result ReadDibLayout(Source& src, uint64_t offset, uint64_t pixelOffset, bool iconMode,
                     const LoadOptions& opt, Image& out, DibLayout* layout) {
  Cursor c(src, offset);
  uint32_t hsize = c.U32LE();
  if (c.Short()) return Truncated();
  int64_t width, height;
  int bitCount;
  uint32_t compression = kRgb, clrUsed = 0;
  int32_t xppm = 0, yppm = 0;
  // The 12-byte core header stores width and height as 16-bit fields.
  bool core = hsize == 12;
  bool os2v2 = false;
  Mask mr, mg, mb, ma;
  bool haveMasks = false;
  if (core) {
    width = c.U16LE();
    // Height is signed; a negative height means the rows are stored top-down.
    height = static_cast<int16_t>(c.U16LE());
    c.U16LE();
    bitCount = c.U16LE();
  } else if ((hsize >= 16 && hsize <= 64 && hsize % 4 == 0) || hsize == 108 || hsize == 124) {
    width = static_cast<int32_t>(c.U32LE());
    height = static_cast<int32_t>(c.U32LE());
    c.U16LE();
    bitCount = c.U16LE();
    // Holds the header bytes after the first 16. It is zero-filled, so fields a short header lacks
    // read as 0.
    uint8_t rest[108] = {};
    c.Read(rest, std::min<uint32_t>(hsize - 16, sizeof rest));
    auto u32 = [&](int at) {
      return rest[at] | (rest[at + 1] << 8) | (rest[at + 2] << 16) |
             (static_cast<uint32_t>(rest[at + 3]) << 24);
    };
    // Offsets are counted from header byte 16: compression at 0, resolution at 8 and 12, colours
    // used at 16, masks from 24. Each field is read only when hsize covers it.
    if (hsize >= 20) compression = u32(0);
    if (hsize >= 32) xppm = static_cast<int32_t>(u32(8)), yppm = static_cast<int32_t>(u32(12));
    if (hsize >= 36) clrUsed = u32(16);
    // Sizes that are not among 40, 52, 56, 108 and 124 are taken as OS/2 version 2 headers, for
    // which codes 3 and 4 are refused.
    os2v2 = hsize != 40 && hsize != 52 && hsize != 56 && hsize != 108 && hsize != 124;
    if (os2v2 && (compression == 3 || compression == 4))
      return Unsupported("unsupported OS/2 bitmap compression");
    // Colour masks count only with bit-field compression; plain files often leave them zero.
    bool fields = compression == kBitFields || compression == kAlphaBitFields;
    if (hsize >= 52 && fields && !os2v2) {
      mr.Set(u32(24)), mg.Set(u32(28)), mb.Set(u32(32));
      haveMasks = true;
    }
    if (hsize >= 56 && !os2v2) ma.Set(u32(36));
  } else {
    return Corrupt("not a bitmap (bad header size)");
  }
  if (c.Short()) return Truncated();
  uint64_t afterHeader = offset + hsize;
  // When the header is too short to hold the masks, 12 bytes of masks (16 with alpha) follow it.
  // afterHeader moves past them so that the palette and pixels start after the masks.
  if ((compression == kBitFields || compression == kAlphaBitFields) && !haveMasks) {
    Cursor m(src, afterHeader);
    mr.Set(m.U32LE()), mg.Set(m.U32LE()), mb.Set(m.U32LE());
    afterHeader += 12;
    if (compression == kAlphaBitFields) ma.Set(m.U32LE()), afterHeader += 4;
    if (m.Short()) return Truncated();
    haveMasks = true;
  }

  bool topDown = height < 0;
  if (topDown) height = -height;
  // An icon's stated height covers both the colour rows and the AND mask rows, so 32x64 becomes
  // 32x32.
  if (iconMode) height /= 2;
  if (width <= 0 || height <= 0) return Corrupt("invalid bitmap size");
  if (width > INT32_MAX || height > INT32_MAX)
    return Result::Fail(Status::kTooLarge, "image too large");

  if (compression == kJpegData || compression == kPngData) {
    // The embedded stream runs from the pixel offset to the end of the file.
    uint64_t at = pixelOffset ? pixelOffset : afterHeader;
    SubSource sub(src, at, src.Size() - std::min(at, src.Size()));
    Result r = compression == kJpegData ? ReadJpeg(sub, opt, out) : ReadPng(sub, opt, out);
    return r;
  }
  if (compression == kRle8 && bitCount != 8) return Corrupt("RLE8 needs 8 bits per pixel");
  if (compression == kRle4 && bitCount != 4) return Corrupt("RLE4 needs 4 bits per pixel");
  if ((compression == kBitFields || compression == kAlphaBitFields) && bitCount != 16 &&
      bitCount != 32)
    return Corrupt("bit fields need 16 or 32 bits per pixel");
  if (compression > kAlphaBitFields) return Unsupported("unsupported bitmap compression");

  int bpp;
  // Maps the stored depth to the image's form: 2 bits widen to 4, and 16 and 32 bits become 24-bit
  // RGB.
  switch (bitCount) {
  case 1:
    bpp = 1;
    break;
  case 2:
  case 4:
    bpp = 4;
    break;
  case 8:
    bpp = 8;
    break;
  case 16:
  case 24:
  case 32:
    bpp = 24;
    break;
  default:
    return Unsupported("unsupported bit depth " + std::to_string(bitCount));
  }
  bool alpha = false;
  if (bitCount == 32 && ma.mask) alpha = true;
  // Without masks, 32-bit pixels use 8:8:8 fields and 16-bit pixels use 5:5:5 fields.
  if (bitCount == 32 && !haveMasks) {
    mr.Set(0x00FF0000), mg.Set(0x0000FF00), mb.Set(0x000000FF);
  }
  if (bitCount == 16 && !haveMasks) mr.Set(0x7C00), mg.Set(0x03E0), mb.Set(0x001F);
  if (iconMode && bitCount <= 24) alpha = true; // the AND mask
  if (iconMode && bitCount == 32) {
    alpha = true;
    if (!haveMasks) ma.Set(0xFF000000);
  }

  if (!opt.headerOnly) {
    // Refuse oversized or plainly truncated bitmaps before any pixel memory is taken.
    Result lim =
        CheckLimits(static_cast<int>(width), static_cast<int>(height), bpp, alpha, opt.limits);
    if (!lim) return lim;
    // The last row need not be padded. For width 3 at 24 bits, rowBytes is 12 and the last row
    // needs 9 bytes, so height 2 needs 21 bytes. RLE data needs at least one 2-byte pair.
    uint64_t rowBytes = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    uint64_t minimum =
        compression == kRle8 || compression == kRle4
            ? 2
            : rowBytes * (height - 1) + (static_cast<uint64_t>(width) * bitCount + 7) / 8;
    uint64_t at = pixelOffset ? pixelOffset : afterHeader;
    if (at > src.Size() || minimum > src.Size() - at) return Truncated();
  }
  Result r = out.Allocate(static_cast<int>(width), static_cast<int>(height), bpp, alpha,
                          opt.headerOnly, opt.limits);
  if (!r) return r;
  // Converts pixels per metre to pixels per inch, so 2835 gives about 72. A missing vertical value
  // takes the horizontal one.
  if (xppm > 0) out.SetResolution(xppm * 0.0254, (yppm > 0 ? yppm : xppm) * 0.0254);

  // Palette.
  if (bitCount <= 8) {
    uint32_t maxColors = 1u << bitCount;
    // The palette has clrUsed entries when that count is non-zero and below 2^bitCount, otherwise
    // 2^bitCount entries. Core headers store 3-byte BGR entries; other headers use 4 bytes.
    uint32_t n = clrUsed && clrUsed < maxColors ? clrUsed : maxColors;
    if (core && !clrUsed) n = maxColors;
    int entry = core ? 3 : 4;
    Cursor p(src, afterHeader);
    std::vector<Rgb>& pal = out.MutablePalette();
    // Entries the file does not list are left as Rgb{}.
    std::fill(pal.begin(), pal.end(), Rgb{});
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t e[4] = {};
      p.Read(e, entry);
      // Entries beyond the palette's size are read but dropped.
      if (i < pal.size()) pal[i] = Rgb{e[2], e[1], e[0]};
    }
    if (p.Short()) return Truncated();
    afterHeader += static_cast<uint64_t>(n) * entry;
  }
  if (layout) {
    // Icons and RLE data cannot be read row by row.
    layout->plain = !iconMode && compression != kRle8 && compression != kRle4;
    layout->dataAt = pixelOffset ? pixelOffset : afterHeader;
    layout->fileStride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    layout->bitCount = bitCount;
    layout->topDown = topDown;
    layout->mr = mr, layout->mg = mg, layout->mb = mb, layout->ma = ma;
  }
  // Header-only callers stop here, with the layout already filled in.
  if (opt.headerOnly) return Result::Ok();

  uint64_t dataAt = pixelOffset ? pixelOffset : afterHeader;
  if (dataAt >= src.Size()) return Truncated();
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  const uint64_t fileStride = (static_cast<uint64_t>(w) * bitCount + 31) / 32 * 4;
  Cursor d(src, dataAt);

  if (compression == kRle8 || compression == kRle4) {
    return DecodeRle(d, out, topDown, compression == kRle4);
  }

  // The same bound as before, now checked from the offset past the palette.
  uint64_t needed = fileStride * (h - 1) + (static_cast<uint64_t>(w) * bitCount + 7) / 8;
  if (needed > src.Size() - dataAt) return Truncated();
  std::vector<uint8_t> line(static_cast<size_t>(fileStride));
  DibLayout l;
  l.bitCount = bitCount;
  l.mr = mr, l.mg = mg, l.mb = mb, l.ma = ma;
  for (int fy = 0; fy < h; ++fy) {
    d.Read(line.data(), line.size());
    // Bottom-up files store the last image row first.
    int y = topDown ? fy : h - 1 - fy;
    ConvertRow(l, line.data(), line.size(), w, out.Stride(), out.Row(y), out.AlphaRow(y));
  }
  if (bitCount == 32 && !iconMode) DropTrivialAlpha(out, true);
  if (iconMode && bitCount <= 24) {
    // The AND mask follows the colour rows: 1 bit per pixel, set means transparent.
    const uint64_t maskStride = (static_cast<uint64_t>(w) + 31) / 32 * 4;
    std::vector<uint8_t> m(static_cast<size_t>(maskStride));
    for (int fy = 0; fy < h; ++fy) {
      if (!d.Read(m.data(), m.size())) {
        // Some icons omit the mask; treat them as opaque.
        out.DropAlpha();
        break;
      }
      int y = topDown ? fy : h - 1 - fy;
      uint8_t* a = out.AlphaRow(y);
      for (int x = 0; x < w; ++x)
        a[x] = ((m[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;
    }
  } else if (iconMode && bitCount == 32) {
    DropTrivialAlpha(out, true);
  }
  return Result::Ok();
}

// Reads plain bitmaps one row at a time. Open parses only the header and checks that every row
// lies in the file. Next reads each row straight from its own offset.
class BmpRows final : public RowReader {
public:
  Result Open(const std::string& path, const LoadOptions& opt) {
    Result r = file_.Open(path);
    if (!r) return r;
    LoadOptions header = opt;
    header.headerOnly = true;
    r = ReadBmpLayout(file_, header, info_, &layout_);
    if (!r) return r;
    if (!layout_.plain) return Unsupported("the rows of this bitmap are not read one by one");
    // The rows must all lie in the file.
    const uint64_t h = static_cast<uint64_t>(info_.Height());
    uint64_t needed = layout_.fileStride * (h - 1) +
                      (static_cast<uint64_t>(info_.Width()) * layout_.bitCount + 7) / 8;
    if (layout_.dataAt >= file_.Size() || needed > file_.Size() - layout_.dataAt)
      return Truncated();
    // Alpha comes only from 32-bit pixels that have an alpha mask.
    alpha_ = layout_.bitCount == 32 && layout_.ma.mask;
    // A plane that is everywhere 0 means the writer left the fourth byte unset.
    zeroAlphaIsOpaque_ = alpha_;
    line_.assign(static_cast<size_t>(layout_.fileStride), 0);
    return Result::Ok();
  }

protected:
  Result Next(Image& band) override {
    const int h = info_.Height(), y = RowsRead();
    // Maps the output row to its stored row: with h=100 in a bottom-up file, y=0 reads stored row
    // 99.
    const uint64_t fy = static_cast<uint64_t>(layout_.topDown ? y : h - 1 - y);
    size_t got = file_.ReadAt(layout_.dataAt + fy * layout_.fileStride, line_.data(), line_.size());
    // Bytes that ReadAt did not fill are zeroed, so a short read gives zeros rather than the
    // previous row's bytes.
    std::fill(line_.begin() + static_cast<std::ptrdiff_t>(got), line_.end(), uint8_t{0});
    // The band holds a single row.
    ConvertRow(layout_, line_.data(), line_.size(), info_.Width(), band.Stride(), band.Row(0),
               band.AlphaRow(0));
    return Result::Ok();
  }

private:
  FileSource file_;
  DibLayout layout_;
  std::vector<uint8_t> line_;
};

} // namespace

// Reads a DIB without producing a row layout.
Result ReadDib(Source& src, uint64_t offset, uint64_t pixelOffset, bool iconMode,
               const LoadOptions& opt, Image& out) {
  return ReadDibLayout(src, offset, pixelOffset, iconMode, opt, out, nullptr);
}

Result OpenBmpRows(const std::string& path, const LoadOptions& options,
                   std::unique_ptr<RowReader>& out) {
  auto rows = std::make_unique<BmpRows>();
  Result r = rows->Open(path, options);
  // out receives the reader even when Open fails, alongside the failing result.
  out = std::move(rows);
  return r;
}

Result ReadBmp(Source& src, const LoadOptions& opt, Image& out) {
  return ReadBmpLayout(src, opt, out, nullptr);
}

namespace {

// Chooses the layout from the first two bytes of the file.
Result ReadBmpLayout(Source& src, const LoadOptions& opt, Image& out, DibLayout* layout) {
  Cursor c(src);
  uint8_t sig[2];
  c.Read(sig, 2);
  if (c.Short()) return Truncated();
  // 0x28 0 are the low bytes of a 40-byte info header, so this is a headerless DIB at offset 0
  // whose pixels follow its palette.
  if (sig[0] == 0x28 && sig[1] == 0) return ReadDibLayout(src, 0, 0, false, opt, out, layout);
  uint64_t base = 0;
  if (sig[0] == 'B' && sig[1] == 'A') { // OS/2 bitmap array: take the first bitmap
    // A bitmap array's 14-byte header comes before the first file header.
    base = 14;
    c.Seek(base);
    c.Read(sig, 2);
    if (c.Short()) return Truncated();
  }
  if (sig[0] == 'B' && sig[1] == 'M') {
    // Skips the file size and the reserved fields.
    c.U32LE();
    c.U32LE();
    uint32_t offBits = c.U32LE();
    if (c.Short()) return Truncated();
    // Header-only reads do not need the pixel data to be present.
    if (offBits >= src.Size() && !opt.headerOnly) return Truncated();
    // The info header follows the 14-byte file header, and offBits is passed as the pixel offset
    // unchanged.
    return ReadDibLayout(src, base + 14, offBits, false, opt, out, layout);
  }
  if ((sig[0] == 'I' && sig[1] == 'C') || (sig[0] == 'P' && sig[1] == 'I') ||
      (sig[0] == 'C' && sig[1] == 'I') || (sig[0] == 'C' && sig[1] == 'P'))
    return Unsupported("OS/2 icons and pointers are not supported");
  return Corrupt("not a bitmap file");
}

} // namespace

} // namespace imagelib::detail
