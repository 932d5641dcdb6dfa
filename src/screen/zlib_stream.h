// Builds one framed zlib buffer (as ZlibUncompress reads it) from pieces appended one after
// another, and tells after each piece how long the buffer has become. The encoder decides when to
// send by the compressed size of everything queued so far; compressing each piece once, with the
// earlier pieces still in the window, gives that size without compressing the queue again for
// every piece.
//
// The input is cut into chunks of kChunkSize bytes (each piece on its own: a chunk never spans two
// pieces). Every chunk is deflated separately, primed with the 32 KiB of input before it (zlib
// only), and ends byte-aligned without closing the stream, so the chunks join into one ordinary
// zlib stream (libdeflate closes what it writes: its last block is found and reopened);
// they are compressed on worker threads while the caller goes on with its next piece. The bytes
// produced depend only on the pieces and the settings, never on the number of workers.
//
// Append, size, Finish and Reset belong to one thread (the encoder's); the workers are private.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace vqr::screen {

// zlib's level (-1: its default, 6) and strategy (0 default, 1 filtered, 2 Huffman only, 3 runs
// of one repeated byte only). With `libdeflate`, each chunk is compressed by libdeflate at `level`
// (1 to 12) instead, two to four times as fast as zlib for the same size, but without the priming
// (libdeflate takes no preset input), and `strategy` is not used.
//
// `small_level` (libdeflate only, 0: none): the level for a piece of at most
// ZlibStream::kSmallPiece bytes, as long as such pieces add up to ZlibStream::kSmallBudget bytes
// or less in the stream; a small change then gets a better compression at a cost that is bounded.
struct ZlibSettings {
  int level = -1;
  int strategy = 0;
  bool libdeflate = false;
  int small_level = 0;
};

// Walks the blocks of the complete raw deflate stream data[0, size) and turns its end into that of
// a sync flush: the last block loses its "final" bit, and an empty stored block (3 bits, padding,
// 00 00 FF FF) ends the data on a byte boundary, so that more blocks may follow. `data` must have
// room for size + 5 bytes. Returns the new size, 0 when the data is not a deflate stream.
size_t ReopenLastBlock(uint8_t* data, size_t size);

class ZlibStream {
 public:
  static constexpr size_t kChunkSize = 128 * 1024;
  static constexpr size_t kWindowSize = 32 * 1024;
  static constexpr size_t kSmallPiece = 16 * 1024;
  static constexpr size_t kSmallBudget = 64 * 1024;

  // One worker per core, at most 4.
  static int DefaultWorkers();

  // `workers` 0 compresses every chunk inside Append on the calling thread.
  explicit ZlibStream(int workers = DefaultWorkers(), ZlibSettings settings = {});
  ~ZlibStream();
  ZlibStream(const ZlibStream&) = delete;
  ZlibStream& operator=(const ZlibStream&) = delete;

  // Settings for the next stream; the stream under way keeps its own.
  void set_settings(ZlibSettings settings) { next_settings_ = settings; }

  // Copies `piece` and queues it for compression. Returns false when the input would reach 4 GiB;
  // the stream is then broken until Reset or Finish. A chunk that zlib fails on breaks the stream
  // too, which Finish reports.
  bool Append(std::span<const uint8_t> piece);

  // Framed length so far: the 4-byte prefix, the stream header and every compressed chunk (the
  // ending adds 6 bytes more). 0 when nothing was appended. Waits for the queued chunks.
  size_t size();
  size_t input_size() const { return input_size_; }
  bool empty() const { return input_size_ == 0; }

  // Ends the stream and returns the framed buffer; std::nullopt when nothing was appended or the
  // stream broke. Either way the object is empty afterwards.
  std::optional<std::vector<uint8_t>> Finish();

  // Drops everything appended.
  void Reset();

 private:
  struct Chunk;
  class Deflater;

  void Queue(std::unique_ptr<Chunk> chunk);
  void WaitAll();
  void WorkerLoop();

  ZlibSettings next_settings_;
  ZlibSettings settings_;  // of the stream under way
  bool broken_ = false;
  size_t input_size_ = 0;
  size_t small_input_ = 0;                     // input of this stream compressed at the small level
  std::vector<uint8_t> window_;                // the last kWindowSize bytes appended to this stream
  std::deque<std::unique_ptr<Chunk>> chunks_;  // this stream's chunks, in order
  std::unique_ptr<Deflater> inline_deflater_;  // used when there are no workers

  std::mutex mu_;  // guards pending_, outstanding_ and stopping_
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::deque<Chunk*> pending_;
  size_t outstanding_ = 0;  // chunks queued or being compressed
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace vqr::screen
