/*
 * Serves one held tunnel read. Start creates it and posts Begin onto its strand. Begin attaches it
 * to the session as the participant's reader, arms the timer and immediately tries to take frames.
 * Later attempts come from the reader signal or from the timer expiring; each lands in TryFinish
 * on the strand. TryFinish answers once, with whatever frames it took, and detaches the reader.
 */
#include "relay/held_tunnel_read.h"

namespace vqr::relay {

namespace asio = boost::asio;

void HeldTunnelRead::Start(asio::any_io_executor executor, std::weak_ptr<Session> session,
                           uint32_t participant_id, size_t max_bytes,
                           std::chrono::milliseconds wait, Done done) {
  auto read = std::make_shared<HeldTunnelRead>(executor, std::move(session), participant_id,
                                               max_bytes, std::move(done));
  // Posted so that Begin runs on the same strand as every later TryFinish.
  asio::post(read->strand_, [read, wait] { read->Begin(wait); });
}

HeldTunnelRead::HeldTunnelRead(asio::any_io_executor executor, std::weak_ptr<Session> session,
                               uint32_t participant_id, size_t max_bytes, Done done)
    : strand_(asio::make_strand(executor)),
      timer_(strand_),
      session_(std::move(session)),
      participant_id_(participant_id),
      max_bytes_(max_bytes),
      done_(std::move(done)) {}

void HeldTunnelRead::Begin(std::chrono::milliseconds wait) {
  auto session = session_.lock();
  // With no session, done_ is called with an empty frame list.
  if (!session) return TryFinish(true);
  auto self = shared_from_this();
  reader_id_ = session->AttachReader(participant_id_, [self](ReaderSignal signal) {
    // A kDetached signal forces the answer; any other signal only means frames may be waiting.
    asio::post(self->strand_,
               [self, signal] { self->TryFinish(signal == ReaderSignal::kDetached); });
  });
  // Zero means the session refused the reader; reader_id_ stays 0, so TryFinish answers empty
  // without touching the session.
  if (reader_id_ == 0) return TryFinish(true);
  timer_.expires_after(wait);
  timer_.async_wait([self](boost::system::error_code ec) {
    // Cancellation by TryFinish gives an error code; only expiry forces a final answer.
    if (!ec) self->TryFinish(true);
  });
  // Frames already queued are answered at once; with an empty backlog, the read stays armed.
  TryFinish(false);
}

void HeldTunnelRead::TryFinish(bool final) {
  if (finished_) return;
  std::vector<FrameSlice> frames;
  auto session = session_.lock();
  if (session && reader_id_ != 0) {
    const auto state = session->TakeFrames(participant_id_, reader_id_, max_bytes_, frames);
    // With nothing queued and no final signal, this returns without detaching and leaves the read
    // attached.
    if (state == Session::ReadState::kEmpty && !final) return;  // armed: wait to be told
    // Whether frames were found or the read is final, the reader is detached before answering.
    session->DetachReader(participant_id_, reader_id_);
  }
  finished_ = true;
  timer_.cancel();
  done_(std::move(frames));
  done_ = nullptr;
}

}  // namespace vqr::relay
