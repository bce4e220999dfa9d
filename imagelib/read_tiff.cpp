// TIFF through libtiff: pages are directories. Plain strip images of 1 to 16 bits per unsigned
// sample are read scanline by scanline keeping their depth; grey, RGB, palette and CMYK pages
// of any other integer or floating-point layout (tiles, planes) are unpacked sample by sample;
// the rest (JPEG, YCbCr, Lab) goes through libtiff's RGBA reader in bands of rows. Pages are
// turned upright by their Orientation.
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "imagelib/decoders.h"
#include "imagelib/pixels.h"
#include "imagelib/readers.h"
#include "imagelib/stream.h"
#include "imagelib/tiff_io.h"

namespace imagelib::detail {

namespace {

// Owns a handle from OpenTiff and closes it on scope exit. A null handle is allowed and does
// nothing, so ReadTiff can build one even when it borrows the cached handle, which must stay open.
struct TiffCloser {
  TIFF* t;
  ~TiffCloser() {
    if (t) TIFFClose(t);
  }
};

// The current directory as ReadPage sees it. scanlinePath and generic choose the decoder, and
// neither set means libtiff's RGBA reader. bpp is the depth of the image the page is decoded into:
// 1, 4, 8 or 24.
struct Page {
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t extraCount = 0;
  // Points into libtiff's storage for the current directory and is not owned here. Only its first
  // entry is looked at.
  uint16_t* extra = nullptr;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  uint16_t inkSet = INKSET_CMYK;
  bool tiled = false;
  bool scanlinePath = false;
  bool generic = false; // decoded strips or tiles unpacked sample by sample
  bool alpha = false, associated = false;
  int bpp = 24;
};

// Reads the tags of the current directory, then picks the decoding path. The scanline path needs
// strips, 1, 2, 4, 8 or 16 unsigned bits, no JPEG, and contiguous samples or a single sample. The
// generic path covers other non-JPEG layouts of known colour types. Everything else goes to the
// RGBA reader.
void ReadPage(TIFF* t, Page& p) {
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.h);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &p.bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &p.spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &p.planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &p.compression);
  // Without a Photometric tag, three or more samples are taken as RGB and fewer as min-is-white
  // grey.
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &p.photometric))
    p.photometric = p.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
  TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &p.extraCount, &p.extra);
  p.tiled = TIFFIsTiled(t) != 0;
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &p.sampleFormat);
  TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &p.inkSet);
  // Any value outside 1..8, or a missing tag, is treated as upright.
  if (!TIFFGetField(t, TIFFTAG_ORIENTATION, &p.orientation) || p.orientation < 1 ||
      p.orientation > 8)
    p.orientation = ORIENTATION_TOPLEFT;
  // Alpha is recognised only when the first extra sample is associated or unassociated alpha.
  if (p.extraCount > 0 && p.extra &&
      (p.extra[0] == EXTRASAMPLE_ASSOCALPHA || p.extra[0] == EXTRASAMPLE_UNASSALPHA)) {
    p.alpha = true;
    p.associated = p.extra[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  bool greyish = p.photometric == PHOTOMETRIC_MINISWHITE || p.photometric == PHOTOMETRIC_MINISBLACK;
  bool pal = p.photometric == PHOTOMETRIC_PALETTE;
  bool okBps = p.bps == 1 || p.bps == 2 || p.bps == 4 || p.bps == 8 || p.bps == 16;
  bool simpleCodec = p.compression != COMPRESSION_OJPEG && p.compression != COMPRESSION_JPEG;
  bool unsignedInts = p.sampleFormat == SAMPLEFORMAT_UINT;
  // Single-sample pages: grey or palette at any of these depths, except 16-bit palette, whose
  // indices would not fit an 8-bit image. Multi-sample grey needs 8 or 16 bits, and RGB needs at
  // least 3 samples of 8 or 16 bits.
  if (!p.tiled && okBps && unsignedInts && simpleCodec &&
      (p.planar == PLANARCONFIG_CONTIG || p.spp == 1)) {
    if (greyish || pal) {
      if (p.spp == 1)
        p.scanlinePath = !(pal && p.bps == 16);
      else
        p.scanlinePath = greyish && p.bps >= 8;
    } else if (p.photometric == PHOTOMETRIC_RGB) {
      p.scanlinePath = p.spp >= 3 && p.bps >= 8;
    }
  }
  // 2- and 4-bit pages become 4-bit images, with 2-bit indices widened in ScanlineRows::Row. 8-
  // and 16-bit ones become 8-bit, with 16-bit samples cut to their high byte.
  if (p.scanlinePath) {
    if (p.photometric == PHOTOMETRIC_RGB)
      p.bpp = 24;
    else if (p.bps == 1)
      p.bpp = 1;
    else if (p.bps <= 4)
      p.bpp = 4;
    else
      p.bpp = 8;
    int colourSamples = p.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    // Alpha needs a sample beyond the colour ones. For example, RGB with spp 3 that still lists an
    // alpha extra sample gets no alpha plane.
    p.alpha = p.alpha && p.spp > colourSamples;
  } else {
    // The RGBA reader's result, brought back to the page's own class where it has one.
    bool oneSample = p.spp - p.extraCount <= 1;
    if (oneSample && greyish)
      p.bpp = p.bps == 1 ? 1 : 8;
    else
      p.bpp = 24;
    // A 1-bit image carries no alpha plane.
    if (p.bpp == 1) p.alpha = false;
  }
  // CMYK and YCbCr are always decoded to RGB, overriding any depth picked above.
  if (p.photometric == PHOTOMETRIC_SEPARATED || p.photometric == PHOTOMETRIC_YCBCR) {
    p.bpp = 24;
  }
  // Tried only for pages the scanline path refused and that are not JPEG-compressed. CMYK counts
  // only with the CMYK ink set, and palette pages are excluded when floating-point or wider than
  // 16 bits.
  if (!p.scanlinePath && simpleCodec) {
    int colour = p.photometric == PHOTOMETRIC_RGB         ? 3
                 : p.photometric == PHOTOMETRIC_SEPARATED ? 4
                                                          : 1;
    bool known = greyish || pal || p.photometric == PHOTOMETRIC_RGB ||
                 (p.photometric == PHOTOMETRIC_SEPARATED && p.inkSet == INKSET_CMYK);
    bool ints = (p.sampleFormat == SAMPLEFORMAT_UINT || p.sampleFormat == SAMPLEFORMAT_INT) &&
                p.bps >= 1 && p.bps <= 32;
    bool floats = p.sampleFormat == SAMPLEFORMAT_IEEEFP &&
                  (p.bps == 16 || p.bps == 24 || p.bps == 32 || p.bps == 64);
    if (known && (ints || floats) && p.spp >= colour && !(pal && (floats || p.bps > 16))) {
      p.generic = true;
      p.alpha = p.alpha && p.spp > colour;
      // Palette indices over 8 bits cannot be kept as 8-bit indices, so such pages are expanded to
      // RGB through the colour map.
      if (colour >= 3 || (pal && p.bps > 8))
        p.bpp = 24;
      else if (pal)
        p.bpp = 8;
      else
        p.bpp = p.bps == 1 ? 1 : 8;
      // As above, a 1-bit result drops alpha.
      if (p.bpp == 1) p.alpha = false;
    }
  }
}

// One raw sample of a decoded strip or tile row: whole bytes of 16, 32 and 64 bits come in
// the machine's order, 24 bits in the file's, other depths packed from the high bit.
uint64_t RawSample(const uint8_t* row, size_t i, int bits, bool bigEndianFile) {
  // Example for the packed case with bits 12 and i 1: bit 12, so b starts at row[1] with shift 4.
  // Two bytes are gathered (have 16), and the shift right is 16-4-12=0. The result is the low
  // nibble of row[1] followed by row[2].
  switch (bits) {
  case 8:
    return row[i];
  case 16: {
    uint16_t v;
    // libtiff hands decoded 16-, 32- and 64-bit samples over in host byte order, so a plain copy
    // reads them.
    std::memcpy(&v, row + 2 * i, 2);
    return v;
  }
  case 24: {
    const uint8_t* b = row + 3 * i;
    // 24-bit samples are not swapped by libtiff, so the file's byte order decides which byte is
    // high.
    return bigEndianFile ? (uint64_t{b[0]} << 16 | uint64_t{b[1]} << 8 | b[2])
                         : (uint64_t{b[2]} << 16 | uint64_t{b[1]} << 8 | b[0]);
  }
  case 32: {
    uint32_t v;
    std::memcpy(&v, row + 4 * i, 4);
    return v;
  }
  case 64: {
    uint64_t v;
    std::memcpy(&v, row + 8 * i, 8);
    return v;
  }
  default: {
    uint64_t bit = static_cast<uint64_t>(i) * static_cast<uint64_t>(bits);
    const uint8_t* b = row + bit / 8;
    int shift = static_cast<int>(bit % 8);
    uint64_t acc = 0;
    int have = 0;
    // Whole bytes are gathered until they cover the sample. With shift at most 7 and bits at most
    // 32, acc holds at most 40 bits.
    while (have < shift + bits) {
      acc = acc << 8 | *b++;
      have += 8;
    }
    return (acc >> (have - shift - bits)) & ((uint64_t{1} << bits) - 1);
  }
  }
}

// IEEE half precision: 5-bit exponent with bias 15 and 10-bit mantissa, with subnormals when the
// exponent is 0. Example: 0x3C00 has e 15 and m 0, so it gives 1.0.
double HalfToDouble(uint32_t h) {
  int e = static_cast<int>((h >> 10) & 0x1F);
  double m = h & 0x3FF;
  double v = e == 0    ? m / 1024.0 * std::ldexp(1.0, -14)
             : e == 31 ? (m ? NAN : INFINITY)
                       : (1.0 + m / 1024.0) * std::ldexp(1.0, e - 15);
  return (h & 0x8000) ? -v : v;
}

// Same scheme with a 7-bit exponent (bias 63) and a 16-bit mantissa. Example: 0x3F0000 has e 63
// and m 0, so it gives 1.0.
double Float24ToDouble(uint32_t f) {
  int e = static_cast<int>((f >> 16) & 0x7F);
  double m = f & 0xFFFF;
  double v = e == 0     ? m / 65536.0 * std::ldexp(1.0, -62)
             : e == 127 ? (m ? NAN : INFINITY)
                        : (1.0 + m / 65536.0) * std::ldexp(1.0, e - 63);
  return (f & 0x800000) ? -v : v;
}

// A sample brought to 0..255: integers scaled from their full range (signed ones offset so
// that the most negative value is black), floating point clamped to 0..1.
uint8_t Normalize(uint64_t raw, const Page& p) {
  const int bits = p.bps;
  if (p.sampleFormat == SAMPLEFORMAT_IEEEFP) {
    double v;
    if (bits == 16) {
      v = HalfToDouble(static_cast<uint32_t>(raw));
    } else if (bits == 24) {
      v = Float24ToDouble(static_cast<uint32_t>(raw));
    } else if (bits == 32) {
      float f;
      uint32_t u = static_cast<uint32_t>(raw);
      std::memcpy(&f, &u, 4);
      v = f;
    } else {
      std::memcpy(&v, &raw, 8);
    }
    // Comparisons with NaN are false, so NaN falls into the black case along with zero and
    // negatives.
    if (!(v > 0)) return 0; // NaN too
    if (v >= 1) return 255;
    // Rounded to nearest, so 0.5 gives 128.
    return static_cast<uint8_t>(v * 255 + 0.5);
  }
  uint64_t max = (uint64_t{1} << bits) - 1;
  // Adding half the range flips the sign bit. With 4 bits, raw 8 (-8) becomes 0 and so black, and
  // raw 7 becomes 15 and so 255.
  if (p.sampleFormat == SAMPLEFORMAT_INT) raw = (raw + (uint64_t{1} << (bits - 1))) & max;
  // Rounded scaling. With 4 bits and raw 5: (1275 + 7) / 15 = 85.
  return static_cast<uint8_t>((raw * 255 + max / 2) / max);
}

uint8_t Sample(const uint8_t* s, size_t i, int bps) {
  // 16-bit samples are in host order here, so the high byte is the shift. For example, 0xABCD
  // gives 0xAB.
  if (bps == 16) return static_cast<uint8_t>(reinterpret_cast<const uint16_t*>(s)[i] >> 8);
  return s[i];
}

// Rows of a plain strip page, one scanline at a time.
class ScanlineRows {
public:
  // Must run before Row. It sizes the line buffer from libtiff's scanline size, plus 8 spare
  // bytes.
  Result Start(TIFF* t, const Page& p) {
    t_ = t, p_ = &p;
    tmsize_t lineSize = TIFFScanlineSize(t);
    if (lineSize <= 0) return Corrupt("corrupt TIFF file");
    line_.assign(static_cast<size_t>(lineSize) + 8, 0);
    // The scanline must hold what we index below.
    need_ = (static_cast<uint64_t>(p.w) * p.spp * p.bps + 7) / 8;
    // For example, width 3 with 3 samples of 16 bits needs 144 bits, which is 18 bytes. A shorter
    // scanline is refused so the loops in Row never index past it.
    if (static_cast<uint64_t>(lineSize) < need_) return Corrupt("corrupt TIFF file");
    return Result::Ok();
  }

  // Stored row y into row outY of out.
  Result Row(Image& out, int outY, uint32_t y) {
    const Page& p = *p_;
    const int w = static_cast<int>(p.w);
    const bool invert1 = p.photometric == PHOTOMETRIC_MINISWHITE;
    // The row is read by its stored number. Turning the page upright happens later, on the whole
    // image.
    if (TIFFReadScanline(t_, line_.data(), y, 0) < 0) return Truncated();
    uint8_t* d = out.Row(outY);
    uint8_t* a = out.AlphaRow(outY);
    const uint8_t* s = line_.data();
    // The RGB path reads samples 0..2 as colour and sample 3 as alpha when the image has an alpha
    // plane.
    if (p.bpp == 24) {
      for (int x = 0; x < w; ++x) {
        size_t i = static_cast<size_t>(x) * p.spp;
        uint8_t r = Sample(s, i, p.bps), g = Sample(s, i + 1, p.bps), b = Sample(s, i + 2, p.bps);
        if (a) {
          uint8_t al = Sample(s, i + 3, p.bps);
          a[x] = al;
          // Associated alpha is divided out. For example, r 64 with alpha 128 gives 64*255/128 =
          // 127. Alpha 0 and 255 are left alone, avoiding division by zero and a no-op.
          if (p.associated && al > 0 && al < 255) {
            r = static_cast<uint8_t>(std::min(255, r * 255 / al));
            g = static_cast<uint8_t>(std::min(255, g * 255 / al));
            b = static_cast<uint8_t>(std::min(255, b * 255 / al));
          }
        }
        d[3 * x] = r, d[3 * x + 1] = g, d[3 * x + 2] = b;
      }
    } else if (p.spp == 1 && p.bps <= 8) {
      if (p.bps == p.bpp) {
        // Both depths agree (1, 4 or 8 bits), so the packed bytes copy straight across, capped by
        // the output stride.
        std::memcpy(d, s, static_cast<size_t>(std::min<uint64_t>(need_, out.Stride())));
      } else { // 2 bits into 4
        // Pixel x sits in byte x/4, from the high bits. For example, x 5 is in byte 1 at shift 4,
        // and its value becomes a 4-bit index.
        for (int x = 0; x < w; ++x)
          SetIndex(d, x, 4, (s[x >> 2] >> (6 - 2 * (x & 3))) & 3);
      }
    } else { // 8 or 16 bits, possibly with extra samples
      // Grey at 8 or 16 bits. When alpha is present it is sample 1.
      for (int x = 0; x < w; ++x) {
        size_t i = static_cast<size_t>(x) * p.spp;
        uint8_t v = Sample(s, i, p.bps);
        if (a) {
          uint8_t al = Sample(s, i + 1, p.bps);
          a[x] = al;
          // Min-is-white samples are inverted before unpremultiplying and back afterwards, because
          // premultiplication applies to the intensity, not the stored value.
          if (p.associated && al > 0 && al < 255) {
            int g = v;
            if (invert1) g = 255 - g;
            g = std::min(255, g * 255 / al);
            v = static_cast<uint8_t>(invert1 ? 255 - g : g);
          }
        }
        d[x] = v;
      }
    }
    return Result::Ok();
  }

private:
  TIFF* t_ = nullptr;
  const Page* p_ = nullptr;
  std::vector<uint8_t> line_;
  uint64_t need_ = 0;
};

// Stored row y goes to row y of out, for every row until the first failure.
Result ReadScanlines(TIFF* t, const Page& p, Image& out) {
  ScanlineRows rows;
  Result r = rows.Start(t, p);
  for (uint32_t y = 0; r && y < p.h; ++y)
    r = rows.Row(out, static_cast<int>(y), y);
  return r;
}

// The height of the blocks (strips or tiles) a page is stored in, 0 when the file says none.
uint32_t BlockHeight(TIFF* t, const Page& p) {
  // Strip pages default to one block covering the whole page.
  uint32_t blockH = p.h;
  if (p.tiled) {
    blockH = 0;
    // A tiled page without TileLength keeps 0, which callers reject as corrupt.
    TIFFGetField(t, TIFFTAG_TILELENGTH, &blockH);
  } else {
    uint32_t rps = p.h;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
    // RowsPerStrip is kept at least 1 and then capped by the page height. A default larger than
    // the page therefore becomes the page height.
    blockH = std::max<uint32_t>(rps, 1);
  }
  return std::min(blockH, p.h);
}

// The colours of a palette page unpacked sample by sample, written into the palette of an
// 8-bit image.
Result GenericColours(TIFF* t, const Page& p, std::vector<Rgb>& colours, Image& out) {
  // Left empty for pages without a palette, which Band never indexes then.
  colours.clear();
  if (p.photometric != PHOTOMETRIC_PALETTE) return Result::Ok();
  uint16_t *rm = nullptr, *gm = nullptr, *bm = nullptr;
  if (!TIFFGetField(t, TIFFTAG_COLORMAP, &rm, &gm, &bm)) return Corrupt("TIFF palette missing");
  // The colour map has one entry per possible index, each channel 16 bits wide, with the high byte
  // kept.
  size_t n = size_t{1} << p.bps;
  colours.resize(n);
  for (size_t i = 0; i < n; ++i)
    colours[i] = Rgb{static_cast<uint8_t>(rm[i] >> 8), static_cast<uint8_t>(gm[i] >> 8),
                     static_cast<uint8_t>(bm[i] >> 8)};
  // Only an 8-bit image keeps indices and needs the palette. 24-bit images look colours up in the
  // vector instead.
  if (out.BitsPerPixel() == 8) {
    std::vector<Rgb>& outPal = out.MutablePalette();
    std::fill(outPal.begin(), outPal.end(), Rgb{});
    size_t k = std::min(colours.size(), outPal.size());
    std::copy(colours.begin(), colours.begin() + static_cast<std::ptrdiff_t>(k), outPal.begin());
  }
  return Result::Ok();
}

// Decoded strips or tiles, either planar layout, unpacked sample by sample into 8-bit values
// (palette indices kept whole), then turned into the image's grey, palette or RGB pixels; one
// band of whole blocks at a time.
class GenericBands {
public:
  // Rows() rows a band (the blocks' height).
  Result Start(TIFF* t, const Page& p) {
    // Must run before Bytes, Allocate and Band. It returns Corrupt for block sizes it cannot index
    // safely.
    t_ = t, p_ = &p;
    spp_ = p.spp;
    pal_ = p.photometric == PHOTOMETRIC_PALETTE;
    // With a single sample, separate and contiguous layouts are read the same way.
    separate_ = p.planar == PLANARCONFIG_SEPARATE && spp_ > 1;
    // Strips span the full page width. Tiles use TileWidth.
    blockW_ = p.w, blockH_ = BlockHeight(t, p);
    if (p.tiled) TIFFGetField(t, TIFFTAG_TILEWIDTH, &blockW_);
    if (blockW_ == 0 || blockH_ == 0) return Corrupt("corrupt TIFF file");
    blockSize_ = p.tiled ? TIFFTileSize(t) : TIFFStripSize(t);
    if (blockSize_ <= 0) return Corrupt("corrupt TIFF file");
    const int perPixel = separate_ ? 1 : spp_;
    // Bytes of one row of a block, the samples packed from the high bit and rows byte-aligned.
    rowBytes_ =
        (uint64_t{blockW_} * static_cast<uint64_t>(perPixel) * static_cast<uint64_t>(p.bps) + 7) /
        8;
    // For example, 256-wide tiles of 3 samples at 8 bits give 768 bytes a row, so 16 rows need
    // 12288 bytes of tile. A smaller decoded block would be indexed past its end.
    if (rowBytes_ * blockH_ > static_cast<uint64_t>(blockSize_))
      return Corrupt("corrupt TIFF file");
    return Result::Ok();
  }
  uint32_t Rows() const { return blockH_; }
  // What a band takes besides the image rows it fills.
  uint64_t Bytes() const {
    // One byte per sample per pixel in values_, two more per pixel for the uint16 indices of a
    // palette page, and one decoded block. For example, width 1000, 16 rows and 3 samples give
    // 48000 bytes plus the block.
    return uint64_t{p_->w} * blockH_ * static_cast<uint64_t>(spp_ + (pal_ ? 2 : 0)) +
           static_cast<uint64_t>(blockSize_);
  }
  Result Allocate() {
    try {
      // Allocation failure is turned into NoMemory rather than escaping as an exception.
      if (pal_) indices_.assign(static_cast<size_t>(p_->w) * blockH_, 0);
      values_.assign(static_cast<size_t>(p_->w) * blockH_ * static_cast<size_t>(spp_), 0);
      block_.assign(static_cast<size_t>(blockSize_), 0);
    } catch (...) {
      return NoMemory();
    }
    return Result::Ok();
  }
  // Decodes the rows from y0 (a multiple of Rows()) into out from row outY0; colours: the
  // palette of a palette page.
  Result Band(uint32_t y0, Image& out, int outY0, const std::vector<Rgb>& colours) {
    const Page& p = *p_;
    const uint32_t w = p.w;
    const int planes = separate_ ? spp_ : 1;
    const int perPixel = separate_ ? 1 : spp_;
    const bool bigEndian = TIFFIsBigEndian(t_) != 0;
    // The last band is clamped. For example, height 100, blocks of 16 and y0 96 give 4 rows.
    const uint32_t rows = std::min(blockH_, p.h - y0);
    // Cleared per band, so samples no block supplies read as 0.
    std::fill(values_.begin(), values_.end(), uint8_t{0});
    std::fill(indices_.begin(), indices_.end(), uint16_t{0});
    for (int plane = 0; plane < planes; ++plane) {
      for (uint32_t x0 = 0; x0 < w; x0 += blockW_) {
        // Each block across the band is found by position and plane, then decoded whole into
        // block_.
        uint32_t n = p.tiled ? TIFFComputeTile(t_, x0, y0, 0, static_cast<uint16_t>(plane))
                             : TIFFComputeStrip(t_, y0, static_cast<uint16_t>(plane));
        tmsize_t got = p.tiled ? TIFFReadEncodedTile(t_, n, block_.data(), blockSize_)
                               : TIFFReadEncodedStrip(t_, n, block_.data(), blockSize_);
        if (got < 0) return Truncated();
        // The rightmost tile may reach past the page, so only the columns inside it are unpacked.
        uint32_t cols = std::min(blockW_, w - x0);
        // A strip shorter than the rows it must hold counts as truncated.
        if (!p.tiled && static_cast<uint64_t>(got) < rowBytes_ * rows) return Truncated();
        for (uint32_t r = 0; r < rows; ++r) {
          const uint8_t* row = block_.data() + rowBytes_ * r;
          // pixel indexes the whole band, row-major over the page width.
          size_t pixel = static_cast<size_t>(r) * w + x0;
          for (uint32_t c = 0; c < cols; ++c, ++pixel) {
            for (int k = 0; k < perPixel; ++k) {
              size_t i =
                  static_cast<size_t>(c) * static_cast<size_t>(perPixel) + static_cast<size_t>(k);
              uint64_t raw = RawSample(row, i, p.bps, bigEndian);
              // In a separate layout the plane number is the sample number, and each block holds
              // only that one sample.
              int sample = separate_ ? plane : k;
              // Palette indices keep their full width for the colour lookup. All other samples are
              // scaled to 0..255.
              if (pal_ && sample == 0)
                indices_[pixel] = static_cast<uint16_t>(raw);
              else
                values_[pixel * static_cast<size_t>(spp_) + static_cast<size_t>(sample)] =
                    Normalize(raw, p);
            }
          }
        }
      }
    }
    // The number of colour samples. Alpha, when present, is the sample right after them, so for
    // palette and grey it is v[1].
    const int colour = p.photometric == PHOTOMETRIC_RGB         ? 3
                       : p.photometric == PHOTOMETRIC_SEPARATED ? 4
                                                                : 1;
    const bool invert = p.photometric == PHOTOMETRIC_MINISWHITE;
    for (uint32_t y = 0; y < rows; ++y) {
      uint8_t* d = out.Row(outY0 + static_cast<int>(y));
      uint8_t* a = out.AlphaRow(outY0 + static_cast<int>(y));
      for (uint32_t x = 0; x < w; ++x) {
        size_t pixel = static_cast<size_t>(y) * w + x;
        const uint8_t* v = values_.data() + pixel * static_cast<size_t>(spp_);
        uint8_t al = a ? v[colour] : 255;
        auto unpremultiply = [&](uint8_t c) -> uint8_t {
          if (!a || !p.associated || al == 0 || al == 255) return c;
          return static_cast<uint8_t>(std::min(255, c * 255 / al));
        };
        if (a) a[x] = al;
        if (pal_) {
          // An index past the colour map falls back to entry 0.
          Rgb c = colours[indices_[pixel] < colours.size() ? indices_[pixel] : 0];
          if (out.BitsPerPixel() == 8)
            d[x] = static_cast<uint8_t>(indices_[pixel]);
          else
            d[3 * x] = c.r, d[3 * x + 1] = c.g, d[3 * x + 2] = c.b;
        } else if (colour == 1) {
          uint8_t g = unpremultiply(invert ? static_cast<uint8_t>(255 - v[0]) : v[0]);
          // 1-bit images use index 1 for black (see PageInfo), so dark grey below 128 maps to 1.
          if (out.BitsPerPixel() == 1)
            SetIndex(d, static_cast<int>(x), 1, g < 128 ? 1 : 0);
          else
            d[x] = g;
        } else if (colour == 3) {
          d[3 * x] = unpremultiply(v[0]);
          d[3 * x + 1] = unpremultiply(v[1]);
          d[3 * x + 2] = unpremultiply(v[2]);
        } else {
          // CMYK to RGB without a profile: each channel is (255 - ink) * (255 - K) / 255. For
          // example, C 0 and K 0 give 255, and C 255 gives 0.
          int k = 255 - v[3];
          d[3 * x] = static_cast<uint8_t>((255 - v[0]) * k / 255);
          d[3 * x + 1] = static_cast<uint8_t>((255 - v[1]) * k / 255);
          d[3 * x + 2] = static_cast<uint8_t>((255 - v[2]) * k / 255);
        }
      }
    }
    return Result::Ok();
  }

private:
  TIFF* t_ = nullptr;
  const Page* p_ = nullptr;
  int spp_ = 1;
  bool pal_ = false, separate_ = false;
  uint32_t blockW_ = 0, blockH_ = 0;
  tmsize_t blockSize_ = 0;
  uint64_t rowBytes_ = 0;
  std::vector<uint8_t> values_, block_;
  std::vector<uint16_t> indices_;
};

// The working buffers are checked against limits.maxBytes before they are allocated. The palette
// is set up before the first band. Bands then run top to bottom, one block height at a time.
Result ReadGeneric(TIFF* t, const Page& p, const Limits& limits, Image& out) {
  GenericBands bands;
  Result r = bands.Start(t, p);
  if (!r) return r;
  if (bands.Bytes() > limits.maxBytes) return Result::Fail(Status::kTooLarge, "image too large");
  if (!(r = bands.Allocate())) return r;
  std::vector<Rgb> colours;
  if (!(r = GenericColours(t, p, colours, out))) return r;
  for (uint32_t y0 = 0; r && y0 < p.h; y0 += bands.Rows())
    r = bands.Band(y0, out, static_cast<int>(y0), colours);
  return r;
}

// Pages the RGBA reader decodes (JPEG-compressed, YCbCr, ...), in bands of rows.
class RgbaBands {
public:
  // Ends the RGBA reader if Start began it.
  ~RgbaBands() { End(); }
  // Before the file is closed.
  void End() {
    // Must run while the TIFF handle is still open, which is why owners call it before TIFFClose.
    if (begun_) TIFFRGBAImageEnd(&img_);
    begun_ = false;
  }
  // unit: the rows a band is a multiple of (the page's blocks); maxBytes: what the band's
  // raster may take at most, when it must hold at least `unit` rows.
  Result Start(TIFF* t, const Page& p, uint32_t unit, uint64_t maxBytes) {
    char emsg[1024] = {};
    // Pages the RGBA reader cannot handle are reported as unsupported, with libtiff's message.
    if (!TIFFRGBAImageOK(t, emsg)) return Unsupported(std::string("unsupported TIFF: ") + emsg);
    if (!TIFFRGBAImageBegin(&img_, t, 0, emsg))
      return Unsupported(std::string("unsupported TIFF: ") + emsg);
    begun_ = true;
    // Rows as stored: the page is turned upright afterwards, transposing ones included.
    img_.req_orientation = p.orientation;
    w_ = p.w, h_ = p.h;
    // Whole multiples of 16 rows, so that a band never splits a subsampled YCbCr block, and
    // of the page's blocks, so that none is decoded twice.
    uint64_t n = std::max<uint32_t>(unit, 1);
    // 16 rounded up to a multiple of unit. For example, unit 5 gives 20 and unit 64 gives 64. The
    // result is then capped by the page height.
    uint64_t band = (16 + n - 1) / n * n;
    band = std::min<uint64_t>(band, h_);
    // The raster takes 4 bytes per pixel. A band over maxBytes fails with kTooLarge, which callers
    // may treat differently from other errors.
    if (uint64_t{w_} * 4 * band > maxBytes)
      return Result::Fail(Status::kTooLarge, "image too large");
    band_ = static_cast<uint32_t>(band);
    try {
      raster_.resize(static_cast<size_t>(w_) * band_);
    } catch (...) {
      return NoMemory();
    }
    return Result::Ok();
  }
  uint32_t Rows() const { return band_; }
  // Decodes the rows from y0 into out from row outY0.
  Result Band(uint32_t y0, Image& out, int outY0) {
    // The last band may be shorter than band_.
    uint32_t rows = std::min(band_, h_ - y0);
    img_.row_offset = static_cast<int>(y0);
    img_.col_offset = 0;
    // Prefilled with opaque white, so pixels the reader leaves unwritten come out white.
    std::fill(raster_.begin(), raster_.end(), 0xFFFFFFFFu);
    if (!TIFFRGBAImageGet(&img_, raster_.data(), w_, rows)) return Truncated();
    for (uint32_t k = 0; k < rows; ++k) {
      int y = outY0 + static_cast<int>(k);
      uint8_t* d = out.Row(y);
      uint8_t* a = out.AlphaRow(y);
      const uint32_t* s = raster_.data() + static_cast<size_t>(k) * w_;
      for (uint32_t x = 0; x < w_; ++x) {
        uint32_t px = s[x];
        uint8_t R = TIFFGetR(px), G = TIFFGetG(px), B = TIFFGetB(px), A = TIFFGetA(px);
        if (a) {
          a[x] = A;
          // Unpremultiplied only into an image with an alpha plane. Without one, the premultiplied
          // colour is kept.
          if (A > 0 && A < 255) { // the RGBA reader premultiplies
            R = static_cast<uint8_t>(std::min(255, R * 255 / A));
            G = static_cast<uint8_t>(std::min(255, G * 255 / A));
            B = static_cast<uint8_t>(std::min(255, B * 255 / A));
          }
        }
        // The reader always yields RGBA. It is reduced to the page's chosen depth by luma, and
        // 1-bit output marks dark pixels as index 1.
        if (out.BitsPerPixel() == 24) {
          d[3 * x] = R, d[3 * x + 1] = G, d[3 * x + 2] = B;
        } else if (out.BitsPerPixel() == 8) {
          d[x] = Luma(R, G, B);
        } else {
          SetIndex(d, static_cast<int>(x), 1, Luma(R, G, B) < 128 ? 1 : 0);
        }
      }
    }
    return Result::Ok();
  }

private:
  TIFFRGBAImage img_{};
  bool begun_ = false;
  uint32_t w_ = 0, h_ = 0, band_ = 0;
  std::vector<uint32_t> raster_;
};

// Decodes the whole page band by band into out. Start's failure stops the loop before any band.
Result ReadViaRgba(TIFF* t, const Page& p, const Limits& limits, Image& out) {
  // Bands of about 16 MB when the page's blocks allow.
  uint64_t rows = (16u << 20) / (static_cast<uint64_t>(p.w) * 4) / 16 * 16;
  // Whole multiples of 16 rows of about 16 MB, but never fewer than 16. For example, width 4096
  // gives 16 MiB / 16384 = 1024 rows, and a width of a million gives 0, raised to 16.
  uint32_t unit = static_cast<uint32_t>(std::max<uint64_t>(rows, 16));
  RgbaBands bands;
  Result r = bands.Start(t, p, unit, limits.maxBytes);
  for (uint32_t y0 = 0; r && y0 < p.h; y0 += bands.Rows())
    r = bands.Band(y0, out, static_cast<int>(y0));
  return r;
}

} // namespace

namespace {

// The last TIFF file read stays open, so that the pages of a many-page file are reached one
// after the other: a fresh handle walks the whole directory chain to find a page.
struct CachedTiff {
  // dev, ino, size, mtime and maxAlloc identify the file and limit the handle was opened with. All
  // must match for the handle to be reused.
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtime = 0;
  uint64_t maxAlloc = 0;
  // The mapping of the whole file. The source, the stream and the handle read through it.
  void* map = nullptr;
  size_t length = 0;
  std::unique_ptr<MemorySource> source;
  TiffStream stream;
  TIFF* tif = nullptr;
  ~CachedTiff() {
    // The handle is closed before the mapping it reads from goes away.
    if (tif) TIFFClose(tif);
    if (map) munmap(map, length);
  }
};

// Guards gCache. A caller using the cached handle keeps it locked for the whole read.
std::mutex gCacheMutex;
std::unique_ptr<CachedTiff> gCache;

long long MtimeOf(const struct stat& st) {
  // Nanoseconds, so a rewrite within the same second still changes the value.
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// The open handle for the file behind src (the caller holds gCacheMutex); null when src is
// no file or the file cannot be mapped.
CachedTiff* CachedHandle(Source& src, uint64_t maxAlloc) {
  const struct stat* id = src.FileStat();
  // Sources without a stat, a descriptor or a positive size are not cached. The caller then opens
  // its own handle.
  if (!id || src.Descriptor() < 0 || id->st_size <= 0) return nullptr;
  CachedTiff* c = gCache.get();
  if (c && c->dev == id->st_dev && c->ino == id->st_ino && c->size == id->st_size &&
      c->mtime == MtimeOf(*id) && c->maxAlloc == maxAlloc)
    return c;
  // The previous entry is released first, so at most one file is mapped at a time. A failure below
  // leaves the cache empty.
  gCache.reset();
  auto fresh = std::make_unique<CachedTiff>();
  fresh->length = static_cast<size_t>(id->st_size);
  void* m = mmap(nullptr, fresh->length, PROT_READ, MAP_PRIVATE, src.Descriptor(), 0);
  if (m == MAP_FAILED) return nullptr;
  fresh->map = m;
  fresh->source = std::make_unique<MemorySource>(
      std::span<const uint8_t>(static_cast<const uint8_t*>(m), fresh->length));
  fresh->stream.src = fresh->source.get();
  // The handle is opened over the mapped bytes, not the descriptor.
  fresh->tif = OpenTiff(fresh->stream, maxAlloc);
  if (!fresh->tif) return nullptr;
  fresh->dev = id->st_dev;
  fresh->ino = id->st_ino;
  fresh->size = id->st_size;
  fresh->mtime = MtimeOf(*id);
  fresh->maxAlloc = maxAlloc;
  gCache = std::move(fresh);
  return gCache.get();
}

} // namespace

namespace {

// Size, depth, palette, resolution, orientation and profile of the current page; pixels
// allocated unless headerOnly.
Result PageInfo(TIFF* t, const Page& p, const LoadOptions& opt, bool headerOnly, int count,
                Image& out) {
  // Allocates the image, or only records its header when headerOnly is set.
  Result r = out.Allocate(static_cast<int>(p.w), static_cast<int>(p.h), p.bpp, p.alpha, headerOnly,
                          opt.limits);
  if (!r) return r;
  out.SetFrameInfo(ImageType::kTiff, opt.frame, count);
  out.SetRecordedCompression(p.compression);
  float xr = 0, yr = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  // Resolution is kept only with a unit and a positive X value. A missing or non-positive Y copies
  // X.
  if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xr) && xr > 0 && unit != RESUNIT_NONE) {
    if (!TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr) || !(yr > 0)) yr = xr;
    // Centimetre values are multiplied by 2.54, giving per-inch values.
    double k = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    out.SetResolution(xr * k, yr * k);
  }
  std::vector<Rgb>& pal = out.MutablePalette();
  if (p.bpp <= 8) {
    // Generic 1-bit pages get white then black, matching the threshold in GenericBands::Band.
    // Generic 8-bit grey gets a ramp. Palette pages keep zeros here until GenericColours fills
    // them.
    if (p.generic) {
      // Filled by the unpacker: palettes from the colour map, grey as a ramp.
      std::fill(pal.begin(), pal.end(), Rgb{});
      if (p.bpp == 1) {
        pal = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
      } else if (p.photometric != PHOTOMETRIC_PALETTE) {
        for (size_t i = 0; i < pal.size(); ++i)
          pal[i] = Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
      }
    } else if (p.photometric == PHOTOMETRIC_PALETTE && p.scanlinePath) {
      uint16_t *rm = nullptr, *gm = nullptr, *bm = nullptr;
      if (!TIFFGetField(t, TIFFTAG_COLORMAP, &rm, &gm, &bm)) return Corrupt("TIFF palette missing");
      size_t n = size_t{1} << p.bps;
      // If any entry exceeds 255 the map holds 16-bit values and the high byte is taken. Otherwise
      // the entries are used as 8-bit values as they stand.
      bool wide = false;
      for (size_t i = 0; i < n; ++i)
        wide = wide || rm[i] > 255 || gm[i] > 255 || bm[i] > 255;
      std::fill(pal.begin(), pal.end(), Rgb{});
      for (size_t i = 0; i < n && i < pal.size(); ++i) {
        if (wide)
          pal[i] = Rgb{static_cast<uint8_t>(rm[i] >> 8), static_cast<uint8_t>(gm[i] >> 8),
                       static_cast<uint8_t>(bm[i] >> 8)};
        else
          pal[i] = Rgb{static_cast<uint8_t>(rm[i]), static_cast<uint8_t>(gm[i]),
                       static_cast<uint8_t>(bm[i])};
      }
    } else {
      // Min-is-white scanline pages store inverted values, so their ramp runs from white at 0.
      bool white0 = p.scanlinePath && p.photometric == PHOTOMETRIC_MINISWHITE;
      // Scanline pages have one level per stored value. For example, 2 bits give 4 levels inside
      // the 4-bit image, and 16 bits are capped at 256 levels.
      int levels = p.scanlinePath ? (1 << std::min<int>(p.bps, 8)) : (1 << p.bpp);
      std::fill(pal.begin(), pal.end(), Rgb{});
      for (int i = 0; i < levels && i < static_cast<int>(pal.size()); ++i) {
        uint8_t v =
            Scale(static_cast<uint32_t>(i), std::min<int>(p.scanlinePath ? p.bps : p.bpp, 8));
        if (white0) v = static_cast<uint8_t>(255 - v);
        pal[i] = Rgb{v, v, v};
      }
      // RGBA-reader pages reduced to 1 bit use index 1 for dark, as in RgbaBands::Band.
      if (!p.scanlinePath && p.bpp == 1) pal = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
    }
  }
  out.SetOrientation(p.orientation);
  uint32_t iccSize = 0;
  void* icc = nullptr;
  // The ICC profile is copied, since the bytes belong to libtiff's directory.
  if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccSize, &icc) == 1 && icc && iccSize > 0) {
    const auto* bytes = static_cast<const uint8_t*>(icc);
    out.SetIccProfile(std::vector<uint8_t>(bytes, bytes + iccSize));
  }
  return Result::Ok();
}

// A file read without mapping it: a page read row by row would otherwise stay resident.
class UnmappedSource final : public Source {
public:
  // Holds a reference, so base must outlive this source.
  explicit UnmappedSource(Source& base) : base_(base) {}
  uint64_t Size() const override { return base_.Size(); }
  // Offsets and counts are passed on unchanged.
  size_t ReadAt(uint64_t offset, void* dst, size_t n) override {
    return base_.ReadAt(offset, dst, n);
  }

private:
  Source& base_;
};

// Hands out one row per Next. Open must succeed first. Scanline pages are read row by row, and
// other pages are decoded a band at a time into held_ and copied out from there.
class TiffRows final : public RowReader {
public:
  ~TiffRows() override {
    // The RGBA reader is ended before the handle it uses is closed.
    rgba_.End();
    if (t_) TIFFClose(t_);
  }

  Result Open(const std::string& path, const LoadOptions& opt) {
    Result r = file_.Open(path);
    if (!r) return r;
    uint8_t sig[4] = {};
    // The first two bytes must be II or MM, the TIFF byte-order marks.
    if (file_.ReadAt(0, sig, 4) < 4) return Truncated();
    if (!(sig[0] == 'I' && sig[1] == 'I') && !(sig[0] == 'M' && sig[1] == 'M'))
      return Corrupt("not a TIFF file");
    // libtiff reads through unmapped_, not through file_ directly.
    stream_.src = &unmapped_;
    t_ = OpenTiff(stream_, opt.limits.maxBytes);
    if (!t_) return Corrupt("corrupt TIFF file");
    DirectoryList chain = TiffDirectories(file_, &file_.Stat());
    // The page count comes from the walked directory chain when there is one, otherwise from
    // libtiff, capped at 65535.
    int count = chain ? static_cast<int>(chain->size())
                      : static_cast<int>(std::min<tdir_t>(TIFFNumberOfDirectories(t_), 65535));
    if (count <= 0) return Corrupt("TIFF file without pages");
    if (opt.frame >= count)
      return Result::Fail(Status::kNoSuchFrame,
                          "the file has only " + std::to_string(count) + " pages");
    // With a known chain, a page after the first is reached by its offset instead of walking from
    // the first directory.
    bool reached = opt.frame == 0 || !chain
                       ? TIFFSetDirectory(t_, static_cast<tdir_t>(opt.frame))
                       : TIFFSetSubDirectory(t_, (*chain)[static_cast<size_t>(opt.frame)]);
    if (!reached) return Corrupt("corrupt TIFF page");
    // A page whose directory lay past the file's end is reported as truncated, not corrupt.
    if (stream_.dataMissing) return Truncated();
    ReadPage(t_, page_);
    if (page_.w == 0 || page_.h == 0) return Corrupt("TIFF page without size");
    // Allocate takes int dimensions, so wider values are refused.
    if (page_.w > 0x7fffffff || page_.h > 0x7fffffff)
      return Result::Fail(Status::kTooLarge, "image too large");
    const Page& p = page_;
    // Depths other than 1, 2, 4, 8 or 16 pass only on the scanline or generic path, or with SGILog
    // compression, which the RGBA reader handles.
    if (p.bps != 1 && p.bps != 2 && p.bps != 4 && p.bps != 8 && p.bps != 16 && !p.scanlinePath &&
        !p.generic && p.compression != COMPRESSION_SGILOG && p.compression != COMPRESSION_SGILOG24)
      return Unsupported("unsupported bit depth " + std::to_string(p.bps));
    // Header only: info_ describes the page, and rows are written into the bands passed to Next.
    r = PageInfo(t_, page_, opt, true, count, info_);
    if (!r) return r;
    alpha_ = page_.alpha;
    if (p.scanlinePath) return rows_.Start(t_, page_);
    return StartBands();
  }

protected:
  Result Next(Image& band) override {
    // The next row is the count of rows already handed out, in stored order.
    const uint32_t y = static_cast<uint32_t>(RowsRead());
    if (page_.scanlinePath) return rows_.Row(band, 0, y);
    // A new band is decoded when the row lies past the held band or none is held. bandRows_ is 0
    // before the first band and after a failure, so a later call decodes again.
    if (y >= bandY0_ + bandRows_ || !bandRows_) {
      // The next band of whole strips or tiles.
      bandY0_ = y - y % rowsPerBand_;
      bandRows_ = std::min(rowsPerBand_, page_.h - bandY0_);
      Result r = page_.generic ? generic_.Band(bandY0_, held_, 0, colours_)
                               : rgba_.Band(bandY0_, held_, 0);
      if (!r) {
        bandRows_ = 0;
        return r;
      }
    }
    const int k = static_cast<int>(y - bandY0_);
    // The whole packed row is copied, then the alpha row of one byte per pixel.
    std::memcpy(band.Row(0), held_.Row(k), held_.Stride());
    if (band.AlphaRow(0) && held_.AlphaRow(k))
      std::memcpy(band.AlphaRow(0), held_.AlphaRow(k), static_cast<size_t>(held_.Width()));
    return Result::Ok();
  }

private:
  // Pages whose rows come in blocks (tiled, planar, JPEG-compressed, ...) are decoded a band
  // of whole blocks at a time, as long as a band stays small beside the memory a conversion
  // may take; taller ones are held whole.
  Result StartBands() {
    // Half of kHeldImageBytes is the most a band, with its buffers, may take.
    constexpr uint64_t kBandBytes = kHeldImageBytes / 2;
    const uint32_t unit = BlockHeight(t_, page_);
    if (unit == 0) return Corrupt("corrupt TIFF file");
    Result r;
    uint64_t extra = 0;
    if (page_.generic) {
      if (!(r = generic_.Start(t_, page_))) return r;
      rowsPerBand_ = generic_.Rows();
      extra = generic_.Bytes();
    } else {
      r = rgba_.Start(t_, page_, unit, kBandBytes);
      // A raster too large for a band is reported as unsupported for row reading, not as an image
      // too large.
      if (r.status == Status::kTooLarge) return Unsupported("strips or tiles too tall for bands");
      if (!r) return r;
      rowsPerBand_ = rgba_.Rows();
      extra = uint64_t{page_.w} * 4 * rowsPerBand_;
    }
    // Packed pixel bytes plus one alpha byte per pixel. For example, width 1000 at 24 bits with
    // alpha gives 3000 + 1000 bytes a row.
    const uint64_t rowBytes = (uint64_t{page_.w} * static_cast<uint64_t>(page_.bpp) + 7) / 8 +
                              (page_.alpha ? page_.w : 0);
    if (extra + rowBytes * rowsPerBand_ > kBandBytes)
      return Unsupported("strips or tiles too tall for bands");
    if (page_.generic && !(r = generic_.Allocate())) return r;
    Limits unbounded;
    // The band was already checked against kBandBytes, so held_ is allocated without the caller's
    // limits.
    unbounded.maxPixels = unbounded.maxBytes = UINT64_MAX;
    if (!(r = held_.Allocate(static_cast<int>(page_.w), static_cast<int>(rowsPerBand_), page_.bpp,
                             page_.alpha, false, unbounded)))
      return r;
    // 8-bit palette pages get their palette in info_. colours_ also serves 24-bit pages in Band.
    if (page_.generic) return GenericColours(t_, page_, colours_, info_);
    return Result::Ok();
  }

  FileSource file_;
  UnmappedSource unmapped_{file_};
  TiffStream stream_;
  TIFF* t_ = nullptr;
  Page page_;
  ScanlineRows rows_;
  GenericBands generic_;
  RgbaBands rgba_;
  // Holds rowsPerBand_ rows. Row k is page row bandY0_ + k.
  Image held_; // the band being handed out
  std::vector<Rgb> colours_;
  // bandRows_ is 0 when no band is held.
  uint32_t rowsPerBand_ = 0, bandY0_ = 0, bandRows_ = 0;
};

} // namespace

Result OpenTiffRows(const std::string& path, const LoadOptions& options,
                    std::unique_ptr<RowReader>& out) {
  // out receives the reader even when Open fails, and r tells the caller which case it is.
  auto rows = std::make_unique<TiffRows>();
  Result r = rows->Open(path, options);
  out = std::move(rows);
  return r;
}

Result ReadTiff(Source& src, const LoadOptions& opt, Image& out) {
  TiffStream ownStream;
  ownStream.src = &src;
  uint8_t sig[4] = {};
  // The byte-order mark is checked before the cache lock is taken.
  if (src.ReadAt(0, sig, 4) < 4) return Truncated();
  bool le = sig[0] == 'I' && sig[1] == 'I', be = sig[0] == 'M' && sig[1] == 'M';
  if (!le && !be) return Corrupt("not a TIFF file");
  std::unique_lock<std::mutex> lock(gCacheMutex);
  CachedTiff* cached = CachedHandle(src, opt.limits.maxBytes);
  // Without a cached handle, nothing shared is used, so the lock is released at once. With one, it
  // stays held to the end of the read.
  if (!cached) lock.unlock();
  TiffStream& stream = cached ? cached->stream : ownStream;
  // The error state of a cached stream is cleared, as it may still hold what an earlier read left.
  stream.lastError.clear();
  stream.dataMissing = false;
  // Closes only a handle opened here. The cached one is given a null closer.
  TiffCloser tc{cached ? nullptr : OpenTiff(stream, opt.limits.maxBytes)};
  TIFF* t = cached ? cached->tif : tc.t;
  if (!t) {
    // Files under 16 bytes are reported as truncated, not corrupt.
    if (src.Size() < 16) return Truncated();
    return Corrupt("corrupt TIFF file" + (stream.lastError.empty() ? "" : ": " + stream.lastError));
  }
  // A file's directory chain is walked once, not once per page.
  DirectoryList chain = TiffDirectories(src, src.FileStat());
  int count = chain ? static_cast<int>(chain->size())
                    : static_cast<int>(std::min<tdir_t>(TIFFNumberOfDirectories(t), 65535));
  if (count <= 0) return Corrupt("TIFF file without pages");
  if (opt.frame >= count)
    return Result::Fail(Status::kNoSuchFrame,
                        "the file has only " + std::to_string(count) + " pages");
  // Cleared again so only the directory switch below decides truncation.
  stream.dataMissing = false;
  // An open handle that has seen the chain jumps straight to a page by its offset.
  bool reached = opt.frame == 0 || !chain || !cached
                     ? TIFFSetDirectory(t, static_cast<tdir_t>(opt.frame))
                     : TIFFSetSubDirectory(t, (*chain)[static_cast<size_t>(opt.frame)]);
  if (!reached) return Corrupt("corrupt TIFF page");
  if (stream.dataMissing) return Truncated();
  Page p;
  ReadPage(t, p);
  if (p.w == 0 || p.h == 0) return Corrupt("TIFF page without size");
  // As in TiffRows::Open, the dimensions must fit Allocate's int.
  if (p.w > 0x7fffffff || p.h > 0x7fffffff)
    return Result::Fail(Status::kTooLarge, "image too large");
  if (p.bps != 1 && p.bps != 2 && p.bps != 4 && p.bps != 8 && p.bps != 16 && !p.scanlinePath &&
      !p.generic && p.compression != COMPRESSION_SGILOG && p.compression != COMPRESSION_SGILOG24)
    return Unsupported("unsupported bit depth " + std::to_string(p.bps));
  Result r = PageInfo(t, p, opt, opt.headerOnly, count, out);
  if (!r) return r;
  // A header-only read still applies the orientation to out.
  if (opt.headerOnly) return out.ApplyOrientation();
  // The decoder is picked by the path ReadPage chose. Orientation is applied to the whole image
  // afterwards.
  r = p.scanlinePath ? ReadScanlines(t, p, out)
      : p.generic    ? ReadGeneric(t, p, opt.limits, out)
                     : ReadViaRgba(t, p, opt.limits, out);
  if (!r) return r;
  return out.ApplyOrientation();
}

} // namespace imagelib::detail

namespace imagelib {

// Closes and unmaps the cached TIFF file. Taking the lock means it never runs in the middle of a
// read using that handle.
void ReleaseOpenFiles() {
  std::lock_guard<std::mutex> lock(detail::gCacheMutex);
  detail::gCache.reset();
}

} // namespace imagelib
