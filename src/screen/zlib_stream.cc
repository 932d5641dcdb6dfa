#include "screen/zlib_stream.h"

#include <zlib.h>

#include <limits>

#include "screen/zlib_codec.h"

namespace vqr::screen {

ZlibStream::ZlibStream() : stream_(new z_stream{}) {}

ZlibStream::~ZlibStream() {
  if (started_) deflateEnd(stream_);
  delete stream_;
}

void ZlibStream::Reset() {
  if (started_) deflateEnd(stream_);
  *stream_ = z_stream{};
  started_ = false;
  broken_ = false;
  input_size_ = 0;
  framed_.clear();
}

bool ZlibStream::Deflate(int flush) {
  for (;;) {
    if (framed_.size() - stream_->total_out - kFramePrefixSize < 64) {
      framed_.resize(framed_.size() + framed_.size() / 2 + 4096);
    }
    const size_t used = kFramePrefixSize + stream_->total_out;
    stream_->next_out = framed_.data() + used;
    stream_->avail_out = static_cast<uInt>(framed_.size() - used);
    const int rc = deflate(stream_, flush);
    if (rc == Z_STREAM_END) return true;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    // Done when the input is used up and zlib left output space over, i.e. has nothing pending.
    if (stream_->avail_in == 0 && stream_->avail_out != 0) {
      if (flush != Z_FINISH) return true;
    }
  }
}

bool ZlibStream::Append(std::span<const uint8_t> piece) {
  if (broken_) return false;
  if (piece.empty()) return true;
  if (piece.size() > std::numeric_limits<uint32_t>::max() - input_size_) {
    broken_ = true;
    return false;
  }
  if (!started_) {
    if (deflateInit(stream_, Z_DEFAULT_COMPRESSION) != Z_OK) {
      broken_ = true;
      return false;
    }
    started_ = true;
    framed_.assign(kFramePrefixSize + piece.size() / 2 + 4096, 0);
  }
  stream_->next_in = const_cast<Bytef*>(piece.data());
  stream_->avail_in = static_cast<uInt>(piece.size());
  // Z_BLOCK ends the current deflate block so that its bytes are counted, without the empty block
  // that a sync flush would add after every piece.
  if (!Deflate(Z_BLOCK)) {
    broken_ = true;
    return false;
  }
  input_size_ += piece.size();
  return true;
}

size_t ZlibStream::size() const { return started_ ? kFramePrefixSize + stream_->total_out : 0; }

std::optional<std::vector<uint8_t>> ZlibStream::Finish() {
  std::optional<std::vector<uint8_t>> result;
  if (started_ && !broken_) {
    stream_->next_in = nullptr;
    stream_->avail_in = 0;
    if (Deflate(Z_FINISH)) {
      framed_.resize(kFramePrefixSize + stream_->total_out);
      const auto n = static_cast<uint32_t>(input_size_);
      for (size_t i = 0; i < 4; ++i) framed_[i] = static_cast<uint8_t>(n >> (8 * i));
      result = std::move(framed_);
    }
  }
  Reset();
  return result;
}

}  // namespace vqr::screen
