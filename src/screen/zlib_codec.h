// The zlib codec: whole-buffer compression framed with the uncompressed length.
//
// Framed buffer: bytes 0-3 hold the uncompressed length n (32-bit little-endian), the rest is a
// zlib stream (header and Adler-32 trailer). Thread-safe: every call works on its own memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vqr::screen {

inline constexpr size_t kFramePrefixSize = 4;

// The space zlib is given for n input bytes: 1.2 x n + 12, rounded to the nearest integer.
size_t ZlibOutputSpace(size_t n);

// Compresses `input` at zlib's default level. std::nullopt for empty input, for input of 4 GiB or
// more, and on any zlib error (the compressed stream did not fit its space, out of memory).
std::optional<std::vector<uint8_t>> ZlibCompress(std::span<const uint8_t> input);

// Inflates a framed buffer. Returns true exactly when zlib reports success.
// `out` is resized to the announced length n, filled with spaces (0x20), and receives whatever the
// stream produced, so that a short or damaged stream still leaves n bytes. `out` is left empty, and
// false returned, for a framed buffer of 4 bytes or less and for an announced length above
// `max_length`: received lengths are never trusted with an allocation beyond what the caller can
// take.
bool ZlibUncompress(std::span<const uint8_t> framed, size_t max_length, std::vector<uint8_t>* out);

// Reads the announced uncompressed length of a framed buffer; std::nullopt when it has no prefix.
std::optional<uint32_t> FramedLength(std::span<const uint8_t> framed);

}  // namespace vqr::screen
