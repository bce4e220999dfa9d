// Regenerates the HEIF fuzz seeds: build/tests/converter_make_heif_seeds fuzz/converter_heif/seeds
// Two small images made with libheif's encoders; the tests make the
// other kinds themselves.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "test_images.h"

// Writes two HEIC seed files into the folder named by its only argument: an 8 by 6 RGB pattern,
// and the same pattern with alpha and orientation 6, both made by PatternHeif and MakeHeif. A
// wrong argument count exits with 2. A file that cannot be opened, written or closed, or an
// exception from the encoders, prints a message and exits with 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEED_FOLDER\n", argv[0]);
    return 2;
  }
  struct Seed {
    const char* name;
    convtest::HeifSpec spec;
  } seeds[] = {
      {"rgb.heic", convtest::PatternHeif(false, 3, 8, 1, 1, 8, 6)},
      {"turned_alpha.heic", convtest::PatternHeif(false, 4, 8, 1, 6, 8, 6)},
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
