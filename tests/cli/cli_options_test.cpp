// The command line's named options, `pictofold settings`, the manual page and the bash
// completion, end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/cli_options.h"
#include "app/settings_keys.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::BinPath;
using testsupport::Pikepdf;
using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::SourcePath;
using testsupport::WriteFile;

// The fixture gives each test its own ScratchDir, and SetUp points HOME and XDG_CONFIG_HOME at it
// before anything runs, so every pictofold started from this process inherits those values and
// sees only what the test writes there.
class CliOptions : public ::testing::Test {
protected:
  void SetUp() override {
    // Keep the user's own settings and output folders out of the way.
    setenv("HOME", dir_.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
  }

  // The arguments are appended unquoted and parsed by the shell. Callers therefore wrap paths in
  // Quote themselves, while fragments such as 'sand, sun' depend on that shell quoting.
  testsupport::RunResult Pictofold(const std::string& args) {
    return testsupport::Run(Quote(BinPath("pictofold")) + " " + args);
  }

  // Writes small JPEG files and returns them quoted for the shell.
  std::string Images(int count) {
    // Each name gets a leading space, so the result can be appended straight after other
    // arguments. For example, Images(2) gives a space, the quoted img0.jpg path, a space and the
    // quoted img1.jpg path.
    std::string names;
    for (int i = 0; i < count; ++i)
      names += " " + Quote(dir_.file("img" + std::to_string(i) + ".jpg"));
    // PIL writes one 300x200 RGB picture per path. Its red part is 40*i, so the five files of the
    // next test differ; the last one has red 160.
    auto r = testsupport::Run("/usr/bin/python3 -c " + Quote(R"(
import sys
from PIL import Image
for i, path in enumerate(sys.argv[1:]):
    Image.new('RGB', (300, 200), (40 * i, 120, 200)).save(path)
)") + names);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_EQ(r.status, 0) << r.out;
    return names;
  }

  ScratchDir dir_;
};

TEST_F(CliOptions, AConvertedDocumentCarriesTheNamedOptions) {
  std::string out = dir_.file("o.pdf");
  // Five images at four per page give two pages of four and one, which is the [4, 1] below.
  // --subject=Sea tests the '=' form, and the header %Title% is expected to become the title text.
  auto r = Pictofold("convert -q -o " + Quote(out) +
                     " --page-size A4 --per-page 4 --margin 20 --title Holiday --author Ann"
                     " --subject=Sea --keywords 'sand, sun' --header %Title% --bookmarks name"
                     " --password opensesame --owner-password boss" +
                     Images(5));
  // ASSERT stops the test here, because every later check reads the written file.
  ASSERT_EQ(r.status, 0) << r.out;
  // With the user password, qpdf must find the encrypted file structurally sound.
  auto check = testsupport::Run("qpdf --check --password=opensesame " + Quote(out));
  EXPECT_EQ(check.status, 0) << check.out;
  // The first block prints only if the file opens without a password, so the expected text has no
  // such line. The user password opens it with owner_password_matched False, and 'boss' matches
  // the owner password.
  auto p = Pikepdf(out, R"(
try:
    pikepdf.open(sys.argv[1])
    print('opened without a password')
except pikepdf.PasswordError:
    pass
pdf = pikepdf.open(sys.argv[1], password='opensesame')
print(pdf.is_encrypted, pdf.owner_password_matched)
print(pdf.docinfo.Title, pdf.docinfo.Author, pdf.docinfo.Subject, pdf.docinfo.Keywords)
print([[int(v) for v in pg.MediaBox] for pg in pdf.pages], [len(pg.images) for pg in pdf.pages])
with pdf.open_outline() as o:
    print([i.title for i in o.root])
print(pikepdf.open(sys.argv[1], password='boss').owner_password_matched)
)");
  // A4 in points: 210 mm / 25.4 * 72 ≈ 595 and 297 mm ≈ 842. With --bookmarks name, each page's
  // outline entry is the first image's name without its extension (img0, then img4).
  EXPECT_EQ(p.out, "True False\nHoliday Ann Sea sand, sun\n"
                   "[[0, 0, 595, 842], [0, 0, 595, 842]] [4, 1]\n"
                   "['img0', 'img4']\nTrue\n");
  // -f 2 -l 2 extracts only page 2, the page with a single image, so finding "Holiday" there shows
  // the header is drawn on every page, not just the first.
  auto text = testsupport::Run("pdftotext -upw opensesame -f 2 -l 2 " + Quote(out) + " -");
  EXPECT_NE(text.out.find("Holiday"), std::string::npos) << text.out;
}

struct OrderCase {
  std::string args;
  // Each expected line begins and ends with a newline so it matches a whole line: "\nlayout=4\n"
  // cannot match inside "layout=40".
  const char* expected; // lines the listing holds
};

// What `settings` shows is what convert reads: the same parser, the same settings.
TEST_F(CliOptions, LaterOptionsWinOverEarlierSetsAndTheSettingsFile) {
  std::string ini = dir_.file("Settings.ini");
  // CRLF line endings, with a stored title and layout for the later cases to override or keep.
  WriteFile(ini, "[Settings]\r\ntitle=Stored\r\nlayout=2\r\n");
  // The order cases show the last option wins. --per-page after --set layout=9 gives 4, and the
  // reverse gives 9. --set header=0 after --header X turns the flag off but keeps hWatermark=X.
  // letter is listed as pageSize=5. -m per-image fills outPath1 with a trailing slash added.
  // Identical args appear twice to check two lines of one listing.
  const OrderCase cases[] = {
      {"--set layout=9 --per-page 4", "\nlayout=4\n"},
      {"--per-page 4 --set layout=9", "\nlayout=9\n"},
      {"--per-page=16", "\nlayout=16\n"},
      {"--fit --stretch", "\nimgFit=1\n"},
      {"--stretch --set imgFit=0", "\nimgFit=0\n"},
      {"--header X --set header=0", "\nheader=0\n"},
      {"--header X --set header=0", "\nhWatermark=X\n"},
      {"--set header=0 --header X", "\nheader=1\n"},
      {"--page-size 100x200mm --page-size letter", "\npageSize=5\n"},
      {"--no-lossless --lossless", "\nlossless=1\n"},
      {"--settings " + Quote(ini) + " --title New", "\ntitle=New\n"},
      {"--settings " + Quote(ini), "\ntitle=Stored\n"},
      {"--jobs 3", "\njobs=3\n"},
      {"-m per-image -o /tmp/somewhere", "\noutMode=1\n"},
      {"-m per-image -o /tmp/somewhere", "\noutPath1=/tmp/somewhere/\n"},
  };
  // EXPECT keeps the loop going, so one run reports every failing case, each tagged with its args.
  for (const auto& c : cases) {
    auto r = Pictofold("settings " + c.args);
    EXPECT_EQ(r.status, 0) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.args << " -> " << c.expected;
  }
}

TEST_F(CliOptions, SettingsListsEveryKeyWithValueDefaultAndMeaning) {
  std::string ini = dir_.file("Settings.ini");
  WriteFile(ini, "[Settings]\r\nquality=40\r\ntsize=30\r\n");
  // --set tsize=50 overrides the file's 30 while quality=40 is kept from the file; --watermark
  // Draft is expected to switch text on and store the watermark text.
  auto r = Pictofold("settings --settings " + Quote(ini) + " --set tsize=50 --watermark Draft");
  ASSERT_EQ(r.status, 0) << r.out;
  // Only keys whose expected value differs from their default are listed; all others must show
  // their default.
  const std::string changed[][2] = {
      {"quality", "40"}, {"tsize", "50"}, {"text", "1"}, {"tWatermark", "Draft"}};
  for (const app::SettingKey& k : app::kSettingKeys) {
    // Text keys show their default in quotes, or the word empty, while their value line shows it
    // bare. For an empty text default the entry reads "[default empty]" followed by "name=" with
    // nothing after it.
    std::string value = k.isText() ? app::TextDefaultOf(k) : std::to_string(k.intDefault);
    std::string def = k.isText() ? (value.empty() ? "empty" : "\"" + value + "\"") : value;
    // Matching uses k.name, but the expected line is built from k.writeName, the spelling the
    // listing uses.
    for (const auto& [key, v] : changed)
      if (k.name == key) value = v;
    if (k.name.substr(0, 7) == "outPath") continue; // the default folder, checked below
    std::string entry = "; " + std::string(app::SettingMeaning(k)) + " [default " + def + "]\n" +
                        std::string(k.writeName) + "=" + value + "\n";
    EXPECT_NE(r.out.find(entry), std::string::npos) << entry;
  }
  // HOME is the scratch folder, so the default outPath0 lies under it; other outPath keys are not
  // checked.
  std::string folder = dir_.path().string() + "/Zorvalex/Pictofold/";
  EXPECT_NE(r.out.find("[default \"" + folder + "MyPDF.pdf\"]\noutPath0=" + folder + "MyPDF.pdf\n"),
            std::string::npos)
      << r.out;
  // Nothing was written, and the listing reads back as the same settings.
  EXPECT_EQ(ReadFile(ini), "[Settings]\r\nquality=40\r\ntsize=30\r\n");
  // The listing is saved as a settings file and read back. This checks that its format is itself a
  // readable settings file that yields the same values.
  std::string copy = dir_.file("copy.ini");
  WriteFile(copy, r.out);
  auto again = Pictofold("settings --settings " + Quote(copy));
  ASSERT_EQ(again.status, 0);
  // Both listings are compared from their first newline onward, so their first lines may differ.
  EXPECT_EQ(again.out.substr(again.out.find('\n')), r.out.substr(r.out.find('\n')));
}

struct BadCase {
  const char* args;
  // Only the start of the output is compared, so a message may be a prefix; the --set layout=5
  // case stops before the list of allowed values.
  const char* message;
};

// One image is made once and added to every case with -o, so the bad option is the only fault in
// each command line.
TEST_F(CliOptions, BadValuesNameTheOptionAndExitWith2) {
  std::string image = Images(1);
  std::string out = dir_.file("bad.pdf");
  const BadCase cases[] = {
      {"convert --per-page 5", "pictofold: --per-page: expected one of 1, 2, 4, 6, 9, 16\n"},
      {"convert --rotate=45", "pictofold: --rotate: expected one of 0, 90, 180, 270\n"},
      {"convert --margin 1000", "pictofold: --margin: expected a whole number from 0 to 999\n"},
      {"convert --quality high", "pictofold: --quality: expected a whole number from 0 to 100\n"},
      {"convert --jobs -1", "pictofold: --jobs: expected a whole number from 0 to 1024\n"},
      {"convert --bookmarks title",
       "pictofold: --bookmarks: expected one of page, name, file, path, none\n"},
      {"convert --page-size A0",
       "pictofold: --page-size: expected one of A4, A3, A5, B5, letter, legal, image, or "
       "WIDTHxHEIGHT in pt (the default), mm, cm or in, from 3 to 14400 points a side\n"},
      {"convert --password ''", "pictofold: --password: expected a password that is not empty\n"},
      {"convert --border=1", "pictofold: --border takes no value\n"},
      {"convert --set layout=5", "pictofold convert: --set layout=5: layout: must be one of "},
      {"watch --rotate 45", "pictofold: --rotate: expected one of 0, 90, 180, 270\n"},
      {"settings --per-page 3", "pictofold: --per-page: expected one of 1, 2, 4, 6, 9, 16\n"},
      {"settings --recursive", "pictofold settings: unknown option --recursive\n"},
  };
  for (const auto& c : cases) {
    auto r = Pictofold(std::string(c.args) + " -o " + Quote(out) + image);
    EXPECT_EQ(r.status, 2) << c.args;
    // rfind(message, 0) == 0 is true only when the output starts with the message.
    EXPECT_EQ(r.out.rfind(c.message, 0), 0u) << c.args << "\n" << r.out;
    // A usage error must not leave an output file behind.
    EXPECT_FALSE(fs::exists(out)) << c.args;
  }
  // A value missing at the end of the line.
  auto r = Pictofold("convert" + image + " --title");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "pictofold: --title needs a value\n");
}

TEST(ManualPage, FormatsWithoutWarningsAndDocumentsEveryOption) {
  std::string page = SourcePath("cli/pictofold.1");
  // -ww turns on all groff warnings and -z discards the formatted page. Any text in out therefore
  // means a warning or error, and a clean page gives empty out.
  auto r = testsupport::Run("groff -man -Tutf8 -ww -z " + Quote(page));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // The grotty options -c, -b, -o and -u drop escape sequences, bold and underline by
  // overstriking, so option names appear as plain characters that find can match.
  auto text = testsupport::Run("groff -man -Tascii -P-cbou " + Quote(page));
  ASSERT_EQ(text.status, 0) << text.out;
  for (const app::NamedOption& o : app::NamedOptions())
    EXPECT_NE(text.out.find(std::string(o.name)), std::string::npos) << o.name;
  // Subcommands and options that are not in NamedOptions must be documented too.
  for (const char* other : {"convert", "watch", "info", "settings", "--set", "--settings",
                            "--shard i/n", "--exists", "--once", "--keep-subfolders"})
    EXPECT_NE(text.out.find(other), std::string::npos) << other;
}

struct CompletionCase {
  // With words "a b ''", the completed word is the empty last word.
  const char* words;    // COMP_WORDS after the program; the last is being completed
  const char* expected; // the candidates joined by '|'
};

TEST(BashCompletion, OffersCommandsOptionsAndValues) {
  ScratchDir dir;
  fs::create_directories(dir.file("photos dir"));
  WriteFile(dir.file("photo one.jpg"), "");
  // "--page-size = le" passes '=' as a word of its own, as bash splits it. settings offers nothing
  // for --sh and --title takes free text, so both expect no candidates. --set completes key names
  // with '=' appended. Names with spaces come from the scratch folder.
  const CompletionCase cases[] = {
      {"se", "settings"},
      {"convert --per-page ''", "1|2|4|6|9|16"},
      {"convert --page-size l", "letter|legal"},
      {"convert --page-size = le", "letter|legal"},
      {"convert --rotate ''", "0|90|180|270"},
      {"watch --bookmarks p", "page|path"},
      {"convert -m per", "per-image|per-folder"},
      {"convert --exists ''", "ask|overwrite|new|append"},
      {"convert --no", "--no-lossless"},
      {"convert --sh", "--shard"},
      {"convert --pa", "--page-size|--password"},
      {"watch --k", "--keywords|--keep-subfolders"},
      {"settings --sh", ""},
      {"convert --title ''", ""},
      {"convert --set pageS", "pageSize="},
      {"convert --set jo", "jobs="},
      {"convert 'photo '", "photo one.jpg"},
      {"watch photo", "photos dir"},
  };
  // The script sources the completion once and changes into the scratch folder, so file completion
  // sees "photos dir" and "photo one.jpg".
  std::string script = "source " + Quote(SourcePath("cli/pictofold.bash")) + "\ncd " +
                       Quote(dir.path().string()) + "\n";
  for (const auto& c : cases) {
    // COMP_CWORD is set to the last word's index. The subshell sets IFS to '|' so ${COMPREPLY[*]}
    // joins candidates with '|' without changing IFS for later cases.
    script += "COMP_WORDS=(" + Quote(BinPath("pictofold")) + " " + c.words +
              "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _pictofold\n"
              "(IFS='|'; echo \"${COMPREPLY[*]}\")\n";
  }
  // All cases run in one bash process, so each case's reply is one line of out, in case order,
  // matched against the joined expectations.
  auto r = testsupport::Run("bash --norc -c " + Quote(script));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string expected;
  for (const auto& c : cases)
    expected += std::string(c.expected) + "\n";
  EXPECT_EQ(r.out, expected);

  // Every named option is offered by each command that takes it.
  for (const char* command : {"convert", "watch", "settings"}) {
    // Only the script's first line, the source command, is kept. Completing "--" as word 2 lists
    // every option of that command, and echo pads the reply with spaces so " name " matches whole
    // candidates only, never "--no" inside "--no-lossless".
    auto all = testsupport::Run(
        "bash --norc -c " +
        Quote(script.substr(0, script.find('\n')) + "\nCOMP_WORDS=(pictofold " + command +
              " --); COMP_CWORD=2; _pictofold; echo \" ${COMPREPLY[*]} \""));
    for (const app::NamedOption& o : app::NamedOptions())
      EXPECT_NE(all.out.find(" " + std::string(o.name) + " "), std::string::npos)
          << command << " " << o.name;
  }
}

} // namespace
