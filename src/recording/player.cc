/*
 * Runs a recording on its own thread as a loop of Step rounds: the buttons write requested_ and
 * wake the PlayerWait, and each round copies the request into current_ and acts on it.
 */
#include "recording/player.h"

#include <cmath>

#include "recording/recording_format.h"

namespace vqr::recording {

// Playing and Stopping have no word and give an empty string.
const char* PlayerStatusWord(PlayerState state) {
  switch (state) {
    case PlayerState::kRewound:
      return "INACTIVE";
    case PlayerState::kPaused:
      return "PAUSED";
    case PlayerState::kEnded:
      return "ENDED";
    default:
      return "";
  }
}

Player::Player(std::span<const uint8_t> data, PlaybackTarget& target,
               std::unique_ptr<PlayerWait> wait)
    : data_(data), target_(target), wait_(wait ? std::move(wait) : std::make_unique<EventWait>()) {}

Player::~Player() { Stop(); }

void Player::Start() {
  // A second Start while the thread runs does nothing, and Stop without a running thread returns
  // at once.
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    while (Step()) {
    }
  });
}

void Player::Stop() {
  if (!thread_.joinable()) return;
  RequestState(PlayerState::kStopping);
  thread_.join();
}

void Player::RequestState(PlayerState state) {
  requested_ = state;
  wait_->Wake();
}

bool Player::PlayPause() {
  // Decides by the state in effect, so Rewound, Paused and Ended all turn into Playing.
  const bool pause = current_.load() == PlayerState::kPlaying;
  RequestState(pause ? PlayerState::kPaused : PlayerState::kPlaying);
  return pause;
}

bool Player::ToggleFastForward() {
  // Only the button writes it while playing; the player clears it at the end.
  bool now = !fast_forward_.load();
  fast_forward_ = now;
  return now;
}

bool Player::Step() {
  const PlayerState requested = requested_.load();
  if (requested != current_.load()) current_ = requested;
  switch (current_.load()) {
    case PlayerState::kRewound:
      target_.ShowNothing();
      // Clearing last_time_ in Rewound, Ended and Paused makes the first record played afterwards
      // go out at once.
      position_ = 0;
      last_time_.reset();
      Wait(kRewoundWait);
      return true;
    case PlayerState::kEnded:
      fast_forward_ = false;
      position_ = 0;
      last_time_.reset();
      Wait(kIdleWait);
      return true;
    case PlayerState::kPaused:
      last_time_.reset();
      Wait(kIdleWait);
      return true;
    case PlayerState::kStopping:
      return false;
    case PlayerState::kPlaying:
      break;
  }
  const RecordStep record = ReadRecordAt(data_, position_.load());
  if (record.kind != RecordStep::Kind::kRecord) {
    // Only a request still for playing becomes the end: a pause pressed meanwhile wins.
    PlayerState expected = PlayerState::kPlaying;
    // If another request replaced Playing meanwhile, expected receives it and current_ stays
    // Playing until the next round takes that request.
    requested_.compare_exchange_strong(expected, PlayerState::kEnded);
    if (expected == PlayerState::kPlaying) current_ = PlayerState::kEnded;
    return true;
  }
  if (last_time_) {
    // For times 3.0 then 5.5 this gives 2500 ms, which is 625 ms in fast forward; 6.501 after 5.5
    // gives 1001 ms, which rounds to 250 ms.
    const double gap_ms = (record.seconds - *last_time_) * 1000.0;
    int64_t wait_ms = 0;
    if (std::isfinite(gap_ms) && gap_ms > 0) {
      wait_ms = static_cast<int64_t>(
          std::llround(std::min(gap_ms, static_cast<double>(kLongestGap.count()))));
      if (fast_forward_.load()) wait_ms = std::llround(static_cast<double>(wait_ms) / 4.0);
    }
    // An early wake with a request other than Playing leaves position_ and last_time_ as they
    // were; a wake while Playing is still requested plays the record early.
    if (wait_ms > 0 && wait_->Wait(std::chrono::milliseconds(wait_ms)) &&
        requested_.load() != PlayerState::kPlaying) {
      return true;  // the record stays due
    }
  }
  if (!record.bytes.empty()) target_.PlayRecord(record.type, record.bytes);
  last_time_ = record.seconds;
  position_ = record.next;
  return true;
}

}  // namespace vqr::recording
