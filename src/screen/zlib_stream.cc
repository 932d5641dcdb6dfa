#include "screen/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "screen/zlib_codec.h"

namespace vqr::screen {
namespace {

// Bits 1 (last block) and 01 (fixed codes), then the end-of-block code: an empty closing block.
constexpr uint8_t kClosingBlock[] = {0x03, 0x00};

// The two header bytes of a zlib stream with a 32 KiB window, its level hint as zlib writes it.
void PutStreamHeader(const ZlibSettings& settings, uint8_t* out) {
  const int level = settings.level < 0 ? 6 : settings.level;
  int hint = 3;
  if (settings.strategy >= Z_HUFFMAN_ONLY || level < 2) {
    hint = 0;
  } else if (level < 6) {
    hint = 1;
  } else if (level == 6) {
    hint = 2;
  }
  const unsigned cmf = 0x78;
  unsigned flg = static_cast<unsigned>(hint) << 6;
  flg += 31 - (cmf * 256 + flg) % 31;
  out[0] = static_cast<uint8_t>(cmf);
  out[1] = static_cast<uint8_t>(flg);
}

}  // namespace

struct ZlibStream::Chunk {
  ZlibSettings settings;
  std::vector<uint8_t> dictionary;  // the input just before this chunk, at most 32 KiB
  std::vector<uint8_t> input;
  std::vector<uint8_t> output;  // raw deflate blocks, the last one not final, byte-aligned
  uLong adler = 1;
  bool ok = false;
};

// One raw deflate state, reset for every chunk and rebuilt when the settings change.
class ZlibStream::Deflater {
 public:
  ~Deflater() {
    if (ready_) deflateEnd(&z_);
  }

  void Compress(Chunk* chunk) {
    chunk->ok = false;
    chunk->adler = adler32(1, chunk->input.data(), static_cast<uInt>(chunk->input.size()));
    if (!Prepare(chunk->settings)) return;
    if (!chunk->dictionary.empty() &&
        deflateSetDictionary(&z_, chunk->dictionary.data(),
                             static_cast<uInt>(chunk->dictionary.size())) != Z_OK) {
      return;
    }
    // A sync flush may add an empty stored block of 5 bytes to what the bound allows.
    chunk->output.resize(deflateBound(&z_, chunk->input.size()) + 16);
    z_.next_in = chunk->input.data();
    z_.avail_in = static_cast<uInt>(chunk->input.size());
    z_.next_out = chunk->output.data();
    z_.avail_out = static_cast<uInt>(chunk->output.size());
    const int rc = deflate(&z_, Z_SYNC_FLUSH);
    // Everything fits the space given, so one call consumes the whole chunk.
    if (rc != Z_OK || z_.avail_in != 0 || z_.avail_out == 0) return;
    chunk->output.resize(chunk->output.size() - z_.avail_out);
    chunk->ok = true;
  }

 private:
  bool Prepare(const ZlibSettings& settings) {
    if (ready_ && settings.level == settings_.level && settings.strategy == settings_.strategy) {
      return deflateReset(&z_) == Z_OK;
    }
    if (ready_) deflateEnd(&z_);
    z_ = z_stream{};
    ready_ = deflateInit2(&z_, settings.level, Z_DEFLATED, -15, 8, settings.strategy) == Z_OK;
    settings_ = settings;
    return ready_;
  }

  z_stream z_{};
  bool ready_ = false;
  ZlibSettings settings_;
};

int ZlibStream::DefaultWorkers() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

ZlibStream::ZlibStream(int workers, ZlibSettings settings)
    : next_settings_(settings), settings_(settings) {
  if (workers <= 0) inline_deflater_ = std::make_unique<Deflater>();
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

ZlibStream::~ZlibStream() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (auto& t : workers_) t.join();
}

void ZlibStream::WorkerLoop() {
  Deflater deflater;
  std::unique_lock lock(mu_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping, nothing left
    Chunk* chunk = pending_.front();
    pending_.pop_front();
    lock.unlock();
    deflater.Compress(chunk);
    lock.lock();
    if (--outstanding_ == 0) work_done_.notify_all();
  }
}

void ZlibStream::Queue(std::unique_ptr<Chunk> chunk) {
  Chunk* raw = chunk.get();
  chunks_.push_back(std::move(chunk));
  if (inline_deflater_) {
    inline_deflater_->Compress(raw);
    return;
  }
  {
    std::lock_guard lock(mu_);
    pending_.push_back(raw);
    ++outstanding_;
  }
  work_ready_.notify_one();
}

void ZlibStream::WaitAll() {
  if (inline_deflater_) return;
  std::unique_lock lock(mu_);
  work_done_.wait(lock, [this] { return outstanding_ == 0; });
}

bool ZlibStream::Append(std::span<const uint8_t> piece) {
  if (broken_) return false;
  if (piece.empty()) return true;
  if (piece.size() > std::numeric_limits<uint32_t>::max() - input_size_) {
    broken_ = true;
    return false;
  }
  if (input_size_ == 0) settings_ = next_settings_;
  for (size_t at = 0; at < piece.size(); at += kChunkSize) {
    const size_t n = std::min(kChunkSize, piece.size() - at);
    auto chunk = std::make_unique<Chunk>();
    chunk->settings = settings_;
    chunk->dictionary = window_;
    chunk->input.assign(piece.begin() + at, piece.begin() + at + n);
    // The next chunk's dictionary: the last 32 KiB of everything up to the end of this one.
    if (n >= kWindowSize) {
      window_.assign(piece.begin() + at + n - kWindowSize, piece.begin() + at + n);
    } else {
      window_.insert(window_.end(), piece.begin() + at, piece.begin() + at + n);
      if (window_.size() > kWindowSize) {
        window_.erase(window_.begin(), window_.end() - kWindowSize);
      }
    }
    Queue(std::move(chunk));
  }
  input_size_ += piece.size();
  return true;
}

size_t ZlibStream::size() {
  if (input_size_ == 0) return 0;
  WaitAll();
  size_t n = kFramePrefixSize + 2;
  for (const auto& chunk : chunks_) n += chunk->output.size();
  return n;
}

std::optional<std::vector<uint8_t>> ZlibStream::Finish() {
  std::optional<std::vector<uint8_t>> result;
  WaitAll();
  const bool ok = !broken_ && input_size_ > 0 &&
                  std::all_of(chunks_.begin(), chunks_.end(), [](const auto& c) { return c->ok; });
  if (ok) {
    std::vector<uint8_t> framed(size() + sizeof(kClosingBlock) + 4);
    const auto total = static_cast<uint32_t>(input_size_);
    for (size_t i = 0; i < 4; ++i) framed[i] = static_cast<uint8_t>(total >> (8 * i));
    PutStreamHeader(settings_, framed.data() + kFramePrefixSize);
    uint8_t* out = framed.data() + kFramePrefixSize + 2;
    uLong adler = 1;
    for (const auto& chunk : chunks_) {
      out = std::copy(chunk->output.begin(), chunk->output.end(), out);
      adler = adler32_combine(adler, chunk->adler, static_cast<z_off_t>(chunk->input.size()));
    }
    out = std::copy(std::begin(kClosingBlock), std::end(kClosingBlock), out);
    for (int i = 3; i >= 0; --i) *out++ = static_cast<uint8_t>(adler >> (8 * i));
    result = std::move(framed);
  }
  Reset();
  return result;
}

void ZlibStream::Reset() {
  WaitAll();
  chunks_.clear();
  window_.clear();
  broken_ = false;
  input_size_ = 0;
}

}  // namespace vqr::screen
