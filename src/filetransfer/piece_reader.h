// Reads the files of a transfer piece by piece and compresses each piece, on a thread of its own,
// a few pieces ahead of the sender: reading and compressing the next piece overlaps with sealing
// and queueing the current one. Memory stays bounded by `depth` compressed pieces plus the one
// being made.
//
// Thread-compatible: one consumer calls Next; the reading thread lives from construction until the
// destructor (or until the last piece or an error was handed out).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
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
  explicit PieceReader(std::vector<std::string> sources, size_t depth = 3);
  // Stops the reading thread (it ends after the piece it makes) and waits for it.
  ~PieceReader();
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  // The next piece, in file and offset order; every file gives at least one piece (an empty file
  // one of 0 bytes). nullopt once the last piece of the last file or an error piece was handed
  // out.
  std::optional<ReadPiece> Next();

 private:
  void Run();
  // Queues `piece`, waiting while `depth_` pieces wait; false when stopped meanwhile.
  bool Put(ReadPiece piece);

  const std::vector<std::string> sources_;
  const size_t depth_;
  std::mutex mu_;  // guards everything below
  std::condition_variable changed_;
  std::deque<ReadPiece> ready_;
  bool finished_ = false;  // the reading thread has queued its last piece
  bool stop_ = false;
  bool ended_ = false;  // the consumer has had the last piece
  std::thread thread_;  // last: started once the members above exist
};

}  // namespace vqr::filetransfer
