// Row readers over the decoders that give rows in order.
#include "imagelib/stream.h"

#include "imagelib/decoders.h"
#include "imagelib/readers.h"
#include "imagelib/source.h"

namespace imagelib {

namespace {

// Wider rows than this are not read row by row: a row of the widest costs a few MB.
constexpr int kMaxRowWidth = 1 << 18;

class PngRows final : public RowReader {
public:
  Result Open(const std::string& path, const LoadOptions& opt) {
    // The file source must be open before the decoder is built on it. The decoder is switched to
    // row mode before its own Open fills info_ from the header.
    Result r = src_.Open(path);
    if (!r) return r;
    png_ = std::make_unique<detail::PngDecoder>(src_);
    png_->SetRowsOnly();
    r = png_->Open(opt, info_);
    if (!r) return r;
    // Interlaced rows arrive in passes, not in order. They are reported as unsupported, so that
    // the caller loads the file whole instead.
    if (png_->Interlaced()) return detail::Unsupported("interlaced rows come in passes");
    alpha_ = png_->Alpha();
    return Result::Ok();
  }

protected:
  // Decodes the next row into row 0 of the band. The row count is kept by RowReader::Read.
  Result Next(Image& band) override { return png_->ReadRow(band, 0); }

private:
  detail::FileSource src_;
  std::unique_ptr<detail::PngDecoder> png_;
};

class JpegRows final : public RowReader {
public:
  Result Open(const std::string& path, const LoadOptions& opt) {
    Result r = src_.Open(path);
    if (!r) return r;
    jpeg_ = std::make_unique<detail::JpegDecoder>(src_);
    jpeg_->SetRowsOnly();
    // alpha_ is never set here, so bands made from a JPEG reader carry no alpha plane.
    return jpeg_->Open(opt, info_);
  }

protected:
  Result Next(Image& band) override { return jpeg_->ReadRow(band, 0); }

private:
  detail::FileSource src_;
  std::unique_ptr<detail::JpegDecoder> jpeg_;
};

} // namespace

// Gives default-constructed limits, the same limits that apply to an ordinary load.
Limits HeldLimits() {
  return Limits{};
}

Result RowReader::MakeBand(Image& band) const {
  Limits unbounded;
  // A band holds one row, so the caller's limits were already applied to the whole image in
  // OpenRows. Here they are lifted so that allocation cannot fail on them.
  unbounded.maxPixels = unbounded.maxBytes = UINT64_MAX;
  std::vector<Rgb> palette = info_.Palette();
  Result r = band.Allocate(info_.Width(), 1, info_.BitsPerPixel(), alpha_, false, unbounded);
  if (!r) return r;
  // The band gets the header's palette and metadata. It can therefore serve as the proto that the
  // writers take their form from.
  band.MutablePalette() = palette;
  band.SetResolution(info_.XResolution(), info_.YResolution());
  band.SetIccProfile(info_.IccProfile());
  band.SetSourceSubsampled(info_.SourceSubsampled());
  band.SetRecordedCompression(info_.RecordedCompression());
  band.SetOrientation(info_.Orientation());
  return Result::Ok();
}

Result RowReader::Read(Image& band) {
  // Asking for a row past the height fails without touching the band.
  if (next_ >= info_.Height()) return Result::Fail(Status::kBadArgument, "no rows left");
  // Rows are decoded against the palette as the file gives it; a bitonal one is then turned
  // round like a whole loaded image, paper first.
  band.MutablePalette() = palette_;
  // Presets the alpha row to fully opaque, so that a row for which the decoder writes no alpha
  // comes out opaque.
  if (band.HasAlpha()) std::fill(band.AlphaRow(0), band.AlphaRow(0) + band.Width(), uint8_t{255});
  Result r = Next(band);
  if (!r) return r;
  // Each row is normalised the same way info_ was in OpenRows. Restoring the palette above first
  // keeps that normalisation from being applied twice to a reused band.
  band.NormalizeBitonal();
  // The count only advances on success, so after a failed row RowsRead still gives the rows that
  // were decoded.
  ++next_;
  return Result::Ok();
}

Result OpenRows(const std::string& path, ImageType type, const LoadOptions& options,
                std::unique_ptr<RowReader>& out) {
  // Clears out first, so that every failure below leaves it null.
  out.reset();
  if (options.frame != 0 && type != ImageType::kTiff)
    return Result::Fail(Status::kNoSuchFrame, "the file has only one frame");
  std::unique_ptr<RowReader> reader;
  // Types not listed keep this result and are rejected just below, before the null reader is used.
  Result r = detail::Unsupported("this format is not read row by row");
  if (type == ImageType::kPng) {
    auto png = std::make_unique<PngRows>();
    r = png->Open(path, options);
    reader = std::move(png);
  } else if (type == ImageType::kJpeg) {
    auto jpeg = std::make_unique<JpegRows>();
    r = jpeg->Open(path, options);
    reader = std::move(jpeg);
  } else if (type == ImageType::kTiff) {
    r = detail::OpenTiffRows(path, options, reader);
  } else if (type == ImageType::kBmp) {
    r = detail::OpenBmpRows(path, options, reader);
  } else if (type == ImageType::kPnm) {
    r = detail::OpenPnmRows(path, options, reader);
  } else if (type == ImageType::kPcx) {
    r = detail::OpenPcxRows(path, options, reader);
  } else if (type == ImageType::kTga) {
    r = detail::OpenTgaRows(path, options, reader);
  } else if (type == ImageType::kJp2 || type == ImageType::kJpc) {
    r = detail::OpenJpeg2000Rows(path, type == ImageType::kJpc, options, reader);
  }
  if (!r) return r;
  const Image& info = reader->info_;
  // The limits are checked against the header sizes, because the reader itself only ever allocates
  // one row.
  if (detail::PixelsBeyond(info, options.limits)) return detail::TooLarge(info);
  if (info.Width() > kMaxRowWidth) return detail::Unsupported("rows too wide to read one by one");
  // The palette is saved as the decoders fill rows, before info_ is normalised at the end. Read
  // restores it before every row.
  reader->palette_ = info.Palette();
  if (type != ImageType::kTiff) reader->info_.SetFrameInfo(type, 0, 1);
  // Only TIFF and JPEG record a real compression here; every other type is marked uncompressed.
  if (type != ImageType::kTiff && type != ImageType::kJpeg)
    reader->info_.SetRecordedCompression(kCompressionNone);
  reader->info_.NormalizeBitonal();
  out = std::move(reader);
  return Result::Ok();
}

Result CheckDecodes(const std::string& path, ImageType type, int frame) {
  LoadOptions opt;
  opt.frame = frame;
  opt.limits = HeldLimits();
  std::unique_ptr<RowReader> rows;
  Result r = OpenRows(path, type, opt, rows);
  // Only an unsupported row read falls back to a whole load within HeldLimits; any other failure
  // is returned as it is.
  if (!r && r.status == Status::kUnsupported) {
    Image img;
    return Load(path, type, opt, img);
  }
  Image band;
  if (r) r = rows->MakeBand(band);
  // Decodes every row into one reused band and stops at the first failure, whose result is
  // returned.
  for (int y = 0; r && y < rows->Info().Height(); ++y)
    r = rows->Read(band);
  return r;
}

} // namespace imagelib
