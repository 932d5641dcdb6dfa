// Reads the files of a transfer piece by piece and compresses each piece, ahead of the sender: one
// thread reads, `compressors` threads compress (each piece on its own, as it travels), and the
// pieces come out in file and offset order. Reading and compressing the next pieces overlaps with
// sealing and queueing the current one, and compression, the costliest step for text, uses more
// than one core. Memory stays bounded by `depth` pieces (read, being compressed or waiting).
//
// Thread-compatible: one consumer calls Next; the threads live from construction until the
// destructor (or until the last piece or an error was made).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vqr::filetransfer {

struct ReadPiece {
  size_t file = 0;      // index into the sources
  uint64_t offset = 0;  // of this piece in the file
  size_t count = 0;     // bytes of the file in this piece
  bool last = false;    // this piece ends the file
  std::string data;     // the piece compressed (CompressPiece)
  std::string error;    // non-empty: the file could not be read (a FileErrorText); the last piece
};

class PieceReader {
 public:
  // The compression level of the next piece, asked on a compressing thread for each piece: -1 the
  // rule of CompressPiece, 0 stored blocks.
  using LevelChooser = std::function<int()>;

  // `level` empty: the rule of CompressPiece for every piece.
  explicit PieceReader(std::vector<std::string> sources, size_t depth = 4, size_t compressors = 2,
                       LevelChooser level = nullptr);
  // Stops the threads (each ends after the piece it works on) and waits for them.
  ~PieceReader();
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  // The next piece, in file and offset order; every file gives at least one piece (an empty file
  // one of 0 bytes). nullopt once the last piece of the last file or an error piece was handed
  // out.
  std::optional<ReadPiece> Next();

 private:
  void Read();
  void Compress();
  // Waits for room and queues a piece read (its data still plain); false when stopped meanwhile.
  bool Put(ReadPiece piece);
  size_t Held() const { return raw_.size() + compressing_ + done_.size(); }  // under mu_

  const std::vector<std::string> sources_;
  const size_t depth_;
  const LevelChooser level_;
  std::mutex mu_;  // guards everything below
  std::condition_variable changed_;
  uint64_t next_in_ = 0;                            // the number of the next piece read
  uint64_t next_out_ = 0;                           // the number of the next piece handed out
  std::deque<std::pair<uint64_t, ReadPiece>> raw_;  // read, waiting for a compressor
  size_t compressing_ = 0;
  std::map<uint64_t, ReadPiece> done_;  // compressed, waiting for their turn
  bool read_all_ = false;               // the reading thread has queued its last piece
  bool stop_ = false;
  bool ended_ = false;                // the consumer has had the last piece
  std::vector<std::thread> threads_;  // last: started once the members above exist
};

}  // namespace vqr::filetransfer
