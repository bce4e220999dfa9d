// Truevision TGA: colour-mapped, true-colour and greyscale, plain and run-length encoded.
#include <memory>
#include <vector>

#include "imagelib/decoders.h"
#include "imagelib/pixels.h"
#include "imagelib/readers.h"

namespace imagelib::detail {

namespace {

struct TgaLayout {
  int w = 0, h = 0, depth = 0, base = 0, pb = 0, bpp = 0;
  bool rle = false, topDown = false, rightToLeft = false, alpha = false;
  std::vector<Rgb> map;
  uint64_t dataAt = 0;
};

Rgb TgaColour(const uint8_t* p, int bits, uint8_t* a) {
  if (bits == 15 || bits == 16) {
    int v = p[0] | (p[1] << 8);
    if (a) *a = 255;
    return Rgb{Scale((v >> 10) & 31, 5), Scale((v >> 5) & 31, 5), Scale(v & 31, 5)};
  }
  if (a) *a = bits == 32 ? p[3] : 255;
  return Rgb{p[2], p[1], p[0]};
}

// The header and colour map into out (pixels allocated unless options.headerOnly); c is left
// at the first pixel.
Result ReadTgaHeader(Cursor& c, const LoadOptions& opt, Image& out, TgaLayout& L) {
  uint8_t h[18];
  c.Read(h, 18);
  if (c.Short()) return Truncated();
  int idLen = h[0], mapType = h[1], type = h[2];
  int mapFirst = h[3] | (h[4] << 8), mapLen = h[5] | (h[6] << 8), mapBits = h[7];
  int w = h[12] | (h[13] << 8), hh = h[14] | (h[15] << 8), depth = h[16], desc = h[17];
  bool rle = type >= 9 && type <= 11;
  int base = rle ? type - 8 : type;
  if (mapType > 1 || (base != 1 && base != 2 && base != 3)) return Corrupt("not a TGA file");
  if (base == 1 && (mapType != 1 || (depth != 8 && depth != 16)))
    return Corrupt("corrupt TGA colour map");
  if (base == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
    return Unsupported("unsupported bit depth " + std::to_string(depth));
  if (base == 3 && depth != 8 && depth != 16)
    return Unsupported("unsupported bit depth " + std::to_string(depth));
  if (mapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
    return Corrupt("corrupt TGA colour map");
  if (w == 0 || hh == 0) return Corrupt("invalid image size");
  // 32-bit pixels carry alpha even where the descriptor claims no alpha bits, as many writers
  // leave them out; a plane of all 0 or all 255 is dropped.
  bool alpha = (base == 2 && depth == 32) || (base == 3 && depth == 16);
  int bpp = base == 2 ? 24 : 8;
  if (base == 1 && mapLen + mapFirst > 256) bpp = 24; // more entries than one byte indexes
  Result r = out.Allocate(w, hh, bpp, alpha, opt.headerOnly, opt.limits);
  if (!r) return r;

  c.Skip(idLen);
  std::vector<Rgb> map;
  if (mapType == 1) {
    int eb = (mapBits + 7) / 8;
    map.assign(static_cast<size_t>(mapFirst) + mapLen, Rgb{});
    for (int i = 0; i < mapLen; ++i) {
      uint8_t e[4] = {};
      c.Read(e, eb);
      map[mapFirst + i] = TgaColour(e, mapBits, nullptr);
    }
    if (c.Short()) return Truncated();
  }
  if (bpp == 8 && base == 1) {
    std::vector<Rgb>& pal = out.MutablePalette();
    std::fill(pal.begin(), pal.end(), Rgb{});
    for (size_t i = 0; i < map.size() && i < 256; ++i)
      pal[i] = map[i];
  }
  L.w = w, L.h = hh, L.depth = depth, L.base = base, L.pb = (depth + 7) / 8, L.bpp = bpp;
  L.rle = rle, L.topDown = desc & 0x20, L.rightToLeft = desc & 0x10, L.alpha = alpha;
  L.map = std::move(map);
  L.dataAt = c.Pos();
  return Result::Ok();
}

// Whether the rest of the file can hold the pixels at all.
Result TgaPixelsFit(const Cursor& c, const TgaLayout& L) {
  uint64_t total = static_cast<uint64_t>(L.w) * static_cast<uint64_t>(L.h);
  if (total * static_cast<uint64_t>(L.pb) > c.Remaining() * (L.rle ? 128 : 1)) return Truncated();
  return Result::Ok();
}

// The pixels in the file's order, a row at a time; runs may go on from one row into the next.
class TgaPixels {
public:
  // Where a row starts: the file position and the run under way.
  struct State {
    uint64_t pos = 0;
    int run = 0;
    bool repeat = false;
    uint8_t px[4] = {};
  };

  TgaPixels(Cursor& c, const TgaLayout& L) : c_(c), L_(L) {}

  State Save() const {
    State s = st_;
    s.pos = c_.Pos();
    return s;
  }
  void Restore(const State& s) {
    st_ = s;
    c_.Seek(s.pos);
  }

  // Decodes the next row of the file into row y of out.
  Result Row(Image& out, int y) {
    const int w = L_.w, pb = L_.pb;
    uint8_t* d = out.Row(y);
    uint8_t* a = out.AlphaRow(y);
    uint8_t* px = st_.px;
    for (int fx = 0; fx < w; ++fx) {
      if (L_.rle) {
        if (st_.run == 0) {
          int ph = c_.U8();
          st_.run = (ph & 0x7F) + 1;
          st_.repeat = ph & 0x80;
          if (st_.repeat) c_.Read(px, static_cast<size_t>(pb));
        }
        if (!st_.repeat) c_.Read(px, static_cast<size_t>(pb));
        --st_.run;
      } else {
        c_.Read(px, static_cast<size_t>(pb));
      }
      if (c_.Short()) return Truncated();
      int x = L_.rightToLeft ? w - 1 - fx : fx;
      if (L_.base == 1) {
        int idx = L_.depth == 16 ? px[0] | (px[1] << 8) : px[0];
        Rgb col = idx < static_cast<int>(L_.map.size()) ? L_.map[idx] : Rgb{};
        if (L_.bpp == 8)
          d[x] = static_cast<uint8_t>(idx);
        else
          d[3 * x] = col.r, d[3 * x + 1] = col.g, d[3 * x + 2] = col.b;
      } else if (L_.base == 3) {
        d[x] = px[0];
        if (a) a[x] = px[1];
      } else {
        uint8_t al = 255;
        Rgb col = TgaColour(px, L_.depth, &al);
        d[3 * x] = col.r, d[3 * x + 1] = col.g, d[3 * x + 2] = col.b;
        if (a) a[x] = al;
      }
    }
    return Result::Ok();
  }

private:
  Cursor& c_;
  const TgaLayout& L_;
  State st_;
};

// Rows top first: a bottom-up file is read from its last row back, by seeking where rows are
// plain, and from where a first pass found each row to start where they are run-length coded.
class TgaRows final : public RowReader {
public:
  Result Open(const std::string& path, const LoadOptions& opt) {
    Result r = file_.Open(path);
    if (!r) return r;
    LoadOptions header = opt;
    header.headerOnly = true;
    if (!(r = ReadTgaHeader(c_, header, info_, layout_))) return r;
    if (!(r = TgaPixelsFit(c_, layout_))) return r;
    alpha_ = layout_.alpha;
    zeroAlphaIsOpaque_ = layout_.alpha && layout_.base == 2;
    pixels_ = std::make_unique<TgaPixels>(c_, layout_);
    if (layout_.topDown || !layout_.rle) return Result::Ok();
    if (PixelsBeyond(info_, opt.limits)) return TooLarge(info_);
    Image scratch;
    if (!(r = MakeBand(scratch))) return r;
    starts_.resize(static_cast<size_t>(layout_.h));
    for (int fy = 0; r && fy < layout_.h; ++fy) {
      starts_[static_cast<size_t>(fy)] = pixels_->Save();
      r = pixels_->Row(scratch, 0);
    }
    return r;
  }

protected:
  Result Next(Image& band) override {
    const int fy = layout_.topDown ? RowsRead() : layout_.h - 1 - RowsRead();
    if (!layout_.topDown) {
      TgaPixels::State s;
      if (layout_.rle)
        s = starts_[static_cast<size_t>(fy)];
      else
        s.pos = layout_.dataAt + static_cast<uint64_t>(fy) * static_cast<uint64_t>(layout_.w) *
                                     static_cast<uint64_t>(layout_.pb);
      pixels_->Restore(s);
    }
    return pixels_->Row(band, 0);
  }

private:
  FileSource file_;
  Cursor c_{file_};
  TgaLayout layout_;
  std::unique_ptr<TgaPixels> pixels_;
  std::vector<TgaPixels::State> starts_;
};

} // namespace

Result ReadTga(Source& src, const LoadOptions& opt, Image& out) {
  Cursor c(src);
  TgaLayout L;
  Result r = ReadTgaHeader(c, opt, out, L);
  if (!r || opt.headerOnly) return r;
  if (!(r = TgaPixelsFit(c, L))) return r;
  TgaPixels pixels(c, L);
  for (int fy = 0; r && fy < L.h; ++fy)
    r = pixels.Row(out, L.topDown ? fy : L.h - 1 - fy);
  if (!r) return r;
  if (L.alpha && L.base == 2) DropTrivialAlpha(out, true);
  return Result::Ok();
}

Result OpenTgaRows(const std::string& path, const LoadOptions& options,
                   std::unique_ptr<RowReader>& out) {
  auto rows = std::make_unique<TgaRows>();
  Result r = rows->Open(path, options);
  out = std::move(rows);
  return r;
}

} // namespace imagelib::detail
