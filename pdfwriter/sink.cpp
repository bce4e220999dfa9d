#include "sink.h"

#include <cerrno>

namespace pdf {

std::unique_ptr<FileSink> FileSink::Open(const std::string& path) {
  if (path == "-") return std::make_unique<FileSink>(stdout, false);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return nullptr;
  return std::make_unique<FileSink>(f, true);
}

FileSink::~FileSink() {
  if (!file_) return;
  if (owned_)
    std::fclose(file_);
  else
    std::fflush(file_);
}

bool FileSink::Close() {
  if (!file_) return false;
  errno = 0;
  bool ok = owned_ ? std::fclose(file_) == 0 : std::fflush(file_) == 0;
  if (!ok && error_ == 0) error_ = errno != 0 ? errno : EIO;
  file_ = nullptr;
  return ok;
}

size_t FileSink::Write(const void* bytes, size_t n) {
  if (!file_) return 0;
  errno = 0;
  size_t done = std::fwrite(bytes, 1, n, file_);
  if (done != n && error_ == 0) error_ = errno != 0 ? errno : EIO;
  return done;
}

} // namespace pdf
