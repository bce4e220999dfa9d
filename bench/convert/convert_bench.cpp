// End-to-end conversion benchmark. Every figure is a ratio against another program or
// library measured in the same run on the same files: each case runs ours and its yardstick
// alternately for several rounds and reports the best times, the ratio of the best times and
// the median of the per-round ratios.
//
//   convert_bench [--count N] [--many N] [--rounds R] [--keep DIR] [--pictofold PATH]
//                 [--only NAME] [--no-decode]
//
// Goals: JPEG merge with quality 0 at most 0.9 x `cat` (1,000 files: 1.0 x), per-image at most
// 1.1 x `cp`, and at least 10 x faster than img2pdf; PNG sets at least 1.5 x faster than img2pdf;
// quality 75 for ten photos at most 0.55 x a `djpeg | cjpeg` loop on 2 cores (printed for 1, 2
// and all cores); 500-page G4 TIFF at most 0.2 x tiff2pdf.
// --pictofold measures another build of the program (an older one, say) against the same
// yardsticks; --only runs the cases whose name contains NAME; --no-decode leaves out the cases
// that decode and re-encode. Missing tools are skipped.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One run's measurements. seconds is wall time from before fork to after the child is reaped, so
// it includes process start-up.
struct Timed {
  double seconds = 0;
  double cpu = 0; // user and system time of the command and everything it waited for
  double peakMb = 0;
  int status = 0;
};

// Runs a shell command in a child and measures its wall time and peak memory.
Timed RunTimed(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // The command goes through /bin/sh so that globs, pipes and redirections in it work. If exec
    // fails, the child exits with 127, the shell's code for a command that cannot run.
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 reaps the child and fills usage with that child's own resource figures, not the whole
  // benchmark's.
  wait4(pid, &status, 0, &usage);
  Timed t;
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
  t.peakMb = usage.ru_maxrss / 1024.0;
  auto secs = [](const timeval& v) { return static_cast<double>(v.tv_sec) + v.tv_usec / 1e6; };
  t.cpu = secs(usage.ru_utime) + secs(usage.ru_stime);
  // A child killed by a signal has no exit code and is recorded as -1, which RunRound counts as a
  // failure.
  t.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return t;
}

// Asks the shell whether the tool is on PATH. Any nonzero result, including a failure to start the
// shell, counts as missing.
bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A photo-like picture: smooth gradients with texture, so JPEG sizes are realistic.
std::vector<uint8_t> Photo(int w, int h, int seed) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  // The seed picks both the noise sequence and the blue pattern, so each index gives different but
  // repeatable pixels.
  unsigned noise = 12345u + static_cast<unsigned>(seed) * 7919u;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      noise = noise * 1103515245u + 12345u;
      // The LCG's upper bits, masked to 0..31 and shifted, give noise of -16..15 added to every
      // channel.
      int n = static_cast<int>((noise >> 16) & 31) - 16;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(std::clamp((x * 255) / w + n, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp((y * 255) / h + n, 0, 255));
      // Blue runs diagonally and is offset by 40 per seed. For seed 2, x = 10 and y = 5 give (10 +
      // 5 + 80) % 255 = 95 before noise.
      p[2] = static_cast<uint8_t>(std::clamp(((x + y + seed * 40) % 255) + n, 0, 255));
    }
  return rgb;
}

void WriteJpeg(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h, int q) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  // The TRUE forces baseline-compatible quantisation tables.
  jpeg_set_quality(&c, q, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // JSAMPROW is a pointer to non-const samples, so the const input row has its constness cast
    // away. libjpeg only reads it.
    JSAMPROW row = const_cast<uint8_t*>(&rgb[static_cast<size_t>(c.next_scanline) * w * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

std::vector<uint8_t> ReadJpeg(const std::string& path, int& w, int& h) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  FILE* f = std::fopen(path.c_str(), "rb");
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  w = static_cast<int>(d.output_width);
  h = static_cast<int>(d.output_height);
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &rgb[static_cast<size_t>(d.output_scanline) * w * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  return rgb;
}

void WriteBmp(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h) {
  // BMP rows are padded to a multiple of 4 bytes. Width 1600 needs 4800 bytes, already aligned,
  // while width 1601 needs 4803, which becomes 4804.
  int stride = (w * 3 + 3) & ~3;
  // The 14-byte file header plus the 40-byte info header make 54, the pixel data offset written
  // next.
  uint32_t size = 54 + static_cast<uint32_t>(stride) * h;
  uint8_t hdr[54] = {'B', 'M'};
  auto le32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      hdr[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  le32(2, size);
  le32(10, 54);
  le32(14, 40);
  le32(18, static_cast<uint32_t>(w));
  // A positive height means rows are stored bottom-up, which is why the loop below starts at the
  // last row.
  le32(22, static_cast<uint32_t>(h));
  hdr[26] = 1;
  // Bits per pixel. The compression field stays 0 from the zero-filled header, meaning
  // uncompressed.
  hdr[28] = 24;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<char*>(hdr), 54);
  std::vector<char> row(static_cast<size_t>(stride), 0);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      // BMP stores each pixel as blue, green, red, so the RGB bytes are reversed.
      row[x * 3] = static_cast<char>(p[2]);
      row[x * 3 + 1] = static_cast<char>(p[1]);
      row[x * 3 + 2] = static_cast<char>(p[0]);
    }
    out.write(row.data(), stride);
  }
}

void WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Level 1 trades file size for writing speed when the inputs are generated.
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y)
    png_write_row(png, const_cast<uint8_t*>(&rgb[static_cast<size_t>(y) * w * 3]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

void WriteG4Tiff(const std::string& path, int pages, int w, int h) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  // One bit per pixel, rounded up to whole bytes: width 2480 gives 310 bytes.
  std::vector<uint8_t> row(static_cast<size_t>((w + 7) / 8));
  for (int p = 0; p < pages; ++p) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // MINISWHITE makes a 0 bit white and a 1 bit black, so the zeroed row is a blank line.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    for (int y = 0; y < h; ++y) {
      std::memset(row.data(), 0, row.size());
      // Text-like bars: in every other 40-row band, rows 11 to 39 of the band are inked.
      if ((y / 40) % 2 == 0 && y % 40 > 10)
        for (int x = 100; x < w - 100; ++x)
          if ((x / 12 + p + y / 40) % 5 != 0) row[static_cast<size_t>(x / 8)] |= 0x80 >> (x % 8);
      TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
    }
    // Closes this page's directory. The next loop pass starts a new page in the same file.
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
}

// Prints our time, the yardstick's time and ours divided by theirs. A zero yardstick time prints a
// ratio of 0.
void Ratio(const char* what, const Timed& ours, const Timed& theirs, const char* goal) {
  std::printf("%-46s %7.2f s vs %7.2f s  ratio %5.2f  (goal: %s)\n", what, ours.seconds,
              theirs.seconds, theirs.seconds > 0 ? ours.seconds / theirs.seconds : 0.0, goal);
}

// An 8-bit palette picture (a posterised photo) or a 1-bit page of text-like bars.
void WriteIndexedPng(const std::string& path, int w, int h, int bits, int seed) {
  FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  // Bits 1 writes 1-bit grayscale with no palette. Any other value writes an 8-bit palette image.
  int type = bits == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), bits, type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(256);
  // Index bits 0 to 2 set red, 3 to 5 green and 6 to 7 blue. Index 7 gives red 7 * 36 = 252, and
  // index 192 gives blue 3 * 85 = 255.
  for (int i = 0; i < 256; ++i)
    palette[static_cast<size_t>(i)] = {static_cast<png_byte>((i & 7) * 36),
                                       static_cast<png_byte>(((i >> 3) & 7) * 36),
                                       static_cast<png_byte>((i >> 6) * 85)};
  if (bits != 1) png_set_PLTE(png, info, palette.data(), 256);
  png_write_info(png, info);
  // The row has w bytes, enough for 8-bit indices. The 1-bit case uses only its first (w + 7) / 8
  // bytes.
  std::vector<uint8_t> row(static_cast<size_t>(w));
  std::vector<uint8_t> rgb = bits == 1 ? std::vector<uint8_t>() : Photo(w, h, seed);
  for (int y = 0; y < h; ++y) {
    if (bits == 1) {
      // In 1-bit grayscale a set bit is white, so the row starts white and clearing bits draws the
      // bars.
      std::fill(row.begin(), row.end(), 0xFF);
      if ((y / 40) % 2 == 0 && y % 40 > 10)
        for (int x = 100; x < w - 100; ++x)
          if ((x / 12 + seed + y / 40) % 5 != 0)
            row[static_cast<size_t>(x / 8)] &= ~(0x80 >> (x % 8));
    } else {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        row[static_cast<size_t>(x)] =
            static_cast<uint8_t>((p[0] * 8 / 256) | (p[1] * 8 / 256) << 3 | (p[2] * 4 / 256) << 6);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// Single quotes keep the shell from splitting paths on spaces or expanding them as globs.
std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// One comparison: ours against a yardstick, run alternately.
struct Case {
  // name is matched against --only. goal is only printed, never checked.
  std::string name;
  std::string goal;
  std::string ours, theirs;
  std::string before; // run untimed before each command: clears old outputs
  // One entry per round for each side, in the order the rounds ran.
  std::vector<double> oursTimes, theirsTimes, oursCpu, theirsCpu;
  // The peak memory of our program only, the highest over all rounds.
  double peakMb = 0;
  bool failed = false;
};

// Takes the vector by value, so sorting leaves the caller's data as it was. {3, 1, 2, 4} sorts to
// {1, 2, 3, 4} and gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // An empty list has no median and reports 0.
  if (v.empty()) return 0;
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs one round of a case: each side once, with the side that goes first decided by the round
// number.
void RunRound(Case& c, int round) {
  auto one = [&](const std::string& cmd, std::vector<double>& times, std::vector<double>& cpu,
                 bool mine) {
    // The cleanup runs untimed in its own shell before each command, and its result is ignored.
    if (!c.before.empty()) RunTimed(c.before);
    Timed t = RunTimed(cmd);
    if (t.status != 0) {
      std::fprintf(stderr, "%s: '%s' failed with %d\n", c.name.c_str(), cmd.c_str(), t.status);
      c.failed = true;
    }
    if (mine) c.peakMb = std::max(c.peakMb, t.peakMb);
    times.push_back(t.seconds);
    cpu.push_back(t.cpu);
  };
  // Alternate which side goes first, so that neither always meets a cold or warm cache.
  if (round % 2 == 0) {
    one(c.ours, c.oursTimes, c.oursCpu, true);
    one(c.theirs, c.theirsTimes, c.theirsCpu, false);
  } else {
    one(c.theirs, c.theirsTimes, c.theirsCpu, false);
    one(c.ours, c.oursTimes, c.oursCpu, true);
  }
}

void Report(const Case& c) {
  std::vector<double> ratios;
  // Pairs the two sides' times round by round and skips rounds where the yardstick took zero time.
  for (size_t i = 0; i < c.oursTimes.size() && i < c.theirsTimes.size(); ++i)
    if (c.theirsTimes[i] > 0) ratios.push_back(c.oursTimes[i] / c.theirsTimes[i]);
  // Needs at least one time per side. main always runs at least one round, so every case has one.
  double bestOurs = *std::min_element(c.oursTimes.begin(), c.oursTimes.end());
  double bestTheirs = *std::min_element(c.theirsTimes.begin(), c.theirsTimes.end());
  // Processor time: on a shared machine the wall clock also counts waiting for other users.
  double cpuOurs = *std::min_element(c.oursCpu.begin(), c.oursCpu.end());
  double cpuTheirs = *std::min_element(c.theirsCpu.begin(), c.theirsCpu.end());
  // Columns: best times, best-over-best ratio, median of round ratios, CPU ratio, peak memory,
  // goal and a failure mark.
  std::printf("| %-44s | %7.3f | %7.3f | %5.2f | %5.2f | %5.2f | %6.1f | %-10s |%s\n",
              c.name.c_str(), bestOurs, bestTheirs, bestTheirs > 0 ? bestOurs / bestTheirs : 0.0,
              Median(ratios), cpuTheirs > 0 ? cpuOurs / cpuTheirs : 0.0, c.peakMb, c.goal.c_str(),
              c.failed ? " FAILED" : "");
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  // Defaults: 100 files per set, 1000 small photos and 5 rounds.
  int count = 100, many = 1000, rounds = 5;
  bool decode = true;
  std::string keep, only, program;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // A flag that needs a value is ignored when it is the last argument, and unknown arguments are
    // ignored too. atoi turns a non-number into 0.
    bool more = i + 1 < argc;
    if (a == "--count" && more)
      count = std::atoi(argv[++i]);
    else if (a == "--many" && more)
      many = std::atoi(argv[++i]);
    else if (a == "--rounds" && more)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep" && more)
      keep = argv[++i];
    else if (a == "--only" && more)
      only = argv[++i];
    else if (a == "--pictofold" && more)
      program = argv[++i];
    else if (a == "--no-decode")
      decode = false;
  }
  // /proc/self/exe is Linux's link to this executable. The default program is bin/pictofold next
  // to the folder that holds the benchmark.
  fs::path self = fs::canonical("/proc/self/exe").parent_path();
  std::string pictofold =
      program.empty() ? (self.parent_path() / "bin" / "pictofold").string() : program;
  std::string dir = keep.empty() ? "/tmp/pictofold-bench" : keep;
  for (const char* sub : {"/jpeg", "/many", "/raster", "/png-rgb", "/png-palette", "/png-1bit"})
    fs::create_directories(dir + sub);
  // An empty settings file, so no stored settings change what the conversions do.
  std::string settings = dir + "/empty.ini";
  std::ofstream(settings).close();
  // Outputs are removed before every run, so nobody pays for replacing an older file safely.
  std::string base = Quote(pictofold) + " convert -q --settings " + Quote(settings) +
                     " --exists overwrite --set pageSize=0 ";
  auto wanted = [&](const std::string& name) {
    return only.empty() || name.find(only) != std::string::npos;
  };

  std::printf("making the inputs in %s ...\n", dir.c_str());
  std::fflush(stdout);
  const int w = 2600, h = 1950;
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/jpeg/photo%03d.jpg", i);
    // Inputs that already exist are kept, so reusing a --keep folder skips making them again.
    if (!fs::exists(dir + name)) WriteJpeg(dir + name, Photo(w, h, i), w, h, 92);
    // Odd indices give PNG and even ones BMP, so the raster set mixes both decoders.
    std::snprintf(name, sizeof name, "/raster/photo%03d.%s", i, i % 2 ? "png" : "bmp");
    if (!fs::exists(dir + name)) {
      auto rgb = Photo(1600, 1200, i);
      if (i % 2)
        WritePng(dir + name, rgb, 1600, 1200);
      else
        WriteBmp(dir + name, rgb, 1600, 1200);
    }
    std::snprintf(name, sizeof name, "/png-rgb/rgb%03d.png", i);
    if (!fs::exists(dir + name)) WritePng(dir + name, Photo(1600, 1200, i), 1600, 1200);
    std::snprintf(name, sizeof name, "/png-palette/pal%03d.png", i);
    if (!fs::exists(dir + name)) WriteIndexedPng(dir + name, 1600, 1200, 8, i);
    std::snprintf(name, sizeof name, "/png-1bit/scan%03d.png", i);
    if (!fs::exists(dir + name)) WriteIndexedPng(dir + name, 2480, 3508, 1, i);
  }
  // Phone-size photos for the runs of many files.
  for (int i = 0; i < many; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/many/photo%04d.jpg", i);
    if (!fs::exists(dir + name)) WriteJpeg(dir + name, Photo(1280, 960, i), 1280, 960, 90);
  }
  std::string tif50 = dir + "/scan50.tif", tif500 = dir + "/scan500.tif";
  if (!fs::exists(tif50)) WriteG4Tiff(tif50, 50, 2480, 3508);
  if (!fs::exists(tif500)) WriteG4Tiff(tif500, 500, 2480, 3508);
  // Total size of a folder's files in decimal megabytes.
  auto sizeOf = [](const std::string& folder) {
    uintmax_t total = 0;
    for (const auto& e : fs::directory_iterator(folder))
      total += e.file_size();
    return total / 1e6;
  };
  std::printf("inputs: %d JPEGs %.1f MB, %d JPEGs %.1f MB; PNG sets of %d: RGB %.1f MB, palette "
              "%.1f MB, 1-bit %.1f MB\n",
              count, sizeOf(dir + "/jpeg"), many, sizeOf(dir + "/many"), count,
              sizeOf(dir + "/png-rgb"), sizeOf(dir + "/png-palette"), sizeOf(dir + "/png-1bit"));
  std::printf("program: %s; %d rounds\n", pictofold.c_str(), rounds);

  // Warm the page cache so every contender reads from memory.
  RunTimed("cat " + Quote(dir) + "/*/* " + Quote(dir) + "/*.tif > /dev/null");

  std::string q = Quote(dir);
  std::vector<Case> cases;
  auto add = [&](const std::string& name, const std::string& goal, const std::string& ours,
                 const std::string& theirs, const std::string& before) {
    if (!wanted(name)) return;
    Case c;
    c.name = name;
    c.goal = goal;
    c.ours = ours;
    c.theirs = theirs;
    c.before = before;
    cases.push_back(std::move(c));
  };
  std::string n100 = std::to_string(count), n1000 = std::to_string(many);
  // Each case names its command, the yardstick command and the cleanup that removes both outputs
  // before every run.
  add("JPEG merge of " + n100 + ", quality 0 vs cat", "<= 0.9",
      base + "--set quality=0 -o " + q + "/q0.pdf " + q + "/jpeg",
      "cat " + q + "/jpeg/* > " + q + "/cat.out", "rm -f " + q + "/q0.pdf " + q + "/cat.out");
  add("JPEG merge of " + n1000 + ", quality 0 vs cat", "<= 1.0",
      base + "--set quality=0 -o " + q + "/many.pdf " + q + "/many",
      "cat " + q + "/many/* > " + q + "/cat.out", "rm -f " + q + "/many.pdf " + q + "/cat.out");
  add("JPEG per-image of " + n1000 + ", quality 0 vs cp", "<= 1.1",
      base + "--set quality=0 -m per-image -o " + q + "/per " + q + "/many",
      "cp -r " + q + "/many " + q + "/per", "rm -rf " + q + "/per");
  if (Have("img2pdf")) {
    add("JPEG merge of " + n100 + ", quality 0 vs img2pdf", "<= 0.1",
        base + "--set quality=0 -o " + q + "/q0.pdf " + q + "/jpeg",
        "img2pdf " + q + "/jpeg/*.jpg -o " + q + "/i2p.pdf",
        "rm -f " + q + "/q0.pdf " + q + "/i2p.pdf");
    for (const char* set : {"png-rgb", "png-palette", "png-1bit"})
      add(std::string("PNG ") + (set + 4) + " merge of " + n100 + ", lossless vs img2pdf",
          "<= 0.67", base + "--set lossless=1 -o " + q + "/png.pdf " + q + "/" + set,
          "img2pdf " + q + "/" + set + "/*.png -o " + q + "/i2p.pdf",
          "rm -f " + q + "/png.pdf " + q + "/i2p.pdf");
  } else {
    std::printf("img2pdf not installed: its cases are skipped\n");
  }
  if (Have("tiff2pdf")) {
    add("50-page G4 TIFF vs tiff2pdf", "<= 1", base + "--set bwTif=0 -o " + q + "/g4.pdf " + tif50,
        "tiff2pdf -o " + q + "/t2p.pdf " + tif50, "rm -f " + q + "/g4.pdf " + q + "/t2p.pdf");
    add("500-page G4 TIFF vs tiff2pdf", "<= 0.2",
        base + "--set bwTif=0 -o " + q + "/g4.pdf " + tif500,
        "tiff2pdf -o " + q + "/t2p.pdf " + tif500, "rm -f " + q + "/g4.pdf " + q + "/t2p.pdf");
  } else {
    std::printf("tiff2pdf not installed: its cases are skipped\n");
  }

  // Ten photos at quality 75 against a `djpeg | cjpeg` loop, with 1, 2 and all cores.
  if (decode && Have("djpeg") && Have("cjpeg")) {
    fs::create_directories(dir + "/jpeg10");
    std::vector<std::string> ten;
    for (const auto& e : fs::directory_iterator(dir + "/jpeg"))
      ten.push_back(e.path().string());
    std::sort(ten.begin(), ten.end());
    // The first ten files by sorted name, or fewer when --count is below 10.
    ten.resize(std::min<size_t>(ten.size(), 10));
    for (const std::string& f : ten) {
      fs::path link = fs::path(dir) / "jpeg10" / fs::path(f).filename();
      // Symbolic links give the ten-file folder its inputs without copying the files.
      if (!fs::exists(link)) fs::create_symlink(f, link);
    }
    // The yardstick is a serial shell loop that overwrites one output file each time. Only our
    // side changes its core count.
    std::string loop = "for f in " + q + "/jpeg10/*.jpg; do djpeg \"$f\" | cjpeg -quality 75 > " +
                       q + "/loop10.jpg; done";
    // Each row holds the --jobs value, its label and the printed goal. The names show 0 as all
    // cores.
    const char* jobs[][3] = {
        {"1", "1 core", "-"}, {"2", "2 cores", "<= 0.55"}, {"0", "all cores", "-"}};
    for (const auto& j : jobs)
      add(std::string("10 JPEGs at quality 75, ") + j[1] + " vs djpeg|cjpeg", j[2],
          base + "--set quality=75 --jobs " + j[0] + " -o " + q + "/q75x10.pdf " + q + "/jpeg10",
          loop, "rm -f " + q + "/q75x10.pdf " + q + "/loop10.jpg");
  } else if (decode) {
    std::printf("djpeg/cjpeg not installed: the quality-75 scaling cases are skipped\n");
  }

  // Rounds form the outer loop, so each round visits every case and a case's runs are spread over
  // the whole benchmark.
  for (int r = 0; r < rounds; ++r)
    for (Case& c : cases)
      RunRound(c, r);
  std::printf("(best: best time over best time; median: of the per-round ratios; cpu: best "
              "processor time over best processor time)\n");
  std::printf("\n| %-44s | %7s | %7s | %5s | %5s | %5s | %6s | %-10s |\n", "case", "ours s",
              "yard s", "best", "median", "cpu", "peakMB", "goal");
  std::printf("|%s|---------|---------|-------|-------|-------|--------|------------|\n",
              std::string(46, '-').c_str());
  for (const Case& c : cases)
    Report(c);

  // Decoding and re-encoding cases: once, against a libjpeg loop in this process.
  if (decode && wanted("quality 75")) {
    // Runs once, without alternating rounds. The yardstick loop below runs inside this process,
    // with no process start-up to pay.
    Timed q75 = RunTimed(base + "--set quality=75 -o " + q + "/q75.pdf " + q + "/jpeg");
    auto start = std::chrono::steady_clock::now();
    // Decodes and re-encodes every JPEG of the set at quality 75, all to the same output file.
    for (const auto& e : fs::directory_iterator(dir + "/jpeg")) {
      int iw = 0, ih = 0;
      auto rgb = ReadJpeg(e.path().string(), iw, ih);
      WriteJpeg(dir + "/loop.jpg", rgb, iw, ih, 75);
    }
    Timed loop;
    loop.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Ratio("JPEG merge, quality 75 vs decode+encode loop", q75, loop, "<= 1.25");
  }
  if (decode && wanted("BMP/PNG")) {
    Timed raster = RunTimed(base + "-o " + q + "/raster.pdf " + q + "/raster");
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      auto rgb = Photo(1600, 1200, i); // the same pixels, already decoded: a lower bound
      WriteJpeg(dir + "/loop.jpg", rgb, 1600, 1200, 75);
    }
    Timed encode;
    encode.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Ratio("BMP/PNG to PDF vs JPEG encode of the pixels", raster, encode, "<= 1.25");
  }
  // The input folder is deleted unless --keep was given, so a later run must make all the inputs
  // again.
  if (keep.empty()) fs::remove_all(dir);
  return 0;
}
