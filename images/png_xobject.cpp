/*
 * Embeds a PNG as a Flate image XObject without decoding its pixels. ReadPngLayout walks the
 * chunks through a RandomSource, which reads from memory or with pread on a descriptor, and
 * records the header, palette, profile, resolution and the file spans of the IDAT data.
 * PngPassesThrough then decides whether that data can be used as stored, and CheckImageData
 * verifies every IDAT checksum and the zlib header. LoadPngImage fills an ImageRecord and writes
 * the palette and profile objects before the image stream that names them. Only then does it copy
 * the spans into the image stream.
 */
#include "png_xobject.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "xobject.h"

namespace images {

bool MemoryRandomSource::ReadAt(int64_t offset, void* bytes, size_t n) {
  // Testing offset against size_ first keeps size_ - offset from wrapping; a read of zero bytes
  // exactly at the end succeeds.
  if (offset < 0 || static_cast<uint64_t>(offset) > size_ ||
      n > size_ - static_cast<size_t>(offset))
    return false;
  if (n) std::memcpy(bytes, data_ + offset, n);
  return true;
}

bool DescriptorRandomSource::ReadAt(int64_t offset, void* bytes, size_t n) {
  if (offset < 0 || offset > size_ || static_cast<int64_t>(n) > size_ - offset) return false;
  auto* p = static_cast<uint8_t*>(bytes);
  // pread leaves the descriptor's own offset alone; short reads are continued, EINTR is retried,
  // and reaching the end of the file fails the whole read.
  while (n > 0) {
    ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool Is(const uint8_t* type, const char* name) {
  return std::memcmp(type, name, 4) == 0;
}

// Bit depths PNG allows per colour type: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB with
// alpha.
bool ValidDepth(int colourType, int depth) {
  switch (colourType) {
  case 0:
    return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
  case 3:
    return depth == 1 || depth == 2 || depth == 4 || depth == 8;
  case 2:
  case 4:
  case 6:
    return depth == 8 || depth == 16;
  default:
    return false;
  }
}

// The profile of an iCCP chunk: a name of 1 to 79 bytes, NUL, method 0, zlib data. Empty
// when any of it is damaged, or the profile's own length disagrees with what inflated.
std::vector<uint8_t> InflateProfile(const std::vector<uint8_t>& chunk) {
  size_t name = 0;
  while (name < chunk.size() && name < 80 && chunk[name] != 0)
    ++name;
  // A name with no NUL within 80 bytes stops the loop at 80 and is refused; the byte after the NUL
  // is the compression method, which must be 0, and at least one data byte must follow.
  if (name == 0 || name >= 80 || name + 2 >= chunk.size() || chunk[name + 1] != 0) return {};
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return {};
  // 132 bytes hold an ICC header plus its tag count, the least a profile can be; the buffer then
  // doubles, 132, 264, 528, up to kMaxPngProfile.
  std::vector<uint8_t> out(132);
  zs.next_in = const_cast<Bytef*>(chunk.data() + name + 2);
  zs.avail_in = static_cast<uInt>(chunk.size() - name - 2);
  size_t produced = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (produced == out.size()) {
      // Reaching the cap leaves rc at Z_OK, so the profile is refused below rather than cut short.
      if (out.size() >= kMaxPngProfile) break;
      out.resize(std::min(out.size() * 2, kMaxPngProfile));
    }
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(out.size() - produced);
    rc = inflate(&zs, Z_NO_FLUSH);
    produced = out.size() - zs.avail_out;
    // Z_BUF_ERROR with output room left means the input ended before the stream did; with no room
    // it only asks for a larger buffer.
    if (rc == Z_BUF_ERROR && zs.avail_out != 0) break;
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  inflateEnd(&zs);
  // The profile's first four bytes, big-endian, state its length, which must equal what inflated.
  if (rc != Z_STREAM_END || produced < 132 || Be32(out.data()) != produced) return {};
  out.resize(produced);
  return out;
}

} // namespace

bool ReadPngLayout(RandomSource& in, PngLayout& out) {
  out = PngLayout{};
  uint8_t sig[8];
  if (!in.ReadAt(0, sig, 8) || std::memcmp(sig, kSignature, 8) != 0) return false;
  const int64_t size = in.Size();
  int64_t at = 8;
  bool header = false, ended = false, dataDone = false;
  size_t chunks = 0;
  std::vector<uint8_t> body;
  while (!ended) {
    // Caps the walk for files made of very many tiny chunks.
    if (++chunks > kMaxPngChunks) return false;
    uint8_t head[8];
    if (!in.ReadAt(at, head, 8)) return false;
    uint32_t length = Be32(head);
    const uint8_t* type = head + 4;
    // Lengths above 2^31-1 are invalid in PNG; the chunk with its 12 bytes of length, type and CRC
    // must fit in the file.
    if (length > 0x7FFFFFFFu || static_cast<int64_t>(length) + 12 > size - at) return false;
    for (int i = 0; i < 4; ++i)
      if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z'))) return false;
    // Bit 5 clear in the first type byte, an upper-case letter, marks a chunk critical.
    bool critical = (type[0] & 0x20) == 0;
    int64_t dataAt = at + 8;
    uint8_t crcBytes[4];
    if (!in.ReadAt(dataAt + length, crcBytes, 4)) return false;
    uint32_t stored = Be32(crcBytes);
    at = dataAt + length + 4;
    if (!header && !Is(type, "IHDR")) return false;

    // IDAT chunks only record their spans here; a zero-length one adds to nothing but is allowed.
    if (Is(type, "IDAT")) {
      if (dataDone) return false;
      if (length > 0) out.data.push_back({dataAt, length});
      out.dataBytes += length;
      continue; // checked when copied
    }
    // Any other chunk after data has started closes the data, so a later IDAT fails at the check
    // above.
    if (!out.data.empty()) dataDone = true;
    // The other chunks that matter are small; everything else is only stepped over.
    bool wanted = Is(type, "IHDR") || Is(type, "PLTE") || Is(type, "IEND") || Is(type, "iCCP") ||
                  Is(type, "pHYs");
    if (Is(type, "tRNS")) out.transparency = true;
    if (!wanted) {
      if (critical) return false; // a critical chunk this walk does not know
      continue;
    }
    // Only a colour profile can be large; anything beyond the largest kept is skipped.
    if (length > kMaxPngProfile) {
      if (critical) return false;
      continue;
    }
    body.resize(length);
    if (length && !in.ReadAt(dataAt, body.data(), length)) return false;
    uLong crc = crc32(crc32(0, type, 4), body.data(), length);
    // A bad checksum drops an ancillary chunk such as iCCP or pHYs, but fails the walk for IHDR,
    // PLTE or IEND.
    if (crc != stored) {
      if (critical) return false;
      continue;
    }
    if (Is(type, "IHDR")) {
      if (header || length != 13) return false;
      header = true;
      out.width = Be32(body.data());
      out.height = Be32(body.data() + 4);
      out.depth = body[8];
      out.colourType = body[9];
      out.interlace = body[12];
      if (out.width == 0 || out.height == 0 || out.width > 0x7FFFFFFFu ||
          out.height > 0x7FFFFFFFu || !ValidDepth(out.colourType, out.depth) || body[10] != 0 ||
          body[11] != 0 || out.interlace > 1)
        return false;
    } else if (Is(type, "PLTE")) {
      // One palette, before any data, of 1 to 256 three-byte entries.
      if (!out.palette.empty() || !out.data.empty() || length == 0 || length % 3 != 0 ||
          length > 768)
        return false;
      out.palette = body;
    } else if (Is(type, "iCCP")) {
      // A profile that fails to inflate leaves icc empty, so a later iCCP chunk is tried.
      if (out.icc.empty()) out.icc = InflateProfile(body);
    } else if (Is(type, "pHYs")) {
      // A pHYs chunk whose length is not 9 gives x = 0 and is ignored.
      uint32_t x = length == 9 ? Be32(body.data()) : 0, y = length == 9 ? Be32(body.data() + 4) : 0;
      // Per metre only; a bare aspect ratio states no resolution.
      if (x > 0 && body[8] == 1) {
        // Unit 1 is metres; 2835 per metre times 0.0254 gives 72.009 per inch. A y of 0 takes x.
        out.xResolution = static_cast<float>(x * 0.0254);
        out.yResolution = static_cast<float>((y ? y : x) * 0.0254);
      }
    } else { // IEND
      ended = true;
    }
  }
  if (out.data.empty()) return false;
  // Colour type 3 needs a palette.
  if (out.colourType == 3 && out.palette.empty()) return false;
  return true;
}

bool PngPassesThrough(const PngLayout& layout) {
  // Grey, RGB or palette up to 8 bits, not interlaced, without tRNS; alpha types and 16-bit images
  // are refused, so RGB passes only at 8 bits.
  bool colour = layout.colourType == 0 || layout.colourType == 2 || layout.colourType == 3;
  return colour && layout.depth <= 8 && layout.interlace == 0 && !layout.transparency;
}

namespace {

constexpr size_t kDataPiece = size_t{1} << 20;

// Checks each IDAT chunk's checksum and that a zlib stream opens the data, reading in pieces
// so that memory does not grow with the image.
bool CheckImageData(RandomSource& in, const PngLayout& layout) {
  // Fewer than two bytes cannot hold the zlib header.
  if (layout.dataBytes < 2) return false;
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(layout.dataBytes, kDataPiece)));
  uint8_t zlibHead[2] = {};
  size_t headBytes = 0;
  const uint8_t type[4] = {'I', 'D', 'A', 'T'};
  for (const PngLayout::Span& s : layout.data) {
    uLong sum = crc32(0, type, 4);
    for (uint32_t done = 0; done < s.length;) {
      uint32_t k = static_cast<uint32_t>(std::min<size_t>(s.length - done, piece.size()));
      if (!in.ReadAt(s.offset + done, piece.data(), k)) return false;
      sum = crc32(sum, piece.data(), k);
      // The zlib header is the first two bytes of all the data, and may straddle two chunks when
      // the first IDAT holds a single byte.
      for (uint32_t i = 0; i < k && headBytes < 2; ++i)
        zlibHead[headBytes++] = piece[i];
      done += k;
    }
    uint8_t crc[4];
    if (!in.ReadAt(s.offset + s.length, crc, 4) || sum != Be32(crc)) return false;
  }
  unsigned cmf = zlibHead[0], flg = zlibHead[1];
  // RFC 1950 header: method 8 (deflate), window field at most 7, the 16-bit value a multiple of 31
  // (0x78 0x9C is 30876 = 31 × 996), and no preset dictionary.
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf << 8 | flg) % 31 == 0 && !(flg & 0x20);
}

// The IDAT data into the stream, a piece at a time.
bool CopyImageData(RandomSource& in, const PngLayout& layout, ImageStream& stream) {
  // Checksums are not verified again during the copy; a failed read returns false with part of the
  // data already written.
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(layout.dataBytes, kDataPiece)));
  for (const PngLayout::Span& s : layout.data)
    for (uint32_t done = 0; done < s.length;) {
      uint32_t k = static_cast<uint32_t>(std::min<size_t>(s.length - done, piece.size()));
      if (!in.ReadAt(s.offset + done, piece.data(), k)) return false;
      stream.WriteRaw(piece.data(), k);
      done += k;
    }
  return true;
}

} // namespace

int LoadPngImage(const ImageContext& ctx, ImageTable& table, int fd, const char* path) {
  struct stat st {};
  // Only regular files are taken, since their size comes from fstat and bounds every read.
  if (fd < 0 || !path || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  DescriptorRandomSource in(fd, static_cast<int64_t>(st.st_size));
  PngLayout layout;
  if (!ReadPngLayout(in, layout) || !PngPassesThrough(layout)) return -1;
  // Beyond what a page can show; the decoding route gives the clear error.
  if (layout.width > 1u << 20 || layout.height > 1u << 20) return -1;
  if (!CheckImageData(in, layout)) return -1;

  int index = table.Acquire();
  ImageRecord& image = *table.Get(index);
  image.path = path;
  image.width = static_cast<float>(layout.width);
  image.height = static_cast<float>(layout.height);
  image.bitsPerComponent = layout.depth;
  // Palette images carry one component, the index.
  image.componentCount = layout.colourType == 2 ? 3 : 1;
  image.filter = Filter::kFlate;
  image.colourClass = layout.colourType == 2 ? kRgb : layout.colourType == 3 ? kIndexed : kGrey;
  image.stripCount = 1;
  image.stripHeight = static_cast<int32_t>(layout.height);
  image.xResolution = layout.xResolution;
  image.yResolution = layout.yResolution;
  image.passThrough = true;
  // Predictor 15 tells a PDF reader that each row starts with its own PNG filter byte, which is
  // how IDAT rows are stored.
  image.predictor = 15;
  if (image.colourClass == kIndexed) image.palette = std::move(layout.palette);
  image.iccProfile = std::move(layout.icc);

  // The palette and profile objects are written first, so the image stream can refer to them.
  int paletteObject = image.colourClass == kIndexed ? WritePaletteStream(ctx, image) : 0;
  WriteIccStream(ctx, image);
  ImageStream stream(ctx, image, static_cast<int>(layout.height), paletteObject, false);
  image.xobjectIndex = stream.index();
  // The file was checked whole just now; one that changes meanwhile leaves an unused object.
  bool copied = CopyImageData(in, layout, stream);
  stream.Finish();
  if (!copied) {
    table.Release(index);
    return -1;
  }
  return index;
}

} // namespace images
