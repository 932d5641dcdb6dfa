#include "relay/request_dispatcher.h"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "relay/batch_splitter.h"
#include "relay/held_poll.h"
#include "relay/held_tunnel_read.h"
#include "relay/records/fileboard_records.h"
#include "relay/records/le_bytes.h"
#include "relay/records/session_records.h"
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

AbuseGuard::Limits GuardLimits(const RelayOptions& o, std::chrono::milliseconds forget_after) {
  AbuseGuard::Limits limits;
  limits.threshold = o.backoff_threshold;
  limits.initial_block = o.backoff_initial;
  limits.forget_after = forget_after;
  return limits;
}

std::string Quoted(std::string_view name) { return "\"" + Printable(name) + "\""; }

// Requests that carry no session token: they are only taken sealed with the session key.
bool Tokenless(int type) {
  return type == kParticipantUpdate || type == kFetchValue || type == kStoreValue ||
         type == kSetPassword;
}

}  // namespace

RequestDispatcher::RequestDispatcher(const RelayOptions& options, RelayLog& log,
                                     boost::asio::any_io_executor executor)
    : options_(options),
      log_(log),
      executor_(std::move(executor)),
      budget_(options.backlog_total_bytes),
      sessions_(options.max_sessions, random_),
      values_(fs::path(options.data) / "values", options.max_values),
      join_guard_(GuardLimits(options, std::chrono::minutes(10))),
      // Creations are normal use: only a quick run of them from one address counts.
      create_guard_(GuardLimits(options, std::chrono::minutes(1))) {}

RequestDispatcher::~RequestDispatcher() { EndAll(); }

bool RequestDispatcher::Start() {
  std::error_code ec;
  fs::create_directories(options_.data, ec);
  // Sessions do not survive a restart, so neither do their fileboards.
  fs::remove_all(fs::path(options_.data) / "fileboard", ec);
  return values_.Load();
}

TimeOfDay RequestDispatcher::Now() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
          static_cast<uint16_t>(local.tm_sec)};
}

void RequestDispatcher::Handle(IncomingRequest request, Answer done) {
  const std::string_view record = request.record;
  if (record.size() < kProbeRequestSize) return done(std::string(kMalformed));
  const int type = LoadI16(record, 0);
  if (type >= 0) {
    if (record.size() != PlainRequestSize(type) || type == kDataWrite || type == kReadStream) {
      return done(std::string(kMalformed));
    }
    return HandlePlain(record, request.extra, request.peer, nullptr, std::move(done));
  }

  // Sealed with the key of the session the header names.
  const int plain_type = -type;
  const size_t plain_size = PlainRequestSize(plain_type);
  if (plain_size <= kRequestHeaderSize || SentInTheClear(plain_type, plain_size) ||
      plain_type == kDataWrite ||
      record.size() != kRequestHeaderSize + wire::SealedLength(plain_size - kRequestHeaderSize) ||
      LoadU16(record, 2) != record.size()) {
    return done(std::string(kMalformed));
  }
  // Without the key no answer can be sealed; bytes of the expected length that do not unseal
  // tell the client the request failed.
  const std::string unreadable(wire::SealedLength(AnswerSize(plain_type)), '\0');
  auto session = sessions_.Find(LoadU32(record, 4));
  if (!session) return done(unreadable);
  auto plain = session->cipher().DecryptRequest(record);
  if (!plain || plain->size() != plain_size) return done(unreadable);
  HandlePlain(*plain, request.extra, request.peer, session,
              [session, done = std::move(done)](std::string answer) {
                // A malformed request stays unanswered, sealed or not.
                done(answer.empty() ? std::move(answer) : session->cipher().EncryptBuffer(answer));
              });
}

std::optional<RequestDispatcher::Caller> RequestDispatcher::Identify(const RequestHeader& header,
                                                                     bool sealed,
                                                                     std::string* error) {
  auto session = sessions_.Find(header.session_id);
  if (!session) {
    *error = kInvalidSession;
    return std::nullopt;
  }
  const auto now = Session::Clock::now();
  uint32_t participant = 0;
  if (header.token != 0) {
    participant = session->HolderOf(header.token, now);
  } else if (sealed && session->Touch(header.participant_id, now)) {
    participant = header.participant_id;
  }
  if (participant == 0) {
    *error = session->ended() ? kInvalidSession : kNotParticipant;
    return std::nullopt;
  }
  return Caller{std::move(session), participant};
}

void RequestDispatcher::HandlePlain(std::string_view record, std::string_view extra,
                                    const std::string& peer,
                                    const std::shared_ptr<Session>& sealed_for, Answer done) {
  const RequestHeader header = *RequestHeader::Read(record);
  const int type = header.type;
  if (type == kProbe) return done(SuccessAnswer(kProbe));
  if (type == kCreateSession) return done(CreateSession(record, peer));
  if (type == kJoin) return done(Join(record, peer));
  if (type == kSessionVersion) return done(VersionAnswer{options_.version}.Encode());
  if (type == kFileboardUpload) {
    if (extra.size() != LoadU32(record, 88)) return done(std::string(kMalformed));
  } else if (!extra.empty()) {
    return done(std::string(kMalformed));
  }

  const bool sealed = sealed_for != nullptr;
  if (Tokenless(type) && !sealed) return done(FailureAnswer(type, kMustBeSealed));
  if (sealed && sealed_for->id() != header.session_id) return done(std::string(kMalformed));
  std::string error;
  auto caller = Identify(header, sealed, &error);
  if (!caller) return done(FailureAnswer(type, error));
  // Only a leave may name another participant than the one that sends it.
  if (type != kLeave && header.participant_id != caller->participant_id) {
    return done(FailureAnswer(type, kNotParticipant));
  }

  Session& session = *caller->session;
  switch (type) {
    case kEventPoll: {
      RelayEvent event;
      switch (session.TakeEvent(caller->participant_id, &event)) {
        case Session::PollState::kEvent:
          return done(EventPollAnswer{event.code, event.text}.Encode());
        case Session::PollState::kGone:
          return done(FailureAnswer(type, "session ended"));
        case Session::PollState::kNone:
          return HeldPoll::Start(executor_, caller->session, caller->participant_id,
                                 options_.poll_wait, std::move(done));
      }
      return;
    }
    case kParticipantList:
      return done(ParticipantListAnswer{session.List()}.Encode());
    case kParticipantNames:
      return done(ParticipantNamesAnswer{session.Names()}.Encode());
    case kLeave:
      return done(Leave(*caller, header));
    case kCloseSession:
      return done(CloseSession(*caller));
    case kKeepAlive:
      return done(SuccessAnswer(type));
    case kParticipantUpdate:
      return done(Update(*caller, record));
    case kFetchValue:
      return done(FetchValue(record));
    case kStoreValue:
      return done(StoreValue(record));
    case kSetPassword:
      return done(SetPassword(*caller, record));
    case kFileboardUpload:
      return done(Upload(*caller, record, extra));
    case kFileboardDownload:
      return done(Download(*caller, record));
    case kFileboardList:
      return done(ListAnswer{session.fileboard().ListText()}.Encode());
    case kFileboardRemove:
      return done(RemoveFile(*caller, record));
    default:
      return done(std::string(kMalformed));
  }
}

std::shared_ptr<Session> RequestDispatcher::NewSession(uint32_t id, std::string_view password) {
  auto board = std::make_unique<Fileboard>(
      fs::path(options_.data) / "fileboard" / std::to_string(id),
      FileboardLimits{options_.fileboard_max_file, options_.fileboard_max_session});
  return std::make_shared<Session>(id, random_.Bytes(16), PasswordHash(password, random_),
                                   SessionLimits{options_.backlog_bytes}, &budget_,
                                   std::move(board));
}

std::string RequestDispatcher::CreateSession(std::string_view record, const std::string& peer) {
  auto request = LoginRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  if (create_guard_.Blocked(peer)) {
    log_.Line("create refused: too many sessions from " + peer);
    return FailureAnswer(kCreateSession, "too many sessions created, try again later");
  }
  auto key = wire::ParsePublicKeyBlock(request->public_key);
  if (!key) return FailureAnswer(kCreateSession, "invalid public key");
  if (create_guard_.Mark(peer)) log_.Line("address " + peer + " blocked from creating sessions");

  auto session = sessions_.Create([&](uint32_t id) { return NewSession(id, request->password); });
  if (!session) {
    log_.Line("create refused: the relay holds the most sessions it may");
    return FailureAnswer(kCreateSession, "relay full");
  }
  std::optional<Session::Admission> admitted;
  for (int i = 0; i < 4 && !admitted; ++i) {
    admitted = session->Admit(request->user_name, peer, random_.Uniform(1, UINT32_MAX), Now(),
                              Session::Clock::now());
  }
  const std::string wrapped = wire::WrapBytes(session->key(), key->exponent, key->modulus);
  if (!admitted || wrapped.empty()) {
    EndSession(session, "could not be set up");
    return FailureAnswer(kCreateSession, "session could not be created");
  }
  log_.Line("session " + std::to_string(session->id()) + ": created by " +
            Quoted(request->user_name) + " from " + peer + " as participant " +
            std::to_string(admitted->participant_id));
  return LoginAnswer{kCreateSession, admitted->token,     admitted->participant_id,
                     session->id(),  admitted->master_id, wrapped}
      .Encode();
}

std::string RequestDispatcher::Join(std::string_view record, const std::string& peer) {
  auto request = LoginRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  const std::string sid = std::to_string(request->session_id);
  if (join_guard_.Blocked(peer)) {
    log_.Line("session " + sid + ": join refused, " + peer + " is blocked");
    return FailureAnswer(kJoin, "too many failed attempts, try again later");
  }
  auto fail = [&](std::string_view error, bool counts) {
    log_.Line("session " + sid + ": join by " + Quoted(request->user_name) + " from " + peer +
              " failed: " + std::string(error));
    if (counts && join_guard_.Mark(peer)) log_.Line("address " + peer + " blocked from joining");
    return FailureAnswer(kJoin, error);
  };
  auto session = sessions_.Find(request->session_id);
  if (!session || session->ended()) return fail(kInvalidSession, true);
  switch (session->CheckPassword(request->password)) {
    case Session::PasswordCheck::kPasswordRequired:
      return fail(kPasswordRequired, false);
    case Session::PasswordCheck::kBadPassword:
      return fail(kBadPassword, true);
    case Session::PasswordCheck::kOk:
      break;
  }
  auto key = wire::ParsePublicKeyBlock(request->public_key);
  if (!key) return fail("invalid public key", false);
  const std::string wrapped = wire::WrapBytes(session->key(), key->exponent, key->modulus);
  if (wrapped.empty()) return fail("invalid public key", false);
  std::optional<Session::Admission> admitted;
  for (int i = 0; i < 4 && !admitted; ++i) {
    admitted = session->Admit(request->user_name, peer, random_.Uniform(1, UINT32_MAX), Now(),
                              Session::Clock::now());
    if (session->ended()) return fail(kInvalidSession, false);
  }
  if (!admitted) return fail("session full", false);
  join_guard_.Clear(peer);
  log_.Line("session " + sid + ": " + Quoted(request->user_name) + " joined from " + peer +
            " as participant " + std::to_string(admitted->participant_id));
  return LoginAnswer{kJoin,         admitted->token,     admitted->participant_id,
                     session->id(), admitted->master_id, wrapped}
      .Encode();
}

void RequestDispatcher::EndSession(const std::shared_ptr<Session>& session, std::string_view why) {
  const bool ended_here = session->End();
  sessions_.Erase(session->id());
  if (ended_here) {
    log_.Line("session " + std::to_string(session->id()) + ": ended, " + std::string(why));
  }
}

std::string RequestDispatcher::Leave(const Caller& caller, const RequestHeader& header) {
  Session& session = *caller.session;
  const uint32_t leaving = header.participant_id;
  if (leaving != caller.participant_id && !session.IsMaster(caller.participant_id)) {
    return FailureAnswer(kLeave, kMasterOnly);
  }
  const Session::Removal removal = session.Remove(leaving);
  if (!removal.removed) return FailureAnswer(kLeave, kNotParticipant);
  const std::string sid = std::to_string(session.id());
  if (leaving == caller.participant_id) {
    log_.Line("session " + sid + ": participant " + std::to_string(leaving) + " " +
              Quoted(removal.user_name) + " left");
  } else {
    log_.Line("session " + sid + ": participant " + std::to_string(leaving) + " " +
              Quoted(removal.user_name) + " removed by the master");
  }
  if (removal.now_empty) EndSession(caller.session, "no participant left");
  return SuccessAnswer(kLeave);
}

std::string RequestDispatcher::CloseSession(const Caller& caller) {
  if (!caller.session->IsMaster(caller.participant_id)) {
    return FailureAnswer(kCloseSession, kMasterOnly);
  }
  EndSession(caller.session, "closed by the master");
  return SuccessAnswer(kCloseSession);
}

std::string RequestDispatcher::Update(const Caller& caller, std::string_view record) {
  auto request = ParticipantUpdateRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  if (!caller.session->Update(caller.participant_id, request->user_name, request->direction,
                              request->control_holder)) {
    return FailureAnswer(kParticipantUpdate, kNotParticipant);
  }
  return SuccessAnswer(kParticipantUpdate);
}

std::string RequestDispatcher::FetchValue(std::string_view record) {
  auto request = FetchValueRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  auto value = values_.Fetch(request->name);
  if (!value) return FailureAnswer(kFetchValue, "no such value");
  return FetchValueAnswer{*value}.Encode();
}

std::string RequestDispatcher::StoreValue(std::string_view record) {
  auto request = StoreValueRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  switch (values_.Store(request->name, request->value)) {
    case ValueStore::StoreResult::kOk:
      return SuccessAnswer(kStoreValue);
    case ValueStore::StoreResult::kBadName:
      return FailureAnswer(kStoreValue, "invalid value name");
    case ValueStore::StoreResult::kFull:
      return FailureAnswer(kStoreValue, "value store full");
    case ValueStore::StoreResult::kStorage:
      return FailureAnswer(kStoreValue, "storage error");
  }
  return FailureAnswer(kStoreValue, "storage error");
}

std::string RequestDispatcher::SetPassword(const Caller& caller, std::string_view record) {
  auto request = SetPasswordRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  if (!caller.session->IsMaster(caller.participant_id)) {
    return FailureAnswer(kSetPassword, kMasterOnly);
  }
  caller.session->SetPassword(PasswordHash(request->password, random_));
  log_.Line("session " + std::to_string(caller.session->id()) + ": password " +
            (request->password.empty() ? "cleared" : "changed") + " by the master");
  return SuccessAnswer(kSetPassword);
}

std::string RequestDispatcher::Upload(const Caller& caller, std::string_view record,
                                      std::string_view piece) {
  auto request = UploadRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  if (piece.size() > options_.max_upload_piece) {
    return FailureAnswer(kFileboardUpload, "piece too large");
  }
  Session& session = *caller.session;
  const auto outcome =
      session.fileboard().Upload(request->name, request->total, request->offset, piece);
  if (outcome.error != FileboardError::kNone) {
    return FailureAnswer(kFileboardUpload, FileboardErrorText(outcome.error));
  }
  if (outcome.list_changed) {
    session.Broadcast(kEventFileboardChanged, request->name, 0);
    log_.Line("session " + std::to_string(session.id()) + ": fileboard file " +
              Quoted(request->name) + (outcome.completed ? " complete, " : " started, ") +
              std::to_string(request->total) + " bytes");
  }
  return SuccessAnswer(kFileboardUpload);
}

std::string RequestDispatcher::Download(const Caller& caller, std::string_view record) {
  auto request = DownloadRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  DownloadAnswer answer;
  const FileboardError error = caller.session->fileboard().Download(
      request->name, request->offset, kBoardPieceSize, &answer.total, &answer.piece);
  if (error != FileboardError::kNone) {
    return FailureAnswer(kFileboardDownload, FileboardErrorText(error));
  }
  return answer.Encode();
}

std::string RequestDispatcher::RemoveFile(const Caller& caller, std::string_view record) {
  auto request = RemoveRequest::Decode(record);
  if (!request) return std::string(kMalformed);
  Session& session = *caller.session;
  if (!session.IsMaster(caller.participant_id)) return FailureAnswer(kFileboardRemove, kMasterOnly);
  const FileboardError error = session.fileboard().Remove(request->name);
  if (error != FileboardError::kNone) {
    return FailureAnswer(kFileboardRemove, FileboardErrorText(error));
  }
  session.Broadcast(kEventFileboardChanged, request->name, 0);
  log_.Line("session " + std::to_string(session.id()) + ": fileboard file " +
            Quoted(request->name) + " removed");
  return SuccessAnswer(kFileboardRemove);
}

DataWriteResult RequestDispatcher::ForwardBatch(const DataWriteHeader& header,
                                                std::shared_ptr<const char[]> batch, size_t size,
                                                std::string_view /*peer*/) {
  auto session = sessions_.Find(header.header.session_id);
  const uint32_t writer = header.header.participant_id;
  if (!session || !session->Authenticate(writer, header.header.token, Session::Clock::now())) {
    return kDataWriteRefused;
  }
  const SplitBatch split = SplitFrames(batch, size, writer);
  session->Forward(writer, split.frames);
  return kDataWriteAccepted;
}

std::optional<RequestDispatcher::Reader> RequestDispatcher::OpenReader(const RequestHeader& header,
                                                                       std::string_view /*peer*/) {
  auto session = sessions_.Find(header.session_id);
  if (!session ||
      !session->Authenticate(header.participant_id, header.token, Session::Clock::now())) {
    return std::nullopt;
  }
  return Reader{std::move(session), header.participant_id};
}

void RequestDispatcher::TunnelRead(
    const RequestHeader& header, std::string_view peer, size_t max_bytes,
    std::function<void(std::optional<std::vector<FrameSlice>>, FrameReturn)> done) {
  auto reader = OpenReader(header, peer);
  if (!reader) return done(std::nullopt, nullptr);
  FrameReturn give_back = [session = std::weak_ptr<Session>(reader->session),
                           id = reader->participant_id](std::vector<FrameSlice> frames) {
    if (auto s = session.lock()) s->ReturnFrames(id, std::move(frames));
  };
  HeldTunnelRead::Start(executor_, reader->session, reader->participant_id, max_bytes,
                        options_.tunnel_wait,
                        [done = std::move(done), give_back](std::vector<FrameSlice> frames) {
                          done(std::move(frames), give_back);
                        });
}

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
  join_guard_.Sweep();
  create_guard_.Sweep();
}

void RequestDispatcher::EndAll() {
  for (const auto& session : sessions_.All()) EndSession(session, "the relay stops");
}

}  // namespace vqr::relay
