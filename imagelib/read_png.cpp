// PNG through libpng: every colour type and depth, palettes, transparency, interlacing;
// 16-bit samples scaled to 8.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "imagelib/decoders.h"
#include "imagelib/pixels.h"
#include "imagelib/readers.h"

namespace imagelib::detail {

// Shared with the callbacks through libpng's error and io pointers: the cursor to read from, a
// truncation flag and the last error text.
struct PngState {
  Cursor* cur = nullptr;
  bool truncated = false;
  char message[128] = {};
};

namespace {

// Copies the message and jumps to the setjmp in Open, ReadRow or ReadAll.
void OnError(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(st->message, sizeof st->message, "%s", msg ? msg : "PNG error");
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// Read callback. A short read sets truncated and raises a libpng error, which goes through
// OnError.
void OnRead(png_structp png, png_bytep data, png_size_t n) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  if (!st->cur->Read(data, n)) {
    st->truncated = true;
    png_error(png, "truncated file");
  }
}

} // namespace

PngDecoder::PngDecoder(Source& src) : cur_(std::make_unique<Cursor>(src)) {
  st_ = std::make_unique<PngState>();
  st_->cur = cur_.get();
}

PngDecoder::~PngDecoder() {
  if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
}

// result_ comes first because it is set just before the deliberate longjmps in Open and ReadAll;
// truncation comes next.
Result PngDecoder::Failed() {
  if (!result_.ok()) return result_;
  if (st_->truncated) return Truncated();
  return Corrupt(std::string("corrupt PNG file: ") + st_->message);
}

Result PngDecoder::Open(const LoadOptions& opt, Image& out) {
  uint8_t sig[8];
  // The signature is consumed here, and png_set_sig_bytes below tells libpng so.
  if (!cur_->Read(sig, 8)) return Truncated();
  if (png_sig_cmp(sig, 0, 8)) return Corrupt("not a PNG file");
  png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, st_.get(), OnError, OnWarning);
  if (!png_) return NoMemory();
  info_ = png_create_info_struct(png_);
  if (!info_) return NoMemory();
  // Needs png_ to exist, so it follows the struct creation. Every later libpng error returns here
  // as Failed().
  if (setjmp(png_jmpbuf(png_))) return Failed();
  png_set_read_fn(png_, st_.get(), OnRead);
  png_set_sig_bytes(png_, 8);
  // The dimension limits are set to the format's maximum, and the image's own limits are applied
  // by Allocate.
  png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
  // Each chunk allocation is capped at 16 MiB.
  png_set_chunk_malloc_max(png_, 16u << 20);
  // Chunks of text and other data a conversion never uses are skipped unread, however large.
  static const png_byte kIgnored[] = "tEXt\0zTXt\0iTXt\0eXIf\0sPLT\0hIST\0";
  png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kIgnored, 6);
  png_read_info(png_, info_);

  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png_, info_, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  bool hasTrns = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
  // 1-bit greyscale is treated as a palette image with a black and white palette.
  indexed_ = colour == PNG_COLOR_TYPE_PALETTE || (colour == PNG_COLOR_TYPE_GRAY && depth == 1);
  if (indexed_) {
    // Depth 1 gives 1 bit, depth 2 and 4 give 4 bits, and depth 8 gives 8 bits.
    bpp_ = depth == 1 ? 1 : depth <= 4 ? 4 : 8;
    alpha_ = hasTrns;
  } else if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
    bpp_ = 8;
    alpha_ = hasTrns || colour == PNG_COLOR_TYPE_GRAY_ALPHA;
  } else {
    bpp_ = 24;
    alpha_ = hasTrns || colour == PNG_COLOR_TYPE_RGB_ALPHA;
  }
  // The image sizes are int, so larger dimensions are refused.
  if (w > 0x7fffffff || h > 0x7fffffff) {
    result_ = Result::Fail(Status::kTooLarge, "image too large");
    png_longjmp(png_, 1);
  }
  width_ = static_cast<int>(w);
  height_ = static_cast<int>(h);
  // Header-only loads and row readers get no pixel storage here.
  result_ = out.Allocate(width_, height_, bpp_, alpha_, opt.headerOnly || rowsOnly_, opt.limits);
  if (!result_) png_longjmp(png_, 1);
  png_charp iccName = nullptr;
  png_bytep iccData = nullptr;
  png_uint_32 iccLength = 0;
  int iccCompression = 0;
  if (png_get_iCCP(png_, info_, &iccName, &iccCompression, &iccData, &iccLength) && iccData &&
      iccLength > 0)
    out.SetIccProfile(std::vector<uint8_t>(iccData, iccData + iccLength));
  png_uint_32 rx = 0, ry = 0;
  int unit = 0;
  // pHYs counts pixels per metre, so 2835 times 0.0254 comes to about 72 dpi.
  if (png_get_pHYs(png_, info_, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER && rx > 0)
    out.SetResolution(rx * 0.0254, (ry ? ry : rx) * 0.0254);

  std::vector<Rgb>& pal = out.MutablePalette();
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    png_colorp p = nullptr;
    int n = 0;
    // Entries beyond those in PLTE stay black.
    std::fill(pal.begin(), pal.end(), Rgb{});
    if (png_get_PLTE(png_, info_, &p, &n))
      for (int i = 0; i < n && i < static_cast<int>(pal.size()); ++i)
        pal[i] = Rgb{p[i].red, p[i].green, p[i].blue};
  } else if (indexed_) {
    pal = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
  }
  if (opt.headerOnly) return Result::Ok();
  // Alpha for each palette index, 255 (opaque) by default.
  std::memset(transTable_, 255, sizeof transTable_);
  if (indexed_ && hasTrns) {
    png_bytep ta = nullptr;
    int nt = 0;
    png_color_16p tc = nullptr;
    png_get_tRNS(png_, info_, &ta, &nt, &tc);
    if (colour == PNG_COLOR_TYPE_PALETTE && ta) {
      for (int i = 0; i < nt && i < 256; ++i)
        transTable_[i] = ta[i];
    } else if (tc) {
      // For 1-bit grey, the tRNS grey value picks whether index 0 or 1 is transparent.
      transTable_[tc->gray & 1] = 0;
    }
  }

  if (indexed_) {
    // Packing gives one index per byte, so Convert can read s[x].
    if (depth < 8) png_set_packing(png_);
  } else {
    // Expansion turns low-bit grey into 8 bits and tRNS into an alpha channel; scale_16 reduces
    // 16-bit samples to 8.
    png_set_expand(png_);
    png_set_scale_16(png_);
  }
  // Returns the pass count, 7 for Adam7 and 1 otherwise. It must come before png_read_update_info.
  passes_ = png_set_interlace_handling(png_);
  png_read_update_info(png_, info_);
  // Row size and channel count after the transforms above.
  rowBytes_ = png_get_rowbytes(png_, info_);
  channels_ = png_get_channels(png_, info_);
  return Result::Ok();
}

// Writes one transformed row into the image: indices with alpha from transTable_, or grey or RGB
// with alpha taken from the extra channel when there is one.
void PngDecoder::Convert(const uint8_t* s, Image& out, int y) const {
  uint8_t* d = out.Row(y);
  uint8_t* a = out.AlphaRow(y);
  if (indexed_) {
    for (int x = 0; x < width_; ++x) {
      SetIndex(d, x, bpp_, s[x]);
      if (a) a[x] = transTable_[s[x]];
    }
    return;
  }
  for (int x = 0; x < width_; ++x) {
    const uint8_t* p = s + static_cast<size_t>(x) * channels_;
    if (bpp_ == 8) {
      d[x] = p[0];
      // Two channels means grey plus alpha; otherwise the pixel is opaque.
      if (a) a[x] = channels_ == 2 ? p[1] : 255;
    } else {
      d[3 * x] = p[0], d[3 * x + 1] = p[1], d[3 * x + 2] = p[2];
      if (a) a[x] = channels_ == 4 ? p[3] : 255;
    }
  }
}

Result PngDecoder::ReadRow(Image& out, int y) {
  // Only non-interlaced images can be read one row at a time.
  if (passes_ > 1) return Unsupported("interlaced rows come in passes");
  if (setjmp(png_jmpbuf(png_))) return Failed();
  if (row_.size() != rowBytes_) row_.resize(rowBytes_);
  png_read_row(png_, row_.data(), nullptr);
  Convert(row_.data(), out, y);
  return Result::Ok();
}

// Non-interlaced images are read row by row. Interlaced ones are decoded whole into a buffer and
// then converted.
Result PngDecoder::ReadAll(Image& out, const Limits& limits) {
  if (passes_ <= 1) {
    for (int y = 0; y < height_; ++y) {
      Result r = ReadRow(out, y);
      if (!r) return r;
    }
    return Result::Ok();
  }
  if (setjmp(png_jmpbuf(png_))) return Failed();
  // Interlaced rows arrive in passes, so the whole decoded image is held once more, and both
  // together stay within the limits.
  uint64_t whole = static_cast<uint64_t>(rowBytes_) * static_cast<uint64_t>(height_);
  // A 10000 x 10000 RGBA image needs 400 MB here on top of the image's own pixels.
  if (whole + out.PixelBytes() > limits.maxBytes) {
    result_ =
        Result::Fail(Status::kTooLarge, "interlaced image too large (" + std::to_string(width_) +
                                            " x " + std::to_string(height_) + ")");
    png_longjmp(png_, 1);
  }
  whole_.resize(static_cast<size_t>(whole));
  rowPtrs_.resize(static_cast<size_t>(height_));
  for (int y = 0; y < height_; ++y)
    rowPtrs_[static_cast<size_t>(y)] = whole_.data() + rowBytes_ * static_cast<size_t>(y);
  // All passes are decoded into the buffer.
  png_read_image(png_, rowPtrs_.data());
  for (int y = 0; y < height_; ++y)
    Convert(rowPtrs_[static_cast<size_t>(y)], out, y);
  return Result::Ok();
}

Result ReadPng(Source& src, const LoadOptions& opt, Image& out) {
  PngDecoder png(src);
  Result r = png.Open(opt, out);
  if (!r || opt.headerOnly) return r;
  return png.ReadAll(out, opt.limits);
}

} // namespace imagelib::detail
