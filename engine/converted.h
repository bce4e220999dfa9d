// What the converter plug-in made of an input: a TIFF, kept so that the frame queries and the
// adds of one file (and the pixels read for text recognition) convert it only once. The TIFF
// has no name (it is reached through /proc/self/fd), so nothing is left behind even when the
// process is killed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class TempFile;

struct ConvertedFrame {
  int width = 0, height = 0, bits = 0;
  double xres = 0, yres = 0;
};

struct ConvertedInput {
  ConvertedInput();
  ~ConvertedInput();
  std::unique_ptr<TempFile> file;     // the TIFF
  bool made = false;                  // the plug-in converted the input
  std::vector<ConvertedFrame> frames; // empty: the plug-in failed or its TIFF is unreadable
  const std::string& path() const;
};

// The plug-in's TIFF of path, made once while the file stays the same (device, inode, size
// and modification time, not the name alone: /proc/self/fd names are reused). Null when the
// plug-in is missing or no temporary could be made. Any thread; the result stays readable
// while it is held, also after the cache has let it go.
std::shared_ptr<const ConvertedInput> ConvertInput(const char* path);

// How many converted inputs the cache keeps (at least 1); fewer are dropped at once.
void KeepConvertedInputs(size_t count);
// Lets every converted input go: a run is over.
void DropConvertedInputs();

// Calls made to the plug-in by this process: a seam for tests.
unsigned long PluginConversions();

} // namespace engine
