// The invisible text layer of a scanned page: words recognised in an image, drawn over the
// image where it was placed, so that a viewer can search, select and copy them.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/engine_calls.h"
#include "ocr/recogniser.h"

namespace app {

// Where the composer put an image: points from the top-left corner of the page. A width or
// height of 0 is the image's natural size (a point per pixel).
struct PlacedImage {
  int x = 0, y = 0, width = 0, height = 0;
};

struct PageText {
  bool ok = false;
  std::string error;         // why the page has no text layer
  int width = 0, height = 0; // pixels of the recognised image
  std::vector<ocr::Word> words;
};

// Reads frame `frame` of path as the engine draws it and recognises its words. Makes no
// document call, so it may run on any thread with that thread's recogniser.
PageText RecognisePage(EngineCalls& engine, ocr::Recogniser& recogniser, const std::string& path,
                       int frame, bool autoRotate, bool skew);

// Recognisers of one set of languages, kept for the whole run and lent to one thread at a
// time: loading the languages costs far more than a page, so a thread borrows one for a page
// and hands it back for the next page, document or thread. With a limit, at most that many
// are made, and so at most that many pages are recognised at once: a borrower waits for one
// to come back. Any thread.
class RecogniserPool {
public:
  // limit: 0 for none.
  explicit RecogniserPool(std::string languages, int limit = 0)
      : languages_(std::move(languages)), limit_(limit) {}
  const std::string& languages() const { return languages_; }

  class Lease {
  public:
    Lease(RecogniserPool& pool, std::unique_ptr<ocr::Recogniser> r)
        : pool_(&pool), recogniser_(std::move(r)) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (recogniser_) pool_->Return(std::move(recogniser_));
    }
    ocr::Recogniser& operator*() const { return *recogniser_; }

  private:
    RecogniserPool* pool_;
    std::unique_ptr<ocr::Recogniser> recogniser_;
  };

  Lease Borrow();
  // How many recognisers were made so far.
  int made() const;

private:
  void Return(std::unique_ptr<ocr::Recogniser> r);

  const std::string languages_;
  const int limit_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<ocr::Recogniser>> idle_;
  int made_ = 0;
};

// The font family the layer is drawn in: one installed TrueType font that holds the words'
// characters where there is one.
inline constexpr char kTextLayerFont[] = "DejaVu Sans";

// Draws the words as invisible text over the image placed at `placed`, each word scaled into
// its box. Returns the number of words drawn. The render mode is back to normal afterwards.
int DrawPageText(EngineCalls& engine, int handle, const PageText& text, const PlacedImage& placed);

} // namespace app
