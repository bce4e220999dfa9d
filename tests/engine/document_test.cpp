// Whole documents written through the public interface and judged by qpdf and pikepdf.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "pdfwriter/clock.h"
#include "test_support.h"

namespace {

using testsupport::Pikepdf;
using testsupport::QpdfCheckClean;
using testsupport::ReadFile;
using testsupport::ScratchDir;

// Begins `pages` pages with option 109 and preset 2, which PagePresetsAndSizeLimits shows is 594
// by 792. Each call ends the page before it, and EngineClose ends the last page and writes the
// file. An ASSERT here returns only from this helper, so the caller goes on after a failure.
void WritePages(const std::string& path, int pages) {
  // A positive handle means a slot was taken; 0 is how every create refusal shows in these tests.
  int h = EngineCreate(path.c_str());
  ASSERT_GT(h, 0);
  for (int i = 0; i < pages; ++i)
    ASSERT_EQ(EngineSetOption(h, 109, 2, 2, nullptr, nullptr), 1);
  ASSERT_EQ(EngineClose(h), 1);
}

// The shape of the page tree as nested counts: a leaf is its page count, a node a list.
const char* kTreeShape = R"(
def shape(node):
    kids = node.Kids
    if all(k.Type == '/Page' for k in kids) and len(kids) > 0:
        return str(len(kids))
    if len(kids) == 0:
        return '0'
    return '[' + ','.join(shape(k) for k in kids) + ']'
pdf = pikepdf.open(sys.argv[1])
print(len(pdf.pages), shape(pdf.Root.Pages))
)";

// A page count to write, and the line kTreeShape should print for the tree that results.
struct TreeCase {
  int pages;
  const char* shape;
};

// Lets gtest name each parameter by its page count instead of printing the struct with its long
// shape string.
void PrintTo(const TreeCase& c, std::ostream* os) {
  *os << c.pages << " pages";
}

class PageTree : public ::testing::TestWithParam<TreeCase> {};

// qpdf must accept the file, and pikepdf must print the page count and the shape; for example, 25
// pages print "25 [10,10,5]".
TEST_P(PageTree, CountsAndShapeAreReadByOtherTools) {
  ScratchDir dir;
  std::string pdf = dir.file("tree.pdf");
  WritePages(pdf, GetParam().pages);
  EXPECT_TRUE(QpdfCheckClean(pdf));
  auto r = Pikepdf(pdf, kTreeShape);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, std::to_string(GetParam().pages) + " " + GetParam().shape + "\n");
}

// The shapes allow at most ten kids a node. 11 pages give a full leaf and a leaf of one, and 101
// pages need a third level. 1000 pages fill ten nodes of ten leaves of ten. Zero pages leave an
// empty Kids array, printed as 0.
INSTANTIATE_TEST_SUITE_P(
    Document, PageTree,
    ::testing::Values(TreeCase{0, "0"}, TreeCase{1, "1"}, TreeCase{10, "10"},
                      TreeCase{11, "[10,1]"}, TreeCase{25, "[10,10,5]"},
                      TreeCase{101, "[[10,10,10,10,10,10,10,10,10,10],1]"},
                      TreeCase{1000, "[[10,10,10,10,10,10,10,10,10,10],[10,10,10,10,10,10,10,10,10,"
                                     "10],[10,10,10,10,10,10,10,10,10,10],[10,10,10,10,10,10,10,"
                                     "10,10,10],[10,10,10,10,10,10,10,10,10,10],[10,10,10,10,10,"
                                     "10,10,10,10,10],[10,10,10,10,10,10,10,10,10,10],[10,10,10,"
                                     "10,10,10,10,10,10,10],[10,10,10,10,10,10,10,10,10,10],[10,"
                                     "10,10,10,10,10,10,10,10,10]]"}));

// Checks the raw layout: a header with a comment of four high bytes, CR line ends, a table of
// fixed-width entries, and CRLF after %%EOF.
TEST(Document, FileStructureBytes) {
  ScratchDir dir;
  std::string pdf = dir.file("s.pdf");
  WritePages(pdf, 3);
  std::string bytes = ReadFile(pdf);
  EXPECT_EQ(bytes.substr(0, 9), "%PDF-1.4 ");
  EXPECT_EQ(static_cast<unsigned char>(bytes[9]), '%');
  // Each of bytes 10 to 13 must be above 127.
  for (int i = 10; i < 14; ++i)
    EXPECT_GT(static_cast<unsigned char>(bytes[i]), 127) << i;
  ASSERT_GE(bytes.size(), 7u);
  EXPECT_EQ(bytes.substr(bytes.size() - 7), "%%EOF\r\n");

  // Every cross-reference entry is exactly 20 bytes and its offset points at "N 0 obj".
  size_t xref = bytes.rfind("\rxref\r") + 1;
  ASSERT_NE(xref, std::string::npos);
  // xref points at the x, so xref + 5 is the start of the "0 N" subsection line, and p lands on
  // the first entry just after its CR.
  size_t p = bytes.find('\r', xref + 5) + 1; // after "0 N\r"
  // xref + 7 skips "xref\r0 " to reach the count N, and atoi stops at the CR. This reading assumes
  // one subsection that starts at object 0.
  int count = std::atoi(bytes.c_str() + xref + 7);
  size_t trailer = bytes.find("trailer\r", xref);
  // N entries of 20 bytes must fill exactly the span up to "trailer"; for example, N = 8 gives 160
  // bytes.
  EXPECT_EQ(trailer - p, static_cast<size_t>(count) * 20);
  // Entry 0 is the head of the free list, with generation 65535.
  EXPECT_EQ(bytes.substr(p, 20), std::string("0000000000 65535 f\r\n"));
  // Every later object is in use with generation 0. Its ten-digit offset, which atol reads past
  // the leading zeros, must land on that object's own "n 0 obj".
  for (int n = 1; n < count; ++n) {
    std::string entry = bytes.substr(p + 20 * static_cast<size_t>(n), 20);
    ASSERT_TRUE(std::regex_match(entry, std::regex("[0-9]{10} 00000 n\r\n"))) << n;
    long offset = std::atol(entry.c_str());
    std::string head = std::to_string(n) + " 0 obj";
    EXPECT_EQ(bytes.substr(static_cast<size_t>(offset), head.size()), head) << n;
  }
  // startxref points at the section.
  size_t sx = bytes.rfind("startxref\r");
  // sx + 10 skips "startxref\r". The number must equal the offset of "xref" itself, which is why
  // xref was moved past the CR that comes before it.
  EXPECT_EQ(std::atol(bytes.c_str() + sx + 10), static_cast<long>(xref));
}

TEST(Document, InfoTextsDatesAndViewerSettingsReachReaders) {
  ScratchDir dir;
  std::string pdf = dir.file("info.pdf");
  int h = EngineCreate(pdf.c_str());
  ASSERT_GT(h, 0);
  // The parentheses and the backslash must come back unchanged, so the writer has to escape them
  // inside the PDF string.
  EXPECT_EQ(EngineSetInfo(h, "Title (1) \\ x", nullptr, "Author", "", "Creator"), 1);
  EXPECT_EQ(EngineSetInfo(h, nullptr, "Subject", nullptr, "kw", nullptr), 1);
  // Null leaves a field as it is, and an empty title does too; the empty keywords from the first
  // call are later replaced by "kw".
  EXPECT_EQ(EngineSetInfo(h, "", nullptr, nullptr, nullptr, nullptr), 1); // keeps the title
  // A C-string scan would stop after the byte-order mark, because the third byte is zero. The
  // array ends in two zero bytes, the last one being the literal's terminator. pikepdf decodes the
  // text as UTF-16BE.
  const char utf16Author[] = "\xFE\xFF\x00M\x00\xFC\x00l\x00l\x00"
                             "e\x00r\x00\x00";
  EXPECT_EQ(EngineSetInfo(h, nullptr, nullptr, utf16Author, nullptr, nullptr), 1);
  EngineSetOption(h, 111, 0, 0, "Producer text", nullptr);
  // The start page 7 lies past the six pages, and the open action lands on page 6, the last.
  EngineSetOption(h, 121, 0x2 | 0x80 | 0x8000 | 0x1000, 7, nullptr, nullptr);
  for (int i = 0; i < 5; ++i)
    EngineSetOption(h, 109, 2, 2, nullptr, nullptr);
  // The fifth page is still open when the rotation is set, so both it and the sixth page get 90,
  // while the first four keep 0. RotationSteps shows that 100 rounds to 90.
  EngineSetOption(h, 122, 100, 0, nullptr, nullptr);
  // Preset 1 begins an 842 by 1190 page, which is read back as page 6's MediaBox.
  EngineSetOption(h, 109, 1, 1, nullptr, nullptr);
  ASSERT_EQ(EngineClose(h), 1);
  EXPECT_TRUE(QpdfCheckClean(pdf));
  auto r = Pikepdf(pdf, R"(
pdf = pikepdf.open(sys.argv[1])
i = pdf.docinfo
for k in ['/Title', '/Subject', '/Author', '/Keywords', '/Creator', '/Producer']:
    print(k, str(i[k]))
print('mode', pdf.Root.PageMode)
oa = pdf.Root.OpenAction
print('open', [p.objgen for p in pdf.pages].index(oa[0].objgen) + 1, oa[1], oa[2])
vp = pdf.Root.ViewerPreferences
print('prefs', sorted(str(k) for k in vp.keys()))
print('rotate', [int(p.obj.get('/Rotate', 0)) for p in pdf.pages])
print('box', [float(x) for x in pdf.pages[5].MediaBox])
)");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "/Title Title (1) \\ x\n/Subject Subject\n/Author Müller\n/Keywords kw\n"
                   "/Creator Creator\n/Producer Producer text\nmode /UseOutlines\n"
                   "open 6 /FitH None\nprefs ['/FitWindow', '/HideToolbar']\n"
                   "rotate [0, 0, 0, 0, 90, 90]\nbox [0.0, 0.0, 842.0, 1190.0]\n");
}

// Per zone, only the offset suffix of the creation date is checked; the full string is checked
// once, under UTC. TZ and the clock hook belong to the whole process, so both are put back at the
// end.
TEST(Document, DatesCarryTheLocalZoneOffset) {
  struct ZoneCase {
    const char* tz;
    const char* suffix;
  };
  const ZoneCase zones[] = {
      {"UTC0", "Z"}, {"CET-1", "+01'00'"}, {"PST8", "-08'00'"}, {"IST-5:30", "+05'30'"}};
  const char* old = std::getenv("TZ");
  // A later setenv may invalidate the pointer getenv returns, so the value is copied before any
  // change.
  std::string saved = old ? old : "";
  // 3 February 2014, 14:05:09 UTC
  const std::time_t moment = 1391436309;
  pdf::SetClockForTesting([moment] { return moment; });
  for (const auto& z : zones) {
    setenv("TZ", z.tz, 1);
    tzset();
    ScratchDir dir;
    std::string pdf = dir.file("d.pdf");
    WritePages(pdf, 1);
    std::string bytes = ReadFile(pdf);
    std::smatch m;
    // Captures the date text without its parentheses; ModDate must carry the identical string.
    ASSERT_TRUE(std::regex_search(bytes, m, std::regex("/CreationDate \\((D:[^)]*)\\)")));
    std::string date = m[1];
    EXPECT_EQ(date.substr(date.size() - std::string(z.suffix).size()), z.suffix) << z.tz;
    EXPECT_NE(bytes.find("/ModDate (" + date + ")"), std::string::npos);
  }
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(pdf::PdfDate(moment), "D:20140203140509Z");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  pdf::SetClockForTesting(nullptr);
}

// With the clock and the file identifier both fixed, two four-page documents come out byte for
// byte the same. Clearing only the identifier makes the third one differ, even though the clock is
// still fixed.
TEST(Document, FixedClockAndIdGiveIdenticalBytes) {
  const uint8_t id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  pdf::SetClockForTesting([] { return std::time_t{1391436309}; });
  pdf::SetFileIdForTesting(id);
  ScratchDir dir;
  WritePages(dir.file("a.pdf"), 4);
  WritePages(dir.file("b.pdf"), 4);
  pdf::SetFileIdForTesting(nullptr);
  WritePages(dir.file("c.pdf"), 4);
  pdf::SetClockForTesting(nullptr);
  std::string a = ReadFile(dir.file("a.pdf")), b = ReadFile(dir.file("b.pdf")),
              c = ReadFile(dir.file("c.pdf"));
  EXPECT_TRUE(a == b);
  // Both halves of /ID hold the sixteen bytes in upper-case hex.
  EXPECT_NE(a.find("/ID [<0102030405060708090A0B0C0D0E0F10> <0102030405060708090A0B0C0D0E0F10>]"),
            std::string::npos);
  EXPECT_FALSE(a == c) << "the real identifier differs per run";
}

// A path that is already open is refused. A closed handle goes dead, and its slot is the first one
// handed out again.
TEST(Document, HandlesAreReusedAndPathsAreExclusive) {
  ScratchDir dir;
  std::string p1 = dir.file("one.pdf"), p2 = dir.file("two.pdf");
  int a = EngineCreate(p1.c_str());
  ASSERT_GT(a, 0);
  std::string upper = dir.file("ONE.pdf");
  // The same path in another letter case is refused and left untouched.
  EXPECT_EQ(EngineCreate(p1.c_str()), 0);
  // A different letter case of one.pdf is also refused while one.pdf is open.
  EXPECT_EQ(EngineCreate((dir.path() / "One.PDF").c_str()), 0);
  int b = EngineCreate(p2.c_str());
  // The second document gets a higher slot than the one still open.
  ASSERT_GT(b, a);
  EXPECT_EQ(EngineClose(a), 1);
  EXPECT_EQ(EngineClose(a), 0) << "closed handles are bad handles";
  EXPECT_EQ(EngineSetOption(a, 109, 2, 2, nullptr, nullptr), 0);
  int c = EngineCreate(dir.file("three.pdf").c_str());
  EXPECT_EQ(c, a) << "the lowest free slot is reused at once";
  EXPECT_EQ(EngineClose(c), 1);
  EXPECT_EQ(EngineClose(b), 1);
  // An empty path, a null path and a path in a missing directory each fail at create time with 0.
  EXPECT_EQ(EngineCreate(""), 0);
  EXPECT_EQ(EngineCreate(nullptr), 0);
  EXPECT_EQ(EngineCreate(dir.file("missing/dir/x.pdf").c_str()), 0);
  // Zero, negative and out-of-range handles are rejected by close, by set-info and by query alike;
  // the table holds 1023 slots.
  for (int bad : {0, -1, 1024, 5000}) {
    EXPECT_EQ(EngineClose(bad), 0);
    EXPECT_EQ(EngineSetInfo(bad, "t", nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(EngineQuery(bad, 206, nullptr, nullptr, nullptr, nullptr), 0);
  }
}

// A full disk (/dev/full takes no byte) loses the output: query 216 and EngineClose say so,
// with the cause in errno, where a bad image would only fail itself.
TEST(Document, ALostOutputIsReportedWithItsCause) {
  // A failing image add, here a missing file, fails only that call. The output-error query stays
  // 0, and the document still closes with 1.
  std::string jpeg = testsupport::SourcePath("samples/landscape.jpg");
  ScratchDir dir;
  int good = EngineCreate(dir.file("ok.pdf").c_str());
  ASSERT_GT(good, 0);
  EXPECT_LE(EngineAddImage(good, dir.file("missing.jpg").c_str()), 0);
  EXPECT_EQ(EngineQuery(good, ENGINE_Q_OUTPUT_ERROR, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(EngineClose(good), 1);

  // /dev/full accepts the open, so the failure shows only once bytes are written.
  int full = EngineCreate("/dev/full");
  ASSERT_GT(full, 0);
  // Enough data that the writer hands bytes to the file before it is closed.
  for (int i = 0; i < 20; ++i)
    EngineAddImage(full, jpeg.c_str());
  // While the handle is still open, the query returns the stored errno value itself.
  EXPECT_EQ(EngineQuery(full, ENGINE_Q_OUTPUT_ERROR, nullptr, nullptr, nullptr, nullptr), ENOSPC);
  // Cleared, so that the check after the close proves EngineClose set errno itself.
  errno = 0;
  EXPECT_EQ(EngineClose(full), 0);
  EXPECT_EQ(errno, ENOSPC);
}

// Slots 1 to 1023 are handed out in order. The 1024th create returns 0, yet it still leaves a
// valid empty PDF at its path.
TEST(Document, TheTableHolds1023DocumentsAndTheNextGetsAnEmptyFile) {
  ScratchDir dir;
  std::vector<int> handles;
  for (int i = 0; i < 1023; ++i) {
    int h = EngineCreate(dir.file("d" + std::to_string(i) + ".pdf").c_str());
    ASSERT_EQ(h, i + 1);
    handles.push_back(h);
  }
  std::string extra = dir.file("extra.pdf");
  EXPECT_EQ(EngineCreate(extra.c_str()), 0);
  // Closing every handle frees the slots for later tests in this process.
  for (int h : handles)
    EngineClose(h);
  EXPECT_TRUE(QpdfCheckClean(extra));
  auto r = Pikepdf(extra, "print(len(pikepdf.open(sys.argv[1]).pages))");
  EXPECT_EQ(r.out, "0\n");
}

TEST(Document, ADocumentWithAllocatedButUnwrittenObjectsStillChecksClean) {
  // Bookmarks number their pages ahead; a bookmark on the last page exercises that path.
  ScratchDir dir;
  std::string pdf = dir.file("b.pdf");
  int h = EngineCreate(pdf.c_str());
  // The bookmark is set on the page that is open, which is also the last one, before the close
  // ends that page.
  EngineSetOption(h, 109, 2, 2, nullptr, nullptr);
  EXPECT_EQ(EngineSetOption(h, 110, 0, 0, "Last", nullptr), 1);
  EngineClose(h);
  EXPECT_TRUE(QpdfCheckClean(pdf));
}

} // namespace

namespace {

// Every write fails, so the close returns 0 but still frees the slot. A second close then fails as
// a bad handle, and the next create gets the same number back.
TEST(Document, CloseReportsAFileThatCouldNotBeWritten) {
  // /dev/full accepts the open and fails every write.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  int h = EngineCreate("/dev/full");
  ASSERT_GT(h, 0);
  EngineSetOption(h, 109, 2, 2, nullptr, nullptr);
  EXPECT_EQ(EngineClose(h), 0);
  EXPECT_EQ(EngineClose(h), 0);
  int again = EngineCreate("/dev/full");
  EXPECT_EQ(again, h) << "the slot was released";
  EngineClose(again);
}

} // namespace
