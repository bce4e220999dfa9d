// Internal steps of the input routing shared with the image queries.
#pragma once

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
};

// Places the selected pages of a TIFF file, re-saved under the document's compression choices.
int AddTiffPages(int handle, const char* path);

// Places one directory (from 1) of a TIFF file, its strips copied as they are.
int PlaceTiffDirectory(int handle, const char* path, int directory);

// Runs the converter plug-in on path, writing a TIFF to output; -1 when it is missing or fails.
int ConvertWithPlugin(int handle, const char* path, TempFile& output);

} // namespace engine
