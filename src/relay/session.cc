/*
 * Keeps one relay session's participants in a slot table indexed by participant ID, all under the
 * single mutex `mu_`, each with an event queue, a frame backlog, an event poller and a frame
 * reader. Methods that may wake a waiter collect the callbacks in a `Wakeups` declared before
 * their lock guard, so the callbacks run after `mu_` is released. Event polls register with
 * `WaitEvent` and drain with `TakeEvent`. Frame readers attach with `AttachReader`, pull with
 * `TakeFrames`, arm themselves on an empty backlog, and are signalled by `Forward` or
 * `ReturnFrames`. `End` marks the session ended and releases every participant's waiters and
 * backlog; after that the methods that check `ended_` refuse.
 */
#include "relay/session.h"

#include <algorithm>

namespace vqr::relay {

// Callbacks collected under the lock and run once it is released: declared before the lock guard,
// so it is destroyed after it.
class Session::Wakeups {
 public:
  Wakeups() = default;
  // Not copyable: a copy would run every collected callback a second time when both objects are
  // destroyed.
  Wakeups(const Wakeups&) = delete;
  Wakeups& operator=(const Wakeups&) = delete;
  // Runs the callbacks in the order they were added. Because the object outlives the lock guard,
  // they run with `mu_` free and may call back into the session.
  ~Wakeups() {
    for (auto& fn : fns_) fn();
  }
  void Add(std::function<void()> fn) {
    // Empty functions are skipped, so callers can add a poller or reader callback whether or not
    // one was set.
    if (fn) fns_.push_back(std::move(fn));
  }

 private:
  std::vector<std::function<void()>> fns_;
};

// `chain_` links the relay-wide budget, a new per-session budget of `limits.share_bytes` and an
// empty address link, which `WriterChain` fills in for each writer.
Session::Session(uint32_t id, std::string key, PasswordHash password, SessionLimits limits,
                 ByteBudget* budget, std::unique_ptr<Fileboard> fileboard)
    : id_(id),
      key_(std::move(key)),
      limits_(limits),
      chain_{budget, std::make_shared<ByteBudget>(limits.share_bytes), nullptr},
      fileboard_(std::move(fileboard)),
      password_(std::move(password)) {
  cipher_.SetSessionKey(key_);
}

Session::~Session() = default;

Participant* Session::Find(uint32_t participant_id) {
  // ID 0 and IDs above `kMaxParticipantId` never name a participant; the slot vector is indexed
  // directly by ID. Takes no lock: every caller here already holds `mu_`.
  if (participant_id == 0 || participant_id > kMaxParticipantId) return nullptr;
  return participants_[participant_id].get();
}

const Participant* Session::Find(uint32_t participant_id) const {
  return const_cast<Session*>(this)->Find(participant_id);
}

// Unlike `UsePassword`, this never consumes a one-time password. An empty hash means no password
// is set, so the session cannot be entered by password at all.
Session::PasswordCheck Session::CheckPassword(std::string_view password) const {
  std::lock_guard lock(mu_);
  if (password_.Empty()) return PasswordCheck::kPasswordRequired;
  return password_.Matches(password) ? PasswordCheck::kOk : PasswordCheck::kBadPassword;
}

Session::PasswordCheck Session::UsePassword(std::string_view password) {
  std::lock_guard lock(mu_);
  if (password_.Empty()) return PasswordCheck::kPasswordRequired;
  if (!password_.Matches(password)) return PasswordCheck::kBadPassword;
  // The first match consumes a one-time password: later attempts get `kPasswordRequired` until a
  // new password is set.
  if (one_time_password_) {
    password_ = PasswordHash();
    one_time_password_ = false;
  }
  return PasswordCheck::kOk;
}

void Session::SetPassword(PasswordHash password) {
  std::lock_guard lock(mu_);
  password_ = std::move(password);
  one_time_password_ = false;
}

void Session::SetOneTimePassword(PasswordHash password) {
  std::lock_guard lock(mu_);
  password_ = std::move(password);
  // An empty hash set as one-time leaves the flag false, so it behaves like a cleared password.
  one_time_password_ = !password_.Empty();
}

void Session::QueueEvent(Participant& p, int32_t code, std::string_view text, Wakeups& wakeups) {
  // The same event twice in the queue tells the client nothing new.
  for (const RelayEvent& e : p.events) {
    if (e.code == code && e.text == text) return;
  }
  // Requires `mu_`. At the cap the oldest event is dropped: with `max_events` 4 and 4 queued, the
  // first is erased and the size stays 4.
  if (p.events.size() >= limits_.max_events) p.events.erase(p.events.begin());
  p.events.push_back({code, std::string(text)});
  // The waiting poll is answered through `wakeups`. Zeroing `poller_id` makes a later
  // `CancelEventWait` with the old ID do nothing.
  wakeups.Add(std::move(p.poller_wake));
  p.poller_wake = nullptr;
  p.poller_id = 0;
}

// A single scan finds the lowest free slot and rejects a token that is already held. For example,
// with slots 1 and 3 taken the newcomer gets ID 2. A zero token, an ended session or a full table
// gives nullopt. The first participant admitted into an empty-master session becomes master. Only
// the others get `kEventJoined`.
std::optional<Session::Admission> Session::Admit(std::string_view user_name,
                                                 std::string_view address, uint32_t token,
                                                 TimeOfDay joined, Clock::time_point now) {
  Wakeups wakeups;
  std::lock_guard lock(mu_);
  if (ended_ || token == 0) return std::nullopt;
  uint32_t free_id = 0;
  for (uint32_t id = 1; id <= kMaxParticipantId; ++id) {
    if (!participants_[id]) {
      if (free_id == 0) free_id = id;
    } else if (participants_[id]->token == token) {
      return std::nullopt;
    }
  }
  if (free_id == 0) return std::nullopt;
  auto p = std::make_unique<Participant>(limits_.backlog_bytes, &chain_);
  p->id = free_id;
  p->token = token;
  // `join_order` only grows; `RemoveLocked` uses it to choose the next master.
  p->join_order = next_join_order_++;
  p->address = std::string(address);
  p->join_name = std::string(user_name);
  p->user_name = std::string(user_name);
  p->hour = joined.hour;
  p->minute = joined.minute;
  p->second = joined.second;
  p->last_seen = now;
  // Starting `last_taken` now keeps a new participant from counting as stalled before
  // `reader_stall` has passed.
  p->last_taken = now;
  participants_[free_id] = std::move(p);
  if (master_id_ == 0) master_id_ = free_id;
  for (auto& other : participants_) {
    if (other && other->id != free_id)
      QueueEvent(*other, protocol::kEventJoined, user_name, wakeups);
  }
  return Admission{free_id, token, master_id_};
}

// `last_seen` is refreshed only on success, which keeps the participant out of `RemoveIdle`.
bool Session::Authenticate(uint32_t participant_id, uint32_t token, Clock::time_point now) {
  std::lock_guard lock(mu_);
  Participant* p = Find(participant_id);
  if (ended_ || p == nullptr || p->token != token) return false;
  p->last_seen = now;
  return true;
}

// Returns the ID of the participant holding `token`, or 0 when there is none; 0 is never a
// participant ID.
uint32_t Session::HolderOf(uint32_t token, Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (ended_ || token == 0) return 0;
  for (auto& p : participants_) {
    if (p && p->token == token) {
      p->last_seen = now;
      return p->id;
    }
  }
  return 0;
}

// Refreshes `last_seen` without checking any token.
bool Session::Touch(uint32_t participant_id, Clock::time_point now) {
  std::lock_guard lock(mu_);
  Participant* p = Find(participant_id);
  if (ended_ || p == nullptr) return false;
  p->last_seen = now;
  return true;
}

// False after `End`, and false when no master is set (`master_id_` 0).
bool Session::IsMaster(uint32_t participant_id) const {
  std::lock_guard lock(mu_);
  return !ended_ && participant_id != 0 && participant_id == master_id_ &&
         Find(participant_id) != nullptr;
}

// Requires `mu_`. Answers the pending poll, tells the reader `kDetached` and empties the backlog.
// The slot itself is left for the caller to reset.
void Session::Release(Participant& p, Wakeups& wakeups) {
  wakeups.Add(std::move(p.poller_wake));
  p.poller_wake = nullptr;
  p.poller_id = 0;
  if (p.reader_notify) {
    // The callback is moved into the lambda so it runs once, after the lock is released.
    wakeups.Add([fn = std::move(p.reader_notify)] { fn(ReaderSignal::kDetached); });
  }
  p.reader_notify = nullptr;
  p.reader_id = 0;
  p.backlog.Clear();
}

// An unknown ID gives an empty `Removal`. When the master leaves, the remaining participant with
// the lowest `join_order` takes over: if the master at order 0 leaves and orders 2 and 5 remain,
// order 2 becomes master. If nobody remains, `master_id_` stays 0 and the next `Admit` makes the
// newcomer master.
Session::Removal Session::RemoveLocked(uint32_t participant_id, Wakeups& wakeups) {
  Participant* p = Find(participant_id);
  if (p == nullptr) return {};
  Removal removal{true, false, p->user_name};
  Release(*p, wakeups);
  participants_[participant_id].reset();
  if (master_id_ == participant_id) {
    master_id_ = 0;
    uint64_t oldest = UINT64_MAX;
    for (auto& other : participants_) {
      if (other && other->join_order < oldest) {
        oldest = other->join_order;
        master_id_ = other->id;
      }
    }
  }
  // `now_empty` tells the caller that this removal left the session without participants.
  bool any = false;
  for (auto& other : participants_) {
    if (!other) continue;
    any = true;
    QueueEvent(*other, protocol::kEventLeft, removal.user_name, wakeups);
  }
  removal.now_empty = !any;
  return removal;
}

Session::Removal Session::Remove(uint32_t participant_id) {
  Wakeups wakeups;
  std::lock_guard lock(mu_);
  if (ended_) return {};
  return RemoveLocked(participant_id, wakeups);
}

// Returns one `Removal` per participant whose `last_seen` is older than `cutoff`; only the removal
// that empties the session has `now_empty` set.
std::vector<Session::Removal> Session::RemoveIdle(Clock::time_point cutoff) {
  Wakeups wakeups;
  std::lock_guard lock(mu_);
  std::vector<Removal> removed;
  if (ended_) return removed;
  for (uint32_t id = 1; id <= kMaxParticipantId; ++id) {
    if (participants_[id] && participants_[id]->last_seen < cutoff) {
      removed.push_back(RemoveLocked(id, wakeups));
    }
  }
  return removed;
}

// True only on the first call. The inner block ends before `RemoveAll`, so the waiters are woken
// and `mu_` is released first. The slots are not reset, so `participant_count` still counts them.
bool Session::End() {
  {
    Wakeups wakeups;
    std::lock_guard lock(mu_);
    if (ended_) return false;
    ended_ = true;
    for (auto& p : participants_) {
      if (p) Release(*p, wakeups);
    }
  }
  fileboard_->RemoveAll();
  return true;
}

bool Session::ended() const {
  std::lock_guard lock(mu_);
  return ended_;
}

// Entries come in slot order, which is ascending ID.
std::vector<protocol::ListEntry> Session::List() const {
  std::lock_guard lock(mu_);
  std::vector<protocol::ListEntry> out;
  for (const auto& p : participants_) {
    if (p) out.push_back({p->id, p->id == master_id_, p->user_name});
  }
  return out;
}

std::vector<protocol::NamesEntry> Session::Names() const {
  std::lock_guard lock(mu_);
  std::vector<protocol::NamesEntry> out;
  for (const auto& p : participants_) {
    if (!p) continue;
    out.push_back({p->id, p->join_name, p->user_name, p->direction, p->control_holder,
                   p->id == master_id_, p->hour, p->minute, p->second});
  }
  return out;
}

// Every other participant gets `kEventDetailsChanged` with the new name; the changed participant
// does not.
bool Session::Update(uint32_t participant_id, std::string_view user_name, int32_t direction,
                     int32_t control_holder) {
  Wakeups wakeups;
  std::lock_guard lock(mu_);
  Participant* p = Find(participant_id);
  if (ended_ || p == nullptr) return false;
  p->user_name = std::string(user_name);
  p->direction = direction;
  p->control_holder = control_holder;
  for (auto& other : participants_) {
    if (other && other->id != participant_id) {
      QueueEvent(*other, protocol::kEventDetailsChanged, user_name, wakeups);
    }
  }
  return true;
}

// `except` 0 skips nobody, since no participant has ID 0.
void Session::Broadcast(int32_t code, std::string_view text, uint32_t except) {
  Wakeups wakeups;
  std::lock_guard lock(mu_);
  if (ended_) return;
  for (auto& p : participants_) {
    if (p && p->id != except) QueueEvent(*p, code, text, wakeups);
  }
}

// Unlike `QueueEvent`, a full queue drops the new notice instead of evicting an older event. At
// most 8 notices of one code are kept, so repeated failures cannot crowd out the master's other
// events.
void Session::TellMaster(int32_t code, std::string_view text) {
  constexpr size_t kMaxNotices = 8;
  Wakeups wakeups;
  std::lock_guard lock(mu_);
  Participant* master = ended_ ? nullptr : Find(master_id_);
  if (master == nullptr || master->events.size() >= limits_.max_events) return;
  const auto same_code = std::count_if(master->events.begin(), master->events.end(),
                                       [code](const RelayEvent& e) { return e.code == code; });
  if (static_cast<size_t>(same_code) >= kMaxNotices) return;
  QueueEvent(*master, code, text, wakeups);
}

// Events are taken first in, first out. `kGone` means the participant or session is gone; `kNone`
// means the queue is empty.
Session::PollState Session::TakeEvent(uint32_t participant_id, RelayEvent* event) {
  std::lock_guard lock(mu_);
  Participant* p = Find(participant_id);
  if (ended_ || p == nullptr) return PollState::kGone;
  if (p->events.empty()) return PollState::kNone;
  *event = std::move(p->events.front());
  p->events.erase(p->events.begin());
  return PollState::kEvent;
}

// Returns 0 when the participant is gone. If events are already queued, the new poll is woken at
// once but its ID is still returned and kept.
uint64_t Session::WaitEvent(uint32_t participant_id, std::function<void()> wake) {
  Wakeups wakeups;
  std::lock_guard lock(mu_);
  Participant* p = Find(participant_id);
  if (ended_ || p == nullptr) return 0;
  // A newer poll replaces an older one; the older is answered at once.
  wakeups.Add(std::move(p->poller_wake));
  p->poller_wake = std::move(wake);
  p->poller_id = next_wait_id_++;
  if (!p->events.empty()) {
    wakeups.Add(std::move(p->poller_wake));
    p->poller_wake = nullptr;
  }
  return p->poller_id;
}

// Drops the callback without calling it, and only when `wait_id` is still current, so a late
// cancel cannot remove a newer poll.
void Session::CancelEventWait(uint32_t participant_id, uint64_t wait_id) {
  std::function<void()> dropped;  // destroyed outside the lock
  std::lock_guard lock(mu_);
  Participant* p = Find(participant_id);
  if (p != nullptr && p->poller_id == wait_id) {
    dropped = std::move(p->poller_wake);
    p->poller_wake = nullptr;
    p->poller_id = 0;
  }
}

// Returns how many frames reached at least one recipient; 0 when the sender is not a participant.
// A frame addressed to the sender is dropped. For example, with participants 1, 2 and 3 and sender
// 1, a frame to 3 that carries a notice puts the slice in 3's backlog and the notice in 2's.
size_t Session::Forward(uint32_t sender, std::span<const ForwardFrame> frames, bool* relay_full) {
  Wakeups wakeups;
  std::lock_guard lock(mu_);
  if (ended_ || Find(sender) == nullptr) return 0;
  size_t queued = 0;
  bool shed = false;
  auto deliver = [&](Participant& p, const FrameSlice& slice) {
    FrameBacklog::PushResult result = p.backlog.Push(slice);
    // Once per call, the session's share makes room by dropping the backlog of a participant
    // that does not read (possibly this one).
    if (result == FrameBacklog::PushResult::kSessionFull && !shed) {
      // The shed is tried once per call, so one `Forward` never clears more than one backlog.
      shed = true;
      if (Participant* stalled = LargestStalledLocked(Clock::now())) {
        stalled->backlog.Clear();
        result = p.backlog.Push(slice);
      }
    }
    if (result == FrameBacklog::PushResult::kRelayFull && relay_full != nullptr) {
      *relay_full = true;
    }
    if (result != FrameBacklog::PushResult::kQueued) return false;
    // An armed reader is woken once and disarmed. Its callback is copied, not moved, because the
    // reader stays attached.
    if (p.reader_armed) {
      p.reader_armed = false;
      wakeups.Add([fn = p.reader_notify] { fn(ReaderSignal::kFramesReady); });
    }
    return true;
  };
  for (const ForwardFrame& f : frames) {
    bool any = false;
    if (f.destination == kBroadcastDestination) {
      for (auto& p : participants_) {
        if (p && p->id != sender) any = deliver(*p, f.slice) || any;
      }
    } else if (f.destination != sender) {
      for (auto& p : participants_) {
        if (!p || p->id == sender) continue;
        if (p->id == f.destination) {
          any = deliver(*p, f.slice) || any;
        } else if (f.notice.length != 0) {
          any = deliver(*p, f.notice) || any;
        }
      }
    }
    if (any) ++queued;
  }
  return queued;
}

BudgetChain Session::WriterChain(std::shared_ptr<ByteBudget> address) const {
  BudgetChain chain = chain_;
  chain.address = std::move(address);
  return chain;
}

// A participant is stalled when its backlog is non-empty and it has taken nothing for
// `reader_stall`. On equal sizes the lower ID is kept.
Participant* Session::LargestStalledLocked(Clock::time_point now) {
  Participant* largest = nullptr;
  for (auto& p : participants_) {
    if (!p || p->backlog.empty() || now - p->last_taken < limits_.reader_stall) continue;
    if (largest == nullptr || p->backlog.bytes() > largest->backlog.bytes()) largest = p.get();
  }
  return largest;
}

// Reports the size of the backlog `ShedStalledBacklog` would drop, without changing anything.
size_t Session::LargestStalledBacklog(Clock::time_point now) const {
  std::lock_guard lock(mu_);
  const Participant* p = ended_ ? nullptr : const_cast<Session*>(this)->LargestStalledLocked(now);
  return p ? p->backlog.bytes() : 0;
}

// Writes the shed participant's ID to `*participant_id` and returns what `Clear` reports; 0 and no
// write when none is stalled.
size_t Session::ShedStalledBacklog(Clock::time_point now, uint32_t* participant_id) {
  std::lock_guard lock(mu_);
  Participant* p = ended_ ? nullptr : LargestStalledLocked(now);
  if (p == nullptr) return 0;
  *participant_id = p->id;
  return p->backlog.Clear();
}

// Only one reader per participant: the previous reader is told `kDetached`. Returns the new
// reader's ID, or 0 when the participant is gone. The new reader starts unarmed until an empty
// `TakeFrames`.
uint64_t Session::AttachReader(uint32_t participant_id, std::function<void(ReaderSignal)> notify) {
  Wakeups wakeups;
  std::lock_guard lock(mu_);
  Participant* p = Find(participant_id);
  if (ended_ || p == nullptr) return 0;
  if (p->reader_notify) {
    wakeups.Add([fn = std::move(p->reader_notify)] { fn(ReaderSignal::kDetached); });
  }
  p->reader_notify = std::move(notify);
  p->reader_id = next_wait_id_++;
  p->reader_armed = false;
  return p->reader_id;
}

// A reader whose ID is no longer current gets `kDetached`, so a replaced reader stops. An empty
// read still refreshes `last_taken`, so a reader waiting on an empty backlog never counts as
// stalled.
Session::ReadState Session::TakeFrames(uint32_t participant_id, uint64_t reader_id,
                                       size_t max_bytes, std::vector<FrameSlice>& out) {
  std::lock_guard lock(mu_);
  Participant* p = Find(participant_id);
  if (ended_ || p == nullptr || p->reader_id != reader_id) return ReadState::kDetached;
  if (p->backlog.empty()) {
    p->last_taken = Clock::now();
    p->reader_armed = true;
    return ReadState::kEmpty;
  }
  p->reader_armed = false;
  p->last_taken = Clock::now();
  p->backlog.TakeInto(out, max_bytes);
  return ReadState::kFrames;
}

// Takes no `ended_` check, so deliveries can still be reported after `End`.
void Session::Delivered(uint32_t participant_id, uint64_t cost) {
  std::lock_guard lock(mu_);
  if (Participant* p = Find(participant_id)) p->backlog.Delivered(cost);
}

// Frames are discarded when the session ended or the participant is gone. An armed reader is woken
// only if `Restore` put something back.
void Session::ReturnFrames(uint32_t participant_id, std::vector<FrameSlice> frames) {
  if (frames.empty()) return;
  Wakeups wakeups;
  std::lock_guard lock(mu_);
  Participant* p = Find(participant_id);
  if (ended_ || p == nullptr) return;
  if (p->backlog.Restore(std::move(frames)) != 0 && p->reader_armed) {
    p->reader_armed = false;
    wakeups.Add([fn = p->reader_notify] { fn(ReaderSignal::kFramesReady); });
  }
}

// Ignores a stale `reader_id`. The callback is destroyed after the lock guard, because `dropped`
// is declared before it.
void Session::DetachReader(uint32_t participant_id, uint64_t reader_id) {
  std::function<void(ReaderSignal)> dropped;  // destroyed outside the lock
  std::lock_guard lock(mu_);
  Participant* p = Find(participant_id);
  if (p != nullptr && p->reader_id == reader_id) {
    dropped = std::move(p->reader_notify);
    p->reader_notify = nullptr;
    p->reader_id = 0;
    p->reader_armed = false;
  }
}

size_t Session::participant_count() const {
  std::lock_guard lock(mu_);
  return static_cast<size_t>(
      std::count_if(participants_.begin(), participants_.end(), [](const auto& p) { return !!p; }));
}

size_t Session::backlog_bytes(uint32_t participant_id) const {
  std::lock_guard lock(mu_);
  const Participant* p = Find(participant_id);
  return p ? p->backlog.bytes() : 0;
}

uint64_t Session::held_bytes(uint32_t participant_id) const {
  std::lock_guard lock(mu_);
  const Participant* p = Find(participant_id);
  return p ? p->backlog.held() : 0;
}

}  // namespace vqr::relay
