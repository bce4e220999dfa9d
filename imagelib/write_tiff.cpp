// One-page TIFF writer (libtiff). Bitonal pages are WhiteIsZero with set bits black, so that
// the engine's reader shows them black on white for every compression.
#include <algorithm>
#include <vector>

#include "imagelib/imagelib.h"
#include "imagelib/rows.h"
#include "imagelib/stream.h"
#include "imagelib/tiff_io.h"

namespace imagelib {

Result Image::WriteTiff(const std::string& path) const {
  if (!IsValid()) return Result::Fail(Status::kNoImage, "no image loaded");
  RowFeed feed = [this](int y, const Image*& img, int& row) {
    img = this, row = y;
    return Result::Ok();
  };
  return WriteTiffRows(*this, height_, feed, path);
}

Result WriteTiffRows(const Image& proto, int height, const RowFeed& feed, const std::string& path,
                     int orientation) {
  using detail::OutForm;
  const int width = proto.Width(), bpp = proto.BitsPerPixel();
  if (width <= 0 || height <= 0) return Result::Fail(Status::kNoImage, "no image loaded");
  // Adobe Deflate is written under the plain Deflate code. Any compression other than none, LZW,
  // Deflate, PackBits or the two CCITT groups falls back to LZW instead of failing.
  int comp = proto.WriteCompression();
  if (comp == kCompressionJpeg || comp == kCompressionOldJpeg)
    return Result::Fail(Status::kBadArgument, "JPEG is written as a JPEG file, not as TIFF");
  if (comp == kCompressionAdobeDeflate) comp = kCompressionDeflate;
  bool ccitt = comp == kCompressionCcittG3 || comp == kCompressionCcittG4;
  if (comp != kCompressionNone && comp != kCompressionLzw && comp != kCompressionDeflate &&
      comp != kCompressionPackBits && !ccitt)
    comp = kCompressionLzw;
  // Fails before any file is created when the libtiff build lacks the codec, for example Deflate
  // without zlib.
  if (!TIFFIsCODECConfigured(static_cast<uint16_t>(comp)))
    return Result::Fail(Status::kUnsupported,
                        "TIFF compression " + std::to_string(comp) + " unavailable");

  OutForm form;
  // Two colours that are not black and white keep their colours, as a 1-bit palette.
  if (bpp == 1 && (ccitt || proto.IsBlackAndWhite()))
    form = OutForm::kBitonal;
  else if (bpp == 24)
    form = OutForm::kRgb;
  else if (detail::AllGrey(proto) && bpp == 8)
    form = OutForm::kGrey;
  else
    form = proto.HasAlpha() ? OutForm::kRgb : OutForm::kPalette;
  // An 8-bit grey page with G4 ends here, for example.
  if (ccitt && form != OutForm::kBitonal)
    return Result::Fail(Status::kBadArgument, "CCITT compression needs a 1-bit image");

  // Palette keeps the source depth, so a 4-bit image writes 4-bit indexes. For a width of 1001, a
  // bitonal row takes (1001 + 7) / 8 = 126 bytes, and an RGB row of width 100 takes 300.
  int bits = form == OutForm::kBitonal ? 1 : form == OutForm::kPalette ? bpp : 8;
  int spp = form == OutForm::kRgb ? 3 : 1;
  size_t rowBytes = (static_cast<size_t>(width) * bits * spp + 7) / 8;
  // The buffer is never smaller than three bytes per pixel, whatever the form.
  std::vector<uint8_t> line(std::max(rowBytes, static_cast<size_t>(width) * 3));

  std::string err;
  TIFF* t = detail::CreateTiff(path, err);
  if (!t) return Result::Fail(Status::kWriteFailed, "cannot create output file");
  uint16_t photometric = form == OutForm::kBitonal ? PHOTOMETRIC_MINISWHITE
                         : form == OutForm::kGrey  ? PHOTOMETRIC_MINISBLACK
                         : form == OutForm::kRgb   ? PHOTOMETRIC_RGB
                                                   : PHOTOMETRIC_PALETTE;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bits));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(spp));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  // Values outside 1 to 8 are written as 1.
  TIFFSetField(t, TIFFTAG_ORIENTATION,
               static_cast<uint16_t>(orientation >= 1 && orientation <= 8 ? orientation : 1));
  TIFFSetField(t, TIFFTAG_COMPRESSION, static_cast<uint16_t>(comp));
  if (comp == kCompressionCcittG3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0u);
  if (comp == kCompressionCcittG4) TIFFSetField(t, TIFFTAG_GROUP4OPTIONS, 0u);
  // The horizontal predictor is set only for 8-bit grey or RGB, with LZW or Deflate, and only when
  // the image asks for predictor 2; it is never set for bitonal or palette pages.
  bool predictable = form == OutForm::kGrey || form == OutForm::kRgb;
  if (predictable && proto.WritePredictor() == 2 &&
      (comp == kCompressionLzw || comp == kCompressionDeflate))
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // One strip for pages up to 16 MB of raw rows, keeping the number of strips low.
  uint64_t raw = static_cast<uint64_t>(rowBytes) * height;
  // Example: an RGB width of 10000 gives 30000-byte rows; 1000 rows are 30,000,000 bytes, above
  // 16,777,216, so rps = 16777216 / 30000 = 559. A single row longer than 16 MB gives 0, raised to
  // 1.
  uint32_t rps = raw <= (16u << 20)
                     ? static_cast<uint32_t>(height)
                     : static_cast<uint32_t>(std::max<uint64_t>(1, (16u << 20) / rowBytes));
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rps);
  const double xDpi = proto.XResolution(), yDpi = proto.YResolution();
  // Both resolutions must be positive, or no resolution tags are written at all.
  if (xDpi > 0 && yDpi > 0) {
    TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(xDpi));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(yDpi));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  const std::vector<uint8_t>& icc = proto.IccProfile();
  int spaceComponents = form == OutForm::kRgb ? 3 : form == OutForm::kGrey ? 1 : 0;
  // A profile is kept only when its colour space has the form's number of components, so an RGB
  // profile on a page written grey is dropped, as is any profile on bitonal or palette pages.
  if (spaceComponents != 0 && detail::IccComponents(icc) == spaceComponents)
    TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
  if (form == OutForm::kPalette) {
    const std::vector<Rgb>& palette = proto.Palette();
    // The colormap always has 2^bits entries; those past the image's palette stay 0. Multiplying
    // by 257 maps 8-bit 255 to 16-bit 65535.
    size_t n = size_t{1} << bits;
    std::vector<uint16_t> r(n), g(n), b(n);
    for (size_t i = 0; i < n && i < palette.size(); ++i) {
      r[i] = static_cast<uint16_t>(palette[i].r * 257);
      g[i] = static_cast<uint16_t>(palette[i].g * 257);
      b[i] = static_cast<uint16_t>(palette[i].b * 257);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  bool ok = true;
  Result fed = Result::Ok();
  // The feed may name a different image and row for each y; the loop stops at the first feed
  // failure or failed scanline.
  for (int y = 0; y < height && ok; ++y) {
    const Image* img = nullptr;
    int row = 0;
    fed = feed(y, img, row);
    if (!fed) break;
    detail::MakeRow(*img, row, form, line.data());
    ok = TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(y), 0) >= 0;
  }
  // The directory is written only when every row went through, and the file is closed in all
  // cases. The feed's own failure is returned ahead of the general write failure.
  ok = ok && fed && TIFFWriteDirectory(t);
  TIFFClose(t);
  if (!fed) return fed;
  if (!ok) return Result::Fail(Status::kWriteFailed, "cannot write output file");
  return Result::Ok();
}

// Only callers reaching WriteTiffRows directly meet its JPEG refusal, since this routes JPEG
// compression to the JPEG writer.
Result WriteRows(const Image& proto, int height, const RowFeed& feed, const std::string& path,
                 int orientation) {
  int comp = proto.WriteCompression();
  if (comp == kCompressionJpeg || comp == kCompressionOldJpeg)
    return WriteJpegRows(proto, height, feed, path, orientation);
  return WriteTiffRows(proto, height, feed, path, orientation);
}

} // namespace imagelib
