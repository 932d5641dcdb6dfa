// The encoder's zlib stream over any input: libdeflate's chunks, reopened and joined, must decode
// to what went in; and the block walker must stay inside any bytes it is given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "screen/zlib_codec.h"
#include "screen/zlib_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> walked(data, data + size);
  walked.resize(size + 5);
  if (vqr::screen::ReopenLastBlock(walked.data(), size) > size + 5) std::abort();

  // The first byte picks the level, the level of small pieces and where the input is cut into
  // pieces.
  const int level = 1 + data[0] % 12;
  const int small_level = data[0] % 3 == 0 ? 0 : 1 + data[0] / 12 % 12;
  const size_t cut = 1 + data[0] * 97;
  vqr::screen::ZlibStream stream(0);
  stream.set_settings({level, 0, true, small_level});
  const std::span<const uint8_t> input(data + 1, size - 1);
  for (size_t at = 0; at < input.size(); at += cut) {
    if (!stream.Append(input.subspan(at, std::min(cut, input.size() - at)))) std::abort();
  }
  const auto framed = stream.Finish();
  if (input.empty()) {
    if (framed) std::abort();  // nothing appended: nothing to send
    return 0;
  }
  std::vector<uint8_t> back;
  if (!framed || !vqr::screen::ZlibUncompress(*framed, input.size(), &back) ||
      !std::equal(back.begin(), back.end(), input.begin(), input.end())) {
    std::abort();
  }
  return 0;
}
