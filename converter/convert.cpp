/*
 * Reads a source file whole into memory, works out its format from its first bytes (or, for HEIF
 * only, from its name), decodes it through the matching reader straight into a TIFF writer, and
 * commits the TIFF only after every page was written. Any early return leaves the writer
 * uncommitted, so its destructor discards the output.
 */
#include "converter/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "converter/gif_reader.h"
#include "converter/heif_reader.h"
#include "converter/psd_reader.h"
#include "converter/tiff_writer.h"
#include "converter/webp_reader.h"

namespace converter {
namespace {

// Sources above 2^30 bytes (1 GiB) are refused before any buffer is sized.
constexpr uint64_t kMaxInputBytes = uint64_t{1} << 30;

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  // Non-blocking so that a FIFO named as the source cannot stall the open; only regular
  // files are read.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            static_cast<uint64_t>(st.st_size) <= kMaxInputBytes;
  if (ok) {
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
      ssize_t n = read(fd, out.data() + got, out.size() - got);
      // An interrupted read is retried; a zero return (early end of file) or any other error ends
      // the loop short.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == out.size(); // the file shrank while we read it
  }
  close(fd);
  return ok;
}

} // namespace

// Signatures are tried in this order, and the HEIF name test runs only after every content check
// failed, so a GIF named x.heic is still a GIF.
InputKind DetectKind(const uint8_t* data, size_t size, std::string_view name) {
  if (LooksLikeGif(data, size)) return InputKind::kGif;
  if (LooksLikePsd(data, size)) return InputKind::kPsd;
  if (LooksLikeWebp(data, size)) return InputKind::kWebp;
  if (LooksLikeHeif(data, size) || HasHeifExtension(name)) return InputKind::kHeif;
  return InputKind::kUnknown;
}

bool Decode(InputKind kind, const uint8_t* data, size_t size, PageSink& sink,
            const Limits& limits) {
  switch (kind) {
  case InputKind::kGif:
    return ReadGif(data, size, sink, limits);
  case InputKind::kPsd:
    return ReadPsd(data, size, sink, limits);
  case InputKind::kWebp:
    return ReadWebp(data, size, sink, limits);
  case InputKind::kHeif:
    return ReadHeif(data, size, sink, limits);
  case InputKind::kUnknown:
    break;
  }
  // kUnknown, or any value outside the enum, ends here as failure.
  return false;
}

bool ConvertFile(const std::string& source, const std::string& destination) {
  if (source.empty() || destination.empty()) return false;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(source, bytes)) return false;
  InputKind kind = DetectKind(bytes.data(), bytes.size(), source);
  if (kind == InputKind::kUnknown) return false;
  TiffWriter writer(destination);
  if (!writer.ok()) return false;
  // Decode runs with the default Limits.
  if (!Decode(kind, bytes.data(), bytes.size(), writer)) return false;
  return writer.Commit();
}

} // namespace converter
