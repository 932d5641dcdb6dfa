// The parts of reading a PipeWire video stream that PipeWire writes as C macros.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct spa_buffer;
struct spa_pod;

#ifdef __cplusplus
extern "C" {
#endif

// Writes into `buf` what the stream reader accepts: BGRx or BGRA raw video of any size, in
// shared memory. Fills `params` (at least 1) and returns how many there are; 0 if `buf` is too
// small.
int vqr_pw_format_params(uint8_t* buf, size_t size, const struct spa_pod** params);

// Writes the buffer and metadata wishes for the negotiated format: shared memory (memfd or
// plain), the damage metadata. Fills `params` (at least 3); returns how many.
int vqr_pw_buffer_params(uint8_t* buf, size_t size, int32_t width, int32_t height,
                         const struct spa_pod** params);

// Reads a negotiated raw video format: 1 with its format (SPA_VIDEO_FORMAT_*), width and height,
// 0 when `param` is not one.
int vqr_pw_parse_format(const struct spa_pod* param, uint32_t* format, int32_t* width,
                        int32_t* height);

// Whether `format` is one of those vqr_pw_format_params offers.
int vqr_pw_format_is_ours(uint32_t format);

// The damage boxes of `buffer` as x, y, width, height quadruples, at most `max` boxes: how many;
// -1 when the buffer carries no damage (everything may have changed).
int vqr_pw_damage(struct spa_buffer* buffer, int32_t* boxes, int max);

#ifdef __cplusplus
}
#endif
