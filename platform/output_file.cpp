/*
 * Writes a new file next to its target and then puts it in place: at a name that must still be
 * free, over an existing regular file by an atomic swap, or at the first free name of a numbered
 * series. Open first follows the target's symbolic links, then tries an unnamed O_TMPFILE in the
 * target's folder, reached through /proc/self/fd; otherwise it creates a named temporary whose
 * name carries the process id. The caller writes through the write path or CopyFrom, then calls
 * Place or PlaceNumbered, which close the descriptor. Named temporaries left by processes that
 * have ended are swept once per folder per process.
 */
#include "platform/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>

namespace platform {
namespace {

constexpr char kTempPrefix[] = ".pictofold-";
constexpr char kTempSuffix[] = ".part";

// A bare name gives "." and a file at the root gives "/", e.g. "a/b/c.pdf" gives "a/b" and
// "/c.pdf" gives "/".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows a chain of symbolic links at path to the name that is really written.
std::string FollowLinks(std::string path) {
  // Forty hops end a link loop; the last name reached is returned. A relative link is resolved
  // against its own folder, e.g. "out/a" pointing to "b" gives "out/b".
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // One spare byte over the reported length; a reported size of 0 falls back to 4096 bytes.
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n <= 0) return path;
    link.resize(static_cast<size_t>(n));
    path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
  }
  return path;
}

// When set, Open skips O_TMPFILE and always makes a named temporary.
bool gNamedOnly = false;

bool ProcessGone(int pid) {
  // Only ESRCH counts as gone: EPERM means the process exists under another user, and a pid of 0,
  // as a name that does not parse gives, is never gone.
  return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Each folder is swept once per process: a run writing thousands of files into one folder
// reads it once.
bool FirstVisit(const std::string& folder) {
  static std::mutex m;
  static std::set<std::string> seen;
  std::lock_guard<std::mutex> lock(m);
  // insert reports true only the first time a folder is seen.
  return seen.insert(folder).second;
}

void SyncFolder(const std::string& folder) {
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

} // namespace

mode_t NewFileMode() {
  // umask can only be read by setting it; no other thread creates files in between here
  // that would matter more than a wrong mode bit.
  mode_t mask = ::umask(022);
  ::umask(mask);
  // The mode a plain create with 0666 would get, e.g. 0644 under umask 022.
  return 0666 & ~mask;
}

std::string TemporaryName(int pid) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, so threads draw without sharing state; six draws from 36 characters
  // follow the pid.
  thread_local std::mt19937 rng(std::random_device{}());
  std::string tail;
  for (int i = 0; i < 6; ++i)
    tail += kChars[rng() % (sizeof kChars - 1)];
  return kTempPrefix + std::to_string(pid) + "-" + tail + kTempSuffix;
}

// Returns how many files it removed, 0 when the folder cannot be opened. lstat keeps links out,
// and only regular files owned by this effective user whose pid has ended are unlinked.
int RemoveStaleTemporaries(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  int removed = 0;
  const size_t prefix = sizeof kTempPrefix - 1, suffix = sizeof kTempSuffix - 1;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() <= prefix + suffix || name.compare(0, prefix, kTempPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kTempSuffix) != 0)
      continue;
    // atoi stops at the '-' after the pid; a name without leading digits gives 0, which is never
    // removed.
    int pid = std::atoi(name.c_str() + prefix);
    struct stat st {};
    std::string path = folder + "/" + name;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (ProcessGone(pid) && ::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

void OutputFile::UseNamedTemporariesForTesting(bool on) {
  gNamedOnly = on;
}

OutputFile::OutputFile(OutputFile&& other) noexcept {
  *this = std::move(other);
}

// The source loses its descriptor and temporary name, so a later Discard on it cannot close or
// unlink what this object now owns.
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this == &other) return *this;
  Discard();
  fd_ = other.fd_;
  anonymous_ = other.anonymous_;
  target_ = std::move(other.target_);
  writePath_ = std::move(other.writePath_);
  tempName_ = std::move(other.tempName_);
  error_ = other.error_;
  other.fd_ = -1;
  other.tempName_.clear();
  other.writePath_.clear();
  return *this;
}

bool OutputFile::Fail(int e) {
  error_ = e;
  return false;
}

void OutputFile::CloseFd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool OutputFile::Open(const std::string& target) {
  Discard();
  error_ = 0;
  if (target.empty()) return Fail(ENOENT);
  // Links are followed first, so the later rename replaces the file itself rather than turning the
  // link into a regular file.
  target_ = FollowLinks(target);
  std::string folder = FolderOf(target_);
  fd_ = gNamedOnly ? -1 : ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  // A forced errno sends the code below down the named path, as when O_TMPFILE is unsupported.
  if (gNamedOnly) errno = EOPNOTSUPP;
  if (fd_ >= 0) {
    anonymous_ = true;
    writePath_ = "/proc/self/fd/" + std::to_string(fd_);
    // Without /proc the anonymous file cannot be named for the writer or linked.
    if (::access(writePath_.c_str(), W_OK) == 0) return true;
    CloseFd();
  }
  int e = errno;
  // These errors would repeat for a named file too, so Open fails at once; others, such as
  // EOPNOTSUPP, fall back.
  if (e == ENOENT || e == ENOTDIR || e == EACCES || e == EROFS || e == ENOSPC || e == EDQUOT)
    return Fail(e);
  anonymous_ = false;
  if (FirstVisit(folder)) RemoveStaleTemporaries(folder);
  // O_CREAT with O_EXCL fails with EEXIST on a taken name; after 100 such tries Open gives up with
  // EEXIST.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder + "/" + TemporaryName(static_cast<int>(::getpid()));
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      tempName_ = name;
      writePath_ = name;
      return true;
    }
    if (errno != EEXIST) return Fail(errno);
  }
  return Fail(EEXIST);
}

// Truncates and rewinds, then copies the whole file, retrying EINTR and finishing short writes.
// errno is kept before close can change it; a failure without errno, such as write returning 0,
// reports EIO.
bool OutputFile::CopyFrom(const std::string& path) {
  if (fd_ < 0) return Fail(EBADF);
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(errno);
  bool ok = ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
  char buf[1 << 16];
  while (ok) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(fd_, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        ok = false;
      else
        done += w;
    }
  }
  int e = errno;
  ::close(in);
  return ok ? true : Fail(e ? e : EIO);
}

// Never overwrites name. An unnamed file is linked through its /proc path and stays open and
// unnamed, so Place can link it again; a named temporary is moved and tempName_ cleared so Discard
// leaves the placed file alone.
bool OutputFile::LinkAs(const std::string& name) {
  if (anonymous_) {
    if (::linkat(AT_FDCWD, writePath_.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    return Fail(errno);
  }
  if (::renameat2(AT_FDCWD, tempName_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
    tempName_.clear();
    return true;
  }
  if (errno == EEXIST) return Fail(EEXIST);
  // File systems without the flag: a hard link is just as exclusive.
  if (::link(tempName_.c_str(), name.c_str()) == 0) {
    ::unlink(tempName_.c_str());
    tempName_.clear();
    return true;
  }
  if (errno == EEXIST) return Fail(EEXIST);
  // Neither: check, then rename. Only a second writer in the same instant can lose here.
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0) return Fail(EEXIST);
  if (::rename(tempName_.c_str(), name.c_str()) == 0) {
    tempName_.clear();
    return true;
  }
  return Fail(errno);
}

bool OutputFile::Place(Placement how) {
  if (fd_ < 0) return Fail(EBADF);
  bool ok = false;
  bool replacing = false;
  if (how == Placement::kNoReplace) {
    ok = LinkAs(target_);
  } else {
    struct stat old {};
    // Only an existing regular file counts as replaced; its permission bits, setuid, setgid and
    // sticky included, carry over.
    replacing = ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    mode_t mode = replacing ? (old.st_mode & 07777) : NewFileMode();
    // The old bytes go only when the new ones are safely stored.
    if (::fchmod(fd_, mode) != 0 || (replacing && ::fsync(fd_) != 0)) {
      Fail(errno);
    } else {
      std::string staged = tempName_;
      bool linked = true;
      if (anonymous_) {
        linked = false;
        std::string folder = FolderOf(target_);
        // Each try takes a fresh name; EEXIST retries and any other error stops.
        for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
          staged = folder + "/" + TemporaryName(static_cast<int>(::getpid()));
          linked = LinkAs(staged);
          if (!linked && error_ != EEXIST) break;
        }
      }
      if (linked) {
        if (::rename(staged.c_str(), target_.c_str()) == 0) {
          ok = true;
          tempName_.clear();
        } else {
          Fail(errno);
          // A named temporary is removed by Discard below.
          if (anonymous_) ::unlink(staged.c_str());
        }
      }
    }
  }
  // A replaced file is made durable with its swap; a new name carries no old bytes to lose,
  // and syncing the folder for each one would cost more than writing a small file.
  if (ok && replacing) SyncFolder(FolderOf(target_));
  CloseFd();
  if (!ok) Discard();
  return ok;
}

// Asks candidate for k = 0, 1, 2, … and links at the first free name: when the names for 0 and 1
// exist, LinkAs fails twice with EEXIST and taken receives the link-followed name for 2. Any other
// error ends the search.
bool OutputFile::PlaceNumbered(const std::function<std::string(int k)>& candidate,
                               std::string& taken) {
  if (fd_ < 0) return Fail(EBADF);
  for (int k = 0; k < 1000000; ++k) {
    std::string name = FollowLinks(candidate(k));
    if (LinkAs(name)) {
      taken = name;
      CloseFd();
      return true;
    }
    if (error_ != EEXIST) break;
  }
  Discard();
  return false;
}

void OutputFile::Discard() {
  CloseFd();
  // An unnamed file needs no unlink; it vanishes with its descriptor. target_ and error_ stay.
  if (!tempName_.empty()) ::unlink(tempName_.c_str());
  tempName_.clear();
  writePath_.clear();
}

} // namespace platform
