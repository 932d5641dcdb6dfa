/*
 * Answers one held event poll. Start creates the poll and posts Begin onto its own strand. Begin
 * registers an event wait with the session and arms a timer; whichever of the two fires first ends
 * up in Finish, on the strand. Finish cancels the timer and the wait, takes the event and calls
 * done_. The poll keeps itself alive through the `self` copies held by the pending callbacks.
 */
#include "relay/held_poll.h"

#include "protocol/session_records.h"

namespace vqr::relay {

namespace asio = boost::asio;

void HeldPoll::Start(asio::any_io_executor executor, std::weak_ptr<Session> session,
                     uint32_t participant_id, std::chrono::milliseconds wait, Done done) {
  auto poll =
      std::make_shared<HeldPoll>(executor, std::move(session), participant_id, std::move(done));
  // Begin is posted rather than called, so it runs on the strand that Finish and the timer use.
  asio::post(poll->strand_, [poll, wait] { poll->Begin(wait); });
}

HeldPoll::HeldPoll(asio::any_io_executor executor, std::weak_ptr<Session> session,
                   uint32_t participant_id, Done done)
    : strand_(asio::make_strand(executor)),
      timer_(strand_),
      session_(std::move(session)),
      participant_id_(participant_id),
      done_(std::move(done)) {}

void HeldPoll::Begin(std::chrono::milliseconds wait) {
  auto session = session_.lock();
  // The session has already gone, so Finish answers with the "session ended" failure.
  if (!session) return Finish();
  auto self = shared_from_this();
  wait_id_ = session->WaitEvent(participant_id_,
                                [self] { asio::post(self->strand_, [self] { self->Finish(); }); });
  // Zero means no wait was registered. Finish still asks TakeEvent and answers with whatever state
  // it returns.
  if (wait_id_ == 0) return Finish();
  timer_.expires_after(wait);
  timer_.async_wait([self](boost::system::error_code ec) {
    // Cancellation by Finish gives an error code, so only a real expiry finishes the poll here.
    if (!ec) self->Finish();
  });
}

void HeldPoll::Finish() {
  // The timer and the event callback can both post Finish; only the first one answers.
  if (finished_) return;
  finished_ = true;
  timer_.cancel();
  auto session = session_.lock();
  RelayEvent event;
  Session::PollState state = Session::PollState::kGone;
  if (session) {
    // Drops the registered wait before taking the event, so the session no longer keeps the
    // callback.
    session->CancelEventWait(participant_id_, wait_id_);
    state = session->TakeEvent(participant_id_, &event);
  }
  switch (state) {
    case Session::PollState::kEvent:
      done_(protocol::EventPollAnswer{event.code, event.text}.Encode());
      break;
    case Session::PollState::kNone:
      done_(protocol::EventPollAnswer{protocol::kEventNone, ""}.Encode());
      break;
    case Session::PollState::kGone:
      done_(protocol::FailureAnswer(protocol::kEventPoll, "session ended"));
      break;
  }
  // Releases done_ and everything it captured once it has been called.
  done_ = nullptr;
}

}  // namespace vqr::relay
