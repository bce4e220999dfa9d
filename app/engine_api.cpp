/*
 * Forwards each EngineCalls operation unchanged to the engine's C functions, and adds the work
 * that takes more than one call: finding in words why an existing PDF cannot be appended to, and
 * loading the converter plug-in. The forwarding methods take no lock. LoadPlugin, UnloadPlugin and
 * CurrentSupportedTypes serialise on the process-wide mutex from EngineMutex, which the describing
 * and failure-reason code in input_info.cpp also takes.
 */
#include "engine_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "converter/loader.h"
#include "engine/engine.h"
#include "reader/pdf_reader.h"

namespace app {

// A function-local static, so the mutex exists once for the process and is built on first use from
// any thread; other files reach the same lock by declaring this function.
std::mutex& EngineMutex() {
  static std::mutex m;
  return m;
}

namespace {
using Lock = std::lock_guard<std::mutex>;
} // namespace

int EngineApi::Create(const char* path) {
  return EngineCreate(path);
}
int EngineApi::OpenAppend(const char* path) {
  return EngineOpenAppend(path);
}
int EngineApi::Close(int handle) {
  return EngineClose(handle);
}
int EngineApi::SetInfo(int handle, const char* title, const char* subject, const char* author,
                       const char* keywords, const char* creator) {
  return EngineSetInfo(handle, title, subject, author, keywords, creator);
}
int EngineApi::SetOption(int handle, int key, int intA, int intB, const char* textA,
                         const char* textB) {
  return EngineSetOption(handle, key, intA, intB, textA, textB);
}
int EngineApi::Query(int handle, int key, int* outA, int* outB, char* textA, const char* textB) {
  return EngineQuery(handle, key, outA, outB, textA, textB);
}
int EngineApi::AddImage(int handle, const char* path) {
  return EngineAddImage(handle, path);
}
int EngineApi::DrawLine(int handle, int x1, int y1, int x2, int y2, int width, int colour) {
  return EngineDrawLine(handle, x1, y1, x2, y2, width, colour);
}
int EngineApi::DrawText(int handle, int x, int y, const char* text, int colour) {
  return EngineDrawText(handle, x, y, text, colour);
}

EngineImageOptions* EngineApi::CopyImageOptions(int handle) {
  return EngineCopyImageOptions(handle);
}
int EngineApi::SetPreparedFrame(EngineImageOptions* options, int first, int count) {
  return EngineSetPreparedFrame(options, first, count);
}
void EngineApi::FreeImageOptions(EngineImageOptions* options) {
  EngineFreeImageOptions(options);
}
EnginePreparedImage* EngineApi::PrepareImage(const EngineImageOptions* options, const char* path) {
  return EnginePrepareImage(options, path);
}
int EngineApi::AddPreparedImage(int handle, const EnginePreparedImage* prepared) {
  return EngineAddPreparedImage(handle, prepared);
}
void EngineApi::FreePreparedImage(EnginePreparedImage* prepared) {
  EngineFreePreparedImage(prepared);
}

namespace {

// "1.7" from a "%PDF-1.7" header in the first bytes; "" when there is none.
std::string HeaderVersion(reader::Source& source) {
  // At most 1023 bytes are read from offset 0, and only the n bytes actually read become text, so
  // a short file gives a short string.
  char head[1024] = {};
  size_t n = source.ReadAt(0, head, sizeof head - 1);
  std::string text(head, n);
  size_t at = text.find("%PDF-");
  // All eight characters of a "%PDF-x.y" header must be present: for "%PDF-1.7" found at 0, at + 8
  // is 8 and substr(5, 3) yields "1.7", while a header cut off after "%PDF-1" gives "".
  if (at == std::string::npos || at + 8 > text.size()) return "";
  return text.substr(at + 5, 3);
}

} // namespace

std::string EngineApi::AppendRefusal(const std::string& path) {
  // O_NONBLOCK keeps open from waiting on a named pipe, and fstat then turns away anything that is
  // not a regular file before the reader touches it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "is not a regular file";
  }
  reader::FdSource source(fd);
  reader::ExistingDocument doc;
  // All three readings go through source, which reads from fd, so they are taken before the
  // descriptor is closed.
  bool read = reader::ReadExistingDocument(source, doc);
  bool header = reader::AcceptableHeader(source);
  std::string version = HeaderVersion(source);
  ::close(fd);
  using Refusal = reader::ExistingDocument::Refusal;
  // A missing header outranks the reader's refusal, except for an empty file, which has no header
  // either and is reported as empty.
  if (version.empty() && doc.refusal != Refusal::kEmpty) return "is not a PDF file";
  if (!read) {
    switch (doc.refusal) {
    case Refusal::kEmpty:
      return "is empty";
    case Refusal::kXrefStreams:
      return "uses cross-reference streams";
    case Refusal::kEncryptedAes:
      return "is encrypted with AES";
    case Refusal::kEncryptedOther:
      return "is encrypted with a method other than RC4";
    case Refusal::kPassword:
      return "needs a password to open";
    default:
      return "is damaged (" + doc.error + ")";
    }
  }
  // Reached only when the reader accepted the document, so the only remaining objection is the
  // header's version, which the message names.
  if (!header) return "is PDF " + version + ", a version that cannot be extended";
  return "";
}

// The plug-in's state is shared by all threads, so loading, unloading and asking whether it is
// loaded each hold the engine mutex.
bool LoadPlugin() {
  Lock lock(EngineMutex());
  return converter::Plugin::Instance().Load(converter::ExecutableFolder());
}

void UnloadPlugin() {
  Lock lock(EngineMutex());
  converter::Plugin::Instance().Unload();
}

SupportedTypes CurrentSupportedTypes() {
  Lock lock(EngineMutex());
  return SupportedTypes(converter::Plugin::Instance().Loaded());
}

} // namespace app
