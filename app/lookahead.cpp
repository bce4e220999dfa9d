#include "app/lookahead.h"

#include <algorithm>

namespace app {

Lookahead::Lookahead(EngineCalls& engine, int workers, size_t depth)
    : engine_(engine), workers_(std::max(workers, 0)), depth_(std::max<size_t>(depth, 1)) {}

Lookahead::~Lookahead() {
  Stop();
  if (options_) engine_.FreeImageOptions(options_);
}

void Lookahead::Start(int handle, const std::vector<std::string>& inputs) {
  if (started() || workers_ == 0) return;
  options_ = engine_.CopyImageOptions(handle);
  // The page composer asks for each input's frames by number; the first is prepared.
  if (!options_ || engine_.SetPreparedFrame(options_, 1, 1) != 1) {
    failed_ = true;
    return;
  }
  inputs_ = inputs;
  slots_.assign(inputs_.size(), Slot{});
  size_t threads = std::min(static_cast<size_t>(workers_), inputs_.size());
  for (size_t i = 0; i < threads; ++i)
    threads_.emplace_back([this] { Work(); });
}

void Lookahead::Release(Slot& slot) {
  if (slot.prepared) engine_.FreePreparedImage(slot.prepared);
  slot.prepared = nullptr;
  if (slot.state == State::kWaiting || slot.state == State::kDone) slot.state = State::kClaimed;
}

void Lookahead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(
        lock, [this] { return stopping_ || next_ >= slots_.size() || next_ <= current_ + depth_; });
    if (stopping_ || next_ >= slots_.size()) return;
    size_t i = next_++;
    Slot& slot = slots_[i];
    if (slot.state != State::kWaiting) continue;
    slot.state = State::kRunning;
    lock.unlock();
    EnginePreparedImage* p = engine_.PrepareImage(options_, inputs_[i].c_str());
    lock.lock();
    slot.prepared = p;
    slot.state = State::kDone;
    // Passed over or abandoned while it was being prepared.
    if (i < current_ || stopping_) Release(slot);
    changed_.notify_all();
  }
}

const EnginePreparedImage* Lookahead::Take(size_t index) {
  if (threads_.empty() || index >= slots_.size()) return nullptr;
  std::unique_lock<std::mutex> lock(mutex_);
  for (size_t j = std::min(current_, index); j < index; ++j)
    if (slots_[j].state != State::kRunning) Release(slots_[j]);
  current_ = std::max(current_, index);
  changed_.notify_all();
  Slot& slot = slots_[index];
  if (slot.state == State::kWaiting || slot.state == State::kClaimed) {
    slot.state = State::kClaimed;
    return nullptr;
  }
  changed_.wait(lock, [&slot] { return slot.state != State::kRunning; });
  return slot.prepared;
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
