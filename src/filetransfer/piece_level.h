// The compression of the next file pieces, chosen by measurement: the sender reports for each
// piece how long it waited for the piece (read and compressed ahead) and how long for the link
// (sealing, queueing, pacing). While it waits longer for pieces than for the link, compression is
// what holds the copy up (a fast link, loopback) and pieces go as stored blocks; otherwise they
// are compressed by CompressPiece's own rule. The waits are smoothed over the last pieces.
//
// Thread-safe: Measured on the sending thread, Level on the compressing threads.
#pragma once

#include <atomic>
#include <chrono>

namespace vqr::filetransfer {

class PieceLevel {
 public:
  void Measured(std::chrono::nanoseconds waited_for_piece,
                std::chrono::nanoseconds waited_for_link);
  // -1: CompressPiece's rule; 0: stored blocks.
  int Level() const { return store_.load(std::memory_order_relaxed) ? 0 : -1; }

 private:
  double piece_wait_ = 0;  // smoothed, in microseconds; the sending thread only
  double link_wait_ = 0;
  std::atomic<bool> store_{false};
};

}  // namespace vqr::filetransfer
