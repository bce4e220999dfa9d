/*
 * Reduces image rows to the plain output forms that the writers take, and tests palettes and ICC
 * headers to choose a form. AllGrey and IsGreyRamp let a writer pick the grey form and see when a
 * row can go out unchanged. IccComponents says whether an embedded profile fits that choice.
 * MakeRow then converts one row at a time. For the bitonal, grey and RGB forms, it composites
 * alpha onto white as it converts.
 */
#include "imagelib/rows.h"

#include <algorithm>
#include <cstring>

#include "imagelib/pixels.h"

namespace imagelib::detail {

bool AllGrey(const Image& img) {
  // Only palette images count as grey, so deeper images are treated as colour. A palette image
  // with an empty palette passes, since all_of is true on an empty range.
  if (img.BitsPerPixel() > 8) return false;
  const auto& p = img.Palette();
  return std::all_of(p.begin(), p.end(), [](const Rgb& c) { return c.r == c.g && c.g == c.b; });
}

bool IsGreyRamp(const Image& img) {
  if (img.BitsPerPixel() != 8) return false;
  const auto& p = img.Palette();
  // A palette shorter than 256 entries cannot cover every 8-bit index, so it cannot be a full
  // ramp.
  if (p.size() < 256) return false;
  for (int i = 0; i < 256; ++i)
    if (Luma(p[static_cast<size_t>(i)]) != i) return false;
  return true;
}

int IccComponents(const std::vector<uint8_t>& profile) {
  // The profile must hold a full ICC header with the "acsp" signature at offset 36. The data
  // colour space field is then read from offset 16.
  if (profile.size() < 132 || std::memcmp(profile.data() + 36, "acsp", 4) != 0) return 0;
  const uint8_t* space = profile.data() + 16;
  if (std::memcmp(space, "GRAY", 4) == 0) return 1;
  if (std::memcmp(space, "RGB ", 4) == 0) return 3;
  if (std::memcmp(space, "CMYK", 4) == 0) return 4;
  return 0;
}

void MakeRow(const Image& img, int y, OutForm form, uint8_t* dst) {
  const int w = img.Width(), bpp = img.BitsPerPixel();
  const uint8_t* s = img.Row(y);
  const uint8_t* a = img.AlphaRow(y);
  const auto& pal = img.Palette();
  switch (form) {
  case OutForm::kBitonal: {
    size_t n = static_cast<size_t>((w + 7) / 8);
    if (bpp == 1) {
      // The case is chosen from which of the two palette entries is dark. If both are dark, every
      // bit is set. If only entry 0 is dark, the bits are inverted. If only entry 1 is dark, the
      // bits are copied. If neither is dark, the row is cleared.
      bool ink0 = Luma(pal[0]) < 128, ink1 = Luma(pal[1]) < 128;
      for (size_t i = 0; i < n; ++i) {
        uint8_t b = s[i];
        dst[i] = ink0 ? (ink1 ? 0xFF : static_cast<uint8_t>(~b)) : (ink1 ? b : 0);
      }
    } else {
      std::memset(dst, 0, n);
      for (int x = 0; x < w; ++x) {
        uint8_t l =
            bpp == 24 ? Luma(s[3 * x], s[3 * x + 1], s[3 * x + 2]) : Luma(pal[IndexAt(s, x, bpp)]);
        if (l < 128) SetIndex(dst, x, 1, 1);
      }
    }
    // Pixels that are less than half opaque are cleared to white, which matches compositing onto
    // white.
    if (a)
      for (int x = 0; x < w; ++x)
        if (a[x] < 128) SetIndex(dst, x, 1, 0);
    // Clears the unused low bits of the last byte. For example, with w = 10 the mask is 0xFF << 6
    // = 0xC0, which keeps only the two real pixels.
    if (w & 7) dst[n - 1] &= static_cast<uint8_t>(0xFF << (8 - (w & 7)));
    break;
  }
  case OutForm::kGrey:
    for (int x = 0; x < w; ++x) {
      uint8_t v =
          bpp == 24 ? Luma(s[3 * x], s[3 * x + 1], s[3 * x + 2]) : Luma(pal[IndexAt(s, x, bpp)]);
      dst[x] = a ? OverWhite(v, a[x]) : v;
    }
    break;
  case OutForm::kPalette:
    // Copies the packed indices as stored, with the width widened to 64 bits before multiplying.
    // For example, w = 5 at 4 bits gives (20 + 7) / 8 = 3 bytes.
    std::memcpy(dst, s, static_cast<size_t>((static_cast<int64_t>(w) * bpp + 7) / 8));
    break;
  case OutForm::kRgb:
    for (int x = 0; x < w; ++x) {
      uint8_t r, g, b;
      if (bpp == 24) {
        r = s[3 * x], g = s[3 * x + 1], b = s[3 * x + 2];
      } else {
        const Rgb& c = pal[IndexAt(s, x, bpp)];
        r = c.r, g = c.g, b = c.b;
      }
      if (a) r = OverWhite(r, a[x]), g = OverWhite(g, a[x]), b = OverWhite(b, a[x]);
      dst[3 * x] = r, dst[3 * x + 1] = g, dst[3 * x + 2] = b;
    }
    break;
  }
}

} // namespace imagelib::detail
