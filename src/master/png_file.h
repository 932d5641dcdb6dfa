// A PNG file of a 24-bit RGB picture: one IHDR, one zlib-compressed IDAT (no row filters), IEND.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/shown_picture.h"

namespace vqr::master {

// The file's bytes; empty when the picture is empty or its pixels do not match its size.
std::vector<uint8_t> EncodePng(const view::RgbImage& image);

// Writes the PNG of `image` to `path` (through a temporary file beside it, renamed when complete).
// False with `error` set when the picture is empty or the file cannot be written.
bool WritePngFile(const std::string& path, const view::RgbImage& image, std::string* error);

}  // namespace vqr::master
