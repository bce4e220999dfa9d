// The text layer from OCR, judged from outside: synthetic scans of known text go through the
// command line, and poppler, mupdf, qpdf and pikepdf say what the PDF holds.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "tests/converter/test_images.h"

namespace {

using testsupport::BinPath;
using testsupport::Quote;

using testsupport::ScratchDir;

// Pixels of the 300 dpi scans to points on pages of the same size.
constexpr double kPointsPerPixel = 72.0 / 300.0;

struct Word {
  std::string text;
  double left = 0, top = 0, right = 0, bottom = 0; // points from the top-left corner
};

std::vector<Word> DrawnWords(const std::string& tsv) {
  std::vector<Word> words;
  std::ifstream in(tsv);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Word w;
    std::getline(fields, w.text, '\t');
    fields >> w.left >> w.top >> w.right >> w.bottom;
    for (double* v : {&w.left, &w.top, &w.right, &w.bottom})
      *v *= kPointsPerPixel;
    words.push_back(w);
  }
  return words;
}

// A command whose messages are dropped: only its output is read.
testsupport::RunResult Quietly(const std::string& command) {
  return testsupport::Run("{ { " + command + "; } 2>/dev/null; }");
}

std::string Password(const std::string& pw) {
  return pw.empty() ? "" : " -upw " + Quote(pw);
}

// pdftotext -raw: the words of one page in the order the text layer gives them.
std::vector<std::string> RawWords(const std::string& pdf, int page, const std::string& pw = "") {
  auto r = Quietly("pdftotext -raw -f " + std::to_string(page) + " -l " + std::to_string(page) +
                   Password(pw) + " " + Quote(pdf) + " -");
  std::istringstream in(r.out);
  std::vector<std::string> words;
  for (std::string w; in >> w;)
    words.push_back(w);
  return words;
}

// pdftotext -bbox: the words of one page with their boxes.
std::vector<Word> BoxedWords(const std::string& pdf, int page) {
  auto r = Quietly("pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) +
                   " " + Quote(pdf) + " -");
  std::vector<Word> words;
  size_t at = 0;
  while ((at = r.out.find("<word ", at)) != std::string::npos) {
    Word w;
    auto attr = [&](const char* name) {
      size_t p = r.out.find(std::string(name) + "=\"", at);
      return std::stod(r.out.substr(p + std::string(name).size() + 2));
    };
    w.left = attr("xMin");
    w.top = attr("yMin");
    w.right = attr("xMax");
    w.bottom = attr("yMax");
    size_t open = r.out.find('>', at) + 1;
    size_t close = r.out.find("</word>", open);
    w.text = r.out.substr(open, close - open);
    words.push_back(w);
    at = close;
  }
  return words;
}

// Pairs (i, j) of equal texts in the longest common subsequence of a and b: the words found
// in the order they were drawn.
std::vector<std::pair<size_t, size_t>> Align(const std::vector<std::string>& a,
                                             const std::vector<std::string>& b) {
  std::vector<std::vector<int>> n(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (size_t i = a.size(); i-- > 0;)
    for (size_t j = b.size(); j-- > 0;)
      n[i][j] = a[i] == b[j] ? n[i + 1][j + 1] + 1 : std::max(n[i + 1][j], n[i][j + 1]);
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] == b[j]) {
      pairs.emplace_back(i++, j++);
    } else if (n[i + 1][j] >= n[i][j + 1]) {
      ++i;
    } else {
      ++j;
    }
  }
  return pairs;
}

std::vector<std::string> Texts(const std::vector<Word>& words) {
  std::vector<std::string> t;
  for (const Word& w : words)
    t.push_back(w.text);
  return t;
}

// Every recognised word that matches a drawn one lies within 3 points of it, and at least 95%
// of the drawn words are found.
void ExpectWordsWhereDrawn(const std::vector<Word>& drawn, const std::vector<Word>& found,
                           const std::string& what) {
  auto pairs = Align(Texts(drawn), Texts(found));
  EXPECT_GE(pairs.size(), std::ceil(0.95 * static_cast<double>(drawn.size()))) << what;
  for (auto [i, j] : pairs) {
    const Word& d = drawn[i];
    const Word& f = found[j];
    EXPECT_NEAR(f.left, d.left, 3.0) << what << ": " << d.text;
    EXPECT_NEAR(f.right, d.right, 3.0) << what << ": " << d.text;
    EXPECT_NEAR(f.top, d.top, 3.0) << what << ": " << d.text;
    EXPECT_NEAR(f.bottom, d.bottom, 3.0) << what << ": " << d.text;
  }
}

class TextLayer : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    auto made = testsupport::Run("/usr/bin/python3 " +
                                 Quote(testsupport::SourcePath("tests/ocr/make_scans.py")) + " " +
                                 Quote(dir_->path().string()));
    ASSERT_EQ(made.status, 0) << made.out;
    testsupport::WriteFile(In("Settings.ini"), "");
    drawn_ = new std::vector<Word>(DrawnWords(In("words.tsv")));
    ASSERT_GT(drawn_->size(), 100u);
  }
  static void TearDownTestSuite() {
    delete drawn_;
    delete dir_;
  }

  static std::string In(const std::string& name) { return dir_->file(name); }

  // pictofold convert with pages the size of the 300 dpi images, into out.
  static testsupport::RunResult Convert(const std::string& out, const std::string& options,
                                        const std::string& inputs) {
    std::string files;
    std::istringstream names(inputs);
    for (std::string n; names >> n;)
      files += " " + Quote(In(n));
    return testsupport::Run(Quote(BinPath("pictofold")) + " convert -q --settings " +
                            Quote(In("Settings.ini")) +
                            " --set pageSize=0 --set xdpi=300 --set ydpi=300 " + options + " -o " +
                            Quote(In(out)) + files + " 2>&1");
  }

  static ScratchDir* dir_;
  static std::vector<Word>* drawn_;
};

ScratchDir* TextLayer::dir_ = nullptr;
std::vector<Word>* TextLayer::drawn_ = nullptr;

// G4 TIFF (strips copied) and grey JPEG (data copied): the words come out in reading order,
// each where it was printed; the layer paints nothing and the image streams stay as they were.
TEST_F(TextLayer, CleanScansGetTheirWordsOverAnUnchangedImage) {
  // Quality 0: JPEG data is copied, never re-encoded.
  ASSERT_EQ(Convert("ocr.pdf", "--ocr --set quality=0", "page.tif page.jpg").status, 0);
  ASSERT_EQ(Convert("plain.pdf", "--set quality=0", "page.tif page.jpg").status, 0);
  std::string ocr = In("ocr.pdf"), plain = In("plain.pdf");
  EXPECT_TRUE(testsupport::QpdfCheckClean(ocr));
  const char* pages[] = {"G4 TIFF", "grey JPEG"};
  for (int page = 1; page <= 2; ++page) {
    std::string what = pages[page - 1];
    auto found = RawWords(ocr, page);
    auto inOrder = Align(Texts(*drawn_), found);
    EXPECT_GE(inOrder.size(), std::ceil(0.95 * static_cast<double>(drawn_->size())))
        << what << ": " << inOrder.size() << " of " << drawn_->size() << " words in order";
    ExpectWordsWhereDrawn(*drawn_, BoxedWords(ocr, page), what);
    EXPECT_TRUE(RawWords(plain, page).empty());
  }

  // mupdf draws the pages alike to the pixel.
  for (const std::string& pdf : {ocr, plain})
    ASSERT_EQ(Quietly("mutool draw -q -r 72 -o " + Quote(pdf + "-%d.pgm") + " " + Quote(pdf) +
                      " 2>/dev/null")
                  .status,
              0);
  for (int page = 1; page <= 2; ++page) {
    std::string a = testsupport::ReadFile(ocr + "-" + std::to_string(page) + ".pgm");
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == testsupport::ReadFile(plain + "-" + std::to_string(page) + ".pgm"))
        << pages[page - 1] << " renders differently";
  }

  // The image streams are byte for byte those without the layer; the JPEG is the file's.
  const char* images = R"(
pdf = pikepdf.open(sys.argv[1])
for page in pdf.pages:
    for name, image in page.images.items():
        print(hashlib.sha256(image.read_raw_bytes()).hexdigest(), image.Filter)
)";
  auto withLayer = testsupport::Pikepdf(ocr, std::string("import hashlib\n") + images);
  auto without = testsupport::Pikepdf(plain, std::string("import hashlib\n") + images);
  ASSERT_EQ(withLayer.status, 0) << withLayer.out;
  EXPECT_EQ(withLayer.out, without.out);
  EXPECT_NE(withLayer.out.find("/CCITTFaxDecode"), std::string::npos) << withLayer.out;
  auto jpeg = testsupport::Run("sha256sum " + Quote(In("page.jpg")));
  EXPECT_NE(withLayer.out.find(jpeg.out.substr(0, 64) + " /DCTDecode"), std::string::npos);
}

// With skew correction on, the page is straightened before it is read: the words of a page
// tilted by 2 degrees lie where they were printed before the tilt.
TEST_F(TextLayer, TiltedScanIsReadStraightened) {
  ASSERT_EQ(Convert("tilt.pdf", "--ocr --set bSkew=1", "tilt.tif").status, 0);
  auto found = RawWords(In("tilt.pdf"), 1);
  EXPECT_GE(Align(Texts(*drawn_), found).size(),
            std::ceil(0.95 * static_cast<double>(drawn_->size())));
  ExpectWordsWhereDrawn(*drawn_, BoxedWords(In("tilt.pdf"), 1), "tilted");
}

// In an encrypted file the layer is encrypted too: its strings and streams are not readable
// without the key, and the words come out with the password.
TEST_F(TextLayer, EncryptedFileEncryptsTheLayer) {
  ASSERT_EQ(Convert("locked.pdf",
                    "--ocr --set security=1 --set level=1 --set user=open-sesame "
                    "--set owner=boss",
                    "page.tif")
                .status,
            0);
  std::string pdf = In("locked.pdf");
  EXPECT_TRUE(RawWords(pdf, 1).empty()) << "no text without the password";
  auto found = RawWords(pdf, 1, "open-sesame");
  EXPECT_GE(Align(Texts(*drawn_), found).size(),
            std::ceil(0.95 * static_cast<double>(drawn_->size())));
  // The ToUnicode map is written uncompressed, so only encryption hides it.
  std::string bytes = testsupport::ReadFile(pdf);
  EXPECT_EQ(bytes.find("beginbfrange"), std::string::npos);
  EXPECT_EQ(bytes.find("(Identity)"), std::string::npos);
  auto open = testsupport::Run("qpdf --password=open-sesame --decrypt --qdf " + Quote(pdf) + " " +
                               Quote(In("opened.pdf")));
  ASSERT_NE(open.status, 2) << open.out;
  std::string opened = testsupport::ReadFile(In("opened.pdf"));
  EXPECT_NE(opened.find("beginbfrange"), std::string::npos);
  EXPECT_NE(opened.find("3 Tr"), std::string::npos);
}

// A photograph gets no words; a page that cannot be recognised is written without a layer,
// the conversion still succeeds, and the run log says why.
TEST_F(TextLayer, PhotosGetNoWordsAndFailuresOnlyReachTheLog) {
  ASSERT_EQ(Convert("photo.pdf", "--ocr", "photo.jpg").status, 0);
  EXPECT_TRUE(RawWords(In("photo.pdf"), 1).empty());
  auto r = Convert("nolang.pdf", "--ocr --ocr-lang xyz --log " + Quote(In("log")), "page.tif");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(RawWords(In("nolang.pdf"), 1).empty());
  auto log = testsupport::Run("cat " + Quote(In("log")) + "/*.log");
  EXPECT_NE(log.out.find("[OCR]: " + In("page.tif") +
                         " page 1: no text layer, OCR language \"xyz\" is not installed"),
            std::string::npos)
      << log.out;
  EXPECT_NE(log.out.find("[State]: Succeed"), std::string::npos) << log.out;
}

// Formats only the converter plug-in reads: the words come from the pixels of the TIFF it
// makes, as for a phone photo of a page (HEIC, lossy) or a WebP screenshot.
TEST_F(TextLayer, PluginFormatsAreSearchableToo) {
  ASSERT_TRUE(convtest::CanEncodeHeif(false)) << "libheif has no HEVC encoder";
  auto made = testsupport::Run(
      "/usr/bin/python3 -c " +
      Quote("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
            "open(sys.argv[2], 'wb').write(im.tobytes())\n"
            "im.save(sys.argv[3], 'WEBP', lossless=True)") +
      " " + Quote(In("page.jpg")) + " " + Quote(In("page.rgb")) + " " + Quote(In("page.webp")));
  ASSERT_EQ(made.status, 0) << made.out;
  std::string rgb = testsupport::ReadFile(In("page.rgb"));
  convtest::HeifSpec spec;
  spec.width = 1748;
  spec.height = 2480;
  ASSERT_EQ(rgb.size(), static_cast<size_t>(spec.width) * spec.height * 3);
  spec.images.emplace_back(rgb.begin(), rgb.end());
  for (uint16_t& v : spec.images[0])
    v = static_cast<uint16_t>(static_cast<uint8_t>(v));
  testsupport::WriteFile(In("page.heic"), convtest::MakeHeif(spec));

  auto r = Convert("plugin.pdf", "--ocr --log " + Quote(In("pluginlog")), "page.heic page.webp");
  ASSERT_EQ(r.status, 0) << r.out;
  const char* pages[] = {"HEIC", "WebP"};
  for (int page = 1; page <= 2; ++page) {
    auto found = RawWords(In("plugin.pdf"), page);
    EXPECT_GE(Align(Texts(*drawn_), found).size(),
              std::ceil(0.95 * static_cast<double>(drawn_->size())))
        << pages[page - 1];
    ExpectWordsWhereDrawn(*drawn_, BoxedWords(In("plugin.pdf"), page), pages[page - 1]);
  }
  auto log = testsupport::Run("cat " + Quote(In("pluginlog")) + "/*.log");
  EXPECT_EQ(log.out.find("[OCR]"), std::string::npos) << log.out;
}

} // namespace
