/*
 * Keeps smoothed piece and link waits and sets the shared stored-blocks flag whenever the piece
 * wait is the larger of the two.
 */
#include "filetransfer/piece_level.h"

namespace vqr::filetransfer {

void PieceLevel::Measured(std::chrono::nanoseconds waited_for_piece,
                          std::chrono::nanoseconds waited_for_link) {
  constexpr double kWeight = 0.2;  // about the last five pieces
  const double piece = static_cast<double>(waited_for_piece.count()) / 1000.0;
  const double link = static_cast<double>(waited_for_link.count()) / 1000.0;
  // Each sample moves the average a fifth of the way; from 0 toward 800 it reaches 160.
  piece_wait_ += kWeight * (piece - piece_wait_);
  link_wait_ += kWeight * (link - link_wait_);
  store_.store(piece_wait_ > link_wait_, std::memory_order_relaxed);
}

}  // namespace vqr::filetransfer
