#include "converter/heif_reader.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace converter {
namespace {

// Brands of still images and collections (heic, heix, mif1, avif, ...) and of sequences
// (hevc, msf1, avis, ...); a sequence's still images are what libheif reads of it.
constexpr const char* kBrands[] = {"heic", "heix", "hevc", "heim", "heis", "hevm",
                                   "hevs", "mif1", "msf1", "avif", "avis"};

constexpr size_t kMaxProfileBytes = size_t{1} << 24;

bool IsHeifBrand(const uint8_t* brand) {
  return std::any_of(std::begin(kBrands), std::end(kBrands),
                     [brand](const char* b) { return std::memcmp(brand, b, 4) == 0; });
}

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// libheif's plug-ins are registered while at least one user holds it open.
struct LibraryUse {
  LibraryUse() { ok = heif_init(nullptr).code == heif_error_Ok; }
  ~LibraryUse() {
    if (ok) heif_deinit();
  }
  LibraryUse(const LibraryUse&) = delete;
  LibraryUse& operator=(const LibraryUse&) = delete;
  bool ok = false;
};

struct ContextDeleter {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;

// Applies our pixel cap inside libheif too, so it refuses an oversized image (or grid canvas)
// while reading the file's boxes, before it allocates the picture.
void LimitLibrary(heif_context* ctx, const Limits& limits) {
#if LIBHEIF_HAVE_VERSION(1, 19, 0)
  heif_security_limits* l = heif_context_get_security_limits(ctx);
  if (l) l->max_image_size_pixels = std::min(l->max_image_size_pixels, limits.max_page_pixels);
#else
  // This version limits each side; its own default (32768) is kept as the upper bound.
  uint64_t side = std::min<uint64_t>(limits.max_page_pixels, 32768);
  heif_context_set_maximum_image_size_limit(ctx, static_cast<int>(std::max<uint64_t>(side, 1)));
#endif
}

// The profile a page carries; empty when there is none or it is not plausible.
std::vector<uint8_t> ProfileOf(const heif_image_handle* handle) {
  std::vector<uint8_t> icc;
  heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return icc;
  size_t n = heif_image_handle_get_raw_color_profile_size(handle);
  if (n < 132 || n > kMaxProfileBytes) return icc;
  icc.resize(n);
  if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
    icc.clear();
  return icc;
}

// Decodes one image as 8-bit RGB(A), flattens it onto white into `rgb` and hands it on; a
// picture whose every pixel is neutral and whose profile (if any) is grey goes on as grey.
bool DecodePage(const heif_image_handle* handle, uint64_t checked_pixels,
                const heif_decoding_options* options, PageSink& sink) {
  bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
  heif_image* raw = nullptr;
  heif_error err = heif_decode_image(
      handle, &raw, heif_colorspace_RGB,
      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options);
  Image img(raw);
  if (err.code != heif_error_Ok || !img) return false;
  int w = heif_image_get_width(img.get(), heif_channel_interleaved);
  int h = heif_image_get_height(img.get(), heif_channel_interleaved);
  if (w <= 0 || h <= 0 || static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > checked_pixels)
    return false;
  if (heif_image_get_bits_per_pixel_range(img.get(), heif_channel_interleaved) != 8) return false;
  int stride = 0;
  const uint8_t* src = heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
  size_t n = alpha ? 4 : 3;
  size_t width = static_cast<size_t>(w), height = static_cast<size_t>(h);
  if (!src || stride < 0 || static_cast<size_t>(stride) < width * n) return false;
  bool premultiplied = alpha && heif_image_is_premultiplied_alpha(img.get());

  std::vector<uint8_t> rgb(width * height * 3);
  bool neutral = true;
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* s = src + y * static_cast<size_t>(stride);
    uint8_t* d = rgb.data() + y * width * 3;
    for (size_t x = 0; x < width; ++x, s += n, d += 3) {
      if (!alpha) {
        std::memcpy(d, s, 3);
      } else {
        unsigned a = s[3];
        for (int c = 0; c < 3; ++c)
          d[c] = static_cast<uint8_t>(premultiplied ? std::min(255u, s[c] + 255 - a)
                                                    : (s[c] * a + 255 * (255 - a) + 127) / 255);
      }
      neutral = neutral && d[0] == d[1] && d[1] == d[2];
    }
  }

  std::vector<uint8_t> icc = ProfileOf(handle);
  bool greyProfile = icc.size() >= 20 && std::memcmp(icc.data() + 16, "GRAY", 4) == 0;
  PageView page;
  page.width = static_cast<uint32_t>(w);
  page.height = static_cast<uint32_t>(h);
  if (neutral && (icc.empty() || greyProfile)) {
    for (size_t i = 0; i < width * height; ++i)
      rgb[i] = rgb[i * 3];
    page.channels = 1;
    page.stride = width;
  } else {
    page.channels = 3;
    page.stride = width * 3;
  }
  page.pixels = rgb.data();
  page.icc = icc.empty() ? nullptr : icc.data();
  page.icc_size = icc.size();
  return sink.AddPage(page);
}

} // namespace

bool LooksLikeHeif(const uint8_t* data, size_t size) {
  if (size < 16 || std::memcmp(data + 4, "ftyp", 4) != 0) return false;
  size_t box = Be32(data);
  if (box < 16) return false;
  size_t end = std::min(box, size);
  if (IsHeifBrand(data + 8)) return true;
  for (size_t at = 16; at + 4 <= end; at += 4) // past the minor version: compatible brands
    if (IsHeifBrand(data + at)) return true;
  return false;
}

bool HasHeifExtension(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return false;
  std::string ext(path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return ext == "heic" || ext == "heif" || ext == "hif" || ext == "avif";
}

bool ReadHeif(const uint8_t* data, size_t size, PageSink& sink, const Limits& limits) {
  if (!data || size < 16) return false;
  LibraryUse library;
  if (!library.ok) return false;
  Context ctx(heif_context_alloc());
  if (!ctx) return false;
  LimitLibrary(ctx.get(), limits);
  // The bytes outlive the context: no copy.
  if (heif_context_read_from_memory_without_copy(ctx.get(), data, size, nullptr).code !=
      heif_error_Ok)
    return false;

  int count = heif_context_get_number_of_top_level_images(ctx.get());
  if (count <= 0 || static_cast<uint64_t>(count) > limits.max_pages) return false;
  std::vector<heif_item_id> ids(static_cast<size_t>(count));
  if (heif_context_get_list_of_top_level_image_IDs(ctx.get(), ids.data(), count) != count)
    return false;

  // Every image is measured before any is decoded, so nothing is decoded for a file we would
  // refuse. The coded size (before a turn or crop) bounds what the decoder allocates.
  Budget budget(limits);
  std::vector<Handle> handles;
  std::vector<uint64_t> pixels;
  for (heif_item_id id : ids) {
    heif_image_handle* raw = nullptr;
    if (heif_context_get_image_handle(ctx.get(), id, &raw).code != heif_error_Ok || !raw)
      return false;
    handles.emplace_back(raw);
    int w = heif_image_handle_get_width(raw), h = heif_image_handle_get_height(raw);
    int cw = heif_image_handle_get_ispe_width(raw), ch = heif_image_handle_get_ispe_height(raw);
    if (w <= 0 || h <= 0) return false;
    if ((cw > 0 || ch > 0) && !budget.FitsPage(static_cast<uint64_t>(std::max(cw, 0)),
                                               static_cast<uint64_t>(std::max(ch, 0))))
      return false;
    if (!budget.TakePage(static_cast<uint64_t>(w), static_cast<uint64_t>(h))) return false;
    pixels.push_back(static_cast<uint64_t>(w) * static_cast<uint64_t>(h));
  }

  std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
  if (!options) return false;
  // The file's rotation and mirror are applied (the default). An Exif orientation tag is not
  // applied again: in HEIF it only repeats what those properties already say.
  options->ignore_transformations = 0;
  options->convert_hdr_to_8bit = 1;
  for (size_t i = 0; i < handles.size(); ++i)
    if (!DecodePage(handles[i].get(), pixels[i], options.get(), sink)) return false;
  return true;
}

} // namespace converter
