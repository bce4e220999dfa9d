// The engine operations the application layer makes, behind an interface so that layout and
// driver logic can be checked call by call without writing PDFs. An implementation is used by
// one thread at a time unless it says otherwise (EngineApi may be shared).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace imagelib {
class Image;
}

namespace app {

class EngineCalls {
public:
  virtual ~EngineCalls() = default;
  virtual int Create(const char* path) = 0;
  virtual int OpenAppend(const char* path) = 0;
  virtual int Close(int handle) = 0;
  virtual int SetInfo(int handle, const char* title, const char* subject, const char* author,
                      const char* keywords, const char* creator) = 0;
  virtual int SetOption(int handle, int key, int intA, int intB, const char* textA,
                        const char* textB) = 0;
  virtual int Query(int handle, int key, int* outA, int* outB, char* textA, const char* textB) = 0;
  virtual int AddImage(int handle, const char* path) = 0;
  virtual int DrawLine(int handle, int x1, int y1, int x2, int y2, int width, int colour) = 0;
  virtual int DrawText(int handle, int x, int y, const char* text, int colour) = 0;

  // Whether different documents may be filled from different threads at once.
  virtual bool ConcurrentDocuments() const { return false; }

  // Inputs prepared ahead (engine.h). An implementation that cannot prepare returns null,
  // and the input is added by AddImage. PrepareImage may be called from any thread, at the
  // same time as the other calls.
  virtual EngineImageOptions* CopyImageOptions(int handle) { return nullptr; }
  virtual int SetPreparedFrame(EngineImageOptions* options, int first, int count) { return 0; }
  virtual void FreeImageOptions(EngineImageOptions* options) {}
  virtual EnginePreparedImage* PrepareImage(const EngineImageOptions* options, const char* path) {
    return nullptr;
  }
  virtual int AddPreparedImage(int handle, const EnginePreparedImage* prepared) { return 0; }
  virtual void FreePreparedImage(EnginePreparedImage* prepared) {}

  // Why an input could not be added (result is what adding it returned), in words fit for a
  // user; "" when nothing more is known than that it failed.
  virtual std::string FailureReason(const std::string& path, int result) { return ""; }

  // Frame `frame` (from 0) of an input as the engine draws it, for text recognition: turned
  // as the engine turns it (autoRotate: JPEG Exif orientation) and, with skew set, a
  // black-and-white TIFF page straightened as the engine straightens it; 1-bit
  // black-and-white or 8-bit grey. Touches no document, so any thread may call it at any
  // time. False with a reason when the frame cannot be read so.
  virtual bool ReadPagePixels(const std::string& path, int frame, bool autoRotate, bool skew,
                              imagelib::Image& out, std::string& why) {
    why = "the image cannot be read for recognition";
    return false;
  }

  // Why an existing PDF cannot be opened for appending, as words that follow "it" ("uses
  // cross-reference streams", "is encrypted with AES", "is damaged"); "" when the file can be
  // extended or nothing more is known.
  virtual std::string AppendRefusal(const std::string& path) { return ""; }

  // The errno that lost the document's output (a full disk, say), 0 while it is intact.
  int OutputError(int handle) {
    return Query(handle, ENGINE_Q_OUTPUT_ERROR, nullptr, nullptr, nullptr, nullptr);
  }

  // The frames of an input as the engine counts them when adding it, without a document: 0
  // when unknown. Any thread.
  virtual int PageFrames(const std::string& path) { return 0; }

  // The converter's results the engine keeps for inputs being worked on (at least 1), and
  // letting them all go at the end of a run.
  virtual void KeepConvertedInputs(size_t count) {}
  virtual void DropConvertedInputs() {}

  // Typed forms of the queries the application asks.
  int FrameCount(int handle, const std::string& path) {
    return QueryText(handle, ENGINE_Q_FRAME_COUNT, nullptr, nullptr, path);
  }
  // Width and height in pixels of the first frame; false when the type is not recognised.
  bool ImageSize(int handle, const std::string& path, int& width, int& height) {
    width = height = 0;
    return QueryText(handle, ENGINE_Q_IMAGE_WIDTH, &width, &height, path) > 0;
  }
  int TextWidth(int handle, const std::string& text) {
    return QueryText(handle, ENGINE_Q_TEXT_WIDTH, nullptr, nullptr, text);
  }
  int TextHeight(int handle, const std::string& text) {
    return QueryText(handle, ENGINE_Q_TEXT_HEIGHT, nullptr, nullptr, text);
  }

private:
  // The query's text argument is an in-out buffer: hand it a private copy.
  int QueryText(int handle, int key, int* outA, int* outB, const std::string& text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return Query(handle, key, outA, outB, buffer.data(), nullptr);
  }
};

} // namespace app
