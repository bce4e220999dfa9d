// Regenerates the HEIF fuzz seeds: build/tests/converter_make_heif_seeds fuzz/converter_heif/seeds
// Small images of every kind the reader handles, made with libheif's encoders.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "test_images.h"

namespace {

convtest::HeifSpec Spec(bool av1, int channels, int bits, int images, int orientation) {
  convtest::HeifSpec spec{av1, bits, channels, 8, 6};
  for (int i = 0; i < images; ++i) {
    std::vector<uint16_t> s(8 * 6 * static_cast<size_t>(channels));
    for (size_t k = 0; k < s.size(); ++k)
      s[k] = static_cast<uint16_t>((k * 37 + static_cast<size_t>(i) * 101) % (1u << bits));
    spec.images.push_back(s);
  }
  spec.orientation = orientation;
  spec.exif_orientation = orientation == 1 ? 0 : orientation;
  return spec;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEED_FOLDER\n", argv[0]);
    return 2;
  }
  struct Seed {
    const char* name;
    convtest::HeifSpec spec;
  } seeds[] = {
      {"rgb.heic", Spec(false, 3, 8, 1, 1)},     {"turned_alpha.heic", Spec(false, 4, 8, 1, 6)},
      {"deep10.heic", Spec(false, 3, 10, 1, 1)}, {"collection.heic", Spec(false, 3, 8, 2, 1)},
      {"mirrored.avif", Spec(true, 3, 8, 1, 2)}, {"alpha_collection.avif", Spec(true, 4, 8, 2, 8)},
      {"grey.avif", Spec(true, 1, 8, 1, 1)},
  };
  try {
    for (const Seed& s : seeds) {
      std::string bytes = convtest::MakeHeif(s.spec);
      std::string path = std::string(argv[1]) + "/" + s.name;
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
          std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
