/*
 * Builds fixture files in memory for the converter tests (GIF, PSD, still and animated WebP, HEIC
 * and AVIF) and reads results back: libheif's decode as 8-bit RGBA pictures, TIFF pages through
 * libtiff, and page pixels as colour letters. kLetters and kColours pair up by index, and that
 * pairing is shared by the GIF palette, ColourOf and Letters. Every maker throws
 * std::runtime_error, through Check or CheckHeif, as soon as a library call fails. Each HEIF
 * function opens its own HeifContext, so libheif is initialised and released around every call.
 */
#include "test_images.h"

#include <gif_lib.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

// The HEVC encoder keeps one allocation of its own to the end of the process; it only makes
// fixtures, so the leak checker is told to pass over it.
#if defined(__SANITIZE_ADDRESS__)
#define CONVTEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CONVTEST_ASAN 1
#endif
#endif
#ifdef CONVTEST_ASAN
// LeakSanitizer reads this hook at start-up, and the returned rule skips any leak reported inside
// libx265.so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libx265.so\n";
}
#endif

namespace convtest {
namespace {

// Letter i names colour i. White, written '.', is handled outside this table by ColourOf and
// Letters.
constexpr char kLetters[] = "RGBKYCMO";
constexpr Rgb kColours[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {0, 0, 0},
                            {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {255, 128, 0}};

// giflib's output callback. UserData is the std::string given to EGifOpen, and returning len tells
// giflib that every byte was taken.
int WriteToString(GifFileType* gif, const GifByteType* data, int len) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), len);
  return len;
}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Low 16 bits, big-endian.
void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v);
}
// Low 32 bits, big-endian; anything above them is dropped.
void Put32(std::string& s, uint64_t v) {
  for (int i = 3; i >= 0; --i)
    s += static_cast<char>(v >> (8 * i));
}
// The low `bytes` bytes of v, big-endian, so PSD lengths can be 2, 4 or 8 bytes wide by version.
void PutLength(std::string& s, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i)
    s += static_cast<char>(v >> (8 * i));
}

// PackBits: runs of two or more equal bytes as repeats, everything else as literals.
std::string PackBits(const uint8_t* p, size_t n) {
  std::string out;
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    // A run is capped at 128 bytes, the most one header can repeat.
    while (i + run < n && run < 128 && p[i + run] == p[i])
      ++run;
    if (run >= 2) {
      // The header is 1 - run, so a run of 3 is written as -2 followed by the byte.
      out += static_cast<char>(static_cast<int8_t>(1 - static_cast<int>(run)));
      out += static_cast<char>(p[i]);
      i += run;
      continue;
    }
    size_t lit = 1;
    // A literal ends just before a pair of equal bytes, so that pair can start a repeat. For
    // 1,2,2,2 this gives header 0 and byte 1, then header -2 and byte 2.
    while (i + lit < n && lit < 128 && !(i + lit + 1 < n && p[i + lit] == p[i + lit + 1]))
      ++lit;
    // Header lit - 1, from 0 to 127.
    out += static_cast<char>(lit - 1);
    out.append(reinterpret_cast<const char*>(p + i), lit);
    i += lit;
  }
  return out;
}

} // namespace

// '.' is white, the letters of kLetters give their colours, and any other character throws.
Rgb ColourOf(char letter) {
  if (letter == '.') return {255, 255, 255};
  for (int i = 0; i < 8; ++i)
    if (kLetters[i] == letter) return kColours[i];
  throw std::runtime_error("unknown colour letter");
}

std::string MakeGif(const GifSpec& spec) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteToString, &error);
  Check(gif != nullptr, "EGifOpen");
  // true selects GIF89, the version that carries the graphics control extension written below.
  EGifSetGifVersion(gif, true);
  GifColorType global[8];
  for (int i = 0; i < 8; ++i)
    global[i] = {kColours[i].r, kColours[i].g, kColours[i].b};
  ColorMapObject* map = GifMakeMapObject(8, global);
  // The global table holds the eight colours in kColours order.
  Check(EGifPutScreenDesc(gif, spec.width, spec.height, 8, 0, map) == GIF_OK, "screen");
  GifFreeMapObject(map);
  for (const GifFrame& f : spec.frames) {
    // The local table lists the colours in reverse, so an index means something else there.
    auto index_of = [&](char c) -> int {
      // '_' is index 5 in either table, the index that the graphics control block marks as
      // transparent.
      if (c == '_') return 5;
      for (int i = 0; i < 8; ++i)
        if (kLetters[i] == c) return f.local_map ? 7 - i : i;
      throw std::runtime_error("letter not in the GIF palette");
    };
    // A negative disposal writes no graphics control block, so the frame has no delay and no
    // transparency.
    if (f.disposal >= 0) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = f.disposal;
      gcb.DelayTime = 10;
      gcb.TransparentColor = f.transparent ? 5 : NO_TRANSPARENT_COLOR;
      GifByteType ext[4];
      size_t n = EGifGCBToExtension(&gcb, ext);
      Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK,
            "gce");
    }
    ColorMapObject* local = nullptr;
    if (f.local_map) {
      GifColorType reversed[8];
      for (int i = 0; i < 8; ++i)
        reversed[i] = global[7 - i];
      local = GifMakeMapObject(8, reversed);
    }
    // The width comes from the first row, so every frame needs at least one row, and all its rows
    // must be that long.
    int w = static_cast<int>(f.rows[0].size()), h = static_cast<int>(f.rows.size());
    Check(EGifPutImageDesc(gif, f.left, f.top, w, h, f.interlaced, local) == GIF_OK, "image");
    if (local) GifFreeMapObject(local);
    std::vector<int> order;
    // Rows go out in GIF's four interlace passes; for 8 rows the order is 0, 4, 2, 6, 1, 3, 5, 7.
    if (f.interlaced) {
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < h; y += step[p])
          order.push_back(y);
    } else {
      for (int y = 0; y < h; ++y)
        order.push_back(y);
    }
    for (int y : order) {
      std::vector<GifPixelType> line;
      for (char c : f.rows[y])
        line.push_back(static_cast<GifPixelType>(index_of(c)));
      Check(EGifPutLine(gif, line.data(), w) == GIF_OK, "line");
    }
  }
  Check(EGifCloseFile(gif, &error) == GIF_OK, "close");
  // Without a trailer, the final ';' that closes the GIF stream is cut off.
  if (!spec.trailer && !out.empty() && out.back() == ';') out.pop_back();
  if (!spec.global_map) { // the writer insists on a table: take it out afterwards
    // Byte 10 is the screen descriptor's packed field, and its top bit flags the global table. The
    // table's 8 entries of 3 bytes start at byte 13, just after the header and screen descriptor.
    out[10] = static_cast<char>(out[10] & 0x7F);
    out.erase(13, 8 * 3);
  }
  return out;
}

// Header: signature, version, six zero bytes, one channel per plane, height before width, depth
// and mode, then the colour mode data as a length and the palette bytes.
std::string MakePsd(const PsdSpec& spec) {
  std::string s = "8BPS";
  Put16(s, spec.version);
  s.append(6, '\0');
  Put16(s, static_cast<uint32_t>(spec.planes.size()));
  Put32(s, spec.height);
  Put32(s, spec.width);
  Put16(s, spec.depth);
  Put16(s, spec.mode);
  Put32(s, spec.palette.size());
  s.append(spec.palette.begin(), spec.palette.end());
  std::string resources;
  // Only a positive dpi adds a resource: block 0x03ED, 16 bytes, holding horizontal and then
  // vertical resolution as 16.16 fixed point, each followed by two unit words set to 1. For 72 dpi
  // the fixed value is 72 * 65536 = 4718592.
  if (spec.dpi > 0) {
    resources += "8BIM";
    Put16(resources, 0x03ED);
    resources.append(2, '\0'); // empty name, padded
    Put32(resources, 16);
    uint32_t fixed = static_cast<uint32_t>(spec.dpi * 65536);
    Put32(resources, fixed);
    Put16(resources, 1);
    Put16(resources, 1);
    Put32(resources, fixed);
    Put16(resources, 1);
    Put16(resources, 1);
  }
  Put32(s, resources.size());
  s += resources;
  // An empty layer and mask section: a zero length, 4 bytes wide for version 1 and 8 otherwise.
  PutLength(s, 0, spec.version == 1 ? 4 : 8); // no layers
  Put16(s, spec.compression);
  // 1-bit rows pack eight pixels to a byte, rounded up, so width 10 gives 2; deeper rows take
  // width times bytes per sample, so 16 bits at width 10 give 20.
  size_t row_bytes =
      spec.depth == 1 ? (spec.width + 7) / 8 : static_cast<size_t>(spec.width) * (spec.depth / 8);
  // Uncompressed planes follow one another whole. Otherwise every row of every plane is
  // PackBits-coded, and all the row byte counts (2 bytes each for version 1, 4 otherwise) come
  // before all the packed rows.
  if (spec.compression == 0) {
    for (const auto& plane : spec.planes)
      s.append(plane.begin(), plane.end());
  } else {
    std::string counts, data;
    for (const auto& plane : spec.planes)
      for (uint32_t y = 0; y < spec.height; ++y) {
        std::string row = PackBits(plane.data() + y * row_bytes, row_bytes);
        PutLength(counts, row.size(), spec.version == 1 ? 2 : 4);
        data += row;
      }
    s += counts + data;
  }
  return s;
}

// Lossless, with rows of width * 4 bytes. libwebp's buffer is copied into the string and then
// freed with WebPFree.
std::string MakeWebp(int width, int height, const std::vector<uint8_t>& rgba) {
  uint8_t* out = nullptr;
  size_t n = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out);
  Check(n > 0, "WebPEncodeLosslessRGBA");
  std::string s(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  return s;
}

// Each frame is packed RGB, 3 bytes per pixel, and is encoded lossless; frames start 100 ms apart
// from time 0.
std::string MakeAnimatedWebp(int width, int height,
                             const std::vector<std::vector<uint8_t>>& frames) {
  WebPAnimEncoderOptions options;
  Check(WebPAnimEncoderOptionsInit(&options), "options");
  WebPAnimEncoder* enc = WebPAnimEncoderNew(width, height, &options);
  Check(enc != nullptr, "WebPAnimEncoderNew");
  WebPConfig config;
  Check(WebPConfigInit(&config), "config");
  config.lossless = 1;
  int timestamp = 0;
  for (const auto& rgb : frames) {
    WebPPicture pic;
    Check(WebPPictureInit(&pic), "picture");
    pic.use_argb = 1;
    pic.width = width;
    pic.height = height;
    Check(WebPPictureImportRGB(&pic, rgb.data(), width * 3), "import");
    Check(WebPAnimEncoderAdd(enc, &pic, timestamp, &config), "add");
    WebPPictureFree(&pic);
    timestamp += 100;
  }
  // A null picture at the time after the last frame ends the animation, so the last frame gets its
  // duration before assembly.
  Check(WebPAnimEncoderAdd(enc, nullptr, timestamp, nullptr), "end");
  WebPData data;
  WebPDataInit(&data);
  Check(WebPAnimEncoderAssemble(enc, &data), "assemble");
  std::string s(reinterpret_cast<const char*>(data.bytes), data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(enc);
  return s;
}

// ---- HEIF ----

namespace {

void CheckHeif(heif_error err, const char* what) {
  if (err.code != heif_error_Ok) throw std::runtime_error(std::string(what) + ": " + err.message);
}

// heif_init comes before the context is allocated and heif_deinit after it is freed. Copies are
// deleted, so each init is matched by exactly one deinit.
struct HeifContext {
  HeifContext() {
    CheckHeif(heif_init(nullptr), "heif_init");
    ctx = heif_context_alloc();
    Check(ctx != nullptr, "heif_context_alloc");
  }
  ~HeifContext() {
    heif_context_free(ctx);
    heif_deinit();
  }
  HeifContext(const HeifContext&) = delete;
  HeifContext& operator=(const HeifContext&) = delete;
  heif_context* ctx = nullptr;
};

// An Exif block of one IFD holding the orientation tag.
std::string ExifOrientation(int orientation) {
  // The fixed prefix is 18 bytes long, so it is built with an explicit length that keeps its
  // embedded zero bytes; the orientation byte follows it.
  std::string e("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18);
  e += static_cast<char>(orientation);
  e += std::string(7, '\0'); // rest of the value, next IFD 0
  return e;
}

// libheif's writer callback: it appends each chunk to the std::string passed as userdata and
// always reports success.
heif_error AppendTo(heif_context*, const void* data, size_t size, void* out) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

bool CanEncodeHeif(bool av1) {
  HeifContext c; // keeps libheif's codecs registered while asked
  return heif_have_encoder_for_format(av1 ? heif_compression_AV1 : heif_compression_HEVC) != 0;
}

namespace {

// An asymmetric picture, so that every turn and mirror shows: gradients, a red block near the
// top left corner and a blue one at the bottom right; with alpha, transparency rises to the
// right. Samples of `bits` bits.
std::vector<uint16_t> Pattern(int w, int h, int channels, int bits, int seed) {
  std::vector<uint16_t> s(static_cast<size_t>(w) * h * channels);
  // The top sample value for `bits` bits, e.g. 1023 for 10 bits; 8-bit values are scaled to it, so
  // 40 becomes 40 * 1023 / 255 = 160.
  unsigned max = (1u << bits) - 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // g wraps modulo 256 below, so each further image shifts the green gradient by 50.
      unsigned r = 40 + x * 4, g = 60 + y * 6 + seed * 50, b = 200 - x * 2;
      if (x < 10 && y < 8) r = 250, g = 10, b = 10;
      if (x >= w - 8 && y >= h - 6) r = 10, g = 10, b = 240;
      // The fourth value is alpha, 0 in the left column and 255 in the right one, which needs w >
      // 1.
      unsigned v[4] = {r, g % 256, b, static_cast<unsigned>(255 * x / (w - 1))};
      uint16_t* px = &s[(static_cast<size_t>(y) * w + x) * channels];
      if (channels == 1) {
        // One channel holds the mean of r, g and b, scaled to `bits`.
        px[0] = static_cast<uint16_t>((r + g % 256 + b) / 3 * max / 255);
        continue;
      }
      for (int c = 0; c < channels; ++c)
        px[c] = static_cast<uint16_t>(v[c] * max / 255);
    }
  return s;
}

} // namespace

HeifSpec PatternHeif(bool av1, int channels, int bits, int images, int orientation, int width,
                     int height) {
  HeifSpec spec;
  spec.av1 = av1;
  spec.bits = bits;
  spec.channels = channels;
  spec.width = width;
  spec.height = height;
  for (int i = 0; i < images; ++i)
    spec.images.push_back(Pattern(width, height, channels, bits, i));
  spec.orientation = orientation;
  // The Exif tag is written only for orientations other than 1, and then with the same value as
  // the image property.
  spec.exif_orientation = orientation == 1 ? 0 : orientation;
  return spec;
}

std::string MakeHeif(const HeifSpec& spec) {
  HeifContext c;
  heif_encoder* encoder = nullptr;
  CheckHeif(heif_context_get_encoder_for_format(
                c.ctx, spec.av1 ? heif_compression_AV1 : heif_compression_HEVC, &encoder),
            "encoder");
  // The encoder and the options below are released by unique_ptr on every path, throws included.
  std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> enc(encoder, heif_encoder_release);
  CheckHeif(heif_encoder_set_lossy_quality(encoder, 90), "quality");
  std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(
      heif_encoding_options_alloc(), heif_encoding_options_free);
  options->image_orientation = static_cast<heif_orientation>(spec.orientation);
  bool deep = spec.bits > 8;
  heif_colorspace space = spec.channels == 1 ? heif_colorspace_monochrome : heif_colorspace_RGB;
  // Deep samples use 16-bit little-endian interleaved chroma; 8-bit samples use one byte each.
  heif_chroma chroma =
      spec.channels == 1 ? heif_chroma_monochrome
      : spec.channels == 4
          ? (deep ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA)
          : (deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB);
  heif_channel channel = spec.channels == 1 ? heif_channel_Y : heif_channel_interleaved;
  for (const std::vector<uint16_t>& samples : spec.images) {
    // Each image must hold exactly width * height * channels samples, or MakeHeif throws.
    Check(samples.size() == static_cast<size_t>(spec.width) * spec.height * spec.channels,
          "HEIF picture size");
    heif_image* raw = nullptr;
    CheckHeif(heif_image_create(spec.width, spec.height, space, chroma, &raw), "image");
    std::unique_ptr<heif_image, void (*)(const heif_image*)> img(raw, heif_image_release);
    CheckHeif(heif_image_add_plane(raw, channel, spec.width, spec.height, spec.bits), "plane");
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(raw, channel, &stride);
    // row counts samples, not bytes. Rows start at y * stride, because the plane's stride can be
    // longer than the row.
    size_t row = static_cast<size_t>(spec.width) * spec.channels;
    for (int y = 0; y < spec.height; ++y)
      for (size_t i = 0; i < row; ++i) {
        uint16_t v = samples[y * row + i];
        uint8_t* d = plane + static_cast<size_t>(y) * stride;
        if (deep) {
          // Low byte first, to match the _LE chroma.
          d[i * 2] = static_cast<uint8_t>(v);
          d[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
        } else {
          d[i] = static_cast<uint8_t>(v);
        }
      }
    heif_image_set_premultiplied_alpha(raw, spec.premultiplied);
    // A profile is attached as raw "prof" data only when one is given.
    if (!spec.icc.empty())
      CheckHeif(heif_image_set_raw_color_profile(raw, "prof", spec.icc.data(), spec.icc.size()),
                "profile");
    heif_image_handle* handle = nullptr;
    CheckHeif(heif_context_encode_image(c.ctx, raw, encoder, options.get(), &handle), "encode");
    if (spec.exif_orientation) {
      std::string exif = ExifOrientation(spec.exif_orientation);
      // The Exif block belongs to the encoded handle. The handle is released before err is
      // checked, so a failure does not leave it held.
      heif_error err =
          heif_context_add_exif_metadata(c.ctx, handle, exif.data(), static_cast<int>(exif.size()));
      heif_image_handle_release(handle);
      CheckHeif(err, "exif");
    } else {
      heif_image_handle_release(handle);
    }
  }
  std::string out;
  heif_writer writer{1, AppendTo};
  // All images go out in one file, in the order they were encoded.
  CheckHeif(heif_context_write(c.ctx, &writer, &out), "write");
  return out;
}

std::vector<Picture> DecodeHeif(const std::string& bytes) {
  HeifContext c;
  // The context reads bytes in place, so bytes must stay alive until c is destroyed at the end of
  // this function.
  CheckHeif(heif_context_read_from_memory_without_copy(c.ctx, bytes.data(), bytes.size(), nullptr),
            "read");
  int n = heif_context_get_number_of_top_level_images(c.ctx);
  // A negative count is treated as zero images.
  std::vector<heif_item_id> ids(static_cast<size_t>(std::max(n, 0)));
  heif_context_get_list_of_top_level_image_IDs(c.ctx, ids.data(), n);
  std::vector<Picture> out;
  for (heif_item_id id : ids) {
    heif_image_handle* handle = nullptr;
    CheckHeif(heif_context_get_image_handle(c.ctx, id, &handle), "handle");
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> h(
        handle, heif_image_handle_release);
    bool deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    // Every image is decoded as interleaved RGB, or RGBA with alpha, and deep images as 16-bit
    // little-endian.
    heif_chroma chroma =
        deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
             : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* raw = nullptr;
    CheckHeif(heif_decode_image(handle, &raw, heif_colorspace_RGB, chroma, nullptr), "decode");
    std::unique_ptr<heif_image, void (*)(const heif_image*)> img(raw, heif_image_release);
    Picture p;
    // Only an image with alpha can be marked premultiplied.
    p.premultiplied = alpha && heif_image_is_premultiplied_alpha(raw);
    p.width = heif_image_get_width(raw, heif_channel_interleaved);
    p.height = heif_image_get_height(raw, heif_channel_interleaved);
    int bits = heif_image_get_bits_per_pixel_range(raw, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
    size_t n = alpha ? 4 : 3, width = static_cast<size_t>(p.width);
    unsigned max = (1u << bits) - 1;
    // Every sample starts at 255, which leaves alpha opaque in images without an alpha channel.
    p.rgba.assign(width * p.height * 4, 255);
    for (int y = 0; y < p.height; ++y)
      for (size_t x = 0; x < width; ++x)
        for (size_t c = 0; c < n; ++c) {
          const uint8_t* s = plane + static_cast<size_t>(y) * stride;
          size_t i = x * n + c;
          unsigned v = deep ? s[i * 2] | s[i * 2 + 1] << 8 : s[i];
          p.rgba[(y * width + x) * 4 + c] =
              static_cast<uint8_t>(deep ? (v * 255 + max / 2) / max : v);
        }
    out.push_back(std::move(p));
  }
  return out;
}

// Reads every directory, one page each. An unopenable file, or any scanline that fails to read,
// returns no pages at all, dropping those already read.
std::vector<TiffPage> ReadTiff(const std::string& path) {
  std::vector<TiffPage> pages;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return pages;
  do {
    TiffPage p;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p.compression);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &p.yres);
    uint32_t iccSize = 0;
    void* icc = nullptr;
    // The profile is copied only when the tag is present and its data is non-null.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) == 1 && icc)
      p.icc.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccSize);
    tmsize_t line = TIFFScanlineSize(tif);
    // Rows are stored at libtiff's scanline size, one after another.
    p.pixels.resize(static_cast<size_t>(line) * p.height);
    for (uint32_t y = 0; y < p.height; ++y)
      if (TIFFReadScanline(tif, p.pixels.data() + y * line, y, 0) < 0) {
        TIFFClose(tif);
        return {};
      }
    pages.push_back(std::move(p));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

// One string per pixel row: '.' for white, a kLetters letter for a kColours match, '?' otherwise.
// Pixels are read as 8-bit samples, width * samples bytes per row, and pages with fewer than three
// samples are read as grey.
std::vector<std::string> Letters(const TiffPage& page) {
  std::vector<std::string> rows;
  for (uint32_t y = 0; y < page.height; ++y) {
    std::string row;
    for (uint32_t x = 0; x < page.width; ++x) {
      const uint8_t* px = &page.pixels[(static_cast<size_t>(y) * page.width + x) * page.samples];
      Rgb c = page.samples >= 3 ? Rgb{px[0], px[1], px[2]} : Rgb{px[0], px[0], px[0]};
      char letter = '?';
      if (c == Rgb{255, 255, 255}) letter = '.';
      for (int i = 0; i < 8; ++i)
        if (c == kColours[i]) letter = kLetters[i];
      row += letter;
    }
    rows.push_back(row);
  }
  return rows;
}

} // namespace convtest
