/*
 * Builds the list of accepted file types from a fixed table of formats, leaving out the plug-in
 * rows unless a plug-in is loaded, and answers extension queries against it. Every lookup goes
 * through LowerExtension and compares the lower-cased last extension of the file name with each
 * format's extension list. Filters are numbered with 0 for all formats and n for formats_[n - 1].
 * FilterLabels and OpenDialogFilter list formats in that same order, so a combo index can be
 * passed straight to Matches.
 */
#include "app/supported_types.h"

#include <algorithm>

namespace app {

namespace {

struct FormatRow {
  const char* label;
  const char* description;
  std::vector<std::string> extensions;
  bool plugin;
};

// Built once, on the first call, as a function-local static. The order of the rows is the order of
// the combo entries and of the open dialog's filter entries.
const std::vector<FormatRow>& Rows() {
  static const std::vector<FormatRow> rows = {
      {"JPG", "JPEG", {".jpg", ".jpeg", ".jpe"}, false},
      {"TIF", "TIFF", {".tif", ".tiff"}, false},
      {"PNG", "PNG", {".png"}, false},
      {"BMP", "Windows Bitmap", {".bmp", ".dib"}, false},
      {"JP2", "JPEG 2000", {".jp2"}, false},
      {"JPC", "JPEG 2000 Code Stream", {".jpc", ".j2k"}, false},
      {"PNM", "Portable Anymap", {".pnm", ".pbm", ".pgm", ".ppm"}, false},
      {"TGA", "Targa", {".tga"}, false},
      {"PCX", "PCX", {".pcx"}, false},
      {"ICO", "Windows Icon", {".ico"}, false},
      {"RAS", "Sun Raster", {".ras"}, false},
      {"WBMP", "Wireless Bitmap", {".wbmp"}, false},
      {"PGX", "JPEG 2000 PGX", {".pgx"}, false},
      {"GIF", "GIF", {".gif"}, true},
      {"PSD", "Photoshop", {".psd"}, true},
      {"WEBP", "WebP", {".webp"}, true},
      {"HEIC", "HEIF", {".heic", ".heif", ".hif"}, true},
      {"AVIF", "AVIF", {".avif"}, true},
  };
  return rows;
}

// Joins the extensions as space-separated globs: {".tif", ".tiff"} gives "*.tif *.tiff", and an
// empty list gives "".
std::string Patterns(const std::vector<std::string>& extensions) {
  std::string s;
  for (const std::string& e : extensions) {
    if (!s.empty()) s += ' ';
    s += '*' + e;
  }
  return s;
}

} // namespace

std::string LowerExtension(std::string_view path) {
  // Only '/' counts as a folder separator, so the dot search starts after the last slash. "a.b/c"
  // gives "" rather than ".b/c".
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string ext(name.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    // ASCII only: A to Z move up by 32 to a to z, and every other byte, non-ASCII included, passes
    // unchanged.
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return ext;
}

SupportedTypes::SupportedTypes(bool pluginLoaded) {
  for (const FormatRow& r : Rows())
    if (!r.plugin || pluginLoaded)
      formats_.push_back({r.label, r.description, r.extensions, r.plugin});
}

bool SupportedTypes::IsSupported(std::string_view path) const {
  return Matches(path, 0);
}

const ImageFormat* SupportedTypes::FormatOf(std::string_view path) const {
  std::string ext = LowerExtension(path);
  for (const ImageFormat& f : formats_)
    if (std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end()) return &f;
  return nullptr;
}

std::vector<std::string> SupportedTypes::FilterLabels() const {
  // Label i of this list is the filter number i that Matches expects, because "All Support" takes
  // index 0.
  std::vector<std::string> labels{kAllSupportLabel};
  for (const ImageFormat& f : formats_)
    labels.push_back(f.label);
  return labels;
}

bool SupportedTypes::Matches(std::string_view path, int filter) const {
  // filter equal to the number of formats is still valid and selects the last format. With all 18
  // rows loaded, filter 18 reads formats_[17].
  if (filter < 0 || filter > static_cast<int>(formats_.size())) return false;
  std::string ext = LowerExtension(path);
  // "" (no dot) and "." (name ending in a dot) have no letters to match, so they match no filter,
  // not even "All Support".
  if (ext.size() < 2) return false;
  auto in = [&ext](const ImageFormat& f) {
    return std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end();
  };
  if (filter > 0) return in(formats_[static_cast<size_t>(filter - 1)]);
  return std::any_of(formats_.begin(), formats_.end(), in);
}

std::string SupportedTypes::OpenDialogFilter() const {
  std::vector<std::string> all;
  for (const ImageFormat& f : formats_)
    all.insert(all.end(), f.extensions.begin(), f.extensions.end());
  std::string s = std::string("All Supported Images (") + Patterns(all) + ")";
  for (const ImageFormat& f : formats_)
    s += ";;" + f.description + " (" + Patterns(f.extensions) + ")";
  return s + ";;All Files (*)";
}

} // namespace app
