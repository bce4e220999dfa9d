// HEIF photos, HEVC-coded (HEIC) or AV1-coded (AVIF). Every top-level image of the file is a
// page, in the order the file lists them (a phone photo has one; a collection or burst has
// several). Thumbnails, alpha and depth planes are parts of their image, not pages. Each page
// is turned upright by the file's rotation and mirror properties, reduced to 8 bits and
// flattened onto white; its colour profile travels with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/page.h"

namespace converter {

// An ISO file-type box naming a HEIF brand, as major or compatible brand.
bool LooksLikeHeif(const uint8_t* data, size_t size);

// .heic, .heif, .hif or .avif in any letter case.
bool HasHeifExtension(std::string_view path);

bool ReadHeif(const uint8_t* data, size_t size, PageSink& sink, const Limits& limits = {});

} // namespace converter
