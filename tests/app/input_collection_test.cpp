// The one list of supported types and the collection of inputs over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/input_collection.h"
#include "app/supported_types.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;
using testsupport::WriteFile;
using Files = std::vector<std::string>;

// Only the last extension counts, in any letter case. So "f.png.jpg" is supported but "b.jpg.txt"
// is not. A name that is only ".jpg" counts, while "jpg", a trailing dot, or ".jpg" in a folder
// name do not. GIF, PSD, WebP, HEIC/HEIF/HIF and AVIF need the plugin.
TEST(SupportedTypes, ExtensionsOfTheEngineAndOfThePlugin) {
  struct {
    const char* path;
    bool withPlugin, withoutPlugin;
  } cases[] = {
      {"a.jpg", true, true},       {"b.JPEG", true, true},          {"/x/y/c.Bmp", true, true},
      {"d.jp2", true, true},       {"e.jpc", true, true},           {"f.tiff", true, true},
      {"g.png", true, true},       {"h.pgm", true, true},           {"i.TGA", true, true},
      {"j.ras", true, true},       {"k.gif", true, false},          {"l.psd", true, false},
      {"m.WebP", true, false},     {"f.png.jpg", true, true},       {".jpg", true, true},
      {"notes.txt", false, false}, {"jpg", false, false},           {"b.jpg.txt", false, false},
      {"d.", false, false},        {"/x.jpg/readme", false, false}, {"IMG_1.HEIC", true, false},
      {"n.heif", true, false},     {"o.hif", true, false},          {"p.avif", true, false},
  };
  // The constructor flag says whether the plugin's formats are included.
  app::SupportedTypes with(true), without(false);
  for (const auto& c : cases) {
    EXPECT_EQ(with.IsSupported(c.path), c.withPlugin) << c.path;
    EXPECT_EQ(without.IsSupported(c.path), c.withoutPlugin) << c.path;
  }
}

TEST(SupportedTypes, FormatFilterAndOpenDialogFilter) {
  app::SupportedTypes types(true);
  Files labels = types.FilterLabels();
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels[0], "All Support");
  auto index = [&labels](const std::string& label) {
    // Returns the label's position, or labels.size() when the label is absent; the ASSERT_LT below
    // relies on that.
    return static_cast<int>(std::find(labels.begin(), labels.end(), label) - labels.begin());
  };
  ASSERT_LT(index("GIF"), static_cast<int>(labels.size()));
  Files withoutPlugin = app::SupportedTypes(false).FilterLabels();
  // Without the plugin, its formats get no filter label.
  EXPECT_EQ(std::count(withoutPlugin.begin(), withoutPlugin.end(), "GIF"), 0);

  // A filter matches its own group of extensions, which is narrower than what is supported: j2k is
  // in the JPC group but jp2 is not.
  struct {
    const char* path;
    const char* filter;
    bool matches;
  } cases[] = {
      {"x.jpeg", "JPG", true},  {"x.JPG", "JPG", true},         {"x.tiff", "TIF", true},
      {"x.jpg", "TIF", false},  {"x.j2k", "JPC", true},         {"x.jp2", "JPC", false},
      {"x.gif", "GIF", true},   {"x.png", "All Support", true}, {"x.hif", "HEIC", true},
      {"x.avif", "AVIF", true}, {"x.avif", "HEIC", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(types.Matches(c.path, index(c.filter)), c.matches) << c.path << " " << c.filter;
  // An index out of range, whether -1 or one past the end, matches nothing.
  EXPECT_FALSE(types.Matches("x.jpg", -1));
  EXPECT_FALSE(types.Matches("x.jpg", static_cast<int>(labels.size())));

  // The dialog filter is "Label (*.ext ...)" groups joined by ";;". It starts with all supported
  // images and ends with all files.
  std::string filter = types.OpenDialogFilter();
  EXPECT_EQ(filter.rfind("All Supported Images (*.jpg *.jpeg", 0), 0u) << filter;
  EXPECT_NE(filter.find(";;TIFF (*.tif *.tiff);;"), std::string::npos) << filter;
  // The last 15 characters are exactly the final group.
  EXPECT_EQ(filter.substr(filter.size() - 15), ";;All Files (*)") << filter;
  EXPECT_EQ(app::SupportedTypes(false).OpenDialogFilter().find("*.gif"), std::string::npos);
  EXPECT_NE(filter.find(";;HEIF (*.heic *.heif *.hif);;AVIF (*.avif);;"), std::string::npos)
      << filter;

  // The lookup is by extension in any case. It returns the format record, or null when the type is
  // unsupported or needs the plugin and the plugin is off.
  const app::ImageFormat* heif = types.FormatOf("/photos/IMG_0001.HEIC");
  ASSERT_NE(heif, nullptr);
  EXPECT_EQ(heif->description, "HEIF");
  EXPECT_TRUE(heif->plugin);
  EXPECT_EQ(types.FormatOf("notes.txt"), nullptr);
  EXPECT_EQ(app::SupportedTypes(false).FormatOf("x.avif"), nullptr);
}

// Under a: 1.jpg, z.TIF and c.txt at the top, b/2.png, _x/3.gif and b/deep/4.bmp below.
TEST(InputCollection, FoldersByOrderRecursionAndFilter) {
  ScratchDir dir;
  std::string a = dir.file("a");
  for (const char* f : {"1.jpg", "z.TIF", "c.txt", "b/2.png", "_x/3.gif", "b/deep/4.bmp"}) {
    fs::create_directories(fs::path(a + "/" + f).parent_path());
    WriteFile(a + "/" + f, "x");
  }
  // The link points back to the scratch root, so following it would loop.
  fs::create_directory_symlink(dir.path(), a + "/loop"); // never followed
  std::string notes = dir.file("notes.txt");
  WriteFile(notes, "x");
  app::SupportedTypes types(true);
  int png = 0;
  Files labels = types.FilterLabels();
  // PNG's index in the labels is the filter number of a PNG-only collection.
  png = static_cast<int>(std::find(labels.begin(), labels.end(), "PNG") - labels.begin());
  struct {
    bool recursive;
    app::InputOrder order;
    int filter;
    Files files;
  } cases[] = {
      {false, app::InputOrder::kByPath, 0, {"1.jpg", "z.TIF"}},
      {true,
       app::InputOrder::kByPath,
       0,
       {"1.jpg", "_x/3.gif", "b/2.png", "b/deep/4.bmp", "z.TIF"}},
      {true,
       app::InputOrder::kFolderFirst,
       0,
       {"1.jpg", "z.TIF", "_x/3.gif", "b/2.png", "b/deep/4.bmp"}},
      {true, app::InputOrder::kByPath, png, {"b/2.png"}},
  };
  for (const auto& c : cases) {
    app::CollectOptions o;
    o.recursive = c.recursive;
    o.order = c.order;
    o.filter = c.filter;
    // The named file comes first, ahead of the folder, even though its type is unsupported and it
    // fails the PNG filter. kByPath sorts whole paths byte by byte: '1' < '_' < 'b' < 'z'.
    // kFolderFirst puts a folder's own files before its subfolders.
    Files expected{notes};
    for (const std::string& f : c.files)
      expected.push_back(a + "/" + f);
    // A named file is taken as it is; the run says why it fails.
    EXPECT_EQ(app::CollectInputs({notes, a}, types, o), expected)
        << c.recursive << " " << static_cast<int>(c.order) << " " << c.filter;
  }
}

// Sizes are whole KB rounded down, except that 1 to 1023 bytes show as 1 KB. 5 << 32 bytes give
// 20971520 KB with no 32-bit overflow.
TEST(InputCollection, FileListColumns) {
  struct {
    unsigned long long bytes;
    const char* text;
  } sizes[] = {{0, "0 KB"},    {1, "1 KB"},    {500, "1 KB"},  {1023, "1 KB"},
               {1024, "1 KB"}, {2047, "1 KB"}, {2048, "2 KB"}, {5ull << 32, "20971520 KB"}};
  for (const auto& c : sizes)
    EXPECT_EQ(app::SizeColumnText(c.bytes), c.text) << c.bytes;
  // The extension is upper-cased as written ("Tiff" stays "TIFF"), and a dot in a folder name is
  // not an extension.
  EXPECT_EQ(app::TypeColumnText("/p/x.jpg"), "JPG");
  EXPECT_EQ(app::TypeColumnText("/p/x.Tiff"), "TIFF");
  EXPECT_EQ(app::TypeColumnText("/p.d/noext"), "");
}

} // namespace
