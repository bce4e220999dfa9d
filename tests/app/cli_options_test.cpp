// The command line's named options as settings keys, and the settings listing.
#include "app/cli_options.h"

#include <gtest/gtest.h>

#include <string>

#include "app/run_settings.h"
#include "app/settings_store.h"
#include "test_support.h"

namespace app {
namespace {

using testsupport::ScratchDir;
using testsupport::WriteFile;

// The expected keys are written in the order SettingsForOption returns them, so one string
// comparison checks both the pairs and their order.
struct OptionCase {
  const char* option;
  const char* argument;
  const char* keys; // "key=value" pairs joined by ';'
};

// Lets gtest print a failing parameter as the option and its argument instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const OptionCase& c) {
  return os << c.option << " " << c.argument;
}

// Named sizes are matched without regard to case ("a3", "legal"). A WIDTHxHEIGHT size sets
// pageSize=7 and rounds each side to the nearest point. For example, 210 mm times 72/25.4 is
// 595.3, giving 595, and 297 mm gives 841.9, giving 842. Likewise 8.5 in is 612 and 10 cm is
// 283.5, giving 283. The row "3x14400pt" shows that both ends of the allowed range pass.
const OptionCase kGood[] = {
    {"--page-size", "A4", "pageSize=2"},
    {"--page-size", "a3", "pageSize=1"},
    {"--page-size", "A5", "pageSize=3"},
    {"--page-size", "B5", "pageSize=4"},
    {"--page-size", "Letter", "pageSize=5"},
    {"--page-size", "legal", "pageSize=6"},
    {"--page-size", "image", "pageSize=0"},
    {"--page-size", "700x900", "pageSize=7;page_W=700;page_H=900"},
    {"--page-size", "210x297mm", "pageSize=7;page_W=595;page_H=842"},
    {"--page-size", "8.5X11in", "pageSize=7;page_W=612;page_H=792"},
    {"--page-size", "10x15cm", "pageSize=7;page_W=283;page_H=425"},
    {"--page-size", "3x14400pt", "pageSize=7;page_W=3;page_H=14400"},
    {"--per-page", "1", "layout=1"},
    {"--per-page", "16", "layout=16"},
    {"--margin", "36", "mTop=36;mLeft=36;mRight=36;mBottom=36"},
    {"--margin", "0", "mTop=0;mLeft=0;mRight=0;mBottom=0"},
    {"--fit", "", "imgFit=0"},
    {"--stretch", "", "imgFit=1"},
    {"--border", "", "border=1"},
    {"--rotate", "0", "pageRotate=0"},
    {"--rotate", "270", "pageRotate=3"},
    {"--title", "Trip \xC3\xBC", "title=Trip \xC3\xBC"},
    {"--author", "A=B", "author=A=B"},
    {"--subject", "", "subject="},
    {"--keywords", "x, y", "keywords=x, y"},
    {"--header", "%Title%", "header=1;hWatermark=%Title%"},
    {"--header", "", "header=0;hWatermark="},
    {"--footer", "page", "footer=1;fWatermark=page"},
    {"--watermark", "DRAFT", "text=1;tWatermark=DRAFT"},
    {"--watermark", "", "text=0;tWatermark="},
    {"--bookmarks", "page", "bookmark=1;bookmarksel=0"},
    {"--bookmarks", "name", "bookmark=1;bookmarksel=1"},
    {"--bookmarks", "file", "bookmark=1;bookmarksel=2"},
    {"--bookmarks", "path", "bookmark=1;bookmarksel=3"},
    {"--bookmarks", "none", "bookmark=0"},
    {"--password", "s3cret", "security=1;user=s3cret"},
    {"--owner-password", "boss", "security=1;owner=boss"},
    {"--quality", "0", "quality=0"},
    {"--quality", "100", "quality=100"},
    {"--lossless", "", "lossless=1"},
    {"--no-lossless", "", "lossless=0"},
    {"--jobs", "0", "jobs=0"},
    {"--jobs", "8", "jobs=8"},
};

class GoodOption : public ::testing::TestWithParam<OptionCase> {};

// Besides matching the table, each produced pair must also pass ParseSettingAssignment. An option
// therefore never yields a value that --set would refuse.
TEST_P(GoodOption, StandsForItsKeys) {
  const OptionCase& c = GetParam();
  const NamedOption* o = FindNamedOption(c.option);
  ASSERT_NE(o, nullptr);
  OptionSettings s = SettingsForOption(*o, c.argument);
  ASSERT_EQ(s.error, "");
  std::string joined;
  for (const auto& [key, value] : s.keys) {
    // The separator goes only between pairs, so three keys give "pageSize=7;page_W=700;page_H=900"
    // with no leading ';'.
    joined += (joined.empty() ? "" : ";") + key + "=" + value;
    // What --set accepts for the same key.
    SettingAssignment a = ParseSettingAssignment(key + "=" + value);
    EXPECT_EQ(a.error, "") << key;
  }
  EXPECT_EQ(joined, c.keys);
}

// Creates one test per row of kGood.
INSTANTIATE_TEST_SUITE_P(Table, GoodOption, ::testing::ValuesIn(kGood));

struct BadCase {
  const char* option;
  const char* argument;
  const char* error;
};

std::ostream& operator<<(std::ostream& os, const BadCase& c) {
  return os << c.option << " " << c.argument;
}

// Every page-size refusal gives this one message, whichever part of the argument was wrong.
const char kPageSizeError[] =
    "--page-size: expected one of A4, A3, A5, B5, letter, legal, image, or WIDTHxHEIGHT in pt "
    "(the default), mm, cm or in, from 3 to 14400 points a side";

// The rows probe the limits: 2 is below the 3-point side and 14401 is above the 14400 one. An
// exponent such as "1e3" and a unit such as "pt" on the margin are refused. A margin too big for
// any integer still gets the range message.
const BadCase kBad[] = {
    {"--per-page", "5", "--per-page: expected one of 1, 2, 4, 6, 9, 16"},
    {"--per-page", "", "--per-page: expected one of 1, 2, 4, 6, 9, 16"},
    {"--page-size", "A6", kPageSizeError},
    {"--page-size", "2x100", kPageSizeError},
    {"--page-size", "100x14401", kPageSizeError},
    {"--page-size", "100x", kPageSizeError},
    {"--page-size", "x100", kPageSizeError},
    {"--page-size", "-5x100", kPageSizeError},
    {"--page-size", "1e3x100", kPageSizeError},
    {"--page-size", "100x100ft", kPageSizeError},
    {"--page-size", "mm", kPageSizeError},
    {"--margin", "1000", "--margin: expected a whole number from 0 to 999"},
    {"--margin", "-1", "--margin: expected a whole number from 0 to 999"},
    {"--margin", "12pt", "--margin: expected a whole number from 0 to 999"},
    {"--margin", "99999999999", "--margin: expected a whole number from 0 to 999"},
    {"--rotate", "45", "--rotate: expected one of 0, 90, 180, 270"},
    {"--rotate", "-90", "--rotate: expected one of 0, 90, 180, 270"},
    {"--quality", "101", "--quality: expected a whole number from 0 to 100"},
    {"--quality", "high", "--quality: expected a whole number from 0 to 100"},
    {"--jobs", "-1", "--jobs: expected a whole number from 0 to 1024"},
    {"--jobs", "all", "--jobs: expected a whole number from 0 to 1024"},
    {"--bookmarks", "title", "--bookmarks: expected one of page, name, file, path, none"},
    {"--password", "", "--password: expected a password that is not empty"},
    {"--owner-password", "", "--owner-password: expected a password that is not empty"},
    {"--title", "two\nlines", "--title: the text must be on one line"},
    {"--header", "two\rlines", "--header: the text must be on one line"},
};

class BadOption : public ::testing::TestWithParam<BadCase> {};

// A refused argument must leave keys empty, so no setting is changed partly.
TEST_P(BadOption, NamesTheOptionAndWhatItAccepts) {
  const BadCase& c = GetParam();
  const NamedOption* o = FindNamedOption(c.option);
  ASSERT_NE(o, nullptr);
  OptionSettings s = SettingsForOption(*o, c.argument);
  EXPECT_EQ(s.error, c.error);
  EXPECT_TRUE(s.keys.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, BadOption, ::testing::ValuesIn(kBad));

// The limit is 255 characters, the same for texts and passwords. 256 characters are refused and
// 255 pass.
TEST(BadOption, TextsLongerThanTheKeyHoldsAreRefused) {
  const std::string longText(256, 'x');
  for (const char* name : {"--title", "--footer", "--password"}) {
    OptionSettings s = SettingsForOption(*FindNamedOption(name), longText);
    EXPECT_EQ(s.error, std::string(name) + ": at most 255 characters");
  }
  EXPECT_EQ(SettingsForOption(*FindNamedOption("--title"), std::string(255, 'x')).error, "");
}

// Finding each entry at its own address shows that names are unique. The last two checks show that
// lookup is exact: it is case-sensitive and does not match on a prefix.
TEST(NamedOptions, EachIsFoundByItsExactName) {
  for (const NamedOption& o : NamedOptions()) {
    EXPECT_EQ(FindNamedOption(o.name), &o);
    EXPECT_FALSE(o.help.empty()) << o.name;
  }
  EXPECT_EQ(FindNamedOption("--PAGE-SIZE"), nullptr);
  EXPECT_EQ(FindNamedOption("--page"), nullptr);
}

// Each meaning becomes the comment line for its key in the settings listing.
TEST(SettingMeanings, EveryKeyHasOne) {
  for (const SettingKey& k : kSettingKeys)
    EXPECT_FALSE(SettingMeaning(k).empty()) << k.name;
}

// Values come from three layers in order: the file, Overlay, then RunOverrides. layout is stored
// as 2 and overlaid with 4, so it reads 4. outMode is stored as 1 and overridden by kPerFolder, so
// it reads 2.
TEST(SettingsListing, ShowsWhatARunUsesAndReadsBackAsTheSameSettings) {
  ScratchDir dir;
  // HOME points into the scratch folder so the default merged-output path, outPath0, is built
  // under it.
  setenv("HOME", dir.path().c_str(), 1);
  std::string ini = dir.file("Settings.ini");
  // The file uses CRLF line endings, and its keys second and font must come through unchanged.
  WriteFile(ini, "[Settings]\r\ntitle=Stored\r\nlayout=2\r\nsecond=9\r\nfont=Courier\r\n"
                 "outMode=1\r\n");
  SettingsStore store(ini);
  store.Overlay("layout", "4");
  RunSettings run = LoadRunSettings(store);
  RunOverrides o;
  o.mode = OutputMode::kPerFolder;
  o.output = "/out";
  o.logDir = "/logs";
  ApplyOverrides(run, o);

  std::vector<SettingLine> lines = DescribeSettings(store, run);
  // One line for each known key, no more and no fewer.
  ASSERT_EQ(lines.size(), kSettingKeys.size());
  auto value = [&](std::string_view key) {
    for (const SettingLine& l : lines)
      if (l.key->name == key) return l.value;
    return std::string("(missing)");
  };
  EXPECT_EQ(value("title"), "Stored");
  EXPECT_EQ(value("layout"), "4");
  EXPECT_EQ(value("second"), "9");
  EXPECT_EQ(value("outMode"), "2");
  // The output folder gains a trailing '/' ("/out" shows as "/out/").
  EXPECT_EQ(value("outPath2"), "/out/");
  EXPECT_EQ(value("outPath0"), dir.path().string() + "/Zorvalex/Pictofold/MyPDF.pdf");
  // Giving a log directory also turns logging on.
  EXPECT_EQ(value("log"), "1");
  EXPECT_EQ(value("logpath"), "/logs");
  EXPECT_EQ(value("jobs"), "0");

  // Each entry is a comment line with the meaning and default, followed by writeName=value. A text
  // default is quoted, or shown as "empty" when blank; a number is shown bare.
  std::string listing = SettingsListing(lines, "test");
  for (const SettingLine& l : lines) {
    std::string def = l.key->isText()
                          ? (l.defaultValue.empty() ? "empty" : "\"" + l.defaultValue + "\"")
                          : l.defaultValue;
    std::string entry = "; " + std::string(SettingMeaning(*l.key)) + " [default " + def + "]\n" +
                        std::string(l.key->writeName) + "=" + l.value + "\n";
    EXPECT_NE(listing.find(entry), std::string::npos) << entry;
  }
  EXPECT_NE(listing.find("; font of the header, footer and text watermark [default "
                         "\"Helvetica\"]\nfont=Courier\n"),
            std::string::npos);

  // Read back as a settings file, every key has the value shown.
  std::string copy = dir.file("copy.ini");
  // Round trip: the listing must itself be a valid settings file. Whole-number keys are compared
  // through to_string.
  WriteFile(copy, listing);
  SettingsStore again(copy);
  for (const SettingLine& l : lines) {
    std::string read =
        l.key->isText() ? again.ReadText(*l.key) : std::to_string(again.ReadInt(*l.key));
    EXPECT_EQ(read, l.value) << l.key->name;
  }
}

// A stored title holding a control byte must not reach the listing raw.
TEST(SettingsListing, ControlCharactersAreShownEscaped) {
  ScratchDir dir;
  std::string ini = dir.file("Settings.ini");
  WriteFile(ini, "[Settings]\ntitle=a\x1b[2Jb\n");
  SettingsStore store(ini);
  RunSettings run = LoadRunSettings(store);
  std::string listing = SettingsListing(DescribeSettings(store, run), "t");
  EXPECT_EQ(listing.find('\x1b'), std::string::npos);
}

} // namespace
} // namespace app
