/*
 * Tests the table of settings keys and the conversion settings built on it. A parameterised test
 * reads every key's default from an empty settings file, through the store and, for conversion
 * keys, through LoadConversionSettings. Other tests check that the table holds each key once and
 * in order, that SaveConversionSettings and LoadConversionSettings round-trip, that a save can be
 * limited to one group, the readers for run keys, DPI normalisation, and the validation and
 * assignment of values given as text.
 */
#include "app/settings_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "app/conversion_settings.h"
#include "app/settings_store.h"
#include "platform/paths.h"
#include "test_support.h"

namespace app {
namespace {

using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

// Pairs a key name with the text its default must read as; integer defaults are compared as
// decimal text.
struct DefaultCase {
  const char* key;
  const char* value; // the default as the program reads it; "~/" is the home folder
};

// Every key of the settings file with its default.
const DefaultCase kDefaults[] = {
    {"outMode", "0"},     {"outPath0", ""},      {"outPath1", ""},     {"outPath2", ""},
    {"input", ""},        {"doutput", ""},       {"subdir", "0"},      {"del_success", "0"},
    {"keepsub", "0"},     {"winstart", "0"},     {"autorun", "0"},     {"runsec", "0"},
    {"second", "5"},      {"after", "0"},        {"exists", "2"},      {"priority", "2"},
    {"log", "0"},         {"logpath", ""},       {"openDir", "~/"},    {"OpenFile", "~/"},
    {"colorTif", "4"},    {"grayTif", "4"},      {"bwTif", "4"},       {"bSkew", "0"},
    {"quality", "75"},    {"lossless", "1"},     {"autoRotate", "1"},  {"title", ""},
    {"author", ""},       {"subject", ""},       {"keywords", ""},     {"creator", ""},
    {"producer", ""},     {"security", "0"},     {"user", ""},         {"owner", ""},
    {"level", "0"},       {"print", "0"},        {"copy", "0"},        {"modify", "0"},
    {"document", "0"},    {"zoom", "0"},         {"resize", "0"},      {"center", "0"},
    {"fullscreen", "0"},  {"hideMenu", "0"},     {"hideTool", "0"},    {"hideControl", "0"},
    {"bookmark", "0"},    {"bookmarksel", "0"},  {"unitforfile", "0"}, {"header", "0"},
    {"hpos", "0"},        {"hcolor", "0"},       {"hWatermark", ""},   {"footer", "0"},
    {"fpos", "0"},        {"fcolor", "0"},       {"fWatermark", ""},   {"text", "0"},
    {"tpos", "4"},        {"tcolor", "0"},       {"tsize", "12"},      {"tWatermark", ""},
    {"image", "0"},       {"imgpos", "4"},       {"imgWidth", "100"},  {"imgHeight", "100"},
    {"imgWatermark", ""}, {"font", "Helvetica"}, {"imgFit", "0"},      {"pageRotate", "0"},
    {"xdpi", "72"},       {"ydpi", "72"},        {"layout", "1"},      {"order", "0"},
    {"repeat", "0"},      {"border", "0"},       {"mTop", "0"},        {"mLeft", "0"},
    {"mRight", "0"},      {"mBottom", "0"},      {"pageSize", "0"},    {"page_W", "0"},
    {"page_H", "0"},      {"jobs", "0"},
};

// Turns the ~/ marker into the home folder plus a slash, since HomeDir carries none; every other
// value passes through unchanged.
std::string Expected(const char* v) {
  std::string s = v;
  if (s == "~/") return platform::HomeDir() + "/";
  return s;
}

// Printing only the key keeps gtest's parameter output short.
std::ostream& operator<<(std::ostream& os, const DefaultCase& c) {
  return os << c.key;
}

class KeyDefault : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(KeyDefault, EmptyFileReadsTheDefault) {
  const DefaultCase& c = GetParam();
  const SettingKey* key = FindSettingKey(c.key);
  ASSERT_NE(key, nullptr) << c.key;
  ScratchDir dir;
  SettingsStore store(dir.file("Settings.ini"));
  // Integer keys are turned into decimal text so a single table can hold the defaults of text and
  // integer keys alike.
  std::string read = key->isText() ? store.ReadText(*key) : std::to_string(store.ReadInt(*key));
  EXPECT_EQ(read, Expected(c.value));

  // A conversion key must carry the same default into ConversionSettings; it points at either a
  // text or an int member, which is read here through the pointer-to-member.
  if (key->isConversion()) {
    ConversionSettings s = LoadConversionSettings(store);
    std::string field = key->textField ? s.*key->textField : std::to_string(s.*key->intField);
    EXPECT_EQ(field, Expected(c.value));
  }
}

// Each instance is named after its key, so a failing key shows directly in the test name.
INSTANTIATE_TEST_SUITE_P(AllKeys, KeyDefault, ::testing::ValuesIn(kDefaults),
                         [](const auto& info) { return std::string(info.param.key); });

TEST(SettingKeys, TableHoldsEachKeyOnceAndConversionKeysColorTifToPageH) {
  std::set<std::string> expected;
  for (const auto& c : kDefaults)
    expected.insert(c.key);
  std::set<std::string> names;
  for (const SettingKey& k : kSettingKeys)
    EXPECT_TRUE(names.insert(std::string(k.name)).second);
  EXPECT_EQ(names, expected);

  // Conversion keys form one unbroken run: inside switches on at colorTif before that key is
  // checked and off after page_H is checked, so page_H counts as inside and the key after it does
  // not.
  bool inside = false;
  for (const SettingKey& k : kSettingKeys) {
    if (k.name == "colorTif") inside = true;
    EXPECT_EQ(k.isConversion(), inside) << k.name;
    if (k.name == "page_H") inside = false;
  }
  // Lookup ignores case and returns the same table entry; an unknown name gives nullptr.
  EXPECT_EQ(FindSettingKey("HIDEMENU"), FindSettingKey("hideMenu"));
  EXPECT_EQ(FindSettingKey("nosuchkey"), nullptr);
}

// Moves keys from several groups away from their defaults, among them non-ASCII text, a value
// holding equals signs and a page size 7 that keeps page_W and page_H, so one round-trip covers
// each kind.
ConversionSettings Changed() {
  ConversionSettings s = DefaultConversionSettings();
  s.colorTif = 1;
  s.quality = 33;
  s.title = "Trip \xC3\xBC";
  s.producer = "Me";
  s.user = "pw=with=equals";
  s.hideMenu = 1;
  s.hcolor = 0x00FF8000;
  s.hWatermark = "%Title% - %LocalTime%";
  s.layout = 4;
  s.pageSize = 7;
  s.page_W = 700;
  s.page_H = 900;
  return s;
}

TEST(ConversionSettingsStore, SaveThenLoadGivesTheSameCopy) {
  ScratchDir dir;
  SettingsStore store(dir.file("Settings.ini"));
  ConversionSettings s = Changed();
  ASSERT_TRUE(SaveConversionSettings(store, s));
  EXPECT_EQ(LoadConversionSettings(store), s);
  std::string file = ReadFile(store.path());
  // The saved file spells these keys in lower case, while reading them back still gives equal
  // settings, so key matching ignores case.
  EXPECT_NE(file.find("\nhidemenu=1\n"), std::string::npos);
  EXPECT_NE(file.find("\nhidetool=0\n"), std::string::npos);

  // kExclude drops only the producer; other text, such as the title, still loads.
  ConversionSettings monitor = LoadConversionSettings(store, ProducerMode::kExclude);
  EXPECT_EQ(monitor.producer, "");
  EXPECT_EQ(monitor.title, s.title);
}

TEST(ConversionSettingsStore, CustomSizeIsWrittenOnlyForCustomPages) {
  ScratchDir dir;
  SettingsStore store(dir.file("Settings.ini"));
  ConversionSettings s = Changed();
  // Page size 2 is not a custom size, so neither custom dimension is written.
  s.pageSize = 2;
  ASSERT_TRUE(SaveConversionSettings(store, s));
  std::string file = ReadFile(store.path());
  EXPECT_EQ(file.find("page_W"), std::string::npos);
  EXPECT_EQ(file.find("page_H"), std::string::npos);
}

TEST(ConversionSettingsStore, SavingOnePageChangesOnlyItsKeys) {
  ScratchDir dir;
  SettingsStore store(dir.file("Settings.ini"));
  WriteFile(store.path(), "[Settings]\r\nquality=10\r\ntitle=Old\r\noutMode=1\r\n");
  ConversionSettings s = Changed();
  // Saving only the kInfo group rewrites title in place, appends the missing info keys in CRLF
  // form at the end, and leaves quality at 10 and outMode as stored.
  ASSERT_TRUE(SaveConversionSettings(store, s, SettingGroup::kInfo));
  EXPECT_EQ(ReadFile(store.path()),
            "[Settings]\r\nquality=10\r\ntitle=Trip \xC3\xBC\r\noutMode=1\r\n"
            "author=\r\nsubject=\r\nkeywords=\r\ncreator=\r\nproducer=Me\r\n");
}

TEST(ConversionSettingsStore, RunKeysAreReadStraightFromTheFile) {
  ScratchDir dir;
  SettingsStore store(dir.file("Settings.ini"));
  // From an empty file the readers give their defaults: exists 2 is kCreateNew, after 0 is
  // kDoNothing and outMode 0 is kMerge.
  EXPECT_EQ(ReadExistingFilePolicy(store), ExistingFilePolicy::kCreateNew);
  EXPECT_EQ(ReadAfterAction(store), AfterAction::kDoNothing);
  EXPECT_EQ(ReadOutputMode(store), OutputMode::kMerge);
  // after 6 selects kOpenOutput, while outMode -1 reads as 0 and so still gives kMerge.
  ASSERT_TRUE(store.WriteMany({{"exists", "3"}, {"after", "6"}, {"outMode", "-1"}}));
  EXPECT_EQ(ReadExistingFilePolicy(store), ExistingFilePolicy::kAppend);
  EXPECT_EQ(ReadAfterAction(store), AfterAction::kOpenOutput);
  EXPECT_EQ(ReadOutputMode(store), OutputMode::kMerge);
}

TEST(Dpi, ComboTextsAreNormalised) {
  // Values below 72 rise to 72 and values above 1200 fall to 1200; text without leading digits,
  // and 0 itself, give 0; 72(Reader) keeps its leading number.
  const std::pair<const char*, int> cases[] = {
      {"50", 72},   {"5000", 1200}, {"Remain unchanged", 0}, {"72(Reader)", 72},
      {"300", 300}, {"1", 72},      {"1200", 1200},          {"0", 0}};
  for (const auto& [text, dpi] : cases)
    EXPECT_EQ(NormaliseDpi(text), dpi) << text;
}

// One value to check against a key, with whether it must be accepted.
struct ValidationCase {
  const char* key;
  const char* value;
  bool ok;
};

std::ostream& operator<<(std::ostream& os, const ValidationCase& c) {
  return os << c.key << "=" << c.value;
}

class Validation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(Validation, AcceptsOnlyValuesTheKeyCanHold) {
  const ValidationCase& c = GetParam();
  const SettingKey* key = FindSettingKey(c.key);
  ASSERT_NE(key, nullptr);
  auto error = ValidateSettingValue(*key, c.value);
  EXPECT_EQ(!error.has_value(), c.ok)
      << c.key << "=" << c.value << ": " << error.value_or("accepted");
  // Any error text must name the key it concerns.
  if (error) {
    EXPECT_NE(error->find(c.key), std::string::npos);
  }
}

// The bounds tested: quality takes 100 but not 101 or -1, tsize starts at 1, layout takes 9 but
// not 3, outMode stops at 2, tpos at 8, hcolor below 16777216, page_W below 100000, and second at
// 120 in digits only; a text may not hold a newline.
INSTANTIATE_TEST_SUITE_P(
    Values, Validation,
    ::testing::Values(
        ValidationCase{"quality", "100", true}, ValidationCase{"quality", "101", false},
        ValidationCase{"quality", "-1", false}, ValidationCase{"quality", "7x", false},
        ValidationCase{"quality", "", false}, ValidationCase{"tsize", "0", false},
        ValidationCase{"tsize", "1", true}, ValidationCase{"layout", "9", true},
        ValidationCase{"layout", "3", false}, ValidationCase{"outMode", "2", true},
        ValidationCase{"outMode", "3", false}, ValidationCase{"tpos", "8", true},
        ValidationCase{"tpos", "9", false}, ValidationCase{"hcolor", "16777215", true},
        ValidationCase{"hcolor", "16777216", false}, ValidationCase{"bSkew", "2", false},
        ValidationCase{"xdpi", "1200", true}, ValidationCase{"page_W", "99999", true},
        ValidationCase{"page_W", "100000", false}, ValidationCase{"second", "120", true},
        ValidationCase{"second", "1200", false}, ValidationCase{"second", "5s", false},
        ValidationCase{"title", "Holiday \xC3\xBC", true},
        ValidationCase{"title", "two\nlines", false}));

TEST(Validation, TextLengthCountsCharacters) {
  const SettingKey& title = *FindSettingKey("title");
  std::string umlauts;
  // 255 repeats of a two-byte sequence make 510 bytes and are accepted, while one more character
  // is refused, so the limit counts characters, not bytes.
  for (int i = 0; i < 255; ++i)
    umlauts += "\xC3\xBC";
  EXPECT_FALSE(ValidateSettingValue(title, umlauts).has_value());
  EXPECT_TRUE(ValidateSettingValue(title, umlauts + "x").has_value());
}

TEST(Validation, AssignmentTextsFromTheCommandLine) {
  // The name is matched without regard to case and resolves to the table's spelling; only the
  // first equals sign splits, so the value may contain more of them.
  SettingAssignment a = ParseSettingAssignment("hidemenu=1");
  ASSERT_NE(a.key, nullptr) << a.error;
  EXPECT_EQ(a.key->name, "hideMenu");
  EXPECT_EQ(a.value, "1");
  a = ParseSettingAssignment("title=a=b");
  ASSERT_NE(a.key, nullptr) << a.error;
  EXPECT_EQ(a.value, "a=b");
  // An empty value is allowed for a text key.
  a = ParseSettingAssignment("title=");
  EXPECT_NE(a.key, nullptr) << a.error;
  // A missing equals sign, an empty name, an unknown key and an out-of-range value each give a
  // null key with an error, and the unknown-key error names the key.
  for (const char* bad : {"quality", "=5", "nosuch=1", "quality=200"}) {
    a = ParseSettingAssignment(bad);
    EXPECT_EQ(a.key, nullptr) << bad;
    EXPECT_FALSE(a.error.empty()) << bad;
  }
  EXPECT_NE(ParseSettingAssignment("nosuch=1").error.find("nosuch"), std::string::npos);
}

TEST(Validation, AssignSetsTheNamedField) {
  ConversionSettings s = DefaultConversionSettings();
  // Lookup in any case finds the key; outMode is not a conversion field, so assigning it is
  // refused and s stays as it was.
  EXPECT_TRUE(AssignConversionSetting(s, *FindSettingKey("QUALITY"), "90"));
  EXPECT_TRUE(AssignConversionSetting(s, *FindSettingKey("hWatermark"), "%Title%"));
  EXPECT_FALSE(AssignConversionSetting(s, *FindSettingKey("outMode"), "1"));
  EXPECT_EQ(s.quality, 90);
  EXPECT_EQ(s.hWatermark, "%Title%");
}

} // namespace
} // namespace app
