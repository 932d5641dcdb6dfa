// One relay session: its key, password, participants (IDs 1 to 15), their event queues and frame
// backlogs, and its fileboard. Thread-safe: every method takes the session's lock. Callbacks handed
// in (poll wake-ups, reader notifications) are called after the lock is released, on the thread
// that caused them; they must only hand work to their own executor.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/session_records.h"
#include "relay/budget_chain.h"
#include "relay/fileboard.h"
#include "relay/participant.h"
#include "relay/password_hash.h"
#include "wire/cipher.h"

namespace vqr::relay {

inline constexpr uint32_t kMaxParticipantId = 15;
inline constexpr uint8_t kBroadcastDestination = 255;

struct SessionLimits {
  size_t backlog_bytes = 8u << 20;  // per participant
  size_t max_events = 64;           // per participant; older events make room
  // The session's share of the relay-wide budget: its participants' queued frames and the
  // buffers written in it.
  uint64_t share_bytes = 64ull << 20;
  // A participant whose reader took nothing for this long while frames waited does not read; its
  // backlog is the first to go when the budgets run short.
  std::chrono::milliseconds reader_stall{10'000};
};

struct TimeOfDay {
  uint16_t hour = 0, minute = 0, second = 0;
};

// A frame to forward and its destination (a participant ID or 255 for all others). A data frame
// for one participant carries a sequence number that every participant of the session counts, so
// the others get `notice` instead: the frame's header alone, with no payload. Empty (length 0)
// for broadcast and control frames, which the others do not get at all.
struct ForwardFrame {
  FrameSlice slice;
  uint8_t destination = 0;
  FrameSlice notice;
};

class Session {
 public:
  using Clock = std::chrono::steady_clock;

  // `key` is the 16-byte session key. `budget` (the relay-wide one) must outlive the session and
  // every buffer charged to it.
  Session(uint32_t id, std::string key, PasswordHash password, SessionLimits limits,
          ByteBudget* budget, std::unique_ptr<Fileboard> fileboard);
  ~Session();

  uint32_t id() const { return id_; }
  // Seals and unseals with the session key. Immutable after construction.
  const wire::Cipher& cipher() const { return cipher_; }
  const std::string& key() const { return key_; }
  Fileboard& fileboard() { return *fileboard_; }

  enum class PasswordCheck { kOk, kBadPassword, kPasswordRequired };
  PasswordCheck CheckPassword(std::string_view password) const;
  // As CheckPassword, but a password set by SetOneTimePassword is cleared by the check that it
  // passes, so that it lets in one joiner only.
  PasswordCheck UsePassword(std::string_view password);
  void SetPassword(PasswordHash password);
  void SetOneTimePassword(PasswordHash password);

  struct Admission {
    uint32_t participant_id = 0;
    uint32_t token = 0;
    uint32_t master_id = 0;
  };
  // Adds a participant with the lowest free ID. `token` must be non-zero; when another participant
  // holds it already the admission fails (the caller draws again). The first participant becomes
  // the master. The others get event 1. nullopt when the session is full or has ended.
  std::optional<Admission> Admit(std::string_view user_name, std::string_view address,
                                 uint32_t token, TimeOfDay joined, Clock::time_point now);

  // True when `participant_id` is present and holds `token`; then its activity time is renewed.
  bool Authenticate(uint32_t participant_id, uint32_t token, Clock::time_point now);
  // The participant that holds `token` (0: none); renews its activity time.
  uint32_t HolderOf(uint32_t token, Clock::time_point now);
  // True when `participant_id` is present; renews its activity time. For the requests that carry
  // no token (they arrive sealed with the session key instead).
  bool Touch(uint32_t participant_id, Clock::time_point now);
  bool IsMaster(uint32_t participant_id) const;

  struct Removal {
    bool removed = false;
    bool now_empty = false;  // no participant is left
    std::string user_name;
  };
  // Removes a participant; the others get event 3. When the master goes, the participant present
  // longest becomes master.
  Removal Remove(uint32_t participant_id);
  // Removes every participant whose last activity is before `cutoff`.
  std::vector<Removal> RemoveIdle(Clock::time_point cutoff);
  // Ends the session: waiting polls and readers are woken; the fileboard is deleted. True for
  // the call that ended it; later calls do nothing and return false.
  bool End();
  bool ended() const;

  std::vector<protocol::ListEntry> List() const;
  std::vector<protocol::NamesEntry> Names() const;
  // The details of a ParticipantUpdate; the others get event 4.
  bool Update(uint32_t participant_id, std::string_view user_name, int32_t direction,
              int32_t control_holder);
  // Queues an event for every participant except `except` (0: for everyone).
  void Broadcast(int32_t code, std::string_view text, uint32_t except);
  // Queues an event for the master alone. Such notices never push other events out of its queue:
  // beyond a few of them, or when the queue is full, further ones are dropped.
  void TellMaster(int32_t code, std::string_view text);

  enum class PollState { kEvent, kNone, kGone };
  // The oldest queued event of the participant. kGone when it left or the session ended.
  PollState TakeEvent(uint32_t participant_id, RelayEvent* event);
  // Registers the waiting poll; `wake` is called once when an event is queued, the participant
  // goes, the session ends or another poll replaces this one. Returns its ID, 0 when gone.
  uint64_t WaitEvent(uint32_t participant_id, std::function<void()> wake);
  void CancelEventWait(uint32_t participant_id, uint64_t wait_id);

  // Queues frames from `sender` for their destinations: a participant ID, or 255 for every other
  // participant. Frames for the sender itself or an absent ID are dropped. When the session's
  // share runs out, the largest backlog of a participant that does not read is dropped to make
  // room; `relay_full`, when given, is set when frames were dropped because the relay-wide
  // budget ran out. Returns the number of frames queued for at least one participant.
  size_t Forward(uint32_t sender, std::span<const ForwardFrame> frames, bool* relay_full = nullptr);

  // The budgets that buffers written in this session are charged to, with `address` (the
  // writer's address share, may be null).
  BudgetChain WriterChain(std::shared_ptr<ByteBudget> address) const;
  // The largest backlog of a participant that does not read (0: none).
  size_t LargestStalledBacklog(Clock::time_point now) const;
  // Drops that backlog; returns the bytes dropped and the participant in `*participant_id`.
  size_t ShedStalledBacklog(Clock::time_point now, uint32_t* participant_id);
  // Bytes charged to the session's share.
  uint64_t share_used() const { return chain_.session->used(); }

  // Makes `notify` the participant's frame reader; a previous reader is told kDetached. Returns
  // the reader's ID, 0 when the participant is gone.
  uint64_t AttachReader(uint32_t participant_id, std::function<void(ReaderSignal)> notify);
  enum class ReadState { kFrames, kEmpty, kDetached };
  // Moves queued frames (about `max_bytes`) to `out`. kEmpty arms the reader: it is told
  // kFramesReady once when frames arrive. kDetached when it is no longer the reader.
  ReadState TakeFrames(uint32_t participant_id, uint64_t reader_id, size_t max_bytes,
                       std::vector<FrameSlice>& out);
  void DetachReader(uint32_t participant_id, uint64_t reader_id);
  // Frames taken with TakeFrames were written; `cost` is their BacklogCost.
  void Delivered(uint32_t participant_id, uint64_t cost);
  // Frames taken with TakeFrames whose delivery failed go back to the front of the participant's
  // backlog, so that his next reader gets them; the armed reader, if any, is told.
  void ReturnFrames(uint32_t participant_id, std::vector<FrameSlice> frames);

  size_t participant_count() const;
  // Bytes waiting for `participant_id` (0 when absent).
  size_t backlog_bytes(uint32_t participant_id) const;
  // What counts against its backlog limit: the waiting bytes, each frame's overhead and what its
  // readers took but have not written yet.
  uint64_t held_bytes(uint32_t participant_id) const;

 private:
  class Wakeups;
  Participant* Find(uint32_t participant_id);
  const Participant* Find(uint32_t participant_id) const;
  void QueueEvent(Participant& p, int32_t code, std::string_view text, Wakeups& wakeups);
  void Release(Participant& p, Wakeups& wakeups);
  Removal RemoveLocked(uint32_t participant_id, Wakeups& wakeups);
  Participant* LargestStalledLocked(Clock::time_point now);

  const uint32_t id_;
  const std::string key_;
  wire::Cipher cipher_;
  const SessionLimits limits_;
  // The relay-wide budget and this session's share, for the participants' backlogs.
  const BudgetChain chain_;
  const std::unique_ptr<Fileboard> fileboard_;

  mutable std::mutex mu_;  // guards everything below
  bool one_time_password_ = false;
  PasswordHash password_;
  std::array<std::unique_ptr<Participant>, kMaxParticipantId + 1> participants_;
  uint32_t master_id_ = 0;
  uint64_t next_join_order_ = 1;
  uint64_t next_wait_id_ = 1;
  bool ended_ = false;
};

}  // namespace vqr::relay
