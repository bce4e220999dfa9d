// Decodes and encodes upcoming inputs on worker threads while the document loop writes the
// current one, so that every core is busy and the document is still written by one thread
// in input order. At most `depth` inputs are prepared ahead of the one being placed, so
// memory and temporary space stay bounded. Prepared results live in temporary files without
// a name: whatever is abandoned leaves nothing behind.
//
// With text recognition on, the workers also recognise the pages of the inputs they
// prepared, each worker with a recogniser borrowed from the run's pool, so that the loop's
// thread only draws the words.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_calls.h"
#include "app/page_text.h"

namespace app {

class Lookahead {
public:
  // workers threads prepare; depth (at least 1) inputs may wait prepared.
  Lookahead(EngineCalls& engine, int workers, size_t depth);
  ~Lookahead();
  Lookahead(const Lookahead&) = delete;
  Lookahead& operator=(const Lookahead&) = delete;

  // Starts preparing inputs[0...] under the image options of document `handle` as they are
  // now, each for its first frame. Later calls do nothing. Call from the loop's thread.
  void Start(int handle, const std::vector<std::string>& inputs);
  bool started() const { return options_ != nullptr || failed_; }

  // Recognise the pages of prepared inputs too. Call before Start.
  struct Reading {
    std::shared_ptr<RecogniserPool> pool;
    bool autoRotate = false, skew = false;
  };
  void Recognise(Reading reading) { reading_ = std::move(reading); }

  // The recognised text of frame `frame` of input `index` (the input last taken), waiting for
  // a worker to recognise it; false when the input's pages were not to be recognised ahead
  // (the caller recognises it itself).
  bool TakeText(size_t index, int frame, PageText& out);

  // The prepared input `index`, waiting for its worker when it is being prepared; null when
  // it was not prepared (the caller adds it itself). Inputs before it are released. The
  // result stays valid until the next Take or Stop.
  const EnginePreparedImage* Take(size_t index);

  // Abandons every prepared input and waits for the workers.
  void Stop();

private:
  enum class State { kWaiting, kRunning, kDone, kClaimed };
  struct Page {
    State state = State::kWaiting;
    PageText text;
  };
  struct Slot {
    State state = State::kWaiting;
    EnginePreparedImage* prepared = nullptr;
    std::vector<Page> pages; // known once the input is prepared
    size_t nextPage = 0;     // the next page a worker takes
  };

  void Work();
  void Release(Slot& slot);
  // The earliest page waiting for a worker: its input, or slots_.size() for none.
  size_t WaitingPage() const;
  bool Preparing() const;

  EngineCalls& engine_;
  const int workers_;
  const size_t depth_;
  std::vector<std::string> inputs_;
  EngineImageOptions* options_ = nullptr;
  bool failed_ = false;
  Reading reading_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  size_t next_ = 0;    // the next input a worker takes
  size_t current_ = 0; // the input being placed
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The engine calls of a document with one prepared input standing in for its path: adding
// that path places the prepared result instead of routing the file again.
class PreparedCalls : public EngineCalls {
public:
  explicit PreparedCalls(EngineCalls& inner) : inner_(inner) {}
  // Null: every path is routed as usual.
  void Use(const std::string& path, const EnginePreparedImage* prepared) {
    path_ = path;
    prepared_ = prepared;
  }

  int AddImage(int handle, const char* path) override {
    if (prepared_ && path_ == path) return inner_.AddPreparedImage(handle, prepared_);
    return inner_.AddImage(handle, path);
  }
  int Create(const char* path) override { return inner_.Create(path); }
  int OpenAppend(const char* path) override { return inner_.OpenAppend(path); }
  int Close(int handle) override { return inner_.Close(handle); }
  int SetInfo(int handle, const char* title, const char* subject, const char* author,
              const char* keywords, const char* creator) override {
    return inner_.SetInfo(handle, title, subject, author, keywords, creator);
  }
  int SetOption(int handle, int key, int intA, int intB, const char* textA,
                const char* textB) override {
    return inner_.SetOption(handle, key, intA, intB, textA, textB);
  }
  int Query(int handle, int key, int* outA, int* outB, char* textA, const char* textB) override {
    return inner_.Query(handle, key, outA, outB, textA, textB);
  }
  int DrawLine(int handle, int x1, int y1, int x2, int y2, int width, int colour) override {
    return inner_.DrawLine(handle, x1, y1, x2, y2, width, colour);
  }
  int DrawText(int handle, int x, int y, const char* text, int colour) override {
    return inner_.DrawText(handle, x, y, text, colour);
  }
  std::string FailureReason(const std::string& path, int result) override {
    return inner_.FailureReason(path, result);
  }

private:
  EngineCalls& inner_;
  std::string path_;
  const EnginePreparedImage* prepared_ = nullptr;
};

} // namespace app
