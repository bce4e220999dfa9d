// HEIC and AVIF photos through the plug-in and the engine, made here with libheif's encoders
// and judged by mupdf's render at 72 dpi (one pixel a point) against libheif's own decode of
// the same file, flattened onto white.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/loader.h"
#include "engine/converted.h"
#include "engine/engine.h"
#include "test_images.h"
#include "test_support.h"

namespace fs = std::filesystem;
using convtest::HeifSpec;
using convtest::Picture;
using testsupport::Quote;

namespace {

HeifSpec Premultiplied(HeifSpec spec) {
  spec.premultiplied = true;
  for (auto& samples : spec.images)
    for (size_t i = 0; i < samples.size(); i += 4)
      for (int c = 0; c < 3; ++c)
        samples[i + c] = static_cast<uint16_t>(samples[i + c] * samples[i + 3] / 255);
  return spec;
}

HeifSpec Spec(bool av1, int channels, int bits, int images, int orientation = 1) {
  return convtest::PatternHeif(av1, channels, bits, images, orientation, 40, 24);
}

struct Pnm {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// A binary RGB PNM (P6, maxval 255), as mutool writes it.
Pnm ReadPnm(const std::string& path) {
  Pnm p;
  std::string bytes = testsupport::ReadFile(path);
  int maxval = 0, used = 0;
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &maxval, &used) != 3 ||
      maxval != 255)
    return {};
  size_t start = static_cast<size_t>(used) + 1, n = static_cast<size_t>(p.width) * p.height * 3;
  if (bytes.size() < start + n) return {};
  p.rgb.assign(bytes.begin() + static_cast<long>(start),
               bytes.begin() + static_cast<long>(start + n));
  return p;
}

// Largest difference of any channel of any pixel between the render and the picture flattened
// onto white; -1 when the sizes differ.
int Difference(const Pnm& got, const Picture& want) {
  if (got.width != want.width || got.height != want.height) return -1;
  int worst = 0;
  for (size_t i = 0; i < static_cast<size_t>(want.width) * want.height; ++i) {
    unsigned a = want.rgba[i * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      unsigned v = want.rgba[i * 4 + c];
      int flat = static_cast<int>(want.premultiplied ? std::min(255u, v + 255 - a)
                                                     : (v * a + 255 * (255 - a) + 127) / 255);
      worst = std::max(worst, std::abs(flat - got.rgb[i * 3 + c]));
    }
  }
  return worst;
}

std::string PluginFolder() {
  return fs::path(testsupport::BinPath(converter::kConverterFileName)).parent_path().string();
}

struct Case {
  const char* name;
  HeifSpec spec;
  const char* colourSpace; // of every page's image, as pikepdf names it
  int tolerance;           // 0..255, on any channel of any pixel
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class HeifTest : public ::testing::TestWithParam<Case> {
protected:
  void SetUp() override {
    ASSERT_TRUE(converter::Plugin::Instance().Load(PluginFolder()))
        << converter::Plugin::Instance().LoadError();
    ASSERT_TRUE(convtest::CanEncodeHeif(GetParam().spec.av1)) << "libheif has no encoder for it";
  }
  void TearDown() override { converter::Plugin::Instance().Unload(); }
  testsupport::ScratchDir dir_;
};

TEST_P(HeifTest, EveryImageRendersLikeLibheifDecodesIt) {
  const Case& c = GetParam();
  std::string bytes = convtest::MakeHeif(c.spec);
  std::vector<Picture> want = convtest::DecodeHeif(bytes);
  ASSERT_EQ(want.size(), c.spec.images.size());
  std::string in = dir_.file(std::string(c.name) + (c.spec.av1 ? ".avif" : ".heic"));
  std::string pdf = dir_.file("out.pdf");
  testsupport::WriteFile(in, bytes);

  int h = EngineCreate(pdf.c_str());
  ASSERT_GT(h, 0);
  // What the job driver asks before it adds the frames.
  EXPECT_EQ(EngineQuery(h, ENGINE_Q_FRAME_COUNT, nullptr, nullptr, in.data(), nullptr),
            static_cast<int>(want.size()));
  int width = 0, height = 0;
  EXPECT_EQ(EngineQuery(h, ENGINE_Q_IMAGE_WIDTH, &width, &height, in.data(), nullptr),
            want[0].width);
  EXPECT_EQ(height, want[0].height);
  EXPECT_EQ(EngineAddImage(h, in.c_str()), 1);
  ASSERT_EQ(EngineClose(h), 1);
  EXPECT_TRUE(testsupport::QpdfCheckClean(pdf));

  auto spaces = testsupport::Pikepdf(pdf, R"(
pdf = pikepdf.open(sys.argv[1])
for page in pdf.pages:
    for x in page.images.values():
        cs = x.ColorSpace
        print(str(cs[0]) + ' ' + str(int(cs[1].N)) if isinstance(cs, pikepdf.Array) else str(cs))
)");
  ASSERT_EQ(spaces.status, 0) << spaces.out;
  EXPECT_NE(spaces.out.find(c.colourSpace), std::string::npos) << spaces.out;
  EXPECT_EQ(
      spaces.out.find(c.colourSpace == std::string("/DeviceRGB") ? "/DeviceGray" : "/DeviceRGB"),
      std::string::npos)
      << spaces.out;

  auto drawn = testsupport::Run("mutool draw -q -r 72 -c rgb -o " + Quote(dir_.file("page%d.pnm")) +
                                " " + Quote(pdf));
  ASSERT_EQ(drawn.status, 0) << drawn.out;
  for (size_t i = 0; i < want.size(); ++i) {
    Pnm got = ReadPnm(dir_.file("page" + std::to_string(i + 1) + ".pnm"));
    int diff = Difference(got, want[i]);
    EXPECT_GE(diff, 0) << "page " << i + 1 << " is " << got.width << " x " << got.height
                       << ", the image " << want[i].width << " x " << want[i].height;
    EXPECT_LE(diff, c.tolerance) << "page " << i + 1;
  }
  EXPECT_FALSE(fs::exists(dir_.file("page" + std::to_string(want.size() + 1) + ".pnm")));
}

INSTANTIATE_TEST_SUITE_P(
    Photos, HeifTest,
    ::testing::Values(
        Case{"heic", Spec(false, 3, 8, 1), "/DeviceRGB", 1},
        Case{"avif", Spec(true, 3, 8, 1), "/DeviceRGB", 1},
        // Turned and mirrored by the file's properties, and not again by its Exif tag.
        Case{"heic_turned", Spec(false, 3, 8, 1, 6), "/DeviceRGB", 1},
        Case{"heic_turned_mirrored", Spec(false, 3, 8, 1, 7), "/DeviceRGB", 1},
        Case{"avif_mirrored", Spec(true, 3, 8, 1, 2), "/DeviceRGB", 1},
        Case{"avif_upside_down", Spec(true, 3, 8, 1, 3), "/DeviceRGB", 1},
        Case{"heic_alpha", Spec(false, 4, 8, 1), "/DeviceRGB", 1},
        Case{"avif_alpha", Spec(true, 4, 8, 1), "/DeviceRGB", 1},
        Case{"heic_premultiplied_alpha", Premultiplied(Spec(false, 4, 8, 1)), "/DeviceRGB", 1},
        // Deep samples: libheif's full-depth decode, scaled to 8 bits, is the judge.
        Case{"heic_10bit", Spec(false, 3, 10, 1), "/DeviceRGB", 2},
        Case{"heic_12bit_alpha", Spec(false, 4, 12, 1), "/DeviceRGB", 2},
        // A collection: one page per image, in file order.
        Case{"heic_two_images", Spec(false, 3, 8, 2), "/DeviceRGB", 1},
        Case{"avif_two_images_turned", Spec(true, 4, 8, 2, 8), "/DeviceRGB", 1},
        Case{"avif_grey", Spec(true, 1, 8, 1), "/DeviceGray", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// An embedded profile reaches the PDF as the image's ICC colour space, through the
// plug-in's TIFF.
TEST(HeifProfile, IsKeptAsIccBased) {
  ASSERT_TRUE(converter::Plugin::Instance().Load(PluginFolder()));
  testsupport::ScratchDir dir;
  auto made = testsupport::Run("/usr/bin/python3 -c " +
                               Quote("import sys\nfrom PIL import ImageCms\n"
                                     "open(sys.argv[1], 'wb').write(ImageCms.ImageCmsProfile("
                                     "ImageCms.createProfile('sRGB')).tobytes())") +
                               " " + Quote(dir.file("srgb.icc")));
  ASSERT_EQ(made.status, 0) << made.out;
  std::string profile = testsupport::ReadFile(dir.file("srgb.icc"));
  HeifSpec spec = Spec(false, 3, 8, 1, 6);
  spec.icc.assign(profile.begin(), profile.end());
  std::string in = dir.file("profile.heic"), tif = dir.file("profile.tif");
  testsupport::WriteFile(in, convtest::MakeHeif(spec));

  std::vector<std::string> args = {"zorvalex5", "convert", in, tif};
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  ASSERT_EQ(converter::Plugin::Instance().Call(4, argv.data()), 0);
  auto pages = convtest::ReadTiff(tif);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].icc, spec.icc);

  std::string pdf = dir.file("profile.pdf");
  int h = EngineCreate(pdf.c_str());
  ASSERT_GT(h, 0);
  EXPECT_EQ(EngineAddImage(h, in.c_str()), 1);
  ASSERT_EQ(EngineClose(h), 1);
  auto r = testsupport::Pikepdf(pdf, R"(
pdf = pikepdf.open(sys.argv[1])
for x in pdf.pages[0].images.values():
    print(str(x.ColorSpace[0]), int(x.ColorSpace[1].N), len(x.ColorSpace[1].read_bytes()))
)");
  std::string expected = "/ICCBased 3 " + std::to_string(profile.size()) + "\n";
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  converter::Plugin::Instance().Unload();
}

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// The job driver asks for the frames, then adds each frame in turn: the plug-in converts the
// file once for all of that. A changed file, or another file behind a reused /proc/self/fd
// name, is converted afresh; what is kept goes away without a trace.
TEST(HeifConversions, OneConversionServesTheQueriesAndEveryFrame) {
  ASSERT_TRUE(converter::Plugin::Instance().Load(PluginFolder()));
  ASSERT_TRUE(convtest::CanEncodeHeif(false));
  testsupport::ScratchDir dir;
  std::string temp = dir.file("temp");
  fs::create_directories(temp);
  std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  setenv("TMPDIR", temp.c_str(), 1);
  engine::DropConvertedInputs(); // what earlier tests left in the cache
  size_t fds = OpenDescriptors();
  std::string two = dir.file("two.heic"), one = dir.file("one.heic");
  testsupport::WriteFile(two, convtest::MakeHeif(Spec(false, 3, 8, 2)));
  testsupport::WriteFile(one, convtest::MakeHeif(Spec(false, 3, 8, 1)));

  // What the driver does for one input; returns the frames it counted.
  auto addAll = [&](int h, std::string path) {
    int frames = EngineQuery(h, ENGINE_Q_FRAME_COUNT, nullptr, nullptr, path.data(), nullptr);
    for (int f = 1; f <= frames; ++f) {
      int w = 0, ht = 0;
      EXPECT_EQ(EngineQuery(h, ENGINE_Q_IMAGE_WIDTH, &w, &ht, path.data(), nullptr), 40);
      EngineSetOption(h, ENGINE_OPT_FRAME_RANGE, f, 1, nullptr, nullptr);
      EXPECT_EQ(EngineAddImage(h, path.c_str()), 1) << path << " frame " << f;
    }
    return frames;
  };
  int h = EngineCreate(dir.file("out.pdf").c_str());
  ASSERT_GT(h, 0);
  unsigned long before = engine::PluginConversions();
  EXPECT_EQ(addAll(h, two), 2);
  EXPECT_EQ(engine::PluginConversions() - before, 1u);
  // Another file, then the first again: the cache keeps the latest file only.
  EXPECT_EQ(addAll(h, one), 1);
  EXPECT_EQ(engine::PluginConversions() - before, 2u);
  // The same name with other contents (the time stamp set back to the old one).
  struct stat st {};
  ASSERT_EQ(stat(one.c_str(), &st), 0);
  testsupport::WriteFile(one, convtest::MakeHeif(Spec(false, 3, 8, 2)));
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, one.c_str(), times, 0), 0);
  EXPECT_EQ(addAll(h, one), 2);
  EXPECT_EQ(engine::PluginConversions() - before, 3u);
  // One /proc/self/fd name for two files in turn.
  for (const std::string& file : {two, dir.file("one.heic")}) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string name = "/proc/self/fd/" + std::to_string(fd);
    EXPECT_EQ(addAll(h, name), 2) << file;
    ::close(fd);
  }
  EXPECT_EQ(engine::PluginConversions() - before, 5u);
  ASSERT_EQ(EngineClose(h), 1);
  auto pages = testsupport::Run("qpdf --show-npages " + Quote(dir.file("out.pdf")));
  EXPECT_EQ(pages.out, "9\n");

  engine::DropConvertedInputs();
  EXPECT_EQ(OpenDescriptors(), fds);
  EXPECT_TRUE(fs::is_empty(temp));
  if (saved.empty())
    unsetenv("TMPDIR");
  else
    setenv("TMPDIR", saved.c_str(), 1);
  converter::Plugin::Instance().Unload();
}

} // namespace
