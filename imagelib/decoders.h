// Decoders that hand out rows in order, shared by the whole-image readers and the row readers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/imagelib.h"
#include "imagelib/source.h"
#include "imagelib/stream.h"

struct png_struct_def;
struct png_info_def;
struct jpeg_decompress_struct;
struct jpeg_progress_mgr;

namespace imagelib::detail {

struct PngState;
struct JpegErrorMgr;
struct JpegSourceMgr;

class PngDecoder {
public:
  explicit PngDecoder(Source& src);
  ~PngDecoder();
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;
  // Rows only: Open allocates no pixels, ReadRow fills one-row images.
  void SetRowsOnly() { rowsOnly_ = true; }
  // Reads the header into out (allocating its pixels unless options.headerOnly).
  Result Open(const LoadOptions& options, Image& out);
  bool Interlaced() const { return passes_ > 1; }
  bool Alpha() const { return alpha_; }
  // Decodes the next row into row y of out; not for interlaced files.
  Result ReadRow(Image& out, int y);
  // Decodes every row into out.
  Result ReadAll(Image& out, const Limits& limits);

private:
  Result Failed();
  void Convert(const uint8_t* s, Image& out, int y) const;
  std::unique_ptr<Cursor> cur_;
  std::unique_ptr<PngState> st_;
  png_struct_def* png_ = nullptr;
  png_info_def* info_ = nullptr;
  Result result_;
  int width_ = 0, height_ = 0, bpp_ = 0, channels_ = 0, passes_ = 1;
  bool indexed_ = false, alpha_ = false, rowsOnly_ = false;
  size_t rowBytes_ = 0;
  uint8_t transTable_[256] = {};
  std::vector<uint8_t> row_, whole_;
  std::vector<uint8_t*> rowPtrs_;
};

class JpegDecoder {
public:
  explicit JpegDecoder(Source& src);
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  // Rows only: Open allocates no pixels, ReadRow fills one-row images, and a file of several
  // scans whose coefficients would exceed options.limits.maxBytes is refused.
  void SetRowsOnly() { rowsOnly_ = true; }
  // Reads the header into out (allocating its pixels and starting the decoding unless
  // options.headerOnly).
  Result Open(const LoadOptions& options, Image& out);
  // Decodes the next row into row y of out.
  Result ReadRow(Image& out, int y);

private:
  Result Failed();
  std::unique_ptr<Cursor> cur_;
  std::unique_ptr<JpegErrorMgr> err_;
  std::unique_ptr<JpegSourceMgr> sm_;
  std::unique_ptr<jpeg_decompress_struct> cinfo_;
  std::unique_ptr<jpeg_progress_mgr> progress_;
  Result result_;
  bool created_ = false, grey_ = false, cmyk_ = false, inverted_ = false, rowsOnly_ = false;
  bool multiScan_ = false;
  std::vector<uint8_t> line_;
};

// Whether an image of info's size has more pixels than the limits allow, and the reason
// OpenRows gives for it: for row readers that decode before OpenRows checks.
inline bool PixelsBeyond(const Image& info, const Limits& limits) {
  return static_cast<uint64_t>(info.Width()) * static_cast<uint64_t>(info.Height()) >
         limits.maxPixels;
}
inline Result TooLarge(const Image& info) {
  return Result::Fail(Status::kTooLarge, "image too large (" + std::to_string(info.Width()) +
                                             " x " + std::to_string(info.Height()) + ")");
}

// A TIFF page read scanline by scanline (plain strip pages of 1 to 16 bits per unsigned
// sample); kUnsupported for the others.
Result OpenTiffRows(const std::string& path, const LoadOptions& options,
                    std::unique_ptr<RowReader>& out);

// A bitmap whose rows are stored plain (not run-length coded), read in any order.
Result OpenBmpRows(const std::string& path, const LoadOptions& options,
                   std::unique_ptr<RowReader>& out);

// A P1 to P6 file (not PAM), rows in order.
Result OpenPnmRows(const std::string& path, const LoadOptions& options,
                   std::unique_ptr<RowReader>& out);

// A PCX file, rows in order.
Result OpenPcxRows(const std::string& path, const LoadOptions& options,
                   std::unique_ptr<RowReader>& out);

// A JPEG 2000 file or code stream, in bands of rows.
Result OpenJpeg2000Rows(const std::string& path, bool codestream, const LoadOptions& options,
                        std::unique_ptr<RowReader>& out);

// A TGA file (plain or run-length, either row order).
Result OpenTgaRows(const std::string& path, const LoadOptions& options,
                   std::unique_ptr<RowReader>& out);

} // namespace imagelib::detail
