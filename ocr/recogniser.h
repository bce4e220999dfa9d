// Words and their boxes from page pixels, with Tesseract. A Recogniser holds one loaded set of
// languages; it is used by one thread at a time (one per thread), and it never touches an
// engine document, so recognition can run on any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace imagelib {
class Image;
}
namespace tesseract {
class TessBaseAPI;
}

namespace ocr {

// Pixel rectangle: left and top inclusive, right and bottom exclusive; y downwards.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

struct Word {
  std::string text; // UTF-8
  Box box;          // the ink of the word
  // The line's extent around the word: from the top of its ascenders to the bottom of its
  // descenders, so that the words of one line share one height.
  int lineTop = 0, lineBottom = 0;
  float confidence = 0; // 0..100
  int line = 0;         // text line, counted in reading order from 0
};

struct Recognition {
  bool ok = false;
  std::string error;       // why recognition failed, fit for a log line
  std::vector<Word> words; // in reading order
};

// Where the language data lives: $TESSDATA_PREFIX when set, else the Debian package's folder.
std::string DataPath();
// Languages whose data is installed there ("eng", "deu", ...), sorted.
std::vector<std::string> InstalledLanguages(const std::string& dataPath = DataPath());

// Words below this confidence are dropped: on photographs and drawings Tesseract reads shapes
// as letters, with low confidence.
inline constexpr float kMinConfidence = 40;

class Recogniser {
public:
  // languages: Tesseract's names joined by '+', e.g. "eng" or "eng+deu".
  explicit Recogniser(std::string languages, std::string dataPath = DataPath());
  ~Recogniser();
  Recogniser(const Recogniser&) = delete;
  Recogniser& operator=(const Recogniser&) = delete;

  const std::string& languages() const { return languages_; }

  // Recognises one page: a black-and-white 1-bit image, or 8-bit grey. dpi is the page's
  // resolution (0 when unknown). The languages are loaded by the first call.
  Recognition Recognise(const imagelib::Image& page, int dpi);

private:
  bool Load(std::string& error);

  std::string languages_, dataPath_;
  std::unique_ptr<tesseract::TessBaseAPI> api_;
  bool loaded_ = false;
  std::string loadError_;
};

} // namespace ocr
