// Internal steps of the input routing shared with the image queries.
#pragma once

#include <sys/stat.h>

#include "engine/document.h"
#include "engine/temp_file.h"

namespace engine {

// What the JPEG and library routes read of a document: enough to re-encode an input away
// from it, and to tell later whether the document still asks for the same result.
struct ImageChoices {
  int jpegQuality = 0;
  bool autoRotate = false;
  bool lossless = false;
  int frameFirst = 1, frameCount = 0;

  static ImageChoices Of(const EngineDocument& doc) {
    return {doc.jpegQuality, doc.autoRotate, doc.lossless, doc.page.frameFirst,
            doc.page.frameCount};
  }
  bool operator==(const ImageChoices&) const = default;

  // Whether a PNG's rows may be copied as stored (when its own layout allows it and no skew
  // correction is asked): without loss, and only its first frame.
  bool CopiesPngRows() const {
    return lossless && (frameFirst <= 0 || frameCount <= 0 || frameFirst + frameCount - 1 <= 1);
  }
};

// Places the selected pages of a TIFF file, re-saved under the document's compression choices.
int AddTiffPages(int handle, const char* path);

struct EngineDocument;

// The descriptor the image queries kept open for path, when it is still the file st describes;
// the caller owns it. -1 otherwise.
int TakeKeptInput(const char* path, const struct stat& st);
// Closes the descriptor the queries kept, when no EngineAddImage came to take it.
void ReleaseKeptInput();

// Places an input whose stored data goes into the document as it is (JPEG data at the
// pass-through quality, PNG rows without loss), reading it through one descriptor. Sets type
// to what the file's first bytes say; 0 when the input needs another route.
int PlaceAsStored(EngineDocument& doc, int handle, const char* path, int& type);

// Places the rows of a PNG file open for reading as they are stored; 0 with nothing written
// when they need decoding.
int PlacePngData(int handle, int fd, const char* path);

// Places the JPEG data of a file open for reading at its start, as it is; 0 with nothing
// written when it cannot be embedded unchanged.
int PlaceJpegData(int handle, int fd, const char* path);

// Places one directory (from 1) of a TIFF file, its strips copied as they are.
int PlaceTiffDirectory(int handle, const char* path, int directory);

// Runs the converter plug-in on path, writing a TIFF to output; -1 when it is missing or fails.
int ConvertWithPlugin(int handle, const char* path, TempFile& output);

} // namespace engine
