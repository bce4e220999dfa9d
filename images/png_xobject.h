// PNG image XObjects without decoding: the chunk walk that learns a PNG's layout, and the
// XObject that carries its compressed rows as they are, under the PNG predictors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image_record.h"

namespace images {

// Reads bytes at a file offset; false when they are not all there.
class RandomSource {
public:
  virtual ~RandomSource() = default;
  virtual bool ReadAt(int64_t offset, void* bytes, size_t n) = 0;
  virtual int64_t Size() const = 0;
};

class MemoryRandomSource : public RandomSource {
public:
  MemoryRandomSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool ReadAt(int64_t offset, void* bytes, size_t n) override;
  int64_t Size() const override { return static_cast<int64_t>(size_); }

private:
  const uint8_t* data_;
  size_t size_;
};

class DescriptorRandomSource : public RandomSource {
public:
  DescriptorRandomSource(int fd, int64_t size) : fd_(fd), size_(size) {}
  bool ReadAt(int64_t offset, void* bytes, size_t n) override;
  int64_t Size() const override { return size_; }

private:
  int fd_;
  int64_t size_;
};

struct PngLayout {
  uint32_t width = 0, height = 0;
  int depth = 0;      // bits per sample
  int colourType = 0; // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGB+alpha
  int interlace = 0;
  bool transparency = false;    // a tRNS chunk
  std::vector<uint8_t> palette; // 3 bytes per entry
  std::vector<uint8_t> icc;     // the inflated profile of an iCCP chunk
  float xResolution = 0, yResolution = 0;
  struct Span {
    int64_t offset;
    uint32_t length;
  };
  std::vector<Span> data; // the IDAT chunks' data, in order
  uint64_t dataBytes = 0;
};

// Largest inflated colour profile kept, and most chunks walked.
inline constexpr size_t kMaxPngProfile = size_t{1} << 24;
inline constexpr size_t kMaxPngChunks = size_t{1} << 20;

// Walks the chunks from the signature to IEND. False for anything that is not a complete,
// well-formed PNG: a bad signature, header or chunk length, a chunk past the end, a critical
// chunk with a bad checksum, chunks out of order, no image data. Ancillary chunks that are
// damaged are ignored, as decoders do.
bool ReadPngLayout(RandomSource& in, PngLayout& out);

// Whether the rows can go into a PDF as they are: 1, 2, 4 or 8-bit grey, RGB or palette
// samples, not interlaced, without transparency.
bool PngPassesThrough(const PngLayout& layout);

// Writes the XObject of a PNG that passes through; returns the image index in the table, or
// -1 with nothing written.
int LoadPngImage(const ImageContext& ctx, ImageTable& table, int fd, const char* path);

} // namespace images
