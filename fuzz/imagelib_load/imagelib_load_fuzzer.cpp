// Feeds arbitrary bytes to one of the image library's readers, chosen by the first byte, then
// runs the depth conversions on whatever loaded; the same bytes are also read row by row.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "imagelib/imagelib.h"
#include "imagelib/stream.h"

namespace {
constexpr imagelib::ImageType kTypes[] = {
    imagelib::ImageType::kBmp,  imagelib::ImageType::kPng,  imagelib::ImageType::kJpeg,
    imagelib::ImageType::kTiff, imagelib::ImageType::kJp2,  imagelib::ImageType::kJpc,
    imagelib::ImageType::kPnm,  imagelib::ImageType::kTga,  imagelib::ImageType::kPcx,
    imagelib::ImageType::kIco,  imagelib::ImageType::kWbmp, imagelib::ImageType::kSunRaster,
    imagelib::ImageType::kPgx,
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const imagelib::ImageType type = kTypes[data[0] % std::size(kTypes)];
  std::span<const uint8_t> file(data + 1, size - 1);
  imagelib::LoadOptions opt;
  opt.limits.maxPixels = uint64_t{1} << 22; // keeps the fuzzer within its memory budget
  opt.limits.maxBytes = uint64_t{64} << 20;
  imagelib::Image img;
  opt.headerOnly = true;
  imagelib::LoadFromMemory(file, type, opt, img);
  int frames = img.FrameCount();
  // Row readers take files: the bytes as an anonymous one.
  int fd = memfd_create("rows", 0);
  if (fd >= 0) {
    if (write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size())) {
      std::unique_ptr<imagelib::RowReader> rows;
      imagelib::LoadOptions rowOpt;
      rowOpt.limits = opt.limits;
      imagelib::Image band;
      if (imagelib::OpenRows("/proc/self/fd/" + std::to_string(fd), type, rowOpt, rows) &&
          rows->MakeBand(band))
        for (int y = 0; y < rows->Info().Height() && rows->Read(band); ++y) {
        }
    }
    close(fd);
  }
  opt.headerOnly = false;
  opt.frame = (data[0] / std::size(kTypes)) % 3;
  if (opt.frame >= frames) opt.frame = 0;
  if (!imagelib::LoadFromMemory(file, type, opt, img)) return 0;
  imagelib::Image copy;
  if (img.Clone(copy)) {
    copy.CompositeOnWhite();
    copy.Invert();
    copy.ConvertToGrey8();
  }
  img.ExpandTo24();
  return 0;
}
