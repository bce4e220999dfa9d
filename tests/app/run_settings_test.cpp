// Run settings from the store, the in-memory overlay, the overrides of a front end, the
// monitor keys, and what the real engine says about an input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/engine_api.h"
#include "app/input_info.h"
#include "app/monitor.h"
#include "app/run_settings.h"
#include "app/settings_store.h"
#include "converter/loader.h"
#include "test_images.h"
#include "test_support.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

// The store reads the file and Overlay values sit above it in memory; the key match ignores case,
// since TITLE replaces the stored title.
TEST(RunSettings, StoreWithOverlayAndOverrides) {
  ScratchDir dir;
  // HOME points at the scratch folder so any home-based value resolves inside it.
  setenv("HOME", dir.path().c_str(), 1);
  std::string ini = dir.file("Settings.ini");
  // CRLF line ends; outMode 1 reads as per-image output and exists 3 as the append policy, as the
  // checks below show.
  const std::string stored = "[Settings]\r\noutMode=1\r\noutPath1=/stored/\r\nexists=3\r\n"
                             "log=1\r\nlogpath=/l\r\ntitle=Stored\r\nlayout=2\r\n";
  WriteFile(ini, stored);
  app::SettingsStore store(ini);
  store.Overlay("TITLE", "Over");
  store.Overlay("layout", "4");
  store.Overlay("layout", "9"); // the latest value wins
  app::RunSettings run = app::LoadRunSettings(store);
  EXPECT_EQ(run.conv.title, "Over");
  EXPECT_EQ(run.conv.layout, 9);
  EXPECT_EQ(run.mode, app::OutputMode::kPerImage);
  EXPECT_EQ(run.outPath1, "/stored/");
  EXPECT_EQ(run.policy, app::ExistingFilePolicy::kAppend);
  EXPECT_TRUE(run.log);
  EXPECT_EQ(ReadFile(ini), stored) << "the overlay never reaches the file";

  // With the per-folder mode the output gains a trailing slash and lands in both outPath1 and
  // outPath2, and OutputForMode returns the path the mode uses.
  app::RunOverrides o;
  o.mode = app::OutputMode::kPerFolder;
  o.output = "/f";
  o.logDir = "/logs";
  app::ApplyOverrides(run, o);
  EXPECT_EQ(run.outPath1, "/f/");
  EXPECT_EQ(run.outPath2, "/f/");
  EXPECT_EQ(run.OutputForMode(), "/f/");
  EXPECT_EQ(run.logpath, "/logs");
  // After resetting o, a merge override sets only outPath0, keeps the file name without a slash,
  // and leaves the earlier per-folder path untouched.
  o = {};
  o.mode = app::OutputMode::kMerge;
  o.output = "/m/one.pdf";
  app::ApplyOverrides(run, o);
  EXPECT_EQ(run.outPath0, "/m/one.pdf");
  EXPECT_EQ(run.outPath2, "/f/");
}

// Values 0 to 4 pick a policy directly; out-of-range and empty values fall back to kCreateNew,
// while -1 first reads as 0 under the integer rule and so becomes kAsk.
TEST(RunSettings, AStoredPolicyOutOfRangeReadsAsTheDefault) {
  ScratchDir dir;
  struct {
    const char* value;
    app::ExistingFilePolicy policy;
  } cases[] = {
      {"0", app::ExistingFilePolicy::kAsk},       {"3", app::ExistingFilePolicy::kAppend},
      {"4", app::ExistingFilePolicy::kCreateNew}, {"77", app::ExistingFilePolicy::kCreateNew},
      {"-1", app::ExistingFilePolicy::kAsk}, // the integer rule reads it as 0
      {"", app::ExistingFilePolicy::kCreateNew}};
  for (const auto& c : cases) {
    // The same file name is rewritten on each pass and read through a new store.
    std::string ini = dir.file("s.ini");
    WriteFile(ini, std::string("[Settings]\nexists=") + c.value + "\n");
    EXPECT_EQ(app::ReadExistingFilePolicy(app::SettingsStore(ini)), c.policy) << c.value;
  }
}

// Keys present in the file win; the defaults argument supplies the ones that are absent.
TEST(RunSettings, MonitorKeysWithTheCallersDefaults) {
  ScratchDir dir;
  setenv("HOME", dir.path().c_str(), 1);
  std::string ini = dir.file("Settings.ini");
  // second=12x still reads as 12, so the integer rule takes the leading digits; producer is set
  // here, yet the monitor copy leaves it empty.
  WriteFile(ini, "[Settings]\ninput=/hot/\nsubdir=1\ndel_success=1\nkeepsub=1\nsecond=12x\n"
                 "producer=Mine\n");
  app::MonitorSettings defaults;
  defaults.runsec = true;
  app::MonitorSettings m = app::LoadMonitorSettings(app::SettingsStore(ini), defaults);
  EXPECT_EQ(m.input, "/hot/");
  EXPECT_TRUE(m.subdir);
  EXPECT_TRUE(m.delSuccess);
  EXPECT_TRUE(m.keepsub);
  EXPECT_TRUE(m.runsec) << "missing: the caller's default";
  EXPECT_EQ(m.intervalSeconds, 12);
  EXPECT_EQ(m.run.conv.producer, "") << "monitor documents carry the built-in producer";

  // runsec=0 in the file beats the caller's true default, while the absent second reads as its
  // built-in 5.
  WriteFile(ini, "[Settings]\nrunsec=0\n");
  m = app::LoadMonitorSettings(app::SettingsStore(ini), defaults);
  EXPECT_FALSE(m.runsec);
  EXPECT_EQ(m.intervalSeconds, 5);
  EXPECT_FALSE(m.subdir);
}

TEST(InputInfo, DescriptionsAndTheLibrarysOwnReasons) {
  ScratchDir dir;
  // Python's PIL writes a real 64 by 48 greyscale PNG at 300 dpi, so the description comes from a
  // genuine file rather than hand-made bytes.
  auto r = testsupport::Run("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                            "Image.new('L', (64, 48)).save(sys.argv[1], dpi=(300, 300))\" " +
                            testsupport::Quote(dir.file("grey.png")));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string png = ReadFile(dir.file("grey.png"));
  // Keeping the first 40 bytes leaves the header intact, so the file starts like a PNG but cannot
  // be decoded.
  WriteFile(dir.file("cut.png"), png.substr(0, 40)); // the header survives, the data not
  WriteFile(dir.file("notes.jpg"), "not an image");

  app::InputDescription d = app::DescribeInput(dir.file("grey.png"));
  EXPECT_TRUE(d.ok) << d.reason;
  EXPECT_EQ(d.typeName, "PNG");
  EXPECT_EQ(d.frames, 1);
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 48);
  EXPECT_EQ(d.xdpi, 300);
  EXPECT_EQ(d.bitsPerPixel, 8);

  app::EngineApi engine;
  struct {
    std::string path;
    const char* reason;
  } failures[] = {{dir.file("missing.jpg"), "no such file"},
                  {dir.path().string(), "is a folder"},
                  {dir.file("notes.jpg"), "not a recognised image"}};
  for (const auto& c : failures) {
    EXPECT_EQ(app::DescribeInput(c.path).reason, c.reason) << c.path;
    EXPECT_EQ(engine.FailureReason(c.path, 0), c.reason) << c.path;
  }
  // The image library's words, not a guess from the file's first bytes.
  std::string cut = engine.FailureReason(dir.file("cut.png"), 0);
  // For the truncated PNG the reason must be a message from the library, not the generic
  // could-not-be-converted text.
  EXPECT_FALSE(cut.empty());
  EXPECT_EQ(cut.find("could not be converted"), std::string::npos) << cut;
}

// Formats only the plug-in reads are described by what it makes of them, and named.
TEST(InputInfo, PhonePhotosThroughThePlugin) {
  ScratchDir dir;
  std::string heic = dir.file("IMG_0001.HEIC"), avif = dir.file("photo.avif");
  WriteFile(heic, convtest::MakeHeif(convtest::PatternHeif(false, 3, 8, 2, 1, 8, 6)));
  WriteFile(avif, convtest::MakeHeif(convtest::PatternHeif(true, 4, 8, 2, 8, 8, 6)));
  WriteFile(dir.file("notes.heic"), "not an image");
  // A byte copy of the valid HEIC, so the only thing that can stop it being read is the absent
  // plug-in.
  WriteFile(dir.file("unread.heic"), ReadFile(heic));
  converter::Plugin& plugin = converter::Plugin::Instance();
  // Unloading first means the test does not depend on what an earlier test left loaded, so the
  // not-installed reason appears.
  plugin.Unload();
  EXPECT_EQ(app::DescribeInput(dir.file("unread.heic")).reason,
            "needs the converter plug-in, which is not installed");

  // The plug-in is loaded from the folder that holds the converter binary.
  ASSERT_TRUE(plugin.Load(std::filesystem::path(testsupport::BinPath(converter::kConverterFileName))
                              .parent_path()
                              .string()))
      << plugin.LoadError();
  struct {
    std::string path;
    const char* type;
    int width, height;
  } photos[] = {{heic, "HEIF", 8, 6}, {avif, "AVIF", 6, 8}}; // the AVIF is turned
  for (const auto& p : photos) {
    app::InputDescription d = app::DescribeInput(p.path);
    EXPECT_TRUE(d.ok) << d.reason;
    EXPECT_EQ(d.typeName, p.type);
    EXPECT_EQ(d.frames, 2); // a collection of two images
    EXPECT_EQ(d.width, p.width);
    EXPECT_EQ(d.height, p.height);
    EXPECT_EQ(d.bitsPerPixel, 24);
  }
  // Once the plug-in is present, a .heic file holding plain text fails with a reason that is not
  // empty.
  app::InputDescription bad = app::DescribeInput(dir.file("notes.heic"));
  EXPECT_FALSE(bad.ok);
  EXPECT_FALSE(bad.reason.empty());
  // Unloading at the end keeps later tests from finding the plug-in loaded.
  plugin.Unload();
}

} // namespace
