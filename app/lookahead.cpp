/*
 * Implements the lookahead. Start copies the document's image options and launches the workers.
 * Under one mutex, each worker either recognises the earliest waiting page of an input already
 * prepared or claims the next input within depth of current_, and it calls the engine with the
 * lock released. The loop's thread calls Take in input order, which moves current_ forward,
 * releases inputs passed over and waits for the one asked for; TakeText then waits for each page's
 * text. Stop sets stopping_, joins the workers and releases every slot, and the destructor calls
 * it before freeing the options copy.
 */
#include "app/lookahead.h"

#include <algorithm>

namespace app {

// A negative worker count becomes zero, so Start launches nothing; a depth below 1 becomes 1.
Lookahead::Lookahead(EngineCalls& engine, int workers, size_t depth)
    : engine_(engine), workers_(std::max(workers, 0)), depth_(std::max<size_t>(depth, 1)) {}

Lookahead::~Lookahead() {
  Stop();
  if (options_) engine_.FreeImageOptions(options_);
}

void Lookahead::Start(int handle, const std::vector<std::string>& inputs) {
  // started() is also true after a failed Start, so a failure is never retried.
  if (started() || workers_ == 0) return;
  options_ = engine_.CopyImageOptions(handle);
  // The page composer asks for each input's frames by number; the first is prepared.
  if (!options_ || engine_.SetPreparedFrame(options_, 1, 1) != 1) {
    failed_ = true;
    return;
  }
  inputs_ = inputs;
  slots_.assign(inputs_.size(), Slot{});
  // With recognition, one input may bring many pages: every worker is kept.
  size_t threads = static_cast<size_t>(workers_);
  // Without recognition, threads beyond the number of inputs would have nothing to do: 8 workers
  // and 3 inputs start 3 threads.
  if (!reading_.pool) threads = std::min(threads, inputs_.size());
  for (size_t i = 0; i < threads; ++i)
    threads_.emplace_back([this] { Work(); });
}

void Lookahead::Release(Slot& slot) {
  if (slot.prepared) engine_.FreePreparedImage(slot.prepared);
  slot.prepared = nullptr;
  // A slot still in kRunning is left alone; its worker sees i < current_ or stopping_ when
  // preparation ends and releases it then.
  if (slot.state == State::kWaiting || slot.state == State::kDone) slot.state = State::kClaimed;
  // Pages being recognised are dropped by their workers.
  for (Page& page : slot.pages)
    if (page.state != State::kRunning) page = Page{State::kClaimed, {}};
  // Moving nextPage to the end keeps workers from taking any further page of this slot.
  slot.nextPage = slot.pages.size();
}

size_t Lookahead::WaitingPage() const {
  for (size_t j = current_; j < std::min(next_, slots_.size()); ++j)
    if (slots_[j].nextPage < slots_[j].pages.size()) return j;
  return slots_.size();
}

bool Lookahead::Preparing() const {
  for (size_t j = current_; j < std::min(next_, slots_.size()); ++j)
    if (slots_[j].state == State::kRunning) return true;
  return false;
}

void Lookahead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Pages of inputs already prepared come before inputs further ahead; a worker stays
    // while an input being prepared may still bring pages.
    changed_.wait(lock, [this] {
      // With depth 2 and current_ 0, inputs 0 to 2 may be claimed. Once every input is taken, a
      // worker wakes to exit only when none is still being prepared, since a prepared input may
      // still bring pages.
      return stopping_ || WaitingPage() < slots_.size() ||
             (next_ < slots_.size() && next_ <= current_ + depth_) ||
             (next_ >= slots_.size() && !Preparing());
    });
    if (stopping_) return;
    if (size_t j = WaitingPage(); j < slots_.size()) {
      size_t k = slots_[j].nextPage++;
      if (slots_[j].pages[k].state != State::kWaiting) continue; // dropped meanwhile
      slots_[j].pages[k].state = State::kRunning;
      lock.unlock();
      PageText text;
      {
        // Lent for the page only: the pool bounds the pages recognised at once.
        RecogniserPool::Lease recogniser = reading_.pool->Borrow();
        text = RecognisePage(engine_, *recogniser, inputs_[j], static_cast<int>(k),
                             reading_.autoRotate, reading_.skew);
      }
      lock.lock();
      Page& page = slots_[j].pages[k];
      page.state = State::kDone;
      if (j < current_ || stopping_)
        page = Page{State::kClaimed, {}};
      else
        page.text = std::move(text);
      changed_.notify_all();
      continue;
    }
    // Reaching here with every input taken means none is being prepared and no page waits, so the
    // worker ends.
    if (next_ >= slots_.size()) return;
    if (next_ > current_ + depth_) continue;
    size_t i = next_++;
    Slot& slot = slots_[i];
    if (slot.state != State::kWaiting) continue;
    slot.state = State::kRunning;
    lock.unlock();
    EnginePreparedImage* p = engine_.PrepareImage(options_, inputs_[i].c_str());
    // Frames are counted only with recognition. Zero frames leaves no pages, so TakeText answers
    // false.
    int frames = reading_.pool ? engine_.PageFrames(inputs_[i]) : 0;
    lock.lock();
    slot.prepared = p;
    slot.state = State::kDone;
    slot.pages.assign(static_cast<size_t>(std::max(frames, 0)), Page{});
    slot.nextPage = 0;
    // Passed over or abandoned while it was being prepared.
    if (i < current_ || stopping_) Release(slot);
    changed_.notify_all();
  }
}

const EnginePreparedImage* Lookahead::Take(size_t index) {
  if (threads_.empty() || index >= slots_.size()) return nullptr;
  std::unique_lock<std::mutex> lock(mutex_);
  // Inputs skipped between the old current_ and index are released, except those still being
  // prepared.
  for (size_t j = std::min(current_, index); j < index; ++j)
    if (slots_[j].state != State::kRunning) Release(slots_[j]);
  current_ = std::max(current_, index);
  changed_.notify_all();
  Slot& slot = slots_[index];
  // An input no worker has begun is claimed so none will prepare it; the caller adds it itself.
  if (slot.state == State::kWaiting || slot.state == State::kClaimed) {
    slot.state = State::kClaimed;
    return nullptr;
  }
  changed_.wait(lock, [&slot] { return slot.state != State::kRunning; });
  return slot.prepared;
}

bool Lookahead::TakeText(size_t index, int frame, PageText& out) {
  if (threads_.empty() || index >= slots_.size() || frame < 0) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  Slot& slot = slots_[index];
  changed_.wait(lock, [&slot] { return slot.state != State::kRunning; });
  if (static_cast<size_t>(frame) >= slot.pages.size()) return false;
  Page& page = slot.pages[static_cast<size_t>(frame)];
  // Workers take the earliest waiting page first, so this one is next.
  changed_.wait(lock, [this, &page] {
    return stopping_ || (page.state != State::kWaiting && page.state != State::kRunning);
  });
  // A page dropped by a release or a stop answers false, and the caller recognises it itself.
  if (page.state != State::kDone) return false;
  out = std::move(page.text);
  page = Page{State::kClaimed, {}};
  return true;
}

void Lookahead::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_)
    t.join();
  threads_.clear();
  for (Slot& slot : slots_)
    Release(slot);
}

} // namespace app
