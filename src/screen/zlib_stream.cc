#include "screen/zlib_stream.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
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

// Reads a raw deflate stream bit by bit (least significant bit first) without producing output.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Bits taken so far; false once more was taken than the data holds.
  size_t position() const { return 8 * next_ - count_; }
  bool ok() const { return position() <= 8 * size_; }

  uint32_t Peek(int n) {
    Refill();
    return static_cast<uint32_t>(buffer_ & ((uint64_t{1} << n) - 1));
  }
  void Skip(int n) {
    buffer_ >>= n;
    count_ -= n;
  }
  uint32_t Take(int n) {
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // Moves to the byte `byte` (a stored block's data was skipped).
  void SeekByte(size_t byte) {
    next_ = byte;
    buffer_ = 0;
    count_ = 0;
  }

 private:
  void Refill() {
    // Past the end the reader sees zero bits; ok() tells whether any were used.
    while (count_ <= 56) {
      const uint64_t b = next_ < size_ ? data_[next_] : 0;
      buffer_ |= b << count_;
      count_ += 8;
      ++next_;
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;  // the next byte to load into the buffer
  uint64_t buffer_ = 0;
  int count_ = 0;  // bits in the buffer
};

// A canonical Huffman code as a table indexed by the next `bits` input bits: symbol << 4 | length,
// 0 for bit patterns no code starts with.
class HuffmanTable {
 public:
  bool Build(const uint8_t* lengths, int count) {
    std::array<int, 16> per_length{};
    bits_ = 0;
    for (int i = 0; i < count; ++i) {
      ++per_length[lengths[i]];
      bits_ = std::max<int>(bits_, lengths[i]);
    }
    if (bits_ == 0) return false;
    per_length[0] = 0;
    std::array<uint32_t, 16> next{};
    uint32_t code = 0;
    for (int len = 1; len <= 15; ++len) {
      code = (code + static_cast<uint32_t>(per_length[len - 1])) << 1;
      next[len] = code;
    }
    table_.assign(size_t{1} << bits_, 0);
    for (int symbol = 0; symbol < count; ++symbol) {
      const int len = lengths[symbol];
      if (len == 0) continue;
      const uint32_t c = next[len]++;
      if (c >= (1u << len)) return false;  // more codes than the lengths allow
      uint32_t reversed = 0;
      for (int i = 0; i < len; ++i) reversed |= ((c >> i) & 1) << (len - 1 - i);
      for (size_t at = reversed; at < table_.size(); at += size_t{1} << len) {
        table_[at] = static_cast<uint16_t>(symbol << 4 | len);
      }
    }
    return true;
  }
  // The next symbol, or -1 for a pattern outside the code.
  int Decode(BitReader& in) const {
    const uint16_t e = table_[in.Peek(bits_)];
    if (e == 0) return -1;
    in.Skip(e & 15);
    return e >> 4;
  }

 private:
  int bits_ = 0;
  std::vector<uint16_t> table_;
};

}  // namespace

size_t ReopenLastBlock(uint8_t* data, size_t size) {
  static constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static constexpr uint8_t kDistanceExtra[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                 4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  static constexpr uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};
  BitReader in(data, size);
  HuffmanTable literals;
  HuffmanTable distances;
  for (;;) {
    const size_t header = in.position();
    const bool last = in.Take(1) != 0;
    const uint32_t type = in.Take(2);
    if (type == 0) {
      const size_t byte = (in.position() + 7) / 8;
      if (byte + 4 > size) return 0;
      const uint32_t len = data[byte] | uint32_t{data[byte + 1]} << 8;
      if (byte + 4 + len > size) return 0;
      in.SeekByte(byte + 4 + len);
    } else if (type == 1 || type == 2) {
      std::array<uint8_t, 320> lengths{};
      int literal_count = 288;
      int distance_count = 30;
      if (type == 1) {
        std::fill(lengths.begin(), lengths.begin() + 144, 8);
        std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
        std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
        std::fill(lengths.begin() + 280, lengths.begin() + 288, 8);
        std::fill(lengths.begin() + 288, lengths.begin() + 318, 5);
      } else {
        literal_count = static_cast<int>(in.Take(5)) + 257;
        distance_count = static_cast<int>(in.Take(5)) + 1;
        const int code_count = static_cast<int>(in.Take(4)) + 4;
        std::array<uint8_t, 19> code_lengths{};
        for (int i = 0; i < code_count; ++i) code_lengths[kLengthOrder[i]] = in.Take(3);
        HuffmanTable codes;
        if (!codes.Build(code_lengths.data(), 19)) return 0;
        const int total = literal_count + distance_count;
        for (int i = 0; i < total;) {
          const int symbol = codes.Decode(in);
          if (symbol < 0 || !in.ok()) return 0;
          if (symbol < 16) {
            lengths[i++] = static_cast<uint8_t>(symbol);
            continue;
          }
          uint8_t value = 0;
          int repeat;
          if (symbol == 16) {
            if (i == 0) return 0;
            value = lengths[i - 1];
            repeat = 3 + static_cast<int>(in.Take(2));
          } else if (symbol == 17) {
            repeat = 3 + static_cast<int>(in.Take(3));
          } else {
            repeat = 11 + static_cast<int>(in.Take(7));
          }
          if (i + repeat > total) return 0;
          std::fill(lengths.begin() + i, lengths.begin() + i + repeat, value);
          i += repeat;
        }
        // The distances follow the literals directly in the list.
        std::memmove(lengths.data() + 288, lengths.data() + literal_count,
                     static_cast<size_t>(distance_count));
      }
      if (!literals.Build(lengths.data(), literal_count)) return 0;
      const bool has_distances =
          std::any_of(lengths.begin() + 288, lengths.begin() + 288 + distance_count,
                      [](uint8_t l) { return l != 0; });
      if (has_distances && !distances.Build(lengths.data() + 288, distance_count)) return 0;
      for (;;) {
        const int symbol = literals.Decode(in);
        if (symbol < 0 || !in.ok()) return 0;
        if (symbol < 256) continue;
        if (symbol == 256) break;
        if (symbol - 257 >= 29 || !has_distances) return 0;
        in.Skip(kLengthExtra[symbol - 257]);
        const int distance = distances.Decode(in);
        if (distance < 0 || distance >= 30) return 0;
        in.Skip(kDistanceExtra[distance]);
      }
    } else {
      return 0;
    }
    if (!in.ok()) return 0;
    if (last) {
      data[header / 8] &= static_cast<uint8_t>(~(1u << (header % 8)));
      // The stored block's 3 header bits are zero, as are the padding bits after them.
      const size_t end = in.position() + 3;
      size_t n = (end + 7) / 8;
      if (in.position() % 8 != 0) {
        data[in.position() / 8] &= static_cast<uint8_t>((1u << (in.position() % 8)) - 1);
      }
      if (n > (in.position() + 7) / 8) data[n - 1] = 0;
      static constexpr uint8_t kEmptyStored[] = {0x00, 0x00, 0xFF, 0xFF};
      std::memcpy(data + n, kEmptyStored, sizeof(kEmptyStored));
      return n + sizeof(kEmptyStored);
    }
  }
}

namespace {}  // namespace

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
    for (libdeflate_compressor* c : fast_) {
      if (c != nullptr) libdeflate_free_compressor(c);
    }
  }

  void Compress(Chunk* chunk) {
    chunk->ok = false;
    chunk->adler = libdeflate_adler32(1, chunk->input.data(), chunk->input.size());
    if (chunk->settings.libdeflate && CompressFast(chunk)) return;
    // zlib also takes over a chunk libdeflate's output could not be joined for.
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
  bool CompressFast(Chunk* chunk) {
    const int level = std::clamp(chunk->settings.level, 1, 12);
    // One compressor per level in use (a stream may mix two), kept for the next chunks.
    libdeflate_compressor*& fast = fast_[static_cast<size_t>(level)];
    if (fast == nullptr) fast = libdeflate_alloc_compressor(level);
    if (fast == nullptr) return false;
    chunk->output.resize(libdeflate_deflate_compress_bound(fast, chunk->input.size()) + 8);
    const size_t n = libdeflate_deflate_compress(fast, chunk->input.data(), chunk->input.size(),
                                                 chunk->output.data(), chunk->output.size());
    const size_t joined = n == 0 ? 0 : ReopenLastBlock(chunk->output.data(), n);
    if (joined == 0) return false;
    chunk->output.resize(joined);
    chunk->ok = true;
    return true;
  }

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
  std::array<libdeflate_compressor*, 13> fast_{};  // by level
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
  // A small piece (a small change) costs little at a high level, as long as the stream's budget
  // for them lasts; the choice depends only on the pieces, never on the workers.
  const bool small = settings_.libdeflate && settings_.small_level > 0 &&
                     piece.size() <= kSmallPiece && small_input_ + piece.size() <= kSmallBudget;
  if (small) small_input_ += piece.size();
  for (size_t at = 0; at < piece.size(); at += kChunkSize) {
    const size_t n = std::min(kChunkSize, piece.size() - at);
    auto chunk = std::make_unique<Chunk>();
    chunk->settings = settings_;
    if (small) chunk->settings.level = settings_.small_level;
    if (!settings_.libdeflate) chunk->dictionary = window_;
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
  small_input_ = 0;
}

}  // namespace vqr::screen
