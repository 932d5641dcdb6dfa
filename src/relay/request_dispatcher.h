// The relay's protocol: answers every request record, forwards data writes, and hands out the
// frame readers of the read streams and tunnel reads. It owns the session table, the value store
// and the back-off guards. Thread-safe: called from every connection's strand at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/request_header.h"
#include "protocol/session_records.h"
#include "protocol/stream_records.h"
#include "relay/abuse_guard.h"
#include "relay/address_shares.h"
#include "relay/asio.h"
#include "relay/byte_budget.h"
#include "relay/computer_table.h"
#include "relay/log_throttle.h"
#include "relay/random_source.h"
#include "relay/relay_log.h"
#include "relay/relay_metrics.h"
#include "relay/relay_options.h"
#include "relay/session_table.h"
#include "relay/value_store.h"

namespace vqr::relay {

struct IncomingRequest {
  std::string record;  // as received: plain, or enciphered with a negative type
  std::string extra;   // the bytes after the record (the piece of an upload)
  std::string peer;    // the sender's address, for the back-off and the log
};

// Why a record cannot be a request: the connection should be dropped (TCP) or refused (HTTP 400).
inline constexpr std::string_view kMalformed = {};

class RequestDispatcher {
 public:
  using Answer = std::function<void(std::string answer)>;

  // `log` must outlive the dispatcher. Timers of held requests run on `executor`.
  RequestDispatcher(const RelayOptions& options, RelayLog& log,
                    boost::asio::any_io_executor executor);
  ~RequestDispatcher();

  // Prepares the data folder: reads the stored values and deletes fileboards left from an
  // earlier run. False when the folder cannot be used.
  bool Start();

  // Answers one request record (any type but 7 and 8). `done` is called exactly once, at once or,
  // for a held event poll, later from another thread. An empty answer means the record was
  // malformed.
  void Handle(IncomingRequest request, Answer done);

  // A data write whose header was checked before its batch is read.
  struct BatchSlot {
    // Not a participant's write: answer kDataWriteRefused and discard the batch.
    bool refused = true;
    std::shared_ptr<Session> session;
    uint32_t writer = 0;
    BudgetChain chain;
    // header.batch_length bytes, charged, to read the batch into. Null when the write is not
    // refused but no budget had room: the batch is read and discarded, and its frames are lost
    // the way frames for a full backlog are.
    std::shared_ptr<char[]> buffer;
  };
  BatchSlot OpenBatch(const protocol::DataWriteHeader& header, std::string_view peer);
  // Forwards the `size` bytes read into `slot.buffer`.
  protocol::DataWriteResult ForwardBatch(BatchSlot slot, size_t size);

  struct Reader {
    std::shared_ptr<Session> session;
    uint32_t participant_id = 0;
  };
  // The participant a read request names, when its token is right.
  std::optional<Reader> OpenReader(const protocol::RequestHeader& header, std::string_view peer);

  // Reports the frames of a tunnel read's answer once it was written (`delivered`) or failed; the
  // undelivered go back to the participant's backlog. Until then they count against its limit.
  using FrameReturn = std::function<void(std::vector<FrameSlice> frames, bool delivered)>;
  // A tunnel read: `done` gets the frames queued for the participant, waiting for them up to the
  // tunnel wait, and where to give them back when the answer cannot be sent; nullopt when the
  // read request is not a participant's.
  void TunnelRead(const protocol::RequestHeader& header, std::string_view peer, size_t max_bytes,
                  std::function<void(std::optional<std::vector<FrameSlice>>, FrameReturn)> done);

  // Drops the largest backlog in the relay of a participant that does not read, when the
  // relay-wide budget ran short. Returns the bytes dropped.
  size_t ShedStalled();

  // Removes idle participants (and sessions left empty) and forgets old back-off entries.
  void Sweep();
  // Ends every session: everything waiting is answered.
  void EndAll();

  size_t session_count() const { return sessions_.size(); }
  std::shared_ptr<Session> FindSession(uint32_t id) const { return sessions_.Find(id); }
  const ByteBudget& backlog_budget() const { return budget_; }
  uint64_t shed_bytes() const { return shed_bytes_.load(std::memory_order_relaxed); }
  RelayMetrics& metrics() { return metrics_; }
  // The gauges of the metrics page (walks every session).
  RelayMetrics::Gauges Gauges() const;

 private:
  struct Caller {
    std::shared_ptr<Session> session;
    uint32_t participant_id = 0;
    // The request carried the participant's token. False for a sealed request without one, which
    // only names its sender: good enough for the participant's own details, never for the master's.
    bool proven = false;
  };
  void HandlePlain(std::string_view record, std::string_view extra, const std::string& peer,
                   const std::shared_ptr<Session>& sealed_for, Answer done);
  std::string CreateSession(std::string_view record, const std::string& peer);
  // Creates a session with `password` and admits the sender of `request` as its master; the
  // answer of `type`. `*created` is the new session, null when it was refused.
  std::string OpenSession(const protocol::LoginRequest& request, int16_t type,
                          std::string_view password, bool one_time, const std::string& peer,
                          std::shared_ptr<Session>* created);
  std::string ConnectComputer(std::string_view record, const std::string& peer);
  std::string RegisterComputer(std::string_view record, const std::string& peer);
  void PollComputer(const protocol::RequestHeader& header, const std::string& peer, Answer done);
  // Counts a failed join or connect of `peer` (address key `who`) under `pair` and `target`.
  void MarkFailedJoin(const std::string& peer, const std::string& who, const std::string& pair,
                      const std::string& target, bool target_exists);
  std::string Join(std::string_view record, const std::string& peer);
  std::string Leave(const Caller& caller, const protocol::RequestHeader& header);
  std::string CloseSession(const Caller& caller);
  std::string Upload(const Caller& caller, std::string_view record, std::string_view piece);
  std::string Download(const Caller& caller, std::string_view record);
  std::string RemoveFile(const Caller& caller, std::string_view record);
  std::string FetchValue(std::string_view record);
  std::string StoreValue(const Caller& caller, std::string_view record);
  std::string SetPassword(const Caller& caller, std::string_view record);
  std::string Update(const Caller& caller, std::string_view record);

  // The caller of a request: the session it names and the participant that holds `token`.
  // The requests whose record has no token field may come sealed with the session key and a zero
  // token; then the participant ID is taken as given, unproven. Every failure looks the same to the
  // sender ("invalid session id", whether the session exists or not) and counts against its
  // address in `probe_guard_`.
  std::optional<Caller> Identify(const protocol::RequestHeader& header, bool sealed,
                                 const std::string& peer);
  // Counts a request that named no participant of a live session.
  void MarkProbe(std::string_view peer);
  // Logs a refusal of a request from `peer`, unless that address had its share of such lines.
  void RefusalLine(const std::string& peer, const std::string& text);
  // Tells the master of `session` that a join from `peer` failed.
  void TellMasterJoinFailed(Session& session, const std::string& peer);
  std::shared_ptr<Session> NewSession(uint32_t id, std::string_view password);
  void EndSession(const std::shared_ptr<Session>& session, std::string_view why);
  TimeOfDay Now() const;

  const RelayOptions options_;
  RelayLog& log_;
  RelayMetrics metrics_;
  boost::asio::any_io_executor executor_;
  RandomSource random_;
  ByteBudget budget_;
  ByteBudget fileboard_disk_;  // every fileboard's bytes; outlives the sessions
  AddressShares address_shares_;
  std::atomic<uint64_t> shed_bytes_{0};
  // A relay-wide search for a backlog to drop walks every session: one at a time, and not again
  // soon after one that found nothing.
  std::mutex shed_mu_;  // guards last_fruitless_shed_
  std::chrono::steady_clock::time_point last_fruitless_shed_{};
  SessionTable sessions_;
  ValueStore values_;
  // Shared with the timers of held computer polls, which may outlive a request.
  std::shared_ptr<ComputerTable> computers_;
  // Who created each live session, live sessions per creating address and new value names per
  // session.
  std::mutex owners_mu_;  // guards the three maps below; taken after no other lock
  std::unordered_map<uint32_t, std::string> session_owner_;
  std::unordered_map<std::string, size_t> sessions_of_address_;
  std::unordered_map<uint32_t, size_t> values_of_session_;
  // Failed joins count three ways, so that neither a join into a session of one's own (which
  // clears only that session's count for the address) nor many addresses lift the limit:
  // per address and session, per address over all sessions, and per session over all addresses.
  AbuseGuard pair_guard_;     // keys "ADDRESS SESSION"
  AbuseGuard address_guard_;  // keys addresses
  AbuseGuard session_guard_;  // keys session IDs
  // Requests and data writes that named a missing session or a wrong token, per address.
  AbuseGuard probe_guard_;
  AbuseGuard create_guard_;
  // At most 20 refusal lines per address and minute; the rest are counted.
  LogThrottle refusal_log_{LogThrottle::Limits{}};
};

}  // namespace vqr::relay
