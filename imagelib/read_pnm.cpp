// Portable anymap files P1 to P6 (bitmap, greymap and pixmap, text and binary forms).
#include <cctype>
#include <string>
#include <vector>

#include "imagelib/decoders.h"
#include "imagelib/pixels.h"
#include "imagelib/readers.h"

namespace imagelib::detail {

namespace {

// Reads a decimal header number after whitespace and comments; -1 when there is none.
int64_t HeaderNumber(Cursor& c) {
  // Skips whitespace and comments, then reads digits. It returns -2 for a value over 2147483647.
  int ch = c.U8();
  while (!c.Short()) {
    if (ch == '#') {
      // A comment runs to the end of its line, and the line end is then treated as whitespace.
      while (!c.Short() && ch != '\n' && ch != '\r')
        ch = c.U8();
    } else if (std::isspace(ch)) {
      ch = c.U8();
    } else {
      break;
    }
  }
  if (c.Short() || !std::isdigit(ch)) return -1;
  int64_t v = 0;
  while (!c.Short() && std::isdigit(ch)) {
    v = v * 10 + (ch - '0');
    if (v > 0x7fffffff) return -2;
    ch = c.U8();
  }
  // The single whitespace after the last header number ends the header; the cursor is past it.
  if (!c.Short() && !std::isspace(ch)) return -1;
  return v;
}

// Reads one text sample. For bitmaps it reads a single digit, so "0101" is four samples.
int64_t TextSample(Cursor& c, bool bit) {
  int ch = c.U8();
  while (!c.Short() && (std::isspace(ch) || ch == '#')) {
    if (ch == '#')
      while (!c.Short() && ch != '\n')
        ch = c.U8();
    ch = c.U8();
  }
  if (c.Short() || !std::isdigit(ch)) return -1;
  if (bit) return ch - '0';
  int64_t v = 0;
  while (std::isdigit(ch)) {
    v = v * 10 + (ch - '0');
    // Samples above 65535 count as corrupt.
    if (v > 65535) return -1;
    ch = c.U8();
    // Input may end right after the last digit.
    if (c.Short()) break;
  }
  return v;
}

// PAM (P7): a header of "KEY value" lines up to ENDHDR, then binary rows of DEPTH samples.
struct PamLayout {
  // depth samples per pixel, output bits per pixel, and 2 bytes per sample when maxval is over
  // 255.
  int w = 0, h = 0, depth = 0, bpp = 8, sampleBytes = 1;
  int64_t maxval = 1;
  bool bitonal = false, alpha = false;
  uint64_t RowBytes() const { return static_cast<uint64_t>(w) * depth * sampleBytes; }
};

// The header into out (no pixels) and L; c is left at the first row.
Result PamHeader(Cursor& c, const LoadOptions& opt, Image& out, PamLayout& L) {
  // -1 marks a field not yet seen, which the checks after ENDHDR catch.
  int64_t w = -1, h = -1, depth = -1, maxval = -1;
  std::string tuple;
  // A header may have at most 1000 lines before ENDHDR.
  for (int lines = 0;; ++lines) {
    if (lines > 1000) return Corrupt("corrupt PAM header");
    std::string line;
    // Reads up to the newline, keeping only the first 256 characters.
    for (int ch = c.U8(); !c.Short() && ch != '\n'; ch = c.U8())
      if (line.size() < 256) line.push_back(static_cast<char>(ch));
    if (c.Short()) return Truncated();
    size_t at = line.find_first_not_of(" \t\r");
    // Blank and comment lines are skipped.
    if (at == std::string::npos || line[at] == '#') continue;
    size_t end = line.find_first_of(" \t\r", at);
    std::string key = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (key == "ENDHDR") break;
    std::string value;
    if (end != std::string::npos) {
      size_t v = line.find_first_not_of(" \t\r", end);
      if (v != std::string::npos) value = line.substr(v, line.find_last_not_of(" \t\r") + 1 - v);
    }
    if (key == "TUPLTYPE") {
      tuple = value;
      continue;
    }
    int64_t n = 0;
    // Every key except TUPLTYPE needs a decimal value of at most ten digits. Keys that are not
    // known are then ignored.
    if (value.empty() || value.size() > 10 ||
        value.find_first_not_of("0123456789") != std::string::npos)
      return Corrupt("corrupt PAM header");
    for (char d : value)
      n = n * 10 + (d - '0');
    if (n > 0x7fffffff) return Result::Fail(Status::kTooLarge, "image too large");
    if (key == "WIDTH")
      w = n;
    else if (key == "HEIGHT")
      h = n;
    else if (key == "DEPTH")
      depth = n;
    else if (key == "MAXVAL")
      maxval = n;
  }
  if (w <= 0 || h <= 0) return Corrupt("invalid image size");
  if (maxval < 1 || maxval > 65535) return Corrupt("invalid PNM maximum value");
  if (depth < 1 || depth > 4) return Unsupported("unsupported PAM depth " + std::to_string(depth));
  // Only a tuple type starting with BLACKANDWHITE, with depth 1 and maxval 1, becomes 1-bit.
  const bool bitonal = depth == 1 && maxval == 1 && tuple.rfind("BLACKANDWHITE", 0) == 0;
  // Depth 1 or 2 gives 8-bit grey and depth 3 or 4 gives 24-bit RGB; with even depth the last
  // sample is alpha.
  const int bpp = bitonal ? 1 : depth <= 2 ? 8 : 24;
  const bool alpha = depth == 2 || depth == 4;
  // This Allocate is header-only; pixels come later.
  Result r = out.Allocate(static_cast<int>(w), static_cast<int>(h), bpp, alpha, true, opt.limits);
  if (!r) return r;
  if (bitonal) out.MutablePalette() = {Rgb{0, 0, 0}, Rgb{255, 255, 255}}; // 1 is white
  L.w = static_cast<int>(w), L.h = static_cast<int>(h), L.depth = static_cast<int>(depth);
  L.bpp = bpp, L.sampleBytes = maxval > 255 ? 2 : 1, L.maxval = maxval;
  L.bitonal = bitonal, L.alpha = alpha;
  return Result::Ok();
}

// Decodes the next row into row y of out; line: scratch.
Result PamRow(Cursor& c, const PamLayout& L, std::vector<uint8_t>& line, Image& out, int y) {
  const int depth = L.depth, sampleBytes = L.sampleBytes, bpp = L.bpp;
  const int64_t maxval = L.maxval;
  const bool bitonal = L.bitonal, alpha = L.alpha;
  line.resize(static_cast<size_t>(L.RowBytes()));
  if (!c.Read(line.data(), line.size())) return Truncated();
  uint8_t* d = out.Row(y);
  uint8_t* a = out.AlphaRow(y);
  for (int x = 0; x < L.w; ++x)
    for (int k = 0; k < depth; ++k) {
      size_t i = (static_cast<size_t>(x) * depth + k) * sampleBytes;
      // 16-bit samples are big-endian.
      int64_t v = sampleBytes == 2 ? (line[i] << 8) | line[i + 1] : line[i];
      if (v > maxval) v = maxval;
      // Scales 0..maxval to 0..255 with rounding: maxval 1023 and v = 512 give (130560+511)/1023 =
      // 128.
      uint8_t s = static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
      if (bitonal)
        SetIndex(d, x, 1, v ? 1 : 0);
      else if (alpha && k == depth - 1)
        a[x] = s;
      else if (bpp == 8)
        d[x] = s;
      else
        d[3 * x + k] = s;
    }
  return Result::Ok();
}

Result ReadPam(Cursor& c, const LoadOptions& opt, Image& out) {
  PamLayout L;
  Result r = PamHeader(c, opt, out, L);
  if (!r || opt.headerOnly) return r;
  // The limits are checked before the data check and the pixel allocation.
  r = CheckLimits(L.w, L.h, L.bpp, L.alpha, opt.limits);
  if (!r) return r;
  if (L.RowBytes() * static_cast<uint64_t>(L.h) > c.Remaining()) return Truncated();
  // The palette set by PamHeader is saved and restored around the second Allocate.
  std::vector<Rgb> pal = out.Palette();
  r = out.Allocate(L.w, L.h, L.bpp, L.alpha, false, opt.limits);
  if (!r) return r;
  if (L.bitonal) out.MutablePalette() = pal;
  std::vector<uint8_t> line;
  for (int y = 0; r && y < L.h; ++y)
    r = PamRow(c, L, line, out, y);
  return r;
}

} // namespace

namespace {

// Rows of a P1 to P6 file after its header, in order.
struct PnmRows {
  int kind = 0;
  bool bitmap = false, text = false;
  int64_t maxval = 1;
  int W = 0, channels = 1, sampleBytes = 1;
  std::vector<uint8_t> line;

  // Same rounded scaling as PamRow.
  uint8_t Scale(int64_t v) const {
    if (v > maxval) v = maxval;
    return static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
  }

  Result Row(Cursor& c, Image& out, int y) {
    uint8_t* d = out.Row(y);
    // P4 rows are packed bits, (W+7)/8 bytes each, copied as they stand; the palette maps 1 to
    // black.
    if (kind == 4) {
      line.resize(static_cast<size_t>((W + 7) / 8));
      c.Read(line.data(), line.size());
      std::copy(line.begin(), line.end(), d);
      return c.Short() ? Truncated() : Result::Ok();
    }
    // P5 and P6: raw samples of 1 or 2 big-endian bytes, scaled.
    if (!text) {
      line.resize(static_cast<size_t>(W) * channels * sampleBytes);
      if (!c.Read(line.data(), line.size())) return Truncated();
      for (int i = 0; i < W * channels; ++i) {
        int64_t v = sampleBytes == 2 ? (line[2 * i] << 8) | line[2 * i + 1] : line[i];
        d[i] = Scale(v);
      }
      return Result::Ok();
    }
    // P1 to P3: text samples, read one by one.
    for (int i = 0; i < W * channels; ++i) {
      int64_t v = TextSample(c, bitmap);
      if (v < 0) return c.Short() ? Truncated() : Corrupt("corrupt PNM data");
      if (bitmap)
        SetIndex(d, i, 1, v ? 1 : 0);
      else
        d[i] = Scale(v);
    }
    return Result::Ok();
  }
};

// The header of a P1 to P6 file into out (no pixels), and the layout of its rows; `pam` true
// for a P7 file, whose header is left for ReadPam.
Result PnmHeader(Cursor& c, const LoadOptions& opt, Image& out, PnmRows& rows, bool& pam) {
  pam = false;
  uint8_t m[2];
  c.Read(m, 2);
  if (c.Short()) return Truncated();
  // P7 needs a newline straight after the magic bytes.
  if (m[0] == 'P' && m[1] == '7' && c.U8() == '\n') {
    pam = true;
    return Result::Ok();
  }
  if (m[0] != 'P' || m[1] < '1' || m[1] > '6') {
    if (m[0] == 'P' && std::isdigit(m[1]))
      return Unsupported("unsupported PNM variant P" + std::string(1, static_cast<char>(m[1])));
    return Corrupt("not a PNM file");
  }
  int kind = m[1] - '0';
  bool bitmap = kind == 1 || kind == 4, text = kind <= 3;
  // Each later number is read only if the one before it succeeded.
  int64_t w = HeaderNumber(c), h = w >= 0 ? HeaderNumber(c) : -1;
  int64_t maxval = 1;
  // Bitmaps have no maxval.
  if (!bitmap && h >= 0) maxval = HeaderNumber(c);
  if (w == -2 || h == -2) return Result::Fail(Status::kTooLarge, "image too large");
  if (w < 0 || h < 0 || maxval < 0) return c.Short() ? Truncated() : Corrupt("corrupt PNM header");
  if (w == 0 || h == 0) return Corrupt("invalid image size");
  if (maxval == 0 || maxval > 65535) return Corrupt("invalid PNM maximum value");
  int channels = (kind == 3 || kind == 6) ? 3 : 1;
  int bpp = bitmap ? 1 : channels == 3 ? 24 : 8;
  Result r = out.Allocate(static_cast<int>(w), static_cast<int>(h), bpp, false, true, opt.limits);
  if (!r) return r;
  if (bitmap) out.MutablePalette() = {Rgb{255, 255, 255}, Rgb{0, 0, 0}}; // 1 is black
  rows.kind = kind, rows.bitmap = bitmap, rows.text = text, rows.maxval = maxval;
  rows.W = static_cast<int>(w), rows.channels = channels, rows.sampleBytes = maxval > 255 ? 2 : 1;
  return Result::Ok();
}

// The data must at least be there before pixels are taken.
Result PnmDataPresent(const Cursor& c, const Image& out, const PnmRows& rows) {
  uint64_t w = static_cast<uint64_t>(out.Width()), h = static_cast<uint64_t>(out.Height());
  uint64_t samples = w * h * static_cast<uint64_t>(rows.channels);
  // Minimum bytes needed. Text bitmaps need one character per sample; other text needs a digit
  // plus a separator per sample, less one (a 3x2 P3 needs 35). Raw bitmaps need (w+7)/8 per row.
  uint64_t need = rows.text     ? (rows.bitmap ? samples : 2 * samples - 1)
                  : rows.bitmap ? (w + 7) / 8 * h
                                : samples * static_cast<uint64_t>(rows.sampleBytes);
  return need > c.Remaining() ? Truncated() : Result::Ok();
}

class PnmRowReader final : public RowReader {
public:
  // Opens the file and reads the header, going on with the PAM header for P7, and checks the data
  // is there. Rows then come through Next.
  Result Open(const std::string& path, const LoadOptions& opt) {
    Result r = file_.Open(path);
    if (!r) return r;
    cur_ = std::make_unique<Cursor>(file_);
    bool pam = false;
    r = PnmHeader(*cur_, opt, info_, rows_, pam);
    if (!r) return r;
    if (pam) {
      pam_ = true;
      if (!(r = PamHeader(*cur_, opt, info_, pamLayout_))) return r;
      alpha_ = pamLayout_.alpha;
      uint64_t need = pamLayout_.RowBytes() * static_cast<uint64_t>(pamLayout_.h);
      return need > cur_->Remaining() ? Truncated() : Result::Ok();
    }
    return PnmDataPresent(*cur_, info_, rows_);
  }

protected:
  Result Next(Image& band) override {
    // Each call decodes the next row into row 0 of the one-row band.
    if (pam_) return PamRow(*cur_, pamLayout_, line_, band, 0);
    return rows_.Row(*cur_, band, 0);
  }

private:
  FileSource file_;
  std::unique_ptr<Cursor> cur_;
  PnmRows rows_;
  bool pam_ = false;
  PamLayout pamLayout_;
  std::vector<uint8_t> line_;
};

} // namespace

Result OpenPnmRows(const std::string& path, const LoadOptions& options,
                   std::unique_ptr<RowReader>& out) {
  auto rows = std::make_unique<PnmRowReader>();
  Result r = rows->Open(path, options);
  out = std::move(rows);
  return r;
}

// Whole-image read: header (or PAM), then limits, data check and pixel allocation, then rows in
// order.
Result ReadPnm(Source& src, const LoadOptions& opt, Image& out) {
  Cursor c(src);
  PnmRows rows;
  bool pam = false;
  Result r = PnmHeader(c, opt, out, rows, pam);
  if (!r) return r;
  if (pam) return ReadPam(c, opt, out);
  if (opt.headerOnly) return Result::Ok();
  r = CheckLimits(out.Width(), out.Height(), out.BitsPerPixel(), false, opt.limits);
  if (!r) return r;
  r = PnmDataPresent(c, out, rows);
  if (!r) return r;
  // The bitmap palette set by PnmHeader is saved and restored around the pixel allocation.
  std::vector<Rgb> pal = out.Palette();
  r = out.Allocate(out.Width(), out.Height(), out.BitsPerPixel(), false, false, opt.limits);
  if (!r) return r;
  if (rows.bitmap) out.MutablePalette() = pal;
  for (int y = 0; y < out.Height(); ++y) {
    r = rows.Row(c, out, y);
    if (!r) return r;
  }
  return Result::Ok();
}

} // namespace imagelib::detail
