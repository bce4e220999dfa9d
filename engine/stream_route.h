// Row-by-row re-encoding for the input routes: a file whose rows can be decoded in order is
// written to the route's temporary file one row at a time, so that converting it takes memory
// for a few rows however large it is.
#pragma once

#include <functional>
#include <string>

#include "imagelib/imagelib.h"

namespace engine {

// What a route does to a decoded image before it is written (depth changes, the compression
// and quality to write with). It is called on each row as a one-row image, with the size of
// the whole image, and must decide from the image's form alone, never from its pixels. False
// for a blank row: this form is not written row by row, and the file is loaded whole.
using PrepareImage = std::function<bool(imagelib::Image& img, int width, int height)>;

// Writes frame `frame` of the file at `path` into `out` row by row, each row prepared as the
// route prepares a whole image. `streamed` false: the file's rows cannot be read in order and
// the route loads it whole instead (within imagelib::HeldLimits()); otherwise the result says
// whether `out` was written, and why not. keepOrientation writes the file's orientation into
// `out` (TIFF tag, Exif block) for the placement to turn the rows; otherwise rows are taken as
// stored.
imagelib::Result StreamImage(const std::string& path, imagelib::ImageType type, int frame,
                             const PrepareImage& prepare, const std::string& out,
                             bool keepOrientation, bool& streamed);

} // namespace engine
