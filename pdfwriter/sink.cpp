#include "sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pdf {
namespace {

constexpr char kOwnDescriptor[] = "/proc/self/fd/";

// The descriptor a "/proc/self/fd/N" name stands for, or -1.
int DescriptorNamed(const std::string& path) {
  if (path.compare(0, sizeof kOwnDescriptor - 1, kOwnDescriptor) != 0) return -1;
  const char* digits = path.c_str() + sizeof kOwnDescriptor - 1;
  char* end = nullptr;
  long fd = std::strtol(digits, &end, 10);
  if (end == digits || *end != '\0' || fd < 0 || fd > 1 << 24) return -1;
  return static_cast<int>(fd);
}

// Opens path for writing from its start without truncating an empty file: a truncation makes
// some file systems write the whole new file back when it is closed. A name of one of our own
// descriptors (an output prepared without a name) is written through that descriptor.
int OpenForWriting(const std::string& path) {
  int fd = -1;
  int own = DescriptorNamed(path);
  struct stat byName {
  }, byFd{};
  if (own >= 0 && ::stat(path.c_str(), &byName) == 0 && ::fstat(own, &byFd) == 0 &&
      byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino &&
      (::fcntl(own, F_GETFL) & O_ACCMODE) != O_RDONLY)
    fd = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd, 0) != 0) ||
      (S_ISREG(st.st_mode) && ::lseek(fd, 0, SEEK_SET) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

} // namespace

std::unique_ptr<FileSink> FileSink::Open(const std::string& path) {
  if (path == "-") return std::make_unique<FileSink>(stdout, false);
  int fd = OpenForWriting(path);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    return nullptr;
  }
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
