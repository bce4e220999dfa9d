// Row by row: images whose rows can be decoded in order are read one row at a time and written
// one row at a time, so that converting them takes memory for a few rows, not for the image.
//
//   std::unique_ptr<imagelib::RowReader> rows;
//   if (imagelib::OpenRows(path, type, opt, rows)) {
//     imagelib::Image band;                   // one row, the reader's depth and palette
//     rows->MakeBand(band);
//     imagelib::RowFeed feed = [&](int, const imagelib::Image*& img, int& row) {
//       img = &band, row = 0;
//       return rows->Read(band);
//     };
//     imagelib::WriteRows(proto, rows->Info().Height(), feed, tempPath);
//   }
//
// Images whose rows cannot be had in order (interlaced PNG, JPEG 2000, ...) are loaded whole,
// within HeldLimits().
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "imagelib/imagelib.h"

namespace imagelib {

// What the row readers may allocate besides a row (coefficients, a band of strips or tiles):
// decoding with it together with writing stays well within 64 MB.
inline constexpr uint64_t kHeldImageBytes = uint64_t{32} << 20;
// The limits of an image that cannot be read in bands and is held whole: the general ones, so
// that every image that converts at all still converts; such images are the exception to the
// memory bound, and the README lists them.
Limits HeldLimits();

class RowReader {
public:
  virtual ~RowReader() = default;
  // What a header-only load gives: size, depth, palette, resolution, profile, orientation (as
  // stored: rows come as the file holds them).
  const Image& Info() const { return info_; }
  // True when the rows carry transparency (a plane that may still turn out all opaque).
  bool HasAlpha() const { return alpha_; }
  // True when a plane that is everywhere 0 means no transparency at all (as loaded, such a
  // plane is dropped like an opaque one).
  bool ZeroAlphaIsOpaque() const { return zeroAlphaIsOpaque_; }
  // A one-row image of the reader's width, depth, palette and transparency.
  Result MakeBand(Image& band) const;
  // Decodes the next row into row 0 of a band made by MakeBand.
  Result Read(Image& band);
  int RowsRead() const { return next_; }

protected:
  virtual Result Next(Image& band) = 0;
  Image info_;
  bool alpha_ = false;
  bool zeroAlphaIsOpaque_ = false;

private:
  int next_ = 0;
  std::vector<Rgb> palette_; // as the reader fills rows, before bitonal normalisation
  friend Result OpenRows(const std::string&, ImageType, const LoadOptions&,
                         std::unique_ptr<RowReader>&);
};

// Opens frame options.frame of a file to be read row by row, rows in the file's order.
// kUnsupported when this file's rows cannot be decoded in order; the caller then loads it.
Result OpenRows(const std::string& path, ImageType type, const LoadOptions& options,
                std::unique_ptr<RowReader>& out);

// Whether frame `frame` of a file decodes for conversion: row by row where its rows can be
// read in order, else whole within HeldLimits(). The reason when it does not; memory stays
// bounded either way.
Result CheckDecodes(const std::string& path, ImageType type, int frame);

// Where the writers take their rows from: for output row y (asked in order), an image and the
// row of it that holds it.
using RowFeed = std::function<Result(int y, const Image*& image, int& row)>;

// The writers of Image, fed row by row. `proto` gives everything but the pixels (width, depth,
// palette, transparency, resolution, profile, compression, predictor, quality); `height` rows
// come from `feed`, each in proto's form. The bytes are those Image::WriteTiff and WriteJpeg
// give for the same pixels. orientation: the TIFF Orientation tag, or for JPEG an Exif block
// holding it (1: none), so that the reader turns the rows instead of this writer.
Result WriteTiffRows(const Image& proto, int height, const RowFeed& feed, const std::string& path,
                     int orientation = 1);
Result WriteJpegRows(const Image& proto, int height, const RowFeed& feed, const std::string& path,
                     int orientation = 1);
// WriteJpegRows when proto's write compression is JPEG (6 or 7), else WriteTiffRows.
Result WriteRows(const Image& proto, int height, const RowFeed& feed, const std::string& path,
                 int orientation = 1);

} // namespace imagelib
