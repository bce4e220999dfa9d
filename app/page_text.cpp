/*
 * Turns a page image into its invisible text layer in two stages. RecognisePage reads the frame's
 * pixels through the engine and runs a recogniser on them, and DrawPageText later writes the words
 * into the open document over the box where the image was placed. RecogniserPool lends recognisers
 * to threads, so recognition can run away from the document thread while drawing stays on it. The
 * drawing side turns pixel coordinates into points by the ratio of the placed box to the
 * recognised image.
 */
#include "app/page_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "app/decoration_fonts.h"
#include "imagelib/imagelib.h"
#include "text/identity_text.h"

namespace app {
namespace {

// Numbers for the engine's decimal options, with a point whatever the locale says.
void AppendDecimal(std::string& out, double v) {
  // Fixed notation with two decimals: 12.5 becomes "12.50" and 3 becomes "3.00". A number that
  // does not fit the buffer is left out, and a space separates each number from the one before it.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  if (ec != std::errc()) return;
  if (!out.empty()) out += ' ';
  out.append(buf, end);
}

// The distinct characters of every word, as UTF-8: what the layer's font must hold.
std::string CharactersOf(const std::vector<ocr::Word>& words) {
  // A std::set keeps each character once and in code point order, so the result is the same
  // whatever order the words come in.
  std::set<char32_t> chars;
  for (const ocr::Word& w : words)
    for (char32_t c : text::DecodeUtf8(w.text))
      chars.insert(c);
  std::string utf8;
  for (char32_t c : chars) {
    // Standard UTF-8 encoding chosen by range; for example é (0xE9) is below 0x800 and becomes the
    // two bytes 0xC3 0xA9.
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (c >> 18));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

} // namespace

PageText RecognisePage(EngineCalls& engine, ocr::Recogniser& recogniser, const std::string& path,
                       int frame, bool autoRotate, bool skew) {
  PageText page;
  imagelib::Image pixels;
  // On failure ReadPagePixels has already filled page.error and ok stays false, so the caller
  // learns why there is no layer.
  if (!engine.ReadPagePixels(path, frame, autoRotate, skew, pixels, page.error)) return page;
  page.width = pixels.Width();
  page.height = pixels.Height();
  // The recogniser gets the horizontal resolution rounded to a whole number, e.g. 299.6 becomes
  // 300.
  int dpi = static_cast<int>(std::lround(pixels.XResolution()));
  ocr::Recognition r = recogniser.Recognise(pixels, dpi);
  if (!r.ok) {
    page.error = r.error;
    return page;
  }
  page.ok = true;
  page.words = std::move(r.words);
  return page;
}

RecogniserPool::Lease RecogniserPool::Borrow() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits until an idle recogniser is back or another may still be made; with no limit (0 or
    // less) the second condition ends the wait at once.
    returned_.wait(lock, [this] { return !idle_.empty() || limit_ <= 0 || made_ < limit_; });
    if (!idle_.empty()) {
      std::unique_ptr<ocr::Recogniser> r = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(r));
    }
    // The count rises under the lock, but the recogniser is built after the lock is released, so a
    // slow language load does not hold up other borrowers.
    ++made_;
  }
  return Lease(*this, std::make_unique<ocr::Recogniser>(languages_));
}

int RecogniserPool::made() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return made_;
}

void RecogniserPool::Return(std::unique_ptr<ocr::Recogniser> r) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(r));
  }
  // Wakes one borrower waiting in Borrow, after the lock has been released.
  returned_.notify_one();
}

int DrawPageText(EngineCalls& engine, int handle, const PageText& text, const PlacedImage& placed) {
  if (!text.ok || text.words.empty() || text.width <= 0 || text.height <= 0) return 0;
  if (placed.width < 0 || placed.height < 0) return 0;
  // The engine stretches the image over the placement box.
  double sx = placed.width > 0 ? static_cast<double>(placed.width) / text.width : 1.0;
  double sy = placed.height > 0 ? static_cast<double>(placed.height) / text.height : 1.0;
  std::string family = InstalledFontFor(kTextLayerFont, CharactersOf(text.words));
  if (family.empty()) family = kTextLayerFont;
  engine.SetOption(handle, ENGINE_OPT_FONT, 1, 12, family.c_str(), nullptr);
  // Without the Identity-H encoding no word is drawn; this returns before the render mode changes,
  // so there is nothing to undo.
  if (engine.SetOption(handle, ENGINE_OPT_FONT_ENCODING, 1, 0, "Identity-H", nullptr) != 1)
    return 0;
  engine.SetOption(handle, ENGINE_OPT_TEXT_RENDER_MODE, 3, 0, nullptr, nullptr);
  int drawn = 0;
  for (const ocr::Word& w : text.words) {
    std::string box;
    AppendDecimal(box, placed.x + w.box.left * sx);
    // Top and height come from the word's line rather than its own box, so every word of a line
    // shares one vertical band.
    AppendDecimal(box, placed.y + w.lineTop * sy);
    AppendDecimal(box, w.box.width() * sx);
    AppendDecimal(box, (w.lineBottom - w.lineTop) * sy);
    // A word whose box is refused is skipped and not counted.
    if (engine.SetOption(handle, ENGINE_OPT_TEXT_BOX, 0, 0, box.c_str(), nullptr) != 1) continue;
    if (engine.DrawText(handle, -1, -1, w.text.c_str(), 0) == 1) ++drawn;
  }
  // Clears the box and returns to render mode 0, so text drawn after this call is neither boxed
  // nor invisible.
  engine.SetOption(handle, ENGINE_OPT_TEXT_BOX, 0, 0, nullptr, nullptr);
  engine.SetOption(handle, ENGINE_OPT_TEXT_RENDER_MODE, 0, 0, nullptr, nullptr);
  return drawn;
}

} // namespace app
