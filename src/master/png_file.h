// A PNG file of a 24-bit RGB picture: one IHDR, one zlib-compressed IDAT (no row filters), IEND.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "view/shown_picture.h"

namespace vqr::master {

// The file's bytes; empty when the picture is empty or its pixels do not match its size.
std::vector<uint8_t> EncodePng(const view::RgbImage& image);

// Reads back what EncodePng writes (8-bit RGB, not interlaced, every row unfiltered), checking the
// signature, every chunk's length and CRC and the picture's size; std::nullopt for anything else.
std::optional<view::RgbImage> DecodePng(std::span<const uint8_t> png);

// Writes the PNG of `image` to `path` (through a temporary file beside it, renamed when complete).
// False with `error` set when the picture is empty or the file cannot be written.
bool WritePngFile(const std::string& path, const view::RgbImage& image, std::string* error);

}  // namespace vqr::master
