/*
 * Checks each request record that reaches the relay, routes it to its handler by type and returns
 * the answer bytes through a callback. Handle checks a record's shape; a negative type marks a
 * record whose body is sealed with a session key, which is unsealed here and whose answer is
 * sealed again. HandlePlain answers probes and login-style requests (create, join, computer
 * connect, register and poll) first, and any other type only after Identify ties the header to a
 * participant of a live session. Five AbuseGuards, keyed by address, by address and target, or by
 * target, count failed joins, unknown-session probes and creations. owners_mu_ guards the
 * per-address session counts and per-session value counts that several of these paths share.
 */
#include "relay/request_dispatcher.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "protocol/computer_records.h"
#include "protocol/fileboard_records.h"
#include "protocol/record_fields.h"
#include "protocol/session_records.h"
#include "relay/batch_splitter.h"
#include "relay/held_poll.h"
#include "relay/held_tunnel_read.h"
#include "wire/cipher.h"
#include "wire/key_transport.h"

namespace vqr::relay {
namespace {

namespace fs = std::filesystem;

// The error texts that clients compare.
constexpr std::string_view kInvalidSession = "invalid session id";
constexpr std::string_view kBadPassword = "bad password";
constexpr std::string_view kPasswordRequired = "password required";
constexpr std::string_view kNotParticipant = "not a participant of this session";
constexpr std::string_view kMasterOnly = "only the session master may do this";
constexpr std::string_view kMustBeSealed = "request must be enciphered";
constexpr std::string_view kTokenRequired = "session token required";
// Given for any blocked join, connect or registration, whether or not the target exists, so a
// blocked caller cannot tell live IDs from dead ones.
constexpr std::string_view kTooManyFailures = "too many failed attempts, try again later";
constexpr std::string_view kUnknownComputer = "unknown computer";
constexpr std::string_view kComputerOffline = "computer offline";
constexpr std::string_view kNotRegistered = "not registered";

// Requests for unknown sessions or with wrong tokens from one address before it is blocked. Clients
// send a few such requests in the ordinary way (those in flight when a session ends), guessers
// thousands.
constexpr int kProbeThreshold = 64;

// Builds one guard's limits: after `threshold` marks the key is blocked, first for
// options.backoff_initial and at most for the larger of max_block and backoff_initial. A long
// initial back-off is therefore never cut below itself: with backoff_initial at 2 h and the
// default max_block of 1 h, max_block becomes 2 h. forget_after is passed on unchanged.
AbuseGuard::Limits GuardLimits(const RelayOptions& o, int threshold,
                               std::chrono::milliseconds forget_after,
                               std::chrono::milliseconds max_block = std::chrono::hours(1)) {
  AbuseGuard::Limits limits;
  limits.threshold = threshold;
  limits.initial_block = o.backoff_initial;
  limits.max_block = std::max(max_block, o.backoff_initial);
  limits.forget_after = forget_after;
  return limits;
}

// Passes a client-supplied name through Printable and quotes it, so log lines show where the name
// starts and ends.
std::string Quoted(std::string_view name) { return "\"" + Printable(name) + "\""; }

// Requests that carry no session token: they are only taken sealed with the session key.
bool Tokenless(int type) {
  // These four are the only types that Identify admits with a zero token, and only when sealed.
  // HandlePlain answers them with kMustBeSealed when they arrive unsealed, before Identify runs.
  return type == protocol::kParticipantUpdate || type == protocol::kFetchValue ||
         type == protocol::kStoreValue || type == protocol::kSetPassword;
}

}  // namespace

// Every pool, store and guard is sized from the options. The guard thresholds scale with
// backoff_threshold: at 5, an address and session pair is blocked after 5 failures, an address
// after 10, a session or computer after 20, and a quick run of creations after 5. computers_ is
// held by shared_ptr so the timers in PollComputer can keep a weak_ptr to it and do nothing once
// it is gone. Values expire after value_expiry_days days of 24 hours.
RequestDispatcher::RequestDispatcher(const RelayOptions& options, RelayLog& log,
                                     boost::asio::any_io_executor executor)
    : options_(options),
      log_(log),
      executor_(std::move(executor)),
      budget_(options.backlog_total_bytes),
      fileboard_disk_(options.fileboard_max_total),
      address_shares_(options.backlog_address_bytes),
      sessions_(options.max_sessions, random_),
      values_(fs::path(options.data) / "values", options.max_values,
              std::chrono::hours(24) * options.value_expiry_days),
      computers_(std::make_shared<ComputerTable>(options.max_sessions)),
      pair_guard_(GuardLimits(options, options.backoff_threshold, std::chrono::minutes(10))),
      address_guard_(GuardLimits(options, 2 * options.backoff_threshold, std::chrono::minutes(10))),
      // A blocked session keeps out its own customers too, so its block stays short.
      session_guard_(GuardLimits(options, 4 * options.backoff_threshold, std::chrono::minutes(10),
                                 std::chrono::minutes(10))),
      probe_guard_(GuardLimits(options, kProbeThreshold, std::chrono::minutes(10))),
      // Creations are normal use: only a quick run of them from one address counts.
      create_guard_(GuardLimits(options, options.backoff_threshold, std::chrono::minutes(1))) {}

// Ending every session here releases their per-address counts and logs each end as the relay
// stopping.
RequestDispatcher::~RequestDispatcher() { EndAll(); }

// Errors from making the data folder and from removing old fileboards are left in ec and ignored;
// only a failed load of the value store makes Start fail. Expire runs straight after the load, so
// values already past their expiry are dropped before the first request.
bool RequestDispatcher::Start() {
  std::error_code ec;
  fs::create_directories(options_.data, ec);
  // Sessions do not survive a restart, so neither do their fileboards.
  fs::remove_all(fs::path(options_.data) / "fileboard", ec);
  if (!values_.Load()) return false;
  values_.Expire();
  return true;
}

// Local wall-clock hour, minute and second, handed to Session::Admit. localtime_r fills the
// caller's own tm, so threads calling this at once do not share a static buffer.
TimeOfDay RequestDispatcher::Now() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
          static_cast<uint16_t>(local.tm_sec)};
}

// A type of 0 or more is a plain record: its size must equal the fixed plain size of that type
// exactly. Data writes and stream reads are refused here as malformed, since they never come
// through this path.
void RequestDispatcher::Handle(IncomingRequest request, Answer done) {
  const std::string_view record = request.record;
  // Anything shorter than a probe cannot even be read for its type.
  if (record.size() < protocol::kProbeRequestSize) return done(std::string(kMalformed));
  const int type = LoadI16(record, 0);
  if (type >= 0) {
    if (record.size() != protocol::PlainRequestSize(type) || type == protocol::kDataWrite ||
        type == protocol::kReadStream) {
      return done(std::string(kMalformed));
    }
    return HandlePlain(record, request.extra, request.peer, nullptr, std::move(done));
  }

  // Sealed with the key of the session the header names.
  const int plain_type = -type;
  const size_t plain_size = protocol::PlainRequestSize(plain_type);
  // Only the body past kRequestHeaderSize is sealed; the header stays readable so the session ID
  // at byte 4 can be read before unsealing. The request must have a body, must not be a type sent
  // in the clear, and must not be a data write. The record must be exactly the header plus the
  // sealed length of the body, and bytes 2 and 3 must repeat that total length.
  if (plain_size <= protocol::kRequestHeaderSize ||
      protocol::SentInTheClear(plain_type, plain_size) || plain_type == protocol::kDataWrite ||
      record.size() != protocol::kRequestHeaderSize +
                           wire::SealedLength(plain_size - protocol::kRequestHeaderSize) ||
      LoadU16(record, 2) != record.size()) {
    return done(std::string(kMalformed));
  }
  // Without the key no answer can be sealed; bytes of the expected length that do not unseal
  // tell the client the request failed.
  const std::string unreadable(wire::SealedLength(protocol::AnswerSize(plain_type)), '\0');
  auto session = sessions_.Find(LoadU32(record, 4));
  // An unknown session ID gets the same unreadable answer as a record that fails to unseal.
  if (!session) return done(unreadable);
  auto plain = session->cipher().DecryptRequest(record);
  // A body that unseals to any size but the plain size of its type counts as unreadable too.
  if (!plain || plain->size() != plain_size) return done(unreadable);
  // Passing the session as sealed_for lets HandlePlain check that the header names this same
  // session and admit Tokenless types. The lambda holds the session's shared_ptr, so the cipher
  // stays alive until a held answer such as an event poll arrives.
  HandlePlain(*plain, request.extra, request.peer, session,
              [session, done = std::move(done)](std::string answer) {
                // A malformed request stays unanswered, sealed or not.
                done(answer.empty() ? std::move(answer) : session->cipher().EncryptBuffer(answer));
              });
}

// refusal_log_ throttles lines per address key. A count of held-back lines is logged whenever
// Allow reports one, even when this line is itself held back.
void RequestDispatcher::RefusalLine(const std::string& peer, const std::string& text) {
  uint64_t held_back = 0;
  const bool allowed = refusal_log_.Allow(AddressKey(peer), &held_back);
  if (held_back > 0) {
    log_.Line(std::to_string(held_back) + " further refusals of " + peer + " not logged");
  }
  if (allowed) log_.Line(text);
}

// Each call counts one kUnknownCaller refusal. A log line and a kProbeGuard block count come only
// when Mark returns true, so a blocked address does not log one line per request.
void RequestDispatcher::MarkProbe(std::string_view peer) {
  metrics_.Refused(RelayMetrics::kUnknownCaller);
  if (probe_guard_.Mark(AddressKey(peer))) {
    metrics_.Blocked(RelayMetrics::kProbeGuard);
    log_.Line("address " + std::string(peer) +
              " blocked: too many requests for unknown sessions or with wrong tokens");
  }
}

// A blocked address gets nullopt at once, without a further mark. A nonzero token names its holder
// and sets proven. A zero token is taken only for sealed Tokenless types, and only if Touch finds
// the participant the header names. Every other outcome, including a missing or ended session or a
// token nobody holds, is marked as a probe.
std::optional<RequestDispatcher::Caller> RequestDispatcher::Identify(
    const protocol::RequestHeader& header, bool sealed, const std::string& peer) {
  if (probe_guard_.Blocked(AddressKey(peer))) return std::nullopt;
  auto session = sessions_.Find(header.session_id);
  const auto now = Session::Clock::now();
  Caller caller;
  if (session && !session->ended()) {
    if (header.token != 0) {
      caller.participant_id = session->HolderOf(header.token, now);
      caller.proven = caller.participant_id != 0;
    } else if (sealed && Tokenless(header.type) && session->Touch(header.participant_id, now)) {
      caller.participant_id = header.participant_id;
    }
  }
  if (caller.participant_id == 0) {
    MarkProbe(peer);
    return std::nullopt;
  }
  // The session is moved into the caller only on success, so a refused caller keeps no reference
  // to it.
  caller.session = std::move(session);
  return caller;
}

// The master's event text is the peer address, cut to kEventTextSize bytes.
void RequestDispatcher::TellMasterJoinFailed(Session& session, const std::string& peer) {
  session.TellMaster(protocol::kEventJoinFailed, peer.substr(0, protocol::kEventTextSize));
}

void RequestDispatcher::HandlePlain(std::string_view record, std::string_view extra,
                                    const std::string& peer,
                                    const std::shared_ptr<Session>& sealed_for, Answer done) {
  // Dereferenced without a check: Handle has already matched the record size to the size of its
  // type.
  const protocol::RequestHeader header = *protocol::RequestHeader::Read(record);
  const int type = header.type;
  // Probes, logins, computer requests and version queries are answered before the extra-bytes and
  // session checks, since they name no session the caller already belongs to.
  if (type == protocol::kProbe) return done(protocol::SuccessAnswer(protocol::kProbe));
  if (type == protocol::kCreateSession) return done(CreateSession(record, peer));
  if (type == protocol::kJoin) return done(Join(record, peer));
  if (type == protocol::kConnectComputer) return done(ConnectComputer(record, peer));
  if (type == protocol::kRegisterComputer) return done(RegisterComputer(record, peer));
  if (type == protocol::kComputerPoll) return PollComputer(header, peer, std::move(done));
  if (type == protocol::kSessionVersion)
    return done(protocol::VersionAnswer{options_.version}.Encode());
  // Only an upload may carry extra bytes, and their count must equal the 32-bit length at byte 88
  // of the record; any other type with extra bytes is malformed.
  if (type == protocol::kFileboardUpload) {
    if (extra.size() != LoadU32(record, 88)) return done(std::string(kMalformed));
  } else if (!extra.empty()) {
    return done(std::string(kMalformed));
  }

  const bool sealed = sealed_for != nullptr;
  // A Tokenless type sent unsealed gets a readable failure rather than kMalformed, so the client
  // can tell why.
  if (Tokenless(type) && !sealed) return done(protocol::FailureAnswer(type, kMustBeSealed));
  // A sealed record must name the session whose key sealed it, so one session's key cannot act in
  // another session.
  if (sealed && sealed_for->id() != header.session_id) return done(std::string(kMalformed));
  auto caller = Identify(header, sealed, peer);
  // One answer whether the session is missing or the sender is not its participant: the sender
  // learns nothing about which session IDs are live.
  if (!caller) return done(protocol::FailureAnswer(type, kInvalidSession));
  // Only a leave may name another participant than the one that sends it.
  if (type != protocol::kLeave && header.participant_id != caller->participant_id) {
    return done(protocol::FailureAnswer(type, kNotParticipant));
  }

  // Identify has set caller->session on every path that returns a value, so this reference is
  // never null.
  Session& session = *caller->session;
  switch (type) {
    case protocol::kEventPoll: {
      RelayEvent event;
      switch (session.TakeEvent(caller->participant_id, &event)) {
        case Session::PollState::kEvent:
          return done(protocol::EventPollAnswer{event.code, event.text}.Encode());
        case Session::PollState::kGone:
          return done(protocol::FailureAnswer(type, "session ended"));
        case Session::PollState::kNone:
          // No event waiting: HeldPoll takes over done and answers it when an event arrives or
          // poll_wait passes, so nothing is answered here.
          return HeldPoll::Start(executor_, caller->session, caller->participant_id,
                                 options_.poll_wait, std::move(done));
      }
      // Reached only if TakeEvent returns a state outside the three cases above.
      return;
    }
    case protocol::kParticipantList:
      return done(protocol::ParticipantListAnswer{session.List()}.Encode());
    case protocol::kParticipantNames:
      return done(protocol::ParticipantNamesAnswer{session.Names()}.Encode());
    case protocol::kLeave:
      // Leave gets the header as well as the caller, because the participant it removes may differ
      // from the sender.
      return done(Leave(*caller, header));
    case protocol::kCloseSession:
      return done(CloseSession(*caller));
    case protocol::kKeepAlive:
      return done(protocol::SuccessAnswer(type));
    case protocol::kParticipantUpdate:
      return done(Update(*caller, record));
    case protocol::kFetchValue:
      // Fetching needs no caller: any identified participant may read any stored value by name.
      return done(FetchValue(record));
    case protocol::kStoreValue:
      return done(StoreValue(*caller, record));
    case protocol::kSetPassword:
      return done(SetPassword(*caller, record));
    case protocol::kFileboardUpload:
      return done(Upload(*caller, record, extra));
    case protocol::kFileboardDownload:
      return done(Download(*caller, record));
    case protocol::kFileboardList:
      // The list text is taken as the fileboard gives it, with no master check.
      return done(protocol::ListAnswer{session.fileboard().ListText()}.Encode());
    case protocol::kFileboardRemove:
      return done(RemoveFile(*caller, record));
    default:
      // Any other type, including types known to Handle but not routed here, is malformed.
      return done(std::string(kMalformed));
  }
}

// Each session gets its own fileboard folder, data/fileboard/<id>, a 16-byte random key and a hash
// of the given password. All sessions share budget_ and fileboard_disk_, so the relay-wide totals
// hold across them. OpenSession passes an empty password here and then sets the real hash.
std::shared_ptr<Session> RequestDispatcher::NewSession(uint32_t id, std::string_view password) {
  auto board = std::make_unique<Fileboard>(
      fs::path(options_.data) / "fileboard" / std::to_string(id),
      FileboardLimits{options_.fileboard_max_file, options_.fileboard_max_session},
      &fileboard_disk_);
  return std::make_shared<Session>(id, random_.Bytes(16), PasswordHash(password, random_),
                                   SessionLimits{.backlog_bytes = options_.backlog_bytes,
                                                 .share_bytes = options_.backlog_session_bytes,
                                                 .reader_stall = options_.backlog_stall},
                                   &budget_, std::move(board));
}

// The created pointer is only needed by ConnectComputer; here it is dropped.
std::string RequestDispatcher::CreateSession(std::string_view record, const std::string& peer) {
  auto request = protocol::LoginRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  std::shared_ptr<Session> created;
  return OpenSession(*request, protocol::kCreateSession, request->password, false, peer, &created);
}

// Steps run in order: a create-guard block check, the public key check (an invalid key is not
// counted), a create-guard mark, then the per-address cap. The address's count is raised before
// Create, so two creations from one address at once cannot both pass the cap while the session is
// made. It is lowered again if Create fails; otherwise EndSession lowers it through
// session_owner_.
std::string RequestDispatcher::OpenSession(const protocol::LoginRequest& request, int16_t type,
                                           std::string_view password, bool one_time,
                                           const std::string& peer,
                                           std::shared_ptr<Session>* created) {
  if (create_guard_.Blocked(AddressKey(peer))) {
    metrics_.Refused(RelayMetrics::kCreateThrottled);
    RefusalLine(peer, "create refused: too many sessions from " + peer);
    return protocol::FailureAnswer(type, "too many sessions created, try again later");
  }
  auto key = wire::ParsePublicKeyBlock(request.public_key);
  if (!key) return protocol::FailureAnswer(type, "invalid public key");
  // Every creation with a readable key is marked, whether or not it later succeeds. A block that
  // starts here refuses only the address's next requests; this one goes on.
  if (create_guard_.Mark(AddressKey(peer))) {
    metrics_.Blocked(RelayMetrics::kCreateGuard);
    log_.Line("address " + peer + " blocked from creating sessions");
  }

  const std::string owner = AddressKey(peer);
  {
    std::lock_guard lock(owners_mu_);
    size_t& live = sessions_of_address_[owner];
    if (live >= options_.max_sessions_per_address) {
      metrics_.Refused(RelayMetrics::kCreateAddressCap);
      RefusalLine(peer, "create refused: " + peer + " has " + std::to_string(live) +
                            " sessions, the most one address may");
      return protocol::FailureAnswer(type, "too many sessions from this address");
    }
    ++live;  // held while the session is made
  }
  // Create hands the lambda the new ID. A one-time password is used for computer connections; it
  // is set in place of the empty password NewSession hashed.
  auto session = sessions_.Create([&](uint32_t id) {
    auto made = NewSession(id, {});
    PasswordHash hash(password, random_);
    one_time ? made->SetOneTimePassword(std::move(hash)) : made->SetPassword(std::move(hash));
    return made;
  });
  {
    std::lock_guard lock(owners_mu_);
    if (session) {
      session_owner_[session->id()] = owner;
    } else if (--sessions_of_address_[owner] == 0) {
      sessions_of_address_.erase(owner);
    }
  }
  if (!session) {
    metrics_.Refused(RelayMetrics::kRelayFull);
    log_.Line("create refused: the relay holds the most sessions it may");
    return protocol::FailureAnswer(type, "relay full");
  }
  // Up to four tries, each with a fresh random token from 1 to UINT32_MAX, so token 0, which
  // Identify treats as no token, is never given out.
  std::optional<Session::Admission> admitted;
  for (int i = 0; i < 4 && !admitted; ++i) {
    admitted = session->Admit(request.user_name, peer, random_.Uniform(1, UINT32_MAX), Now(),
                              Session::Clock::now());
  }
  // The session key wrapped with the client's public key. An empty result means wrapping failed,
  // and the session is ended, which also frees its address count and its slot.
  const std::string wrapped = wire::WrapBytes(session->key(), key->exponent, key->modulus);
  if (!admitted || wrapped.empty()) {
    EndSession(session, "could not be set up");
    return protocol::FailureAnswer(type, "session could not be created");
  }
  log_.Line("session " + std::to_string(session->id()) + ": created by " +
            Quoted(request.user_name) + " from " + peer + " as participant " +
            std::to_string(admitted->participant_id));
  *created = session;
  return protocol::LoginAnswer{type,          admitted->token,     admitted->participant_id,
                               session->id(), admitted->master_id, wrapped}
      .Encode();
}

// The guards are keyed by address, by "address sid" and by the session ID. Blocks are checked
// before the session's state or password is looked at, so a blocked guesser learns nothing about
// whether the session exists.
std::string RequestDispatcher::Join(std::string_view record, const std::string& peer) {
  auto request = protocol::LoginRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  const std::string sid = std::to_string(request->session_id);
  const std::string who = AddressKey(peer);
  const std::string pair = who + " " + sid;
  auto session = sessions_.Find(request->session_id);
  // An ended session is treated exactly as a missing one.
  if (session && session->ended()) session.reset();
  // Blocked joins are answered alike whether the session exists or not.
  if (address_guard_.Blocked(who) || probe_guard_.Blocked(who) || pair_guard_.Blocked(pair) ||
      session_guard_.Blocked(sid)) {
    metrics_.Refused(RelayMetrics::kJoinBlocked);
    RefusalLine(peer, "session " + sid + ": join refused, " + peer + " or the session is blocked");
    if (session) TellMasterJoinFailed(*session, peer);
    return protocol::FailureAnswer(protocol::kJoin, kTooManyFailures);
  }
  // counts decides whether a failure feeds MarkFailedJoin: an unknown session or a wrong password
  // counts as a guess, while a missing password, a bad key or a full session does not. The master
  // is told of every failure when the session exists.
  auto fail = [&](std::string_view error, bool counts) {
    RefusalLine(peer, "session " + sid + ": join by " + Quoted(request->user_name) + " from " +
                          peer + " failed: " + std::string(error));
    if (session) TellMasterJoinFailed(*session, peer);
    if (counts) MarkFailedJoin(peer, who, pair, "session " + sid, session != nullptr);
    return protocol::FailureAnswer(protocol::kJoin, error);
  };
  // Unknown sessions are counted, but MarkFailedJoin moves only the address guard for them, since
  // session is null.
  if (!session) return fail(kInvalidSession, true);
  switch (session->UsePassword(request->password)) {
    case Session::PasswordCheck::kPasswordRequired:
      return fail(kPasswordRequired, false);
    case Session::PasswordCheck::kBadPassword:
      return fail(kBadPassword, true);
    case Session::PasswordCheck::kOk:
      break;
  }
  // The key is checked only after the password, so only a caller who knew the password learns that
  // its key was refused.
  auto key = wire::ParsePublicKeyBlock(request->public_key);
  if (!key) return fail("invalid public key", false);
  const std::string wrapped = wire::WrapBytes(session->key(), key->exponent, key->modulus);
  if (wrapped.empty()) return fail("invalid public key", false);
  std::optional<Session::Admission> admitted;
  for (int i = 0; i < 4 && !admitted; ++i) {
    admitted = session->Admit(request->user_name, peer, random_.Uniform(1, UINT32_MAX), Now(),
                              Session::Clock::now());
    // If the session has ended by the time Admit returns, the join fails as for a missing session,
    // without counting.
    if (session->ended()) return fail(kInvalidSession, false);
  }
  if (!admitted) return fail("session full", false);
  // Only this address's failures on this session are forgiven; its failures elsewhere, and the
  // session's failures from other addresses, still count.
  pair_guard_.Clear(pair);
  log_.Line("session " + sid + ": " + Quoted(request->user_name) + " joined from " + peer +
            " as participant " + std::to_string(admitted->participant_id));
  return protocol::LoginAnswer{protocol::kJoin, admitted->token,     admitted->participant_id,
                               session->id(),   admitted->master_id, wrapped}
      .Encode();
}

// The address guard counts every failure. The pair and target guards count only when the target
// exists, so guesses at IDs nobody uses count only against the guesser's address.
void RequestDispatcher::MarkFailedJoin(const std::string& peer, const std::string& who,
                                       const std::string& pair, const std::string& target,
                                       bool target_exists) {
  metrics_.Refused(RelayMetrics::kJoinFailed);
  if (address_guard_.Mark(who)) {
    metrics_.Blocked(RelayMetrics::kAddressGuard);
    log_.Line("address " + peer + " blocked from joining");
  }
  if (target_exists && pair_guard_.Mark(pair)) {
    metrics_.Blocked(RelayMetrics::kPairGuard);
    log_.Line(target + ": address " + peer + " blocked from joining it");
  }
  // The key of the per-target guard: session IDs as they stand, computers as "computer ID".
  const std::string key = target.starts_with("session ") ? target.substr(8) : target;
  if (target_exists && session_guard_.Mark(key)) {
    metrics_.Blocked(RelayMetrics::kSessionGuard);
    log_.Line(target + ": joins blocked after failures from several addresses");
  }
}

// The login record's session ID field carries the computer ID, and its password with the ID gives
// the access key that the computer table checks.
std::string RequestDispatcher::ConnectComputer(std::string_view record, const std::string& peer) {
  auto request = protocol::LoginRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  const uint32_t id = request->session_id;
  const std::string target = "computer " + std::to_string(id);
  const std::string who = AddressKey(peer);
  const std::string pair = who + " " + target;
  // Computers and sessions share the guards: a guess at either counts against the address.
  if (address_guard_.Blocked(who) || probe_guard_.Blocked(who) || pair_guard_.Blocked(pair) ||
      session_guard_.Blocked(target)) {
    metrics_.Refused(RelayMetrics::kJoinBlocked);
    RefusalLine(peer, target + ": connect refused, " + peer + " or the computer is blocked");
    return protocol::FailureAnswer(protocol::kConnectComputer, kTooManyFailures);
  }
  auto fail = [&](std::string_view error, bool counts, bool exists) {
    RefusalLine(peer, target + ": connect by " + Quoted(request->user_name) + " from " + peer +
                          " failed: " + std::string(error));
    if (counts) MarkFailedJoin(peer, who, pair, target, exists);
    return protocol::FailureAnswer(protocol::kConnectComputer, error);
  };
  // IDs outside 1 to kMaxComputerId are answered and counted like an unknown computer, without a
  // table lookup.
  if (id == 0 || id > protocol::kMaxComputerId) return fail(kUnknownComputer, true, false);
  const std::string key = protocol::AccessKey(id, request->password);
  // A computer that polled within the poll wait and a little more is online.
  const auto seen_after =
      Session::Clock::now() - options_.poll_wait - std::chrono::milliseconds(5000);
  switch (computers_->Verify(id, key, seen_after)) {
    case ComputerTable::Check::kUnknown:
      return fail(kUnknownComputer, true, false);
    case ComputerTable::Check::kWrongKey:
      return fail(kBadPassword, true, true);
    case ComputerTable::Check::kOffline:
      // An offline computer is not counted as a guess, since the key was right.
      return fail(kComputerOffline, false, true);
    case ComputerTable::Check::kOk:
      break;
  }
  // The computer joins with a password of its own that opens the session once.
  static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
  std::string one_time;
  for (char byte : random_.Bytes(20)) {
    one_time.push_back(kAlphabet[static_cast<unsigned char>(byte) % 32]);
  }
  std::shared_ptr<Session> session;
  // OpenSession does all creation guarding and sets session only on success; on failure its answer
  // is passed on as it stands.
  std::string answer =
      OpenSession(*request, protocol::kConnectComputer, one_time, true, peer, &session);
  if (!session) return answer;
  // Give hands the new session ID and one-time password to the computer's poll. If that fails, the
  // fresh session is ended so it does not sit open with nobody able to join it.
  if (!computers_->Give(id, {session->id(), one_time})) {
    EndSession(session, "the computer could not be told");
    return fail(kComputerOffline, false, true);
  }
  pair_guard_.Clear(pair);
  log_.Line(target + ": session " + std::to_string(session->id()) + " opened for " +
            Quoted(request->user_name) + " from " + peer);
  return answer;
}

// Registration uses the same guards as a connect, plus the create guard, since each registration
// adds an entry to the computer table. The login's password field must hold an access key of
// exactly kAccessKeyLength bytes.
std::string RequestDispatcher::RegisterComputer(std::string_view record, const std::string& peer) {
  auto request = protocol::LoginRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  const uint32_t id = request->session_id;
  const std::string target = "computer " + std::to_string(id);
  const std::string who = AddressKey(peer);
  const std::string pair = who + " " + target;
  constexpr int16_t kType = protocol::kRegisterComputer;
  if (address_guard_.Blocked(who) || probe_guard_.Blocked(who) || pair_guard_.Blocked(pair) ||
      session_guard_.Blocked(target) || create_guard_.Blocked(who)) {
    metrics_.Refused(RelayMetrics::kJoinBlocked);
    RefusalLine(peer, target + ": registration refused, " + peer + " or the computer is blocked");
    return protocol::FailureAnswer(kType, kTooManyFailures);
  }
  if (id == 0 || id > protocol::kMaxComputerId ||
      request->password.size() != protocol::kAccessKeyLength) {
    return protocol::FailureAnswer(kType, "invalid computer id or key");
  }
  // Registrations are rare (a computer starts, or the relay restarted): a quick run of them from
  // one address is held back like a run of creations.
  if (create_guard_.Mark(who)) {
    metrics_.Blocked(RelayMetrics::kCreateGuard);
    log_.Line("address " + peer + " blocked from creating sessions");
  }
  uint32_t token = 0;
  // On success the table issues a token, which the computer then sends with each poll.
  switch (computers_->Register(id, request->password, random_, Session::Clock::now(), &token)) {
    case ComputerTable::Registered::kWrongKey:
      RefusalLine(peer, target + ": registration from " + peer + " failed: wrong key");
      // A wrong key for a known computer counts as a failed join on an existing target, so the
      // pair and computer guards move too.
      MarkFailedJoin(peer, who, pair, target, true);
      return protocol::FailureAnswer(kType, kBadPassword);
    case ComputerTable::Registered::kFull:
      metrics_.Refused(RelayMetrics::kRelayFull);
      return protocol::FailureAnswer(kType, "relay full");
    case ComputerTable::Registered::kOk:
      break;
  }
  log_.Line(target + ": registered from " + peer);
  return protocol::RegisterAnswer{token}.Encode();
}

// Take refuses an unknown ID or token, which counts as a probe. Otherwise it answers at once from
// a waiting offer, or keeps answer as the computer's waiter and returns its wait_id.
void RequestDispatcher::PollComputer(const protocol::RequestHeader& header, const std::string& peer,
                                     Answer done) {
  if (probe_guard_.Blocked(AddressKey(peer))) {
    return done(protocol::FailureAnswer(protocol::kComputerPoll, kNotRegistered));
  }
  const uint32_t id = header.session_id;
  ComputerTable::Offer offer;
  uint64_t wait_id = 0;
  // Held polls are answered once, by an offer or by the timer, whichever comes first.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto answer = [done, answered](std::optional<ComputerTable::Offer> given) {
    if (answered->exchange(true)) return;
    done(given ? protocol::ComputerOffer{given->session_id, given->password}.Encode()
               : protocol::FailureAnswer(protocol::kComputerPoll, kNotRegistered));
  };
  switch (computers_->Take(id, header.token, Session::Clock::now(), &offer, answer, &wait_id)) {
    case ComputerTable::Poll::kRefused:
      MarkProbe(peer);
      return done(protocol::FailureAnswer(protocol::kComputerPoll, kNotRegistered));
    case ComputerTable::Poll::kAnswered:
      return answer(std::move(offer));
    case ComputerTable::Poll::kHeld:
      break;
  }
  auto timer = std::make_shared<boost::asio::steady_timer>(executor_, options_.poll_wait);
  // The timer captures itself, so it lives until it fires. It holds the table only weakly, so a
  // timer that outlives the dispatcher does nothing. Expire returns the waiter only if this
  // wait_id is still the one held, which keeps a stale timer from answering a newer poll; the
  // waiter is then handed a default Offer.
  timer->async_wait([timer, table = std::weak_ptr<ComputerTable>(computers_), id,
                     wait_id](const boost::system::error_code&) {
    auto computers = table.lock();
    if (!computers) return;
    if (ComputerTable::Waiter waiter = computers->Expire(id, wait_id)) {
      waiter(ComputerTable::Offer{});
    }
  });
}

// The session is erased from sessions_ on every call. The owner count, value count and log line
// come only when End reports that this call ended it, so a session ended twice does not lower its
// address's count twice. Stored values themselves stay in values_; only the session's count of
// them is dropped.
void RequestDispatcher::EndSession(const std::shared_ptr<Session>& session, std::string_view why) {
  const bool ended_here = session->End();
  sessions_.Erase(session->id());
  if (ended_here) {
    std::lock_guard lock(owners_mu_);
    values_of_session_.erase(session->id());
    if (auto it = session_owner_.find(session->id()); it != session_owner_.end()) {
      if (--sessions_of_address_[it->second] == 0) sessions_of_address_.erase(it->second);
      session_owner_.erase(it);
    }
  }
  if (ended_here) {
    log_.Line("session " + std::to_string(session->id()) + ": ended, " + std::string(why));
  }
}

// A participant may remove itself; only the master may remove someone else. Removing the last
// participant ends the session.
std::string RequestDispatcher::Leave(const Caller& caller, const protocol::RequestHeader& header) {
  Session& session = *caller.session;
  const uint32_t leaving = header.participant_id;
  if (leaving != caller.participant_id && !session.IsMaster(caller.participant_id)) {
    return protocol::FailureAnswer(protocol::kLeave, kMasterOnly);
  }
  const Session::Removal removal = session.Remove(leaving);
  if (!removal.removed) return protocol::FailureAnswer(protocol::kLeave, kNotParticipant);
  const std::string sid = std::to_string(session.id());
  if (leaving == caller.participant_id) {
    log_.Line("session " + sid + ": participant " + std::to_string(leaving) + " " +
              Quoted(removal.user_name) + " left");
  } else {
    log_.Line("session " + sid + ": participant " + std::to_string(leaving) + " " +
              Quoted(removal.user_name) + " removed by the master");
  }
  if (removal.now_empty) EndSession(caller.session, "no participant left");
  return protocol::SuccessAnswer(protocol::kLeave);
}

// Closing ends the session for everyone, so only the master may do it.
std::string RequestDispatcher::CloseSession(const Caller& caller) {
  if (!caller.session->IsMaster(caller.participant_id)) {
    return protocol::FailureAnswer(protocol::kCloseSession, kMasterOnly);
  }
  EndSession(caller.session, "closed by the master");
  return protocol::SuccessAnswer(protocol::kCloseSession);
}

// proven is false only for a sealed tokenless caller. Such a caller may update any participant but
// the master: renaming the master needs the master's token.
std::string RequestDispatcher::Update(const Caller& caller, std::string_view record) {
  auto request = protocol::ParticipantUpdateRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  // Renaming the master needs the master's token; the others may send their details as the
  // record has them, with no token.
  if (!caller.proven && caller.session->IsMaster(caller.participant_id)) {
    return protocol::FailureAnswer(protocol::kParticipantUpdate, kTokenRequired);
  }
  // A false result means the participant is no longer in the session.
  if (!caller.session->Update(caller.participant_id, request->user_name, request->direction,
                              request->control_holder)) {
    return protocol::FailureAnswer(protocol::kParticipantUpdate, kNotParticipant);
  }
  return protocol::SuccessAnswer(protocol::kParticipantUpdate);
}

// A missing name is answered as a readable failure, not as malformed.
std::string RequestDispatcher::FetchValue(std::string_view record) {
  auto request = protocol::FetchValueRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  auto value = values_.Fetch(request->name);
  if (!value) return protocol::FailureAnswer(protocol::kFetchValue, "no such value");
  return protocol::FetchValueAnswer{*value}.Encode();
}

// may_add tells the store whether this session may add a new name, from its count under
// values_per_session. added reports whether a new name was made, and only then is the session's
// count raised. The count is dropped when the session ends.
std::string RequestDispatcher::StoreValue(const Caller& caller, std::string_view record) {
  auto request = protocol::StoreValueRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  const uint32_t sid = caller.session->id();
  bool may_add = false;
  {
    std::lock_guard lock(owners_mu_);
    may_add = values_of_session_[sid] < options_.values_per_session;
  }
  bool added = false;
  switch (values_.Store(request->name, request->value, may_add, &added)) {
    case ValueStore::StoreResult::kOk:
      if (added) {
        std::lock_guard lock(owners_mu_);
        ++values_of_session_[sid];
      }
      return protocol::SuccessAnswer(protocol::kStoreValue);
    case ValueStore::StoreResult::kQuota:
      metrics_.Refused(RelayMetrics::kValueQuota);
      return protocol::FailureAnswer(protocol::kStoreValue, "too many values from this session");
    case ValueStore::StoreResult::kBadName:
      return protocol::FailureAnswer(protocol::kStoreValue, "invalid value name");
    case ValueStore::StoreResult::kFull:
      return protocol::FailureAnswer(protocol::kStoreValue, "value store full");
    case ValueStore::StoreResult::kStorage:
      return protocol::FailureAnswer(protocol::kStoreValue, "storage error");
  }
  // Reached only if Store returns a value outside the enum.
  return protocol::FailureAnswer(protocol::kStoreValue, "storage error");
}

// Changing the password needs the caller's token as well as the master role. Sessions admitted
// later are checked against the new hash.
std::string RequestDispatcher::SetPassword(const Caller& caller, std::string_view record) {
  auto request = protocol::SetPasswordRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  if (!caller.proven) return protocol::FailureAnswer(protocol::kSetPassword, kTokenRequired);
  if (!caller.session->IsMaster(caller.participant_id)) {
    return protocol::FailureAnswer(protocol::kSetPassword, kMasterOnly);
  }
  caller.session->SetPassword(PasswordHash(request->password, random_));
  log_.Line("session " + std::to_string(caller.session->id()) + ": password " +
            (request->password.empty() ? "cleared" : "changed") + " by the master, participant " +
            std::to_string(caller.participant_id));
  return protocol::SuccessAnswer(protocol::kSetPassword);
}

// A piece larger than max_upload_piece is refused before the fileboard sees it. Everyone in the
// session is told only when the file list changes, which the log line calls started or complete.
std::string RequestDispatcher::Upload(const Caller& caller, std::string_view record,
                                      std::string_view piece) {
  auto request = protocol::UploadRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  if (piece.size() > options_.max_upload_piece) {
    return protocol::FailureAnswer(protocol::kFileboardUpload, "piece too large");
  }
  Session& session = *caller.session;
  const auto outcome = session.fileboard().Upload(request->name, request->total, request->offset,
                                                  piece, caller.participant_id);
  if (outcome.error != FileboardError::kNone) {
    return protocol::FailureAnswer(protocol::kFileboardUpload, FileboardErrorText(outcome.error));
  }
  if (outcome.list_changed) {
    session.Broadcast(protocol::kEventFileboardChanged, request->name, 0);
    log_.Line("session " + std::to_string(session.id()) + ": fileboard file " +
              Quoted(request->name) + (outcome.completed ? " complete, " : " started, ") +
              std::to_string(request->total) + " bytes");
  }
  return protocol::SuccessAnswer(protocol::kFileboardUpload);
}

// At most kBoardPieceSize bytes are read from the requested offset, with the file's total size, so
// the client can ask for further pieces.
std::string RequestDispatcher::Download(const Caller& caller, std::string_view record) {
  auto request = protocol::DownloadRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  protocol::DownloadAnswer answer;
  const FileboardError error = caller.session->fileboard().Download(
      request->name, request->offset, protocol::kBoardPieceSize, &answer.total, &answer.piece);
  if (error != FileboardError::kNone) {
    return protocol::FailureAnswer(protocol::kFileboardDownload, FileboardErrorText(error));
  }
  return answer.Encode();
}

// Only the master may remove a file. Participants are told and the removal is logged only after
// the fileboard reports success.
std::string RequestDispatcher::RemoveFile(const Caller& caller, std::string_view record) {
  auto request = protocol::RemoveRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  Session& session = *caller.session;
  if (!session.IsMaster(caller.participant_id))
    return protocol::FailureAnswer(protocol::kFileboardRemove, kMasterOnly);
  const FileboardError error = session.fileboard().Remove(request->name);
  if (error != FileboardError::kNone) {
    return protocol::FailureAnswer(protocol::kFileboardRemove, FileboardErrorText(error));
  }
  session.Broadcast(protocol::kEventFileboardChanged, request->name, 0);
  log_.Line("session " + std::to_string(session.id()) + ": fileboard file " +
            Quoted(request->name) + " removed by the master, participant " +
            std::to_string(caller.participant_id));
  return protocol::SuccessAnswer(protocol::kFileboardRemove);
}

// Each early return leaves refused at its BatchSlot default. Once the writer is authenticated, the
// slot is not refused even if no buffer can be had; ForwardBatch then accepts the batch and drops
// it. MakeChargedBuffer charges batch_length to the writer's chain; on failure, full says which
// level, session or relay, ran out.
RequestDispatcher::BatchSlot RequestDispatcher::OpenBatch(const protocol::DataWriteHeader& header,
                                                          std::string_view peer) {
  BatchSlot slot;
  // The connections refuse larger batches before asking; this keeps the buffer bounded anyway.
  if (header.batch_length > options_.max_batch_bytes) return slot;
  if (probe_guard_.Blocked(AddressKey(peer))) return slot;
  auto session = sessions_.Find(header.header.session_id);
  const uint32_t writer = header.header.participant_id;
  if (!session || !session->Authenticate(writer, header.header.token, Session::Clock::now())) {
    MarkProbe(peer);
    return slot;
  }
  slot.refused = false;
  slot.writer = writer;
  slot.chain = session->WriterChain(address_shares_.Of(AddressKey(peer)));
  BudgetChain::Full full;
  slot.buffer = MakeChargedBuffer(header.batch_length, slot.chain, &full);
  if (!slot.buffer) {
    // Room is made only from the backlogs of participants that do not read; the writer's own
    // address share is its own to free.
    bool freed = false;
    if (full == BudgetChain::Full::kSession) {
      uint32_t shed_id = 0;
      freed = session->ShedStalledBacklog(Session::Clock::now(), &shed_id) > 0;
    } else if (full == BudgetChain::Full::kRelay) {
      freed = ShedStalled() > 0;
    }
    // One retry, only after something was actually freed; a full address share gets no retry.
    if (freed) slot.buffer = MakeChargedBuffer(header.batch_length, slot.chain, &full);
  }
  slot.session = std::move(session);
  return slot;
}

// size is the count of bytes actually read into the slot's buffer. A slot with no buffer is
// answered as accepted and its bytes are dropped.
protocol::DataWriteResult RequestDispatcher::ForwardBatch(BatchSlot slot, size_t size) {
  if (slot.refused) return protocol::kDataWriteRefused;
  if (!slot.buffer) return protocol::kDataWriteAccepted;
  const SplitBatch split = SplitFrames(slot.buffer, size, slot.writer, &slot.chain);
  // Frames that point into the buffer keep their own share of it, so dropping the slot's reference
  // here frees nothing they still use.
  slot.buffer.reset();  // held on by the frames that point into it, if any
  bool relay_full = false;
  slot.session->Forward(slot.writer, split.frames, &relay_full);
  // A full relay budget, or frames that could not be buffered, set off a relay-wide shed after
  // forwarding.
  if (relay_full || split.unbuffered_frames > 0) ShedStalled();
  return protocol::kDataWriteAccepted;
}

// try_to_lock lets only one thread scan at a time; the others return 0 at once rather than queue.
// After a pass that frees nothing, passes are skipped for 100 ms, so a relay with no stalled
// readers is not scanned on every batch. The session with the largest stalled backlog sheds one
// participant's backlog.
size_t RequestDispatcher::ShedStalled() {
  std::unique_lock lock(shed_mu_, std::try_to_lock);
  if (!lock.owns_lock()) return 0;  // another thread is at it
  const auto now = Session::Clock::now();
  if (now - last_fruitless_shed_ < std::chrono::milliseconds(100)) return 0;
  std::shared_ptr<Session> largest;
  size_t largest_bytes = 0;
  // Ties keep the first session found, since only a strictly larger backlog replaces it.
  for (const auto& session : sessions_.All()) {
    const size_t bytes = session->LargestStalledBacklog(now);
    if (bytes > largest_bytes) {
      largest_bytes = bytes;
      largest = session;
    }
  }
  uint32_t participant_id = 0;
  const size_t shed = largest ? largest->ShedStalledBacklog(now, &participant_id) : 0;
  if (shed == 0) {
    last_fruitless_shed_ = now;
    return 0;
  }
  shed_bytes_.fetch_add(shed, std::memory_order_relaxed);
  log_.Line("session " + std::to_string(largest->id()) + ": " + std::to_string(shed) +
            " bytes waiting for participant " + std::to_string(participant_id) +
            ", who does not read, dropped: the relay's backlog budget is spent");
  return shed;
}

// The same checks as OpenBatch: a blocked address is refused, and a failed authentication counts
// as a probe.
std::optional<RequestDispatcher::Reader> RequestDispatcher::OpenReader(
    const protocol::RequestHeader& header, std::string_view peer) {
  if (probe_guard_.Blocked(AddressKey(peer))) return std::nullopt;
  auto session = sessions_.Find(header.session_id);
  if (!session ||
      !session->Authenticate(header.participant_id, header.token, Session::Clock::now())) {
    MarkProbe(peer);
    return std::nullopt;
  }
  return Reader{std::move(session), header.participant_id};
}

// give_back settles frames after the connection tries to send them: delivered frames have their
// cost released through Delivered, while undelivered ones go back to the participant through
// ReturnFrames. It holds the session weakly, so a give_back after the session is gone does
// nothing. HeldTunnelRead waits up to tunnel_wait for at most max_bytes of frames.
void RequestDispatcher::TunnelRead(
    const protocol::RequestHeader& header, std::string_view peer, size_t max_bytes,
    std::function<void(std::optional<std::vector<FrameSlice>>, FrameReturn)> done) {
  auto reader = OpenReader(header, peer);
  // A refused reader gets no frames and no give_back.
  if (!reader) return done(std::nullopt, nullptr);
  FrameReturn give_back = [session = std::weak_ptr<Session>(reader->session),
                           id = reader->participant_id](std::vector<FrameSlice> frames,
                                                        bool delivered) {
    auto s = session.lock();
    if (!s) return;
    if (delivered) {
      s->Delivered(id, BacklogCost(frames));
    } else {
      s->ReturnFrames(id, std::move(frames));
    }
  };
  HeldTunnelRead::Start(executor_, reader->session, reader->participant_id, max_bytes,
                        options_.tunnel_wait,
                        [done = std::move(done), give_back](std::vector<FrameSlice> frames) {
                          done(std::move(frames), give_back);
                        });
}

// Participants silent longer than participant_timeout are removed, and a session left empty ends.
// The log shows the time-out in whole seconds: 90000 ms reads as 90 s. Computers that have not
// polled within the same time-out are swept with the same cutoff.
void RequestDispatcher::Sweep() {
  const auto cutoff = Session::Clock::now() - options_.participant_timeout;
  for (const auto& session : sessions_.All()) {
    for (const Session::Removal& removal : session->RemoveIdle(cutoff)) {
      log_.Line("session " + std::to_string(session->id()) + ": " + Quoted(removal.user_name) +
                " removed after " + std::to_string(options_.participant_timeout.count() / 1000) +
                " s of silence");
      if (removal.now_empty) EndSession(session, "no participant left");
    }
  }
  // Flushes the counts of refusal lines held back per address.
  for (const LogThrottle::HeldBack& held : refusal_log_.Sweep()) {
    log_.Line(std::to_string(held.lines) + " further refusals of " + held.key + " not logged");
  }
  address_shares_.Sweep();
  values_.Expire();
  computers_->Sweep(Session::Clock::now() - options_.participant_timeout);
  for (AbuseGuard* guard :
       {&pair_guard_, &address_guard_, &session_guard_, &probe_guard_, &create_guard_}) {
    guard->Sweep();
  }
}

void RequestDispatcher::EndAll() {
  // Each session is ended and logged as the relay stopping.
  for (const auto& session : sessions_.All()) EndSession(session, "the relay stops");
}

// The counts are taken from sessions_.All at the moment of the call, next to the configured
// limits, for the metrics.
RelayMetrics::Gauges RequestDispatcher::Gauges() const {
  RelayMetrics::Gauges g;
  for (const auto& session : sessions_.All()) {
    ++g.sessions;
    g.participants += session->participant_count();
  }
  g.backlog_bytes = budget_.used();
  g.backlog_limit = options_.backlog_total_bytes;
  g.backlog_shed_bytes = shed_bytes();
  g.values = values_.size();
  g.values_limit = options_.max_values;
  g.fileboard_bytes = fileboard_disk_.used();
  g.fileboard_limit = options_.fileboard_max_total;
  return g;
}

}  // namespace vqr::relay
