/*
 * Makes temporary files that, where the system allows, have no name: an O_TMPFILE file, or a named
 * file unlinked right after opening, kept alive by a held descriptor and reached through its
 * /proc/self/fd path. Make tries O_TMPFILE unless a name is asked for, else has the platform
 * create a named file and, when unnamed is wanted, passes it to Unname. Remove closes the held
 * descriptor, which drops the file, or deletes the named one. A deferred file runs Make on its
 * first path() call.
 */
#include "temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/paths.h"

namespace engine {
namespace {

std::string ProcPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Callers open path() rather than the descriptor, so a nameless file is kept only when its /proc
// path opens for reading and writing.
bool Reachable(int fd) {
  return ::access(ProcPath(fd).c_str(), R_OK | W_OK) == 0;
}

} // namespace

std::string TempFolder() {
  return platform::TempDir();
}

bool IsSpecialFile(const char* path) {
  struct stat st {};
  return path && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

TempFile::TempFile(int handle, const char* suffix, Deferred)
    : deferred_(true), handle_(handle), suffix_(suffix) {}

void TempFile::Create() const {
  deferred_ = false;
  const_cast<TempFile*>(this)->Make(handle_, suffix_, "", false);
}

TempFile::TempFile(int handle, const char* suffix, const char* extension, bool named) {
  Make(handle, suffix, extension, named);
}

void TempFile::Make(int handle, const char* suffix, const char* extension, bool named) {
  std::string folder = TempFolder();
  int fd = named ? -1 : ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (Reachable(fd)) {
      fd_ = fd;
      path_ = ProcPath(fd);
      return;
    }
    ::close(fd);
  }
  path_ = platform::CreateTempFile(std::to_string(handle) + suffix, extension);
  if (!named) Unname();
}

void TempFile::Unname() {
  if (fd_ >= 0 || path_.empty()) return;
  int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  // The name is removed only once the /proc path is known to work; otherwise the file keeps its
  // name and the descriptor is closed.
  if (!Reachable(fd) || ::unlink(path_.c_str()) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
  path_ = ProcPath(fd);
}

void TempFile::Remove() {
  deferred_ = false;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  } else if (!path_.empty()) {
    std::remove(path_.c_str());
  }
  path_.clear();
}

} // namespace engine
