// The image queries: frames, size, resolution and depth of an input file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "converter/loader.h"
#include "engine/converted.h"
#include "engine/document.h"
#include "engine/engine.h"
#include "engine/image_type.h"
#include "engine/routing.h"
#include "imagelib/imagelib.h"

namespace engine {
namespace {

bool Writable(const int* p) {
  return reinterpret_cast<uintptr_t>(p) > 1000;
}

struct FrameInfo {
  int width = 0, height = 0, bits = 0;
  double xres = 0, yres = 0;
  int orientation = 1; // as stored; TIFF pages are reported upright already
};

// head: the file's first bytes, read already; formats whose header comes first are read from
// them, and from the file only when the header goes on beyond.
bool HeaderOf(const std::string& path, imagelib::ImageType type, int frame, FrameInfo& info,
              int* frameCount, std::span<const uint8_t> head = {}, bool whole = false) {
  imagelib::Image img;
  imagelib::LoadOptions opt;
  opt.headerOnly = true;
  opt.frame = frame;
  bool headFirst = type == imagelib::ImageType::kJpeg || type == imagelib::ImageType::kPng;
  bool read =
      !head.empty() && (headFirst || whole) && imagelib::LoadFromMemory(head, type, opt, img).ok();
  if (!read && !imagelib::Load(path, type, opt, img)) return false;
  info.width = img.Width();
  info.height = img.Height();
  info.bits = img.BitsPerPixel();
  info.xres = img.XResolution();
  info.yres = img.YResolution();
  info.orientation = img.Orientation();
  if (frameCount) *frameCount = img.FrameCount();
  return true;
}

// Which file a converted input came from.
struct FileKey {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  long long size = -1, mtimeSec = 0, mtimeNsec = 0;
  bool operator==(const FileKey&) const = default;
};

bool KeyOf(const char* path, FileKey& key) {
  struct stat st {};
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  key = {path,
         st.st_dev,
         st.st_ino,
         static_cast<long long>(st.st_size),
         static_cast<long long>(st.st_mtim.tv_sec),
         static_cast<long long>(st.st_mtim.tv_nsec)};
  return true;
}

// One file's conversion: made by the first caller, waited for by the others.
struct Conversion {
  FileKey key;
  std::mutex mutex;
  bool done = false;
  std::shared_ptr<const ConvertedInput> result;
};

struct ConvertedCache {
  std::mutex mutex;
  std::deque<std::shared_ptr<Conversion>> recent; // newest first
  size_t kept = 1;
};

ConvertedCache& Cache() {
  static ConvertedCache cache;
  return cache;
}

std::shared_ptr<const ConvertedInput> Convert(const char* path) {
  if (!converter::Plugin::Instance().Loaded()) return nullptr;
  auto c = std::make_shared<ConvertedInput>();
  // Unnamed from the start: the plug-in writes into it through /proc/self/fd.
  c->file = std::make_unique<TempFile>(0, "dacp", ".tif");
  if (!c->file->ok()) return nullptr;
  if (ConvertWithPlugin(0, path, *c->file) < 0) return c;
  c->made = true;
  int n = 0;
  FrameInfo f;
  if (!HeaderOf(c->path(), imagelib::ImageType::kTiff, 0, f, &n)) return c;
  c->frames.push_back({f.width, f.height, f.bits, f.xres, f.yres});
  for (int k = 1; k < n; ++k) {
    if (!HeaderOf(c->path(), imagelib::ImageType::kTiff, k, f, nullptr)) break;
    c->frames.push_back({f.width, f.height, f.bits, f.xres, f.yres});
  }
  return c;
}

} // namespace

namespace {

// What the header of one frame of a file said, kept for the few queries the job driver
// asks about each input before adding it: a file is read once for all of them, and again
// only when it changes.
struct HeaderFacts {
  std::string path;
  int frame = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  long long size = -1, mtime = -1;
  int type = kTypeUnknown;
  bool ok = false;
  FrameInfo info;
  int frames = 0;

  bool Same(const HeaderFacts& o) const {
    return frame == o.frame && dev == o.dev && ino == o.ino && size == o.size && mtime == o.mtime &&
           path == o.path;
  }
};

class RememberedHeaders {
public:
  bool Find(HeaderFacts& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const HeaderFacts& h : slots_)
      if (h.Same(key)) {
        key = h;
        return true;
      }
    return false;
  }
  void Keep(const HeaderFacts& facts) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[next_] = facts;
    next_ = (next_ + 1) % slots_.size();
  }

private:
  std::mutex mutex_;
  std::array<HeaderFacts, 4> slots_;
  size_t next_ = 0;
};

RememberedHeaders& Remembered() {
  static RememberedHeaders r;
  return r;
}

constexpr size_t kHeadBytes = 65536;

// The latest input the queries opened, open still for EngineAddImage of the same file.
struct KeptInput {
  std::mutex mutex;
  std::string path;
  int fd = -1;
};

KeptInput& Kept() {
  static KeptInput k;
  return k;
}

void KeepInput(const char* path, int fd) {
  KeptInput& k = Kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  if (k.fd >= 0) ::close(k.fd);
  k.path = path;
  k.fd = fd;
}

} // namespace

void ReleaseKeptInput() {
  KeepInput("", -1);
}

int TakeKeptInput(const char* path, const struct stat& st) {
  KeptInput& k = Kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  struct stat own {};
  if (k.fd < 0 || k.path != path || ::fstat(k.fd, &own) != 0 || own.st_dev != st.st_dev ||
      own.st_ino != st.st_ino || own.st_size != st.st_size ||
      own.st_mtim.tv_sec != st.st_mtim.tv_sec || own.st_mtim.tv_nsec != st.st_mtim.tv_nsec)
    return -1;
  int fd = k.fd;
  k.fd = -1;
  k.path.clear();
  return fd;
}

ConvertedInput::ConvertedInput() = default;
ConvertedInput::~ConvertedInput() = default;

const std::string& ConvertedInput::path() const {
  return file->path();
}

std::shared_ptr<const ConvertedInput> ConvertInput(const char* path) {
  FileKey key;
  if (!path || !KeyOf(path, key)) return nullptr;
  ConvertedCache& cache = Cache();
  std::shared_ptr<Conversion> conversion;
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = std::find_if(cache.recent.begin(), cache.recent.end(),
                           [&key](const auto& c) { return c->key == key; });
    if (it != cache.recent.end()) {
      conversion = *it;
      cache.recent.erase(it);
    } else {
      conversion = std::make_shared<Conversion>();
      conversion->key = key;
    }
    cache.recent.push_front(conversion);
    while (cache.recent.size() > cache.kept)
      cache.recent.pop_back();
  }
  // Other files convert meanwhile on other threads.
  std::lock_guard<std::mutex> lock(conversion->mutex);
  if (!conversion->done) {
    conversion->result = Convert(path);
    // A missing plug-in or temporary is tried again next time.
    conversion->done = conversion->result != nullptr;
  }
  return conversion->result;
}

void KeepConvertedInputs(size_t count) {
  ConvertedCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.kept = std::max<size_t>(count, 1);
  while (cache.recent.size() > cache.kept)
    cache.recent.pop_back();
}

void DropConvertedInputs() {
  ConvertedCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.recent.clear();
}

int ImageQuery(EngineDocument& doc, int key, int* outA, int* outB, char* textA, const char* textB) {
  if (!textA || !*textA) return 0;
  const char* path = textA;
  struct stat st {};
  bool present = ::stat(path, &st) == 0;
  if (present && !S_ISREG(st.st_mode)) return 0;
  int frame = textB && *textB ? std::atoi(textB) : 1;
  if (frame < 1) frame = 1;

  HeaderFacts facts;
  facts.path = path;
  facts.frame = frame;
  facts.dev = st.st_dev;
  facts.ino = st.st_ino;
  facts.size = static_cast<long long>(st.st_size);
  facts.mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  bool found = present && Remembered().Find(facts);
  // A file not seen before is opened once: its first bytes tell the type and, for most
  // formats, hold the header; the descriptor is kept for EngineAddImage.
  int fd = found || !present ? -1 : ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::vector<uint8_t> head;
  int type = facts.type;
  if (fd >= 0) {
    struct stat own {};
    ssize_t n = -1;
    if (::fstat(fd, &own) == 0 && S_ISREG(own.st_mode)) {
      head.resize(static_cast<size_t>(std::min<off_t>(own.st_size, kHeadBytes)));
      n = ::pread(fd, head.data(), head.size(), 0);
    }
    head.resize(n > 0 ? static_cast<size_t>(n) : 0);
    type = n < 0 ? kTypeUnknown
                 : SniffImageBytes(head.data(), std::min<size_t>(head.size(), 128), path);
  } else if (!found) {
    type = SniffImageType(path);
  }
  bool whole = fd >= 0 && static_cast<off_t>(head.size()) == st.st_size;
  FrameInfo info;
  int frames = 0;
  bool ok = false;
  bool isTiff = type == kTypeTiff;
  bool libraryType = LibraryReads(type);
  if (found) {
    ok = facts.ok;
    info = facts.info;
    frames = facts.frames;
  } else if (libraryType) {
    // Frame numbers matter for TIFF files only.
    ok = HeaderOf(path, imagelib::ImageTypeFromCode(type), isTiff ? frame - 1 : 0, info, &frames,
                  head, whole);
    if (ok && !isTiff && frames > 1) ok = false; // several images: the converter's job
  }
  if (present && !found) {
    facts.type = type;
    facts.ok = ok;
    facts.info = info;
    facts.frames = frames;
    Remembered().Keep(facts);
  }
  if (fd >= 0) KeepInput(path, fd);
  if (!ok && !isTiff) {
    // GIF, PSD and whatever the library cannot read: what the converter makes of it. Without
    // the plug-in a recognised type still counts one frame, and an unknown one none.
    // Its temporary TIFF belongs to no document: handle 0 in the name.
    std::shared_ptr<const ConvertedInput> c = ConvertInput(path);
    if (c && !c->frames.empty()) {
      frames = static_cast<int>(c->frames.size());
      const ConvertedFrame& f = c->frames.front();
      info = {f.width, f.height, f.bits, f.xres, f.yres, 1};
      ok = true;
    } else if (key == ENGINE_Q_FRAME_COUNT) {
      return Recognised(type) ? 1 : 0;
    }
  }
  if (!ok) return 0;
  // JPEG photos drawn upright report their upright size.
  if (doc.autoRotate && type == kTypeJpeg && info.orientation >= 5) {
    std::swap(info.width, info.height);
    std::swap(info.xres, info.yres);
  }
  switch (key) {
  case ENGINE_Q_FRAME_COUNT:
    return frames > 0 ? frames : 1;
  case ENGINE_Q_IMAGE_WIDTH:
  case ENGINE_Q_IMAGE_HEIGHT:
    if (Writable(outA)) *outA = info.width;
    if (Writable(outB)) *outB = info.height;
    return key == ENGINE_Q_IMAGE_WIDTH ? info.width : info.height;
  case ENGINE_Q_X_RESOLUTION:
  case ENGINE_Q_Y_RESOLUTION: {
    int x = static_cast<int>(info.xres + 0.5), y = static_cast<int>(info.yres + 0.5);
    if (!isTiff) {
      if (x < 1) x = 72;
      if (y < 1) y = 72;
    }
    if (Writable(outA)) *outA = x;
    if (Writable(outB)) *outB = y;
    return key == ENGINE_Q_X_RESOLUTION ? x : y;
  }
  case ENGINE_Q_BITS_PER_PIXEL:
    return info.bits;
  default:
    return 0;
  }
}

} // namespace engine
