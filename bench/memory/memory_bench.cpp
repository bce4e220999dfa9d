// Peak memory of one EngineAddImage per case, each in a fresh child process (its ru_maxrss
// from wait4). Inputs are written row by row, so making them costs little memory either.
//
//   memory_bench [CASE...]      default: every case; goal: at most 64 MB for every input that
//                               the limits accept (refused inputs must say why), but for the
//                               images held whole, which the README lists
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <openjpeg.h>
#include <png.h>

#include "engine/engine.h"

namespace fs = std::filesystem;

namespace {

constexpr long kGoalKb = 64 * 1024;

// A cheap pseudo-random byte stream, the same on every run.
struct Noise {
  uint32_t s = 12345;
  uint8_t Next() {
    s = s * 1664525u + 1013904223u;
    return static_cast<uint8_t>(s >> 24);
  }
};

using RowFn = std::function<void(uint32_t y, uint8_t* row)>;

// Writes a w×h 8-bit PNG one row at a time, so only one row buffer is held. fill is called once
// per row per pass; with Adam7, libpng expects every full row again in each of its passes, so fill
// runs h×passes times. Returns false if the file cannot be opened, if libpng reports an error, or
// if closing fails.
bool MakePng(const std::string& path, uint32_t w, uint32_t h, int colourType, bool interlace,
             const RowFn& fill, int paletteSize = 0, size_t textBytes = 0) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back to this point, so both structs are freed here and the
  // file is closed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, colourType, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Palette entries are derived from their index; with paletteSize 4, entry 3 is (180, 80, 180).
  std::vector<png_color> pal(static_cast<size_t>(paletteSize));
  for (int i = 0; i < paletteSize; ++i)
    pal[static_cast<size_t>(i)] = {static_cast<png_byte>(i * 60),
                                   static_cast<png_byte>(200 - i * 40),
                                   static_cast<png_byte>(90 + i * 30)};
  if (paletteSize) png_set_PLTE(png, info, pal.data(), paletteSize);
  // The text chunk is a run of 'x' of the requested length. note points into text, which stays
  // alive until the end of the function and so past png_write_info.
  std::string text(textBytes, 'x');
  png_text note{};
  note.compression = PNG_TEXT_COMPRESSION_NONE;
  note.key = const_cast<char*>("Comment");
  note.text = text.data();
  note.text_length = text.size();
  // Set before png_write_info, so the chunk is written ahead of the image data.
  if (textBytes) png_set_text(png, info, &note, 1);
  png_write_info(png, info);
  // Palette and grey images take one byte per pixel, so they fall through to 1.
  int channels = colourType == PNG_COLOR_TYPE_RGB         ? 3
                 : colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                          : 1;
  std::vector<uint8_t> row(static_cast<size_t>(w) * channels);
  // png_set_interlace_handling returns the pass count, 7 for Adam7.
  int passes = interlace ? png_set_interlace_handling(png) : 1;
  for (int p = 0; p < passes; ++p)
    for (uint32_t y = 0; y < h; ++y) {
      fill(y, row.data());
      png_write_row(png, row.data());
    }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// Writes a w×h RGB JPEG at quality 90, row by row. Any orientation other than 1 adds an APP1 Exif
// block holding that value in one byte.
bool MakeJpeg(const std::string& path, uint32_t w, uint32_t h, int orientation) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  // libjpeg accepts extra markers only after jpeg_start_compress and before the first scanline.
  if (orientation != 1) {
    const uint8_t exif[] = {
        'E', 'x', 'i', 'f',  0,    0, 'M', 'M', 0, 42, 0, 0, 0,
        8,   0,   1,   0x01, 0x12, 0, 3,   0,   0, 0,  1, 0, static_cast<uint8_t>(orientation),
        0,   0,   0,   0,    0,    0};
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
  }
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  Noise n;
  // next_scanline advances by one after each jpeg_write_scanlines call, so it serves as the row
  // index.
  while (c.next_scanline < h) {
    uint32_t y = c.next_scanline;
    for (uint32_t x = 0; x < w; ++x) {
      // The red and green gradients step every 47 pixels. Blue adds 0–7 from Noise on top of a
      // diagonal gradient, so the blocks are not all flat.
      row[3 * x] = static_cast<uint8_t>(x / 47);
      row[3 * x + 1] = static_cast<uint8_t>(y / 47);
      row[3 * x + 2] = static_cast<uint8_t>((x + y) / 97 + (n.Next() & 7));
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

// Writes a single-image TIFF with contiguous samples, rowsPerStrip rows to a strip. The 8000×8000
// LZW case passes 8000 rows, which puts the whole image in one strip.
bool MakeTiff(const std::string& path, uint32_t w, uint32_t h, int bits, int spp,
              int compression = COMPRESSION_NONE, uint32_t rowsPerStrip = 64) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  // Any sample count other than 3 is tagged min-is-white grey.
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  // TIFFScanlineSize is computed from the fields set above, so it must come after them. For 1 bit
  // and 16000 pixels it is 2000 bytes.
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
  for (uint32_t y = 0; y < h; ++y) {
    // x here indexes bytes, not pixels. In 1-bit mode a byte is 0xFF when (y/40 + x/5) % 9 == 0,
    // else 0, which gives diagonal bands of eight black-or-white pixels.
    for (size_t x = 0; x < row.size(); ++x)
      row[x] = bits == 1 ? ((y / 40 + x / 5) % 9 == 0 ? 0xFF : 0)
                         : static_cast<uint8_t>(x / 97 + y / 61);
    // Rows go in order 0..h-1, which libtiff requires when strips are compressed.
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) {
      TIFFClose(t);
      return false;
    }
  }
  TIFFClose(t);
  return true;
}

// Writes a binary P6 PPM with maxval 255. Red and green are x and y cut to their low byte, and
// blue is 77.
bool MakePnm(const std::string& path, uint32_t w, uint32_t h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%u %u\n255\n", w, h);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x)
      row[3 * x] = static_cast<uint8_t>(x), row[3 * x + 1] = static_cast<uint8_t>(y),
              row[3 * x + 2] = 77;
    std::fwrite(row.data(), 1, row.size(), f);
  }
  return std::fclose(f) == 0;
}

// A bottom-up 24-bit bitmap.
bool MakeBmp(const std::string& path, uint32_t w, uint32_t h) {
  // Positive height in the header marks the file as bottom-up, so the first row written is the
  // bottom of the picture.
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // Rows are padded to a multiple of 4 bytes: w=5 gives 15, rounded up to 16, while w=12000 gives
  // 36000 with no padding. For 12000×12000 the file size is 54 + 432,000,000, which fits in 32
  // bits.
  uint32_t stride = (w * 3 + 3) / 4 * 4;
  uint32_t size = 54 + stride * h;
  // This is the 14-byte file header followed by the 40-byte info header. Fields not set stay zero,
  // which leaves the image uncompressed.
  uint8_t head[54] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      head[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  head[26] = 1;
  head[28] = 24;
  std::fwrite(head, 1, sizeof head, f);
  // The vector starts zeroed and only the first 3w bytes are rewritten, so the padding bytes stay
  // 0.
  std::vector<uint8_t> row(stride);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x)
      row[3 * x] = static_cast<uint8_t>(x / 50), row[3 * x + 1] = static_cast<uint8_t>(y / 50),
              row[3 * x + 2] = 128;
    std::fwrite(row.data(), 1, row.size(), f);
  }
  return std::fclose(f) == 0;
}

// A TIFF page whose rows come in blocks: JPEG-compressed YCbCr strips of 16 rows (what
// scanners write), or deflated tiles, planar or not.
bool MakeBlockTiff(const std::string& path, uint32_t w, uint32_t h, bool jpeg, bool tiled,
                   bool planar) {
  // ok goes false on the first failed write; the loops then stop, and the file is still closed.
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, jpeg ? COMPRESSION_JPEG : COMPRESSION_ADOBE_DEFLATE);
  if (jpeg) {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    // 2×2 chroma subsampling gives 16-row JPEG blocks, matching the 16 rows per strip set below.
    // JPEGCOLORMODE_RGB lets libtiff take RGB rows and convert them to YCbCr itself.
    TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  } else {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  }
  // Sample 0 steps with x/40, sample 1 with y/40 and sample 2 with (x+y)/80, each cut to a byte.
  auto value = [](uint32_t x, uint32_t y, int s) {
    return static_cast<uint8_t>(s == 0 ? x / 40 : s == 1 ? y / 40 : (x + y) / 80);
  };
  bool ok = true;
  if (tiled) {
    const uint32_t tw = 512, th = 256;
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
    TIFFSetField(t, TIFFTAG_TILELENGTH, th);
    // TIFFTileSize depends on the planar setting: it is one sample per pixel when separate, three
    // when contiguous. It must be read after the tile size is set.
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(t)));
    // Planar files write three passes of tiles, one per sample plane s. Contiguous files make one
    // pass with three interleaved bytes per pixel.
    for (int s = 0; s < (planar ? 3 : 1); ++s)
      for (uint32_t y0 = 0; ok && y0 < h; y0 += th)
        for (uint32_t x0 = 0; ok && x0 < w; x0 += tw) {
          size_t i = 0;
          // Edge tiles are filled past w and h as well. With 8000 and 512, the last tile column
          // covers x up to 8191.
          for (uint32_t y = y0; y < y0 + th; ++y)
            for (uint32_t x = x0; x < x0 + tw; ++x)
              for (int k = 0; k < (planar ? 1 : 3); ++k)
                tile[i++] = value(x, y, planar ? s : k);
          ok = TIFFWriteTile(t, tile.data(), x0, y0, 0, static_cast<uint16_t>(s)) >= 0;
        }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (uint32_t y = 0; ok && y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k)
          row[3 * x + static_cast<uint32_t>(k)] = value(x, y, k);
      ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
    }
  }
  TIFFClose(t);
  return ok;
}

// A colour JPEG 2000 file in one tile (the encoder takes the whole image).
bool MakeJp2(const std::string& path, uint32_t w, uint32_t h) {
  // OpenJPEG takes the whole image as 32-bit samples: 5000×5000×3×4 bytes, about 300 MB. That load
  // falls on the child that makes the file, not on any measured case.
  opj_image_cmptparm_t parms[3] = {};
  for (auto& c : parms)
    c.dx = c.dy = 1, c.w = w, c.h = h, c.prec = 8, c.sgnd = 0;
  opj_image_t* im = opj_image_create(3, parms, OPJ_CLRSPC_SRGB);
  if (!im) return false;
  im->x1 = w, im->y1 = h;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      size_t i = static_cast<size_t>(y) * w + x;
      im->comps[0].data[i] = static_cast<OPJ_INT32>(x / 20 % 256);
      im->comps[1].data[i] = static_cast<OPJ_INT32>(y / 20 % 256);
      im->comps[2].data[i] = 90;
    }
  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  cp.tcp_numlayers = 1;
  // With distortion allocation on, the single layer's rate is a compression ratio of 20. tcp_mct
  // turns on the colour transform across the three components.
  cp.tcp_rates[0] = 20;
  cp.cp_disto_alloc = 1;
  cp.tcp_mct = 1;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  opj_stream_t* st = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
  // The && chain stops at the first step that fails, and the stream and codec are destroyed either
  // way.
  bool ok = codec && st && opj_setup_encoder(codec, &cp, im) && opj_start_compress(codec, im, st) &&
            opj_encode(codec, st) && opj_end_compress(codec, st);
  if (st) opj_stream_destroy(st);
  if (codec) opj_destroy_codec(codec);
  opj_image_destroy(im);
  return ok;
}

// A 24-bit TGA, rows bottom-up, plain or run-length coded.
bool MakeTga(const std::string& path, uint32_t w, uint32_t h, bool rle) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // Image type 2 is plain truecolour and 10 is run-length truecolour. Width and height are 16-bit
  // little-endian, so w and h must stay below 65536. Descriptor byte 17 stays 0, which means
  // bottom-up.
  uint8_t head[18] = {0, 0, static_cast<uint8_t>(rle ? 10 : 2)};
  head[12] = static_cast<uint8_t>(w), head[13] = static_cast<uint8_t>(w >> 8);
  head[14] = static_cast<uint8_t>(h), head[15] = static_cast<uint8_t>(h >> 8);
  head[16] = 24;
  std::fwrite(head, 1, sizeof head, f);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3), out;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x)
      row[3 * x] = 60, row[3 * x + 1] = static_cast<uint8_t>(y / 30),
              row[3 * x + 2] = static_cast<uint8_t>(x / 30);
    if (!rle) {
      std::fwrite(row.data(), 1, row.size(), f);
      continue;
    }
    // Only run packets are written: a header byte of 0x80|(n-1) with n from 1 to 128, then one
    // pixel. Here blue changes every 30 pixels, so a 6000-pixel row becomes 200 packets of 4
    // bytes.
    out.clear();
    for (uint32_t x = 0; x < w;) {
      uint32_t n = 1;
      while (x + n < w && n < 128 && std::memcmp(&row[3 * (x + n)], &row[3 * x], 3) == 0)
        ++n;
      out.push_back(static_cast<uint8_t>(0x80 | (n - 1)));
      out.insert(out.end(), &row[3 * x], &row[3 * x] + 3);
      x += n;
    }
    std::fwrite(out.data(), 1, out.size(), f);
  }
  return std::fclose(f) == 0;
}

// A run-length 24-bit PCX (three planes a row).
bool MakePcx(const std::string& path, uint32_t w, uint32_t h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // Bytes per plane line are rounded up to even: w=5 gives 6. For the padded byte, the fill below
  // just continues the pattern.
  uint32_t perLine = (w + 1) / 2 * 2;
  // The header holds manufacturer 10, version 5, encoding 1 (run-length) and 8 bits per plane.
  // Then come the 0-based x/y maxima, 300 dpi, 3 planes at 65, bytes per line at 66 and palette
  // info at 68.
  uint8_t head[128] = {10, 5, 1, 8};
  auto put16 = [&](int at, uint32_t v) {
    head[at] = static_cast<uint8_t>(v), head[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(8, w - 1);
  put16(10, h - 1);
  put16(12, 300);
  put16(14, 300);
  head[65] = 3;
  put16(66, perLine);
  put16(68, 1);
  std::fwrite(head, 1, sizeof head, f);
  std::vector<uint8_t> plane(perLine), out;
  for (uint32_t y = 0; y < h; ++y) {
    out.clear();
    for (int s = 0; s < 3; ++s) {
      for (uint32_t x = 0; x < perLine; ++x)
        plane[x] = static_cast<uint8_t>(s == 0 ? x / 100 : s == 1 ? y / 100 : 150);
      // A run is at most 63 bytes and takes a count byte 0xC0|n. A single byte of 0xC0 or more
      // also needs a count of 1, since otherwise it would be read as a count.
      for (uint32_t x = 0; x < perLine;) {
        uint32_t n = 1;
        while (x + n < perLine && n < 63 && plane[x + n] == plane[x])
          ++n;
        if (n > 1 || plane[x] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | n));
        out.push_back(plane[x]);
        x += n;
      }
    }
    std::fwrite(out.data(), 1, out.size(), f);
  }
  return std::fclose(f) == 0;
}

// One measured run. name is printed and matched against the command-line filters. file is the
// input name under the temp directory. lossless, quality and autoRotate go to the child as
// integers, which sets them as engine options. make writes the input; a null make reuses the file
// of an earlier case with the same file name.
struct Case {
  const char* name;
  const char* file;
  int lossless;
  int quality;
  int autoRotate;
  std::function<bool(const std::string&)> make;
};

// Order matters: a case with a null make must come after the case that writes its file, because
// files are only made when their maker is reached.
std::vector<Case> Cases() {
  // Fills a row with one byte value and ignores y. 48000 is 16000 pixels × 3 bytes of RGB.
  auto flat = [](uint32_t, uint8_t* row, size_t n, uint8_t v) { std::memset(row, v, n); };
  return {
      {"png 16000x16000 one colour, lossless", "flat.png", 1, 0, 1,
       [=](const std::string& p) {
         return MakePng(p, 16000, 16000, PNG_COLOR_TYPE_RGB, false,
                        [=](uint32_t y, uint8_t* r) { flat(y, r, 48000, 200); });
       }},
      {"png 16000x16000 one colour, jpeg", "flat.png", 0, 0, 1, nullptr},
      {"png 16000x16000 palette, jpeg (grey)", "palette.png", 0, 0, 1,
       [](const std::string& p) {
         return MakePng(
             p, 16000, 16000, PNG_COLOR_TYPE_PALETTE, false,
             [](uint32_t y, uint8_t* r) {
               for (uint32_t x = 0; x < 16000; ++x)
                 r[x] = static_cast<uint8_t>((x / 500 + y / 700) % 4);
             },
             4);
       }},
      {"png 16000x16000 palette, lossless", "palette.png", 1, 0, 1, nullptr},
      {"png 8000x8000 rgba gradient, lossless", "alpha.png", 1, 0, 1,
       [](const std::string& p) {
         return MakePng(p, 8000, 8000, PNG_COLOR_TYPE_RGB_ALPHA, false, [](uint32_t y, uint8_t* r) {
           for (uint32_t x = 0; x < 8000; ++x) {
             r[4 * x] = static_cast<uint8_t>(x / 31);
             r[4 * x + 1] = static_cast<uint8_t>(y / 31);
             r[4 * x + 2] = 90;
             r[4 * x + 3] = static_cast<uint8_t>((x + y) / 63);
           }
         });
       }},
      {"png 6000x6000 noise, lossless", "noise.png", 1, 0, 1,
       [](const std::string& p) {
         Noise n;
         return MakePng(p, 6000, 6000, PNG_COLOR_TYPE_RGB, false, [&n](uint32_t, uint8_t* r) {
           for (size_t i = 0; i < 18000; ++i)
             r[i] = n.Next();
         });
       }},
      {"png 16000x16000 interlaced", "interlaced.png", 1, 0, 1,
       [=](const std::string& p) {
         return MakePng(p, 16000, 16000, PNG_COLOR_TYPE_RGB, true,
                        [=](uint32_t y, uint8_t* r) { flat(y, r, 48000, 90); });
       }},
      {"png 1000x1000 with a 60 MB text chunk", "text.png", 1, 0, 1,
       [](const std::string& p) {
         return MakePng(
             p, 1000, 1000, PNG_COLOR_TYPE_RGB, false,
             [](uint32_t y, uint8_t* r) { std::memset(r, static_cast<int>(y & 255), 3000); }, 0,
             size_t{60} << 20);
       }},
      {"png 2300x2300 interlaced noise, held whole", "held.png", 1, 0, 1,
       [](const std::string& p) {
         Noise n;
         return MakePng(p, 2300, 2300, PNG_COLOR_TYPE_RGB, true, [&n](uint32_t, uint8_t* r) {
           for (size_t i = 0; i < 6900; ++i)
             r[i] = n.Next();
         });
       }},
      {"jpeg 12000x12000, quality 75", "photo.jpg", 1, 75, 1,
       [](const std::string& p) { return MakeJpeg(p, 12000, 12000, 1); }},
      {"jpeg 12000x12000, copied", "photo.jpg", 1, 0, 1, nullptr},
      {"jpeg 12000x12000 Exif 6, quality 75", "turned.jpg", 1, 75, 1,
       [](const std::string& p) { return MakeJpeg(p, 12000, 12000, 6); }},
      {"tiff 12000x12000 rgb uncompressed, lossless", "rgb.tif", 1, 0, 1,
       [](const std::string& p) { return MakeTiff(p, 12000, 12000, 8, 3); }},
      {"tiff 8000x8000 rgb one LZW strip, copied", "strip.tif", 1, 0, 1,
       [](const std::string& p) { return MakeTiff(p, 8000, 8000, 8, 3, COMPRESSION_LZW, 8000); }},
      {"tiff 16000x16000 1-bit uncompressed, lossless", "bw.tif", 1, 0, 1,
       [](const std::string& p) { return MakeTiff(p, 16000, 16000, 1, 1); }},
      {"tiff 4960x7016 jpeg ycbcr strips, lossless", "scan.tif", 1, 0, 1,
       [](const std::string& p) { return MakeBlockTiff(p, 4960, 7016, true, false, false); }},
      {"tiff 8000x8000 tiled, lossless", "tiled.tif", 1, 0, 1,
       [](const std::string& p) { return MakeBlockTiff(p, 8000, 8000, false, true, false); }},
      {"tiff 8000x8000 tiled planar, lossless", "planar.tif", 1, 0, 1,
       [](const std::string& p) { return MakeBlockTiff(p, 8000, 8000, false, true, true); }},
      {"jp2 5000x5000 colour, jpeg", "photo.jp2", 0, 0, 1,
       [](const std::string& p) { return MakeJp2(p, 5000, 5000); }},
      {"tga 6000x6000 24-bit bottom-up, lossless", "big.tga", 1, 0, 1,
       [](const std::string& p) { return MakeTga(p, 6000, 6000, false); }},
      {"tga 6000x6000 24-bit run-length bottom-up, lossless", "rle.tga", 1, 0, 1,
       [](const std::string& p) { return MakeTga(p, 6000, 6000, true); }},
      {"pcx 6000x6000 24-bit run-length, lossless", "big.pcx", 1, 0, 1,
       [](const std::string& p) { return MakePcx(p, 6000, 6000); }},
      {"bmp 12000x12000 24-bit, lossless", "big.bmp", 1, 0, 1,
       [](const std::string& p) { return MakeBmp(p, 12000, 12000); }},
      {"ppm 12000x12000, lossless", "big.ppm", 1, 0, 1,
       [](const std::string& p) { return MakePnm(p, 12000, 12000); }},
  };
}

// Runs inside the re-executed child, so the peak taken from wait4 is that of this process. It
// exits 3 if EngineCreate gives no handle, and 1 if adding fails or EngineClose does not return 1.
// EngineClose is called even after a failed add.
int RunChild(const char* input, const char* pdf, int lossless, int quality, int autoRotate) {
  int h = EngineCreate(pdf);
  if (h <= 0) return 3;
  EngineSetOption(h, ENGINE_OPT_LOSSLESS, lossless, 0, nullptr, nullptr);
  EngineSetOption(h, ENGINE_OPT_JPEG_QUALITY, quality, 0, nullptr, nullptr);
  EngineSetOption(h, ENGINE_OPT_AUTO_ROTATE, autoRotate, 0, nullptr, nullptr);
  int r = EngineAddImage(h, input);
  int closed = EngineClose(h);
  return r > 0 && closed == 1 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  // The child form is `--child input pdf lossless quality autoRotate`, exactly 7 arguments.
  if (argc == 7 && std::strcmp(argv[1], "--child") == 0)
    return RunChild(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
  // Each argument is a substring filter on case names, and a case runs if any of them matches.
  // With no arguments, every case runs.
  std::vector<std::string> only(argv + 1, argv + argc);
  // The directory is named after the pid, so two runs at once do not share inputs or the output
  // PDF.
  fs::path dir = fs::temp_directory_path() / ("memory_bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  std::printf("%-52s %8s %10s %8s  %s\n", "case", "result", "peak MB", "seconds", "goal");
  bool allMet = true;
  for (const Case& c : Cases()) {
    bool wanted = only.empty();
    for (const std::string& o : only)
      wanted = wanted || std::strstr(c.name, o.c_str()) != nullptr;
    std::string input = (dir / c.file).string(), pdf = (dir / "out.pdf").string();
    // A file is made once, when the first case with a maker reaches it. It is made even if that
    // case is filtered out, as long as a make-less case naming the same file is wanted. For
    // example, `memory_bench copied` still writes photo.jpg through the quality-75 case, then
    // skips measuring that case.
    if (c.make && !fs::exists(input)) {
      bool needed = wanted;
      // Later cases may share the file.
      for (const Case& d : Cases())
        if (std::strcmp(d.file, c.file) == 0 && !d.make) {
          bool w = only.empty();
          for (const std::string& o : only)
            w = w || std::strstr(d.name, o.c_str()) != nullptr;
          needed = needed || w;
        }
      // Made in a child of its own, so that what making takes is not counted in a case.
      pid_t maker = needed ? fork() : 0;
      // The maker child leaves with _exit, so it does not return into this loop or run the
      // parent's exit handlers.
      if (needed && maker == 0) _exit(c.make(input) ? 0 : 1);
      int made = 0;
      if (needed && (maker < 0 || waitpid(maker, &made, 0) != maker || !WIFEXITED(made) ||
                     WEXITSTATUS(made) != 0)) {
        std::fprintf(stderr, "cannot write %s\n", input.c_str());
        return 1;
      }
    }
    if (!wanted) continue;
    // The time covers fork, exec, the engine run and the wait.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      std::string l = std::to_string(c.lossless), q = std::to_string(c.quality),
                  a = std::to_string(c.autoRotate);
      // Re-running this same program with --child puts the engine in a process of its own. If exec
      // fails, the child exits 127 and the case shows as refused.
      execl("/proc/self/exe", argv[0], "--child", input.c_str(), pdf.c_str(), l.c_str(), q.c_str(),
            a.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage ru{};
    // wait4 both reaps the child and returns its resource use, whose ru_maxrss on Linux is counted
    // in kilobytes.
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) {
      std::fprintf(stderr, "cannot run a child\n");
      return 1;
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Any non-zero exit or death by signal prints as "refused". Being refused does not affect
    // allMet; only the peak does.
    bool added = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // kGoalKb is 65536 KB, which is 64 MB. The printed figure is ru_maxrss / 1024, in MB.
    bool met = ru.ru_maxrss <= kGoalKb;
    // Images held whole are the stated exception to the goal: their figure is reported.
    bool held = std::strstr(c.name, "held whole") != nullptr;
    allMet = allMet && (met || held);
    std::printf("%-52s %8s %10.1f %8.2f  %s\n", c.name, added ? "added" : "refused",
                static_cast<double>(ru.ru_maxrss) / 1024.0, s,
                met    ? "met"
                : held ? "above (held whole)"
                       : "MISSED");
    std::fflush(stdout);
    // Every case writes to the same out.pdf, so it is removed before the next case.
    fs::remove(pdf);
  }
  fs::remove_all(dir);
  std::printf("%s\n", allMet ? "goal met: at most 64 MB in every case"
                             : "goal missed: some case above 64 MB");
  // The exit status is 0 only if each case that ran stayed within the goal or is marked held
  // whole.
  return allMet ? 0 : 1;
}
