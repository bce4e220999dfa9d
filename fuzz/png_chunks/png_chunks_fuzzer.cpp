// The PNG chunk walk over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "images/png_xobject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  images::MemoryRandomSource source(data, size);
  images::PngLayout layout;
  if (images::ReadPngLayout(source, layout)) {
    // What the walk accepts lies inside the input and is something an XObject can describe.
    if (layout.width == 0 || layout.height == 0 || layout.data.empty()) std::abort();
    uint64_t total = 0;
    for (const images::PngLayout::Span& s : layout.data) {
      if (s.offset < 0 || static_cast<uint64_t>(s.offset) + s.length > size) std::abort();
      total += s.length;
    }
    if (total != layout.dataBytes || layout.palette.size() > 768 ||
        layout.icc.size() > images::kMaxPngProfile)
      std::abort();
    if (layout.colourType == 3 && layout.palette.empty()) std::abort();
  }
  return 0;
}
