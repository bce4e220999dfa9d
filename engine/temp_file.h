// Temporary files of the input routes, in $TMPDIR (else /tmp). Where the system allows, a
// temporary has no name at all (O_TMPFILE, or unlinked at once) and is reached through
// /proc/self/fd, so nothing is left behind even when the process is killed. Elsewhere it is
// named from a document handle and a fixed suffix ("3daap...") and removed when the owner
// goes away.
#pragma once

#include <string>

namespace engine {

class TempFile {
public:
  // Creates the file at once; path() is empty when that failed. named keeps a name until
  // Unname(), for writers that must make the file themselves.
  TempFile(int handle, const char* suffix, const char* extension = "", bool named = false);
  // Made only when its path is first asked for: routes that never write one cost nothing.
  struct Deferred {};
  TempFile(int handle, const char* suffix, Deferred);
  ~TempFile() { Remove(); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // The name to open the file by.
  const std::string& path() const {
    if (deferred_) Create();
    return path_;
  }
  bool ok() const { return !path().empty(); }
  void Remove();
  // Opens the file and removes its name, where /proc lets it be reached without one.
  void Unname();

private:
  void Make(int handle, const char* suffix, const char* extension, bool named);
  void Create() const;

  // Mutable: a deferred file comes into being on the first look at its path.
  mutable std::string path_;
  mutable int fd_ = -1; // held while the file has no name of its own
  mutable bool deferred_ = false;
  int handle_ = 0;
  const char* suffix_ = "";
};

// The folder temporary files go to.
std::string TempFolder();

// Whether something other than a regular file is at path (a folder, pipe, device or socket).
// Such inputs are refused before anything opens them: opening a pipe for reading waits for
// a writer.
bool IsSpecialFile(const char* path);

} // namespace engine
