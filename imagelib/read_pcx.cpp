// ZSoft PCX: 1-bit mono, EGA planes, CGA, 4- and 8-bit palette, 24-bit and 32-bit planar.
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/decoders.h"
#include "imagelib/pixels.h"
#include "imagelib/readers.h"

namespace imagelib::detail {

namespace {

// bits per sample per plane, plane count, bytes per plane line, size, and output bits per pixel.
// encoded means RLE, and version5 allows the trailing 256-colour palette.
struct PcxLayout {
  int bits = 0, planes = 0, bpl = 0, w = 0, h = 0, bpp = 0;
  bool encoded = false, version5 = false;
  // Bytes in one decoded line across all planes; bpl 320 with 3 planes gives 960.
  uint64_t LineBytes() const { return static_cast<uint64_t>(bpl) * planes; }
};

// The header (and the palette) into out, pixels allocated unless options.headerOnly; c is left
// at the first row.
Result ReadPcxHeader(Source& src, Cursor& c, const LoadOptions& opt, Image& out, PcxLayout& L) {
  uint8_t h[128];
  c.Read(h, 128);
  if (h[0] != 0x0A) return Corrupt("not a PCX file");
  if (c.Short()) return Truncated();
  auto u16 = [&](int at) { return h[at] | (h[at + 1] << 8); };
  // Byte 2 is the encoding: 0 for raw, 1 for RLE.
  if (h[0] != 0x0A || h[2] > 1) return Corrupt("not a PCX file");
  int bits = h[3], planes = h[65], bpl = u16(66);
  int xmin = u16(4), ymin = u16(6), xmax = u16(8), ymax = u16(10);
  // The bounds are inclusive, so xmin 0 and xmax 639 give a width of 640.
  if (xmax < xmin || ymax < ymin) return Corrupt("invalid image size");
  int w = xmax - xmin + 1, hh = ymax - ymin + 1;
  int bpp;
  // Layouts map to an output depth. One 1-bit plane gives 1. Two to four 1-bit planes, or one 2-
  // or 4-bit plane, give a 4-bit index. One 8-bit plane gives 8, and three or four 8-bit planes
  // give 24, the fourth plane being alpha.
  if (bits == 1 && planes == 1)
    bpp = 1;
  else if ((bits == 1 && (planes == 2 || planes == 3 || planes == 4)) ||
           ((bits == 2 || bits == 4) && planes == 1))
    bpp = 4;
  else if (bits == 8 && planes == 1)
    bpp = 8;
  else if (bits == 8 && (planes == 3 || planes == 4))
    bpp = 24;
  else
    return Unsupported("unsupported PCX layout (" + std::to_string(bits) + " bits, " +
                       std::to_string(planes) + " planes)");
  // Each plane line must hold the whole width; 100 pixels at 1 bit need 13 bytes.
  if (bpl < (w * bits + 7) / 8) return Corrupt("corrupt PCX header");
  Result r = out.Allocate(w, hh, bpp, planes == 4 && bits == 8, opt.headerOnly, opt.limits);
  if (!r) return r;
  // Resolution from the header's DPI fields, with vertical falling back to horizontal.
  int hd = u16(12), vd = u16(14);
  if (hd > 0) out.SetResolution(hd, vd > 0 ? vd : hd);
  std::vector<Rgb>& pal = out.MutablePalette();
  if (bpp == 1) {
    pal = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
  } else if (bpp == 4) {
    // The 16-colour palette sits in header bytes 16 to 63.
    for (int i = 0; i < 16; ++i)
      pal[i] = Rgb{h[16 + 3 * i], h[17 + 3 * i], h[18 + 3 * i]};
  } else if (bpp == 8) {
    // The 256-colour palette sits at the end of the file behind a 0x0C byte.
    uint8_t tail[769];
    // The palette is read only when the file is long enough and the marker byte is there;
    // otherwise it stays as Allocate left it.
    if (src.Size() >= 128 + 769 && src.ReadAt(src.Size() - 769, tail, 769) == 769 &&
        tail[0] == 0x0C)
      for (int i = 0; i < 256; ++i)
        pal[i] = Rgb{tail[1 + 3 * i], tail[2 + 3 * i], tail[3 + 3 * i]};
  }
  L = PcxLayout{bits, planes, bpl, w, hh, bpp, h[2] == 1, h[1] == 5};
  return Result::Ok();
}

// Whether the rest of the file can hold the rows at all.
Result PcxRowsFit(const Cursor& c, const PcxLayout& L) {
  // One RLE count byte can expand to at most 63 bytes, so encoded data is only rejected when even
  // that expansion could not fill the rows.
  uint64_t need = L.LineBytes() * static_cast<uint64_t>(L.h);
  if (need > c.Remaining() * (L.encoded ? 63 : 1)) return Truncated();
  return Result::Ok();
}

// The rows in order; runs may go on from one row into the next.
class PcxLines {
public:
  // Holds references to the cursor and layout, which must outlive it. The run state carries over
  // from row to row.
  PcxLines(Cursor& c, const PcxLayout& L) : c_(c), L_(L), line_(L.LineBytes()) {}

  Result Row(Image& out, int y) {
    const int w = L_.w, bpl = L_.bpl, bpp = L_.bpp, bits = L_.bits, planes = L_.planes;
    std::vector<uint8_t>& line = line_;
    for (size_t i = 0; i < line.size(); ++i) {
      if (!L_.encoded) {
        line[i] = c_.U8();
      } else {
        // When the top two bits are set, the low six bits are a count for the next byte, so 0xC5
        // 0x07 gives five 0x07 bytes. Any other byte is one literal byte.
        if (run_ == 0) {
          uint8_t b = c_.U8();
          if ((b & 0xC0) == 0xC0) {
            run_ = b & 0x3F;
            value_ = c_.U8();
          } else {
            run_ = 1;
            value_ = b;
          }
        }
        if (run_ > 0) {
          line[i] = value_;
          --run_;
        } else {
          // A count of 0 yields no byte, so the same slot is filled again from the next input.
          --i; // a zero-length run
        }
      }
      // Truncation is checked after every byte.
      if (c_.Short()) return Truncated();
    }
    uint8_t* d = out.Row(y);
    uint8_t* a = out.AlphaRow(y);
    if (bpp == 1 || bpp == 8) {
      // 1- and 8-bit lines are copied as they stand, width times bits rounded up to whole bytes.
      std::memcpy(d, line.data(), static_cast<size_t>((w * bpp + 7) / 8));
    } else if (bpp == 4 && planes == 1) {
      // One 2-bit plane: pixels are unpacked high bits first into 4-bit indices. x = 5 reads byte
      // 1 shifted right by 4.
      for (int x = 0; x < w; ++x)
        SetIndex(d, x, 4,
                 bits == 4 ? IndexAt(line.data(), x, 4) : (line[x >> 2] >> (6 - 2 * (x & 3))) & 3);
    } else if (bpp == 4) {
      // Planar: bit x of plane p becomes bit p of the index, so plane 0 gives the lowest bit.
      for (int x = 0; x < w; ++x) {
        int v = 0;
        for (int p = 0; p < planes; ++p)
          v |= ((line[p * bpl + (x >> 3)] >> (7 - (x & 7))) & 1) << p;
        SetIndex(d, x, 4, v);
      }
    } else {
      // 24-bit: red, green and blue planes lie bpl bytes apart, and a fourth plane becomes alpha.
      for (int x = 0; x < w; ++x) {
        d[3 * x] = line[x], d[3 * x + 1] = line[bpl + x], d[3 * x + 2] = line[2 * bpl + x];
        if (a) a[x] = line[3 * bpl + x];
      }
    }
    return Result::Ok();
  }

  // After the last row: a 256-colour file whose palette was cut off would come out in the
  // wrong colours.
  Result End() const {
    // Between 1 and 768 bytes left over means the palette block is incomplete.
    if (L_.bpp == 8 && L_.version5 && c_.Remaining() > 0 && c_.Remaining() < 769)
      return Truncated();
    return Result::Ok();
  }

private:
  Cursor& c_;
  const PcxLayout& L_;
  std::vector<uint8_t> line_;
  int run_ = 0;
  uint8_t value_ = 0;
};

// Reads a PCX file row by row: Open reads the header once, then each Next decodes one row into a
// one-row band.
class PcxRows final : public RowReader {
public:
  Result Open(const std::string& path, const LoadOptions& opt) {
    Result r = file_.Open(path);
    if (!r) return r;
    // Header-only load, so only the layout and metadata come into info_ and no pixels are
    // allocated.
    LoadOptions header = opt;
    header.headerOnly = true;
    if (!(r = ReadPcxHeader(file_, c_, header, info_, layout_))) return r;
    if (!(r = PcxRowsFit(c_, layout_))) return r;
    alpha_ = layout_.planes == 4 && layout_.bits == 8;
    lines_ = std::make_unique<PcxLines>(c_, layout_);
    return Result::Ok();
  }

protected:
  Result Next(Image& band) override {
    Result r = lines_->Row(band, 0);
    // After the final row, checks for a cut-off palette.
    if (r && RowsRead() + 1 == info_.Height()) r = lines_->End();
    return r;
  }

private:
  FileSource file_;
  Cursor c_{file_};
  PcxLayout layout_;
  std::unique_ptr<PcxLines> lines_;
};

} // namespace

// Whole-image read: header, room check, rows in order, then the trailing palette check.
Result ReadPcx(Source& src, const LoadOptions& opt, Image& out) {
  Cursor c(src);
  PcxLayout L;
  Result r = ReadPcxHeader(src, c, opt, out, L);
  if (!r || opt.headerOnly) return r;
  if (!(r = PcxRowsFit(c, L))) return r;
  PcxLines lines(c, L);
  for (int y = 0; r && y < L.h; ++y)
    r = lines.Row(out, y);
  return r ? lines.End() : r;
}

Result OpenPcxRows(const std::string& path, const LoadOptions& options,
                   std::unique_ptr<RowReader>& out) {
  auto rows = std::make_unique<PcxRows>();
  Result r = rows->Open(path, options);
  out = std::move(rows);
  return r;
}

} // namespace imagelib::detail
