// JPEG through libjpeg-turbo: greyscale, YCbCr/RGB and CMYK/YCCK files; resolution from JFIF.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "imagelib/decoders.h"
#include "imagelib/exif.h"
#include "imagelib/readers.h"

namespace imagelib::detail {

// Error manager the library reaches through its err pointer. pub comes first, so that pointer can
// be cast back to this struct to get the jump buffer and the message text.
struct JpegErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Source manager that reads through a Cursor. pub comes first, so c->src casts back to this
// struct. truncated is set once the input has run out, and buf is the refill buffer handed to the
// library.
struct JpegSourceMgr {
  jpeg_source_mgr pub;
  Cursor* cur;
  bool truncated;
  JOCTET buf[16384];
};

namespace {

using ErrorMgr = JpegErrorMgr;
using SourceMgr = JpegSourceMgr;

// Takes the place of the library's error exit. It formats the library message into the manager and
// jumps back to the setjmp in Open or ReadRow, which then returns Failed().
void OnError(j_common_ptr c) {
  auto* e = reinterpret_cast<ErrorMgr*>(c->err);
  (*c->err->format_message)(c, e->message);
  longjmp(e->jump, 1);
}
// Warnings and trace messages are dropped.
void OnMessage(j_common_ptr, int) {}

void InitSource(j_decompress_ptr) {}

// Refills buf with up to 16384 bytes from the cursor. With 40000 bytes left, successive calls hand
// over 16384, 16384 and then 7232.
boolean FillInput(j_decompress_ptr c) {
  auto* s = reinterpret_cast<SourceMgr*>(c->src);
  size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof s->buf, s->cur->Remaining()));
  if (n == 0) {
    s->truncated = true;
    // A fake end-of-image marker lets the library finish; the flag reports the truncation.
    s->buf[0] = 0xFF;
    s->buf[1] = JPEG_EOI;
    n = 2;
  } else {
    s->cur->Read(s->buf, n);
  }
  s->pub.next_input_byte = s->buf;
  s->pub.bytes_in_buffer = n;
  // The result is TRUE on every path, including at the end of input.
  return TRUE;
}

// Skips n bytes, refilling as it goes. With 100 bytes buffered and n = 20000, it uses up the 100
// and a full refill, then takes 3516 from the next refill. Once the input is truncated it stops
// early and leaves the fake end marker in the buffer.
void SkipInput(j_decompress_ptr c, long n) {
  auto* s = reinterpret_cast<SourceMgr*>(c->src);
  if (n <= 0) return;
  while (n > static_cast<long>(s->pub.bytes_in_buffer)) {
    n -= static_cast<long>(s->pub.bytes_in_buffer);
    FillInput(c);
    if (s->truncated) return;
  }
  s->pub.next_input_byte += n;
  s->pub.bytes_in_buffer -= static_cast<size_t>(n);
}

void TermSource(j_decompress_ptr) {}

// Runs as the library's progress callback. Past 500 scans it aborts through the same jump as
// OnError, which bounds the work a file with very many scans can cause.
void OnProgress(j_common_ptr c) {
  auto* d = reinterpret_cast<j_decompress_ptr>(c);
  if (d->input_scan_number > 500) {
    std::snprintf(reinterpret_cast<ErrorMgr*>(c->err)->message, JMSG_LENGTH_MAX, "too many scans");
    longjmp(reinterpret_cast<ErrorMgr*>(c->err)->jump, 1);
  }
}

// Resolution from an Exif block (APP1): XResolution, YResolution and ResolutionUnit of the
// first image directory. False when the block holds none.
bool ExifResolution(const uint8_t* p, size_t n, double& x, double& y) {
  // The block must hold the 6-byte Exif header plus an 8-byte TIFF header. After the shift below,
  // every offset counts from the TIFF header.
  if (n < 14 || std::memcmp(p, "Exif\0\0", 6) != 0) return false;
  p += 6, n -= 6;
  // "II" means little-endian and "MM" big-endian; any other start is rejected.
  bool le = p[0] == 'I' && p[1] == 'I';
  if (!le && !(p[0] == 'M' && p[1] == 'M')) return false;
  auto u16 = [&](size_t at) -> uint32_t {
    return le ? p[at] | (p[at + 1] << 8) : (p[at] << 8) | p[at + 1];
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return le ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
  };
  if (u16(2) != 42) return false;
  // Offset of the first directory, which holds a 2-byte entry count followed by 12-byte entries.
  uint64_t ifd = u32(4);
  if (ifd + 2 > n) return false;
  uint32_t count = u16(static_cast<size_t>(ifd));
  double xr = 0, yr = 0;
  uint32_t unit = 2;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t e = ifd + 2 + 12ull * i;
    // An entry running past the end of the block ends the scan.
    if (e + 12 > n) break;
    uint32_t tag = u16(static_cast<size_t>(e)), type = u16(static_cast<size_t>(e + 2));
    // ResolutionUnit as a SHORT: 1 means none, 2 inches, 3 centimetres. The default is 2.
    if (tag == 0x0128 && type == 3) unit = u16(static_cast<size_t>(e + 8));
    // XResolution and YResolution as RATIONALs. The entry holds the offset of a numerator and
    // denominator, and a zero denominator gives 0.
    if ((tag == 0x011A || tag == 0x011B) && type == 5) {
      uint64_t at = u32(static_cast<size_t>(e + 8));
      if (at + 8 > n) continue;
      uint32_t num = u32(static_cast<size_t>(at)), den = u32(static_cast<size_t>(at + 4));
      double v = den ? static_cast<double>(num) / den : 0;
      (tag == 0x011A ? xr : yr) = v;
    }
  }
  // X must be above 1 and a unit must be given. Centimetre values become dots per inch, so 118
  // becomes 299.72, and Y falls back to X when it is 1 or less.
  if (!(xr > 1) || unit == 1) return false;
  double k = unit == 3 ? 2.54 : 1.0;
  x = xr * k;
  y = (yr > 1 ? yr : xr) * k;
  return true;
}

} // namespace

// Each library struct is owned on the heap apart from the decoder, and the callbacks reach it
// through the pointers set in Open.
JpegDecoder::JpegDecoder(Source& src) : cur_(std::make_unique<Cursor>(src)) {
  err_ = std::make_unique<JpegErrorMgr>();
  sm_ = std::make_unique<JpegSourceMgr>();
  cinfo_ = std::make_unique<jpeg_decompress_struct>();
  progress_ = std::make_unique<jpeg_progress_mgr>();
}

// created_ records whether cinfo holds a live decompressor, so it is destroyed only once.
JpegDecoder::~JpegDecoder() {
  if (created_) jpeg_destroy_decompress(cinfo_.get());
}

// Reached only after a longjmp. It tears down the decompressor and then picks the reason: a
// failure already stored in result_, then truncation seen by FillInput, and otherwise the
// library's message.
Result JpegDecoder::Failed() {
  jpeg_destroy_decompress(cinfo_.get());
  created_ = false;
  if (!result_.ok()) return result_;
  if (sm_->truncated) return Truncated();
  return Corrupt(std::string("corrupt JPEG file: ") + err_->message);
}

// Must come before any ReadRow. It sets up both managers, reads the header and metadata into out,
// and, unless only the header is wanted, starts decompression.
Result JpegDecoder::Open(const LoadOptions& opt, Image& out) {
  jpeg_decompress_struct& cinfo = *cinfo_;
  // Zeroing clears truncated and leaves the buffer empty, so the first read goes through
  // FillInput.
  std::memset(sm_.get(), 0, sizeof *sm_);
  sm_->cur = cur_.get();
  cinfo.err = jpeg_std_error(&err_->pub);
  err_->pub.error_exit = OnError;
  err_->pub.emit_message = OnMessage;
  err_->message[0] = 0;
  // From here on, any library error or the scan limit lands back here and returns Failed().
  if (setjmp(err_->jump)) return Failed();
  jpeg_create_decompress(&cinfo);
  created_ = true;
  // Caps the library's own working memory at the caller's byte limit.
  cinfo.mem->max_memory_to_use = static_cast<long>(opt.limits.maxBytes);
  progress_->progress_monitor = OnProgress;
  cinfo.progress = progress_.get();
  sm_->pub.init_source = InitSource;
  sm_->pub.fill_input_buffer = FillInput;
  sm_->pub.skip_input_data = SkipInput;
  sm_->pub.resync_to_restart = jpeg_resync_to_restart;
  sm_->pub.term_source = TermSource;
  cinfo.src = &sm_->pub;

  // APP1 (Exif) and APP2 (ICC) markers are kept in full so they can be read after the header.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  // A header that was only completed by the fake end marker counts as truncated.
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || sm_->truncated) {
    jpeg_destroy_decompress(&cinfo);
    created_ = false;
    return Truncated();
  }
  grey_ = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  cmyk_ = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // Greyscale gives 8 bits; colour, including CMYK converted in ReadRow, gives 24 bits, with no
  // alpha. Header-only loads and row readers get no pixel storage here.
  result_ = out.Allocate(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height),
                         grey_ ? 8 : 24, false, opt.headerOnly || rowsOnly_, opt.limits);
  if (!result_) {
    jpeg_destroy_decompress(&cinfo);
    created_ = false;
    return result_;
  }
  out.SetRecordedCompression(kCompressionJpeg);
  JOCTET* icc = nullptr;
  unsigned int iccLength = 0;
  if (jpeg_read_icc_profile(&cinfo, &icc, &iccLength) && icc) {
    out.SetIccProfile(std::vector<uint8_t>(icc, icc + iccLength));
    std::free(icc);
  }
  // The image is marked subsampled when any component's sampling factors differ from the first, as
  // in 4:2:0 with 2x2 luma and 1x1 chroma.
  if (cinfo.num_components >= 3) {
    const jpeg_component_info* c = cinfo.comp_info;
    for (int i = 1; i < cinfo.num_components; ++i)
      if (c[i].h_samp_factor != c[0].h_samp_factor || c[i].v_samp_factor != c[0].v_samp_factor)
        out.SetSourceSubsampled(true);
  }
  // A density of 1 x 1 is what many writers put when they know none; it is no resolution.
  bool placeholder = cinfo.X_density == 1 && cinfo.Y_density == 1;
  if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && !placeholder) {
    // Unit 1 is dots per inch and unit 2 is dots per centimetre (times 2.54). Unit 0 gives only an
    // aspect ratio, so no resolution is set.
    double k = cinfo.density_unit == 1 ? 1.0 : cinfo.density_unit == 2 ? 2.54 : 0.0;
    if (k > 0)
      out.SetResolution(cinfo.X_density * k,
                        (cinfo.Y_density ? cinfo.Y_density : cinfo.X_density) * k);
  }
  // The first Exif block with an orientation other than 1 is the one used.
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1) continue;
    int o = ExifOrientation(m->data, m->data_length);
    if (o != 1) {
      out.SetOrientation(o);
      break;
    }
  }
  if (out.XResolution() <= 0) { // camera files often carry it in Exif only
    // Only when JFIF gave no resolution, the first Exif block with a usable one is taken.
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
      double x = 0, y = 0;
      if (m->marker == JPEG_APP0 + 1 && ExifResolution(m->data, m->data_length, x, y)) {
        out.SetResolution(x, y);
        break;
      }
    }
  }
  if (opt.headerOnly) return Result::Ok();
  multiScan_ = jpeg_has_multiple_scans(&cinfo);
  // Files of several scans keep every coefficient of the image until the last scan.
  if (multiScan_ && rowsOnly_) {
    uint64_t blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
      const jpeg_component_info& c = cinfo.comp_info[i];
      // Count of 8x8 blocks per component, rounded up. For width 1001 with a maximum horizontal
      // factor of 2, luma (factor 2) gives (2002+15)/16 = 126 and chroma (factor 1) gives
      // (1001+15)/16 = 63.
      uint64_t bw =
          (uint64_t{cinfo.image_width} * c.h_samp_factor + 8 * cinfo.max_h_samp_factor - 1) /
          (8 * cinfo.max_h_samp_factor);
      uint64_t bh =
          (uint64_t{cinfo.image_height} * c.v_samp_factor + 8 * cinfo.max_v_samp_factor - 1) /
          (8 * cinfo.max_v_samp_factor);
      // One extra block row and column per sampling factor is added as margin; for the luma above
      // that makes 128 columns.
      blocks += (bw + c.h_samp_factor) * (bh + c.v_samp_factor);
    }
    // If all coefficient blocks together would pass the byte limit, the file is refused before any
    // decoding.
    if (blocks * sizeof(JBLOCK) > opt.limits.maxBytes) {
      jpeg_destroy_decompress(&cinfo);
      created_ = false;
      return Result::Fail(Status::kTooLarge, "progressive JPEG too large (" +
                                                 std::to_string(out.Width()) + " x " +
                                                 std::to_string(out.Height()) + ")");
    }
  }
  // CMYK and YCCK are decoded as CMYK and converted to RGB in ReadRow; everything else comes out
  // as greyscale or RGB.
  cinfo.out_color_space = grey_ ? JCS_GRAYSCALE : cmyk_ ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  // CMYK rows are decoded into line_ at 4 bytes per pixel and written to the image at 3.
  if (cmyk_) line_.resize(static_cast<size_t>(cinfo.output_width) * 4);
  // With an Adobe marker the CMYK values are used as they stand; without one, ReadRow subtracts
  // each from 255.
  inverted_ = cinfo.saw_Adobe_marker;
  return Result::Ok();
}

// Decodes the next scanline. Rows come in order, and y only chooses where the row is stored.
Result JpegDecoder::ReadRow(Image& out, int y) {
  jpeg_decompress_struct& cinfo = *cinfo_;
  // The decompressor is already gone after Failed() or after the last row.
  if (!created_) return Corrupt("corrupt JPEG file");
  if (setjmp(err_->jump)) return Failed();
  JSAMPROW row = cmyk_ ? line_.data() : out.Row(y);
  jpeg_read_scanlines(&cinfo, &row, 1);
  if (cmyk_) {
    uint8_t* d = out.Row(y);
    for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
      int c = line_[4 * x], m = line_[4 * x + 1], yy = line_[4 * x + 2], k = line_[4 * x + 3];
      if (!inverted_) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
      // Each ink is scaled by K. For c = 200 and k = 128, 200*128/255 gives 100.
      d[3 * x] = static_cast<uint8_t>(c * k / 255);
      d[3 * x + 1] = static_cast<uint8_t>(m * k / 255);
      d[3 * x + 2] = static_cast<uint8_t>(yy * k / 255);
    }
  }
  // Rows completed by the fake end marker are reported as truncation.
  if (sm_->truncated) return Truncated();
  // After the last row the decompressor is finished and released, so any further call reports
  // corruption.
  if (cinfo.output_scanline >= cinfo.output_height) {
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    created_ = false;
  }
  return Result::Ok();
}

// Whole-image read: Open, then every row in order, stopping at the first failure.
Result ReadJpeg(Source& src, const LoadOptions& opt, Image& out) {
  JpegDecoder jpeg(src);
  Result r = jpeg.Open(opt, out);
  if (!r || opt.headerOnly) return r;
  for (int y = 0; y < out.Height(); ++y) {
    r = jpeg.ReadRow(out, y);
    if (!r) return r;
  }
  return Result::Ok();
}

} // namespace imagelib::detail
