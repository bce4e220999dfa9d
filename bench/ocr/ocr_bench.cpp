// Text recognition benchmark: seconds per 300 dpi A4 page of text, against Tesseract's own
// command-line program on the same pages.
//
//   ocr_bench [--pages N] [--keep DIR] [--no-recogniser]
//
// Figures, each in seconds per page:
//   recogniser, 1 core        decode and recognise, one page after the other
//   recogniser, all cores     one thread per core, each with its own recogniser
//   pictofold convert --ocr   the whole conversion with its text layer, with --jobs 1 and
//                             with one job per core, and the same conversion without OCR
//   tesseract (CLI)           the command-line program on the same pages, 1 core and one
//                             process per core
// Goal: a scan job with OCR takes at most 1.2 x the command line's time on the same cores.
// Wall and CPU seconds are both reported: on a shared machine the CPU time is the steadier.
// OpenMP inside Tesseract is limited to one thread (OMP_THREAD_LIMIT=1) for every figure, so
// that "cores" means the same thing everywhere. A missing `tesseract` program is skipped.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imagelib/imagelib.h"
#include "ocr/recogniser.h"

namespace fs = std::filesystem;

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds (user and system) of this process, or of its finished children.
double Cpu(int who) {
  struct rusage u {};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Wall time of a command; its CPU time goes to *cpu. On a shared machine the CPU time is the
// steadier figure.
double TimeCommand(const std::string& command, double* cpu = nullptr) {
  double start = Now(), startCpu = Cpu(RUSAGE_CHILDREN);
  int status = std::system(command.c_str());
  double t = Now() - start;
  if (cpu) *cpu = Cpu(RUSAGE_CHILDREN) - startCpu;
  if (status != 0) std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
  return t;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// N pages of dense text at 300 dpi on A4, as 1-bit G4 TIFF files, each page different.
bool MakePages(const fs::path& dir, int n) {
  const char* script = R"(
import random, sys
from PIL import Image, ImageDraw, ImageFont
folder, n = sys.argv[1], int(sys.argv[2])
words = ("the of and to in is was for on that with as by at from his her which or be an "
         "harbour office ships grain timber coal northern ports machines factory river crane "
         "spring western pier storms pilots customs officers dock workers patient season "
         "warehouse evening hours report board members edition copies annual received").split()
font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 42)
for k in range(n):
    random.seed(k)
    page = Image.new("L", (2480, 3508), 255)
    d = ImageDraw.Draw(page)
    y = 250
    while y < 3508 - 250:
        x = 250
        while True:
            w = random.choice(words)
            width = font.getlength(w)
            if x + width > 2480 - 250:
                break
            d.text((x, y), w, font=font, fill=0, anchor="ls")
            x += width + font.getlength(" ")
        y += 70
    page.point(lambda v: 0 if v < 128 else 255).convert("1").save(
        "%s/page%03d.tif" % (folder, k), compression="group4", dpi=(300, 300))
)";
  std::string cmd =
      "/usr/bin/python3 -c " + Quote(script) + " " + Quote(dir.string()) + " " + std::to_string(n);
  return std::system(cmd.c_str()) == 0;
}

// Decode and recognise pages[first], pages[first + step], ...; returns the words read.
size_t Recognise(const std::vector<std::string>& pages, size_t first, size_t step) {
  ocr::Recogniser recogniser("eng");
  size_t words = 0;
  for (size_t i = first; i < pages.size(); i += step) {
    imagelib::Image img;
    imagelib::LoadOptions opt;
    if (!imagelib::Load(pages[i], imagelib::ImageType::kTiff, opt, img)) continue;
    ocr::Recognition r = recogniser.Recognise(img, 300);
    if (!r.ok) std::fprintf(stderr, "%s: %s\n", pages[i].c_str(), r.error.c_str());
    words += r.words.size();
  }
  return words;
}

} // namespace

int main(int argc, char** argv) {
  // Must be in place before the OpenMP runtime starts: run again with it.
  if (!std::getenv("OMP_THREAD_LIMIT")) {
    setenv("OMP_THREAD_LIMIT", "1", 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    return 1;
  }
  int n = 4;
  std::string keep;
  bool recogniser = true; // the in-process figures; off for a quicker run
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-recogniser") == 0)
      recogniser = false;
    else if (i + 1 >= argc)
      break;
    else if (std::strcmp(argv[i], "--pages") == 0)
      n = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--keep") == 0)
      keep = argv[++i];
  }
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  fs::path dir = keep.empty()
                     ? fs::temp_directory_path() / ("ocr_bench." + std::to_string(getpid()))
                     : fs::path(keep);
  fs::create_directories(dir);
  if (!MakePages(dir, n)) {
    std::fprintf(stderr, "could not make the pages (python3 with Pillow)\n");
    return 1;
  }
  std::vector<std::string> pages;
  for (int k = 0; k < n; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "page%03d.tif", k);
    pages.push_back((dir / name).string());
  }
  std::printf("%d pages of A4 text at 300 dpi, %u cores\n", n, cores);

  if (recogniser) {
    double start = Now(), startCpu = Cpu(RUSAGE_SELF);
    size_t words = Recognise(pages, 0, 1);
    double oneCore = (Now() - start) / n;
    std::printf("recogniser, 1 core:        %6.2f s/page, %.2f s CPU (%zu words)\n", oneCore,
                (Cpu(RUSAGE_SELF) - startCpu) / n, words);

    start = Now();
    std::vector<std::thread> threads;
    std::atomic<size_t> total{0};
    for (unsigned t = 0; t < cores; ++t)
      threads.emplace_back([&, t] { total += Recognise(pages, t, cores); });
    for (auto& t : threads)
      t.join();
    double allCores = (Now() - start) / n;
    std::printf("recogniser, %u threads:     %6.2f s/page\n", cores, allCores);
  }

  // The command line, with and without the text layer.
  std::string bin = (fs::path(argv[0]).parent_path().parent_path() / "bin" / "pictofold").string();
  std::string ini = (dir / "Settings.ini").string();
  std::FILE* f = std::fopen(ini.c_str(), "w");
  if (f) std::fclose(f);
  std::string files;
  for (const auto& p : pages)
    files += " " + Quote(p);
  std::string convert = Quote(bin) + " convert -q --settings " + Quote(ini) +
                        " --set pageSize=0 --set xdpi=300 --set ydpi=300 --exists overwrite -o ";
  // One core (--jobs 1) and every core: pages recognised on the worker threads.
  double plainCpu = 0;
  double plain = TimeCommand(convert + Quote((dir / "plain.pdf").string()) + files, &plainCpu) / n;
  double withText[2], withTextCpu[2];
  unsigned jobs[2] = {1, cores};
  for (int k = 0; k < 2; ++k) {
    withText[k] = TimeCommand(convert + Quote((dir / "ocr.pdf").string()) + " --ocr --jobs " +
                                  std::to_string(jobs[k]) + files,
                              &withTextCpu[k]) /
                  n;
    withTextCpu[k] /= n;
    std::printf("pictofold convert --ocr --jobs %u: %6.2f s/page, %.2f s CPU/page\n", jobs[k],
                withText[k], withTextCpu[k]);
  }
  std::printf("pictofold convert, no OCR:  %6.2f s/page, %.2f s CPU/page\n", plain, plainCpu / n);

  if (std::system("command -v tesseract >/dev/null 2>&1") != 0) {
    std::printf("tesseract (CLI):           not installed, skipped\n");
  } else {
    std::string list = (dir / "pages.txt").string();
    f = std::fopen(list.c_str(), "w");
    for (const auto& p : pages)
      if (f) std::fprintf(f, "%s\n", p.c_str());
    if (f) std::fclose(f);
    double cliCpu = 0;
    double cli = TimeCommand("tesseract " + Quote(list) + " " + Quote((dir / "cli").string()) +
                                 " quiet >/dev/null 2>&1",
                             &cliCpu) /
                 n;
    cliCpu /= n;
    std::printf("tesseract (CLI), 1 proc:    %6.2f s/page, %.2f s CPU/page\n", cli, cliCpu);
    // One process per core, each with its share of the pages.
    std::string parallel;
    for (unsigned t = 0; t < cores; ++t) {
      std::string part = (dir / ("part" + std::to_string(t) + ".txt")).string();
      f = std::fopen(part.c_str(), "w");
      for (size_t i = t; i < pages.size(); i += cores)
        if (f) std::fprintf(f, "%s\n", pages[i].c_str());
      if (f) std::fclose(f);
      parallel += "tesseract " + Quote(part) + " " +
                  Quote((dir / ("cli" + std::to_string(t))).string()) + " quiet >/dev/null 2>&1 & ";
    }
    double cliAllCpu = 0;
    double cliAll = TimeCommand("{ " + parallel + "wait; }", &cliAllCpu) / n;
    cliAllCpu /= n;
    std::printf("tesseract (CLI), %u procs:   %6.2f s/page, %.2f s CPU/page\n", cores, cliAll,
                cliAllCpu);
    std::printf("ratio convert --ocr / CLI, 1 core:  %.2f wall, %.2f CPU (goal at most 1.2)\n",
                withText[0] / cli, withTextCpu[0] / cliCpu);
    std::printf("ratio convert --ocr / CLI, %u cores: %.2f wall, %.2f CPU (goal at most 1.2)\n",
                cores, withText[1] / cliAll, withTextCpu[1] / cliAllCpu);
  }
  if (keep.empty()) fs::remove_all(dir);
  return 0;
}
