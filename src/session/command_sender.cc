/*
 * Sends participant commands over the packet link and blocks until they are acknowledged.
 * SendCommand calls SendCommandTo for each participant in the membership list. SendCommandTo takes
 * command_mutex_, records the awaited code under command_lock_, sends, and then calls
 * WaitForAcknowledgement. That wait sleeps on ack_event_ until AcknowledgementArrived, Abort, the
 * session's end or the deadline. PostCommand and Acknowledge send without waiting, and every
 * sending method returns early in playback mode.
 */
#include "session/command_sender.h"

#include "session/message_types.h"
#include "session/participant_command.h"

namespace vqr::session {
namespace {

// How often a waiter looks whether the session has ended.
constexpr std::chrono::milliseconds kEndCheck{100};

}  // namespace

CommandSender::CommandSender(PacketLink& packets, SessionMembership& membership,
                             const app::SessionState& state, const app::StartupOptions& options)
    : packets_(packets), membership_(membership), state_(state), options_(options) {}

bool CommandSender::SendCommand(int32_t code, int limit_ms) {
  if (playback()) return false;
  const ParticipantTable list = membership_.list();
  const int32_t own = membership_.ids().participant_id;
  bool all = true;
  for (int i = 0; i < ParticipantTable::kRecords; ++i) {
    const int32_t id = list.IdAt(i);
    // IDs of 0 or below mark empty records, and the own ID is skipped. The rest are asked one
    // after another in list order, so the whole call can take up to the sum of their limits.
    if (id <= 0 || id == own) continue;
    if (!SendCommandTo(code, id, limit_ms)) all = false;
  }
  return all;
}

bool CommandSender::SendCommandTo(int32_t code, int id, int limit_ms) {
  if (playback() || id < 0 || id >= kMaxParticipants) return false;
  // Example: limit_ms 0 becomes 30000, which is used both to get the mutex and for the wait, so a
  // single call can take about 60 s.
  const int limit = limit_ms == 0 ? kDefaultLimitMs : limit_ms;
  std::unique_lock mutex(command_mutex_, std::defer_lock);
  // A negative limit waits for the mutex without limit.
  if (limit < 0) {
    mutex.lock();
  } else if (!mutex.try_lock_for(std::chrono::milliseconds(limit))) {
    return false;
  }
  {
    // The code is noted before the command leaves, so that an early acknowledgement counts. The
    // message is sent outside the lock: the receiving thread takes it for every acknowledgement
    // and must never wait for a full send queue.
    std::lock_guard lock(command_lock_);
    awaited_ = code;
    acknowledged_ = false;
  }
  bool acknowledged = false;
  if (packets_.SendSessionMessage(kCommandMessage, ParticipantCommand{code, false}.Encode(),
                                  static_cast<uint8_t>(id))) {
    acknowledged = WaitForAcknowledgement(limit);
  }
  std::lock_guard lock(command_lock_);
  // This is cleared whatever the outcome, so a late acknowledgement of this code no longer marks
  // anything.
  awaited_ = 0;
  acknowledged_ = false;
  return acknowledged;
}

bool CommandSender::WaitForAcknowledgement(int limit_ms) {
  using Clock = std::chrono::steady_clock;
  const bool unlimited = limit_ms < 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  std::unique_lock lock(command_lock_);
  for (;;) {
    // The acknowledgement is checked before abort and session end, so one that has already arrived
    // still counts.
    if (acknowledged_) return true;
    if (aborted_ || state_.session_ended()) return false;
    // The session's end does not signal ack_event_, so the wait runs in 100 ms slices and checks
    // again after each. For example, a limit of 250 gives slices of 100, 100 and 50 ms.
    Clock::duration slice = kEndCheck;
    if (!unlimited) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline) return false;
      slice = std::min<Clock::duration>(slice, deadline - now);
    }
    ack_event_.wait_for(lock, slice);
  }
}

bool CommandSender::PostCommand(int32_t code, uint8_t destination) {
  if (playback()) return false;
  return packets_.SendSessionMessage(kCommandMessage, ParticipantCommand{code, false}.Encode(),
                                     destination);
}

void CommandSender::Acknowledge(int32_t code) {
  if (playback()) return;
  packets_.SendSessionMessage(kCommandMessage, ParticipantCommand{code, true}.Encode(), 0);
}

void CommandSender::AcknowledgementArrived(int32_t code) {
  std::lock_guard lock(command_lock_);
  // This only matches while a send is pending, and an acknowledgement of that code from any
  // participant counts.
  if (awaited_ != 0 && awaited_ == code) {
    acknowledged_ = true;
    ack_event_.notify_all();
  }
}

void CommandSender::Abort() {
  std::lock_guard lock(command_lock_);
  aborted_ = true;
  ack_event_.notify_all();
}

}  // namespace vqr::session
