/*
 * Turns a 1-bit or grey page into pixels Tesseract accepts, runs recognition and returns each kept
 * word with its box, confidence, line number and line extent. A Recogniser loads its languages
 * lazily inside the first Recognise call. Before creating the engine it checks every '+'-separated
 * name against the installed .traineddata files. A load failure is stored, so later calls fail at
 * once with the same message and never retry. Each Recognise sets the image, recognises, walks the
 * words in reading order and then clears the engine for the next page.
 */
#include "ocr/recogniser.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "imagelib/imagelib.h"

namespace ocr {
namespace {

constexpr char kDebianDataPath[] = "/usr/share/tesseract-ocr/5/tessdata";

// Tesseract takes its own copy of the pixels. Its 1-bit form has 1 for white, the library's
// has 1 for ink; grey pixels go through the palette.
std::vector<uint8_t> TesseractPixels(const imagelib::Image& page, int& bytesPerPixel,
                                     int& bytesPerLine) {
  const int w = page.Width(), h = page.Height();
  std::vector<uint8_t> out;
  if (page.BitsPerPixel() == 1) {
    bytesPerPixel = 0;
    // Eight pixels per byte, rows rounded up to whole bytes: a width of 10 gives 2 bytes per row.
    bytesPerLine = (w + 7) / 8;
    out.resize(static_cast<size_t>(bytesPerLine) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = page.Row(y);
      uint8_t* dst = out.data() + static_cast<size_t>(y) * static_cast<size_t>(bytesPerLine);
      // Whole bytes are inverted, padding bits included, so Row(y) must hold at least bytesPerLine
      // bytes.
      for (int x = 0; x < bytesPerLine; ++x)
        dst[x] = static_cast<uint8_t>(~row[x]);
    }
    return out;
  }
  bytesPerPixel = 1;
  bytesPerLine = w;
  const auto& palette = page.Palette();
  // Maps each 8-bit value to the red component of its palette entry. Values past the end of the
  // palette map to themselves, so an empty palette leaves the pixels unchanged.
  uint8_t grey[256];
  for (int i = 0; i < 256; ++i)
    grey[i] = static_cast<size_t>(i) < palette.size() ? palette[static_cast<size_t>(i)].r
                                                      : static_cast<uint8_t>(i);
  out.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = page.Row(y);
    uint8_t* dst = out.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int x = 0; x < w; ++x)
      dst[x] = grey[row[x]];
  }
  return out;
}

// An empty string also counts as blank.
bool Blank(const char* text) {
  for (const char* p = text; *p; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p))) return false;
  return true;
}

} // namespace

std::string DataPath() {
  const char* env = std::getenv("TESSDATA_PREFIX");
  // An empty TESSDATA_PREFIX is treated like an unset one.
  if (env && *env) return env;
  return kDebianDataPath;
}

std::vector<std::string> InstalledLanguages(const std::string& dataPath) {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error_code the iterator ends instead of throwing, so a missing or unreadable folder
  // gives an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(dataPath, ec)) {
    const auto& p = entry.path();
    // osd is orientation detection, not a language.
    if (p.extension() == ".traineddata" && p.stem() != "osd") names.push_back(p.stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Recogniser::Recogniser(std::string languages, std::string dataPath)
    : languages_(std::move(languages)), dataPath_(std::move(dataPath)) {}

Recogniser::~Recogniser() {
  if (api_) api_->End();
}

bool Recogniser::Load(std::string& error) {
  // A stored error is reported again without retrying, so every later page fails with the same
  // message.
  if (loaded_) return true;
  if (!loadError_.empty()) {
    error = loadError_;
    return false;
  }
  // Missing data makes Tesseract print and fail; name the language instead.
  std::vector<std::string> installed = InstalledLanguages(dataPath_);
  // With no languages given, "eng" is used.
  std::string list = languages_.empty() ? "eng" : languages_;
  size_t start = 0;
  // The `<=` bound makes an empty list or a trailing '+' yield an empty name, which is rejected.
  // For "eng+deu": [0,3) gives "eng", [4,7) gives "deu", and start 8 ends the loop.
  while (start <= list.size()) {
    size_t end = list.find('+', start);
    if (end == std::string::npos) end = list.size();
    std::string one = list.substr(start, end - start);
    if (one.empty() || std::find(installed.begin(), installed.end(), one) == installed.end()) {
      loadError_ = "OCR language \"" + one + "\" is not installed";
      error = loadError_;
      return false;
    }
    start = end + 1;
  }
  api_ = std::make_unique<tesseract::TessBaseAPI>();
  // Tesseract's messages (resolution guesses, empty pages) are no concern of the run's.
  api_->SetVariable("debug_file", "/dev/null");
  if (api_->Init(dataPath_.c_str(), list.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    // The half-initialised engine is dropped, and the stored error stops any later Init attempt.
    api_.reset();
    loadError_ = "OCR languages \"" + list + "\" could not be loaded";
    error = loadError_;
    return false;
  }
  api_->SetVariable("debug_file", "/dev/null");
  api_->SetPageSegMode(tesseract::PSM_AUTO);
  loaded_ = true;
  return true;
}

Recognition Recogniser::Recognise(const imagelib::Image& page, int dpi) {
  Recognition out;
  // The pixel format is checked before loading, so an unusable page never loads languages.
  if (!page.IsValid() || !(page.BitsPerPixel() == 1 || page.IsGreyscale())) {
    out.error = "the page is neither black-and-white nor grey";
    return out;
  }
  if (!Load(out.error)) return out;
  int bytesPerPixel = 0, bytesPerLine = 0;
  std::vector<uint8_t> pixels = TesseractPixels(page, bytesPerPixel, bytesPerLine);
  api_->SetImage(pixels.data(), page.Width(), page.Height(), bytesPerPixel, bytesPerLine);
  // A dpi outside 70..2400, including 0 for unknown, is not passed on, and Tesseract estimates the
  // resolution itself.
  if (dpi >= 70 && dpi <= 2400) api_->SetSourceResolution(dpi);
  if (api_->Recognize(nullptr) != 0) {
    // The engine is cleared on failure too, so the next page starts from a clean state.
    api_->Clear();
    out.error = "recognition failed";
    return out;
  }
  std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
  // Starts at -1 so the first line start makes it 0; the max below keeps a word seen before any
  // line start at 0.
  int line = -1;
  if (it) {
    do {
      if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) ++line;
      // In a do-while, continue still runs the Next() condition, so skipped words do not stall the
      // loop.
      if (it->Empty(tesseract::RIL_WORD)) continue;
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
      if (!text || Blank(text.get())) continue;
      float confidence = it->Confidence(tesseract::RIL_WORD);
      if (confidence < kMinConfidence) continue;
      Word w;
      w.text = text.get();
      w.confidence = confidence;
      w.line = std::max(line, 0);
      it->BoundingBox(tesseract::RIL_WORD, &w.box.left, &w.box.top, &w.box.right, &w.box.bottom);
      if (w.box.width() <= 0 || w.box.height() <= 0) continue;
      // The word's own box is the line extent unless a trusted row measure widens it.
      w.lineTop = w.box.top;
      w.lineBottom = w.box.bottom;
      int x1, y1, x2, y2;
      float rowHeight = 0, descenders = 0, ascenders = 0;
      it->RowAttributes(&rowHeight, &descenders, &ascenders);
      // The x2 != x1 check prevents division by zero below. Descenders are taken as an offset at
      // or below the baseline, which is zero or negative.
      if (it->Baseline(tesseract::RIL_WORD, &x1, &y1, &x2, &y2) && x2 != x1 && rowHeight > 0 &&
          descenders <= 0) {
        // The baseline under the word's middle, and the row's ascender and descender lines.
        double mid = (w.box.left + w.box.right) / 2.0;
        // Baseline y interpolated at mid. With a baseline from (0,100) to (200,104) and mid 100,
        // base is 102. With rowHeight 30 and descenders -6, top is 78 and bottom 108.
        double base = y1 + (y2 - y1) * (mid - x1) / (x2 - x1);
        int top = static_cast<int>(std::lround(base - (rowHeight + descenders)));
        int bottom = static_cast<int>(std::lround(base - descenders));
        // A row measure that does not hold the word's own ink is not trusted.
        if (top < bottom && top <= w.box.top + w.box.height() / 2 &&
            bottom >= w.box.bottom - w.box.height() / 2) {
          // The union keeps the line extent from ever cutting into the word's ink.
          w.lineTop = std::min(top, w.box.top);
          w.lineBottom = std::max(bottom, w.box.bottom);
        }
      }
      out.words.push_back(std::move(w));
    } while (it->Next(tesseract::RIL_WORD));
  }
  api_->Clear();
  out.ok = true;
  return out;
}

} // namespace ocr
