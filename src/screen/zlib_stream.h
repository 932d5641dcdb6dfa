// Builds one framed zlib buffer (as ZlibUncompress reads it) from pieces appended one after
// another, and tells after each piece how long the buffer has become. The encoder decides when to
// send by the compressed size of everything queued so far; compressing each piece once, with the
// earlier pieces still in the window, gives that size without compressing the queue again for
// every piece. Not thread-safe; one per encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct z_stream_s;

namespace vqr::screen {

class ZlibStream {
 public:
  ZlibStream();
  ~ZlibStream();
  ZlibStream(const ZlibStream&) = delete;
  ZlibStream& operator=(const ZlibStream&) = delete;

  // Compresses `piece` at zlib's default level and pushes out everything it produced. Returns false
  // on a zlib error or when the input would reach 4 GiB; the stream is then broken until Reset.
  bool Append(std::span<const uint8_t> piece);

  // Framed length so far: the 4-byte prefix plus the compressed bytes pushed out (the ending adds a
  // few bytes more). 0 when nothing was appended.
  size_t size() const;
  size_t input_size() const { return input_size_; }
  bool empty() const { return input_size_ == 0; }

  // Ends the stream and returns the framed buffer; std::nullopt when nothing was appended or the
  // stream broke. Either way the object is empty afterwards.
  std::optional<std::vector<uint8_t>> Finish();

  // Drops everything appended.
  void Reset();

 private:
  bool Deflate(int flush);

  z_stream_s* stream_;
  bool started_ = false;
  bool broken_ = false;
  size_t input_size_ = 0;
  std::vector<uint8_t> framed_;  // prefix, then compressed bytes; grows as needed
};

}  // namespace vqr::screen
