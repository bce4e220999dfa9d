// JPEG writer (libjpeg-turbo): baseline, quality from the image, JFIF resolution when known.
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "imagelib/imagelib.h"
#include "imagelib/rows.h"
#include "imagelib/stream.h"

namespace imagelib {

namespace {
// pub must stay the first member: OnError casts the library's error pointer back to ErrorMgr to
// find jump.
struct ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
};
void OnError(j_common_ptr c) {
  // Jumps back to the setjmp in WriteJpegRows instead of letting the library's default handler
  // exit the process.
  longjmp(reinterpret_cast<ErrorMgr*>(c->err)->jump, 1);
}
// Ignores library warnings and trace messages instead of printing them.
void OnMessage(j_common_ptr, int) {}
} // namespace

Result Image::WriteJpeg(const std::string& path) const {
  if (!IsValid()) return Result::Fail(Status::kNoImage, "no image loaded");
  // The whole image is its own feed: output row y is row y of this image.
  RowFeed feed = [this](int y, const Image*& img, int& row) {
    img = this, row = y;
    return Result::Ok();
  };
  return WriteJpegRows(*this, height_, feed, path);
}

Result WriteJpegRows(const Image& proto, int height, const RowFeed& feed, const std::string& path,
                     int orientation) {
  const int width = proto.Width();
  if (width <= 0 || height <= 0) return Result::Fail(Status::kNoImage, "no image loaded");
  if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
    return Result::Fail(Status::kUnsupported, "image too large for JPEG");
  // Grey output needs a palette image whose every entry is grey. All other images go out as
  // three-component RGB.
  const bool grey = detail::AllGrey(proto);
  const detail::OutForm form = grey ? detail::OutForm::kGrey : detail::OutForm::kRgb;
  std::vector<uint8_t> line;
  // Rows already in the encoder's layout go to it as they are.
  const bool direct =
      !proto.HasAlpha() && (grey ? detail::IsGreyRamp(proto) : proto.BitsPerPixel() == 24);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return Result::Fail(Status::kWriteFailed, "cannot create output file");
  jpeg_compress_struct cinfo;
  ErrorMgr err;
  Result fed = Result::Ok();
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  // After a library error, control returns here with the encoder and file still open, and both are
  // released before failing.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
    return Result::Fail(Status::kWriteFailed, "JPEG encoding failed");
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults are set after the colour space, because jpeg_set_defaults bases its component
  // setup on in_color_space.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, proto.JpegQuality(), TRUE);
  // Halved colour smears thin coloured lines and small images: keep it whole unless the
  // source itself was subsampled and is large enough for it not to show.
  bool small = width < 256 && height < 256;
  // Setting the luma factors to 1 turns off chroma subsampling. For example, a 200 by 1000 image
  // counts as large and keeps the default subsampling only when the source was subsampled.
  if (!grey && (small || !proto.SourceSubsampled())) {
    cinfo.comp_info[0].h_samp_factor = 1;
    cinfo.comp_info[0].v_samp_factor = 1;
  }
  const double xDpi = proto.XResolution(), yDpi = proto.YResolution();
  // The bounds keep the rounded values within UINT16. For example, 299.6 dpi is written as 300,
  // with the unit set to dots per inch.
  if (xDpi >= 1 && yDpi >= 1 && xDpi < 65536 && yDpi < 65536) {
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;
    cinfo.X_density = static_cast<UINT16>(xDpi + 0.5);
    cinfo.Y_density = static_cast<UINT16>(yDpi + 0.5);
  }
  if (!direct) line.resize(static_cast<size_t>(width) * (grey ? 1 : 3));
  jpeg_start_compress(&cinfo, TRUE);
  // Markers can only be written after jpeg_start_compress. Orientation 1 and values outside 2 to 8
  // write no Exif block.
  if (orientation >= 2 && orientation <= 8) {
    // The smallest Exif block: one directory with the Orientation tag.
    const JOCTET exif[] = {
        'E', 'x', 'i', 'f',  0,    0, 'M', 'M', 0, 42, 0, 0, 0,
        8,   0,   1,   0x01, 0x12, 0, 3,   0,   0, 0,  1, 0, static_cast<JOCTET>(orientation),
        0,   0,   0,   0,    0,    0};
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
  }
  const std::vector<uint8_t>& icc = proto.IccProfile();
  // A profile is embedded only when its component count matches the output, so an RGB profile is
  // never attached to grey data.
  if (detail::IccComponents(icc) == (grey ? 1 : 3))
    jpeg_write_icc_profile(&cinfo, icc.data(), static_cast<unsigned>(icc.size()));
  while (cinfo.next_scanline < cinfo.image_height) {
    const Image* img = nullptr;
    int y = 0;
    // The feed is asked for output rows strictly in order, using the encoder's own scanline
    // counter.
    fed = feed(static_cast<int>(cinfo.next_scanline), img, y);
    if (!fed) break;
    JSAMPROW row = line.data();
    if (direct)
      row = const_cast<uint8_t*>(img->Row(y)); // the encoder only reads it
    else
      detail::MakeRow(*img, y, form, line.data());
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // On a feed failure, the compression is aborted, and the feed's own result is returned instead
  // of a write error.
  if (!fed) {
    jpeg_abort_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
    return fed;
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The error flag is read before fclose, and a failed close also counts, because buffered data
  // may only be flushed on close.
  bool bad = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || bad)
    return Result::Fail(Status::kWriteFailed, "cannot write output file");
  return Result::Ok();
}

} // namespace imagelib
