// The real engine behind the EngineCalls interface.
//
// Threads: the engine may be used from several threads for different documents, one thread
// at a time per document; several drivers may share one EngineApi. DescribeInput,
// FailureReason and the plug-in's loading take one process-wide lock among themselves.
#pragma once

#include <string>

#include "app/engine_calls.h"
#include "app/supported_types.h"

namespace app {

class EngineApi : public EngineCalls {
public:
  int Create(const char* path) override;
  int OpenAppend(const char* path) override;
  int Close(int handle) override;
  int SetInfo(int handle, const char* title, const char* subject, const char* author,
              const char* keywords, const char* creator) override;
  int SetOption(int handle, int key, int intA, int intB, const char* textA,
                const char* textB) override;
  int Query(int handle, int key, int* outA, int* outB, char* textA, const char* textB) override;
  int AddImage(int handle, const char* path) override;
  int DrawLine(int handle, int x1, int y1, int x2, int y2, int width, int colour) override;
  int DrawText(int handle, int x, int y, const char* text, int colour) override;
  bool ConcurrentDocuments() const override { return true; }
  EngineImageOptions* CopyImageOptions(int handle) override;
  int SetPreparedFrame(EngineImageOptions* options, int first, int count) override;
  void FreeImageOptions(EngineImageOptions* options) override;
  // Without the lock: it touches no document.
  EnginePreparedImage* PrepareImage(const EngineImageOptions* options, const char* path) override;
  int AddPreparedImage(int handle, const EnginePreparedImage* prepared) override;
  void FreePreparedImage(EnginePreparedImage* prepared) override;
  // The image library's own reason where it has one, e.g. "unsupported TIFF: ...".
  std::string FailureReason(const std::string& path, int result) override;
  bool ReadPagePixels(const std::string& path, int frame, bool autoRotate, bool skew,
                      imagelib::Image& out, std::string& why) override;
  // The reader's reason, in words.
  std::string AppendRefusal(const std::string& path) override;
  int PageFrames(const std::string& path) override;
  void KeepConvertedInputs(size_t count) override;
  void DropConvertedInputs() override;
};

// The converter plug-in beside the executable: loaded once by the first call, released by
// UnloadPlugin (at exit). Any thread.
bool LoadPlugin();
void UnloadPlugin();

// The supported types with the plug-in's when it is loaded.
SupportedTypes CurrentSupportedTypes();

} // namespace app
