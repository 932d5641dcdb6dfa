// Feeds arbitrary bytes to the relay's request handling as the direct port would see them: the
// stream framing, every record decoder, the dispatcher behind them, data writes through the frame
// splitter, and the HTTP request target. The first input byte chooses whether each record borrows
// the IDs and token of a live participant (so the checks behind the login are reached) and whether
// it is sealed with that session's key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/le_bytes.h"
#include "protocol/fileboard_records.h"
#include "protocol/record_fields.h"
#include "protocol/request_framing.h"
#include "protocol/session_records.h"
#include "protocol/stream_records.h"
#include "relay/batch_splitter.h"
#include "relay/http_target.h"
#include "relay/request_dispatcher.h"
#include "wire/cipher.h"
#include "wire/key_transport.h"

namespace {

using namespace vqr::relay;
using namespace vqr::protocol;
using vqr::LoadI16;
using vqr::StoreU32;

struct Member {
  uint32_t session_id = 0, participant_id = 0, token = 0;
  vqr::wire::Cipher cipher;
};

class Harness {
 public:
  Harness() {
    char dir[] = "/tmp/fuzz_relay_request_XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    options_.data = folder_ = dir;
    std::atexit([] { std::filesystem::remove_all(folder_); });
    options_.poll_wait = std::chrono::milliseconds(1);
    options_.tunnel_wait = std::chrono::milliseconds(1);
    options_.fileboard_max_file = 64 << 10;
    options_.fileboard_max_session = 256 << 10;
    options_.max_values = 64;
    options_.backlog_bytes = 256 << 10;
    options_.backlog_total_bytes = 4 << 20;
    dispatcher_ = std::make_unique<RequestDispatcher>(options_, log_, io_.get_executor());
    dispatcher_->Start();
  }

  std::string Answer(std::string record, std::string extra, const std::string& peer) {
    auto answer = std::make_shared<std::string>();
    dispatcher_->Handle({std::move(record), std::move(extra), peer},
                        [answer](std::string a) { *answer = std::move(a); });
    io_.poll();
    return *answer;
  }

  // The master (0) or the customer (1) of a live session, made anew when it has ended.
  Member& Get(int which) {
    if (!dispatcher_->FindSession(members_[0].session_id)) {
      Login(kCreateSession, 0, members_[0]);
      Login(kJoin, members_[0].session_id, members_[1]);
    }
    return members_[which];
  }

  RequestDispatcher& dispatcher() { return *dispatcher_; }

  // Every input starts from a fresh session; what one input leaves behind is freed before the
  // next, so the fuzzer's leak check sees no growth it should not.
  void Reset() {
    dispatcher_->EndAll();
    io_.poll();
  }

 private:
  void Login(int type, uint32_t session_id, Member& p) {
    vqr::wire::KeyTransport keys(7);
    LoginRequest request;
    request.type = static_cast<int16_t>(type);
    request.session_id = session_id;
    request.password = "pw";
    request.user_name = "harness";
    request.public_key = keys.MakeKeyPair();
    // A fresh address each time, so that neither the inputs nor the harness's own creations ever
    // block it.
    const std::string peer = "harness-" + std::to_string(++logins_);
    auto answer = LoginAnswer::Decode(Answer(request.Encode(), {}, peer));
    if (!answer) std::abort();
    keys.UnwrapSessionKey(answer->wrapped_key, p.cipher);
    p.session_id = answer->session_id;
    p.participant_id = answer->participant_id;
    p.token = answer->token;
  }

  static inline std::string folder_;
  RelayOptions options_;
  RelayLog log_{[](std::string_view) {}};
  boost::asio::io_context io_;
  std::unique_ptr<RequestDispatcher> dispatcher_;
  Member members_[2];
  uint64_t logins_ = 0;
};

void DecodeEverything(std::string_view record) {
  (void)RequestHeader::Read(record);
  (void)AnswerHeader::Read(record);
  (void)LoginRequest::Decode(record);
  (void)LoginAnswer::Decode(record);
  (void)EventPollAnswer::Decode(record);
  (void)ParticipantListAnswer::Decode(record);
  (void)ParticipantNamesAnswer::Decode(record);
  (void)ParticipantUpdateRequest::Decode(record);
  (void)VersionRequest::Decode(record);
  (void)VersionAnswer::Decode(record);
  (void)FetchValueRequest::Decode(record);
  (void)FetchValueAnswer::Decode(record);
  (void)StoreValueRequest::Decode(record);
  (void)SetPasswordRequest::Decode(record);
  (void)UploadRequest::Decode(record);
  (void)DownloadRequest::Decode(record);
  (void)DownloadAnswer::Decode(record);
  (void)ListAnswer::Decode(record);
  (void)RemoveRequest::Decode(record);
  (void)DataWriteHeader::Decode(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness();
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

  for (int records = 0; records < 16; ++records) {
    const auto length = RecordLength(in);
    if (!length || *length > in.size()) break;
    std::string record(in.substr(0, *length));
    in.remove_prefix(*length);
    DecodeEverything(record);
    const uint32_t trailing = TrailingLength(record);
    if (trailing > in.size()) break;
    std::string extra(in.substr(0, trailing));
    in.remove_prefix(trailing);

    Member& member = harness->Get(mode & 2 ? 1 : 0);
    if ((mode & 1) && record.size() >= kRequestHeaderSize && LoadI16(record, 0) > 0) {
      StoreU32(record, 4, member.session_id);
      StoreU32(record, 8, (mode & 8) ? 0 : member.token);
      StoreU32(record, 12, member.participant_id);
    }
    const int type = LoadI16(record, 0);
    if (type == kDataWrite) {
      auto header = DataWriteHeader::Decode(record);
      auto batch = std::make_shared<char[]>(extra.size() + 1);
      std::copy(extra.begin(), extra.end(), batch.get());
      harness->dispatcher().ForwardBatch(*header, batch, extra.size(), "10.0.0.1");
      continue;
    }
    if (type == kReadStream) {
      (void)harness->dispatcher().OpenReader(*RequestHeader::Read(record), "10.0.0.1");
      continue;
    }
    if ((mode & 4) && type > 0) {
      auto sealed = member.cipher.EncryptRequest(record, AnswerSize(type));
      if (sealed) record = sealed->record;
    }
    const std::string answer = harness->Answer(std::move(record), std::move(extra), "10.0.0.1");
    if ((mode & 4) && !answer.empty()) (void)member.cipher.DecryptReply(answer);
  }

  const std::string_view all(reinterpret_cast<const char*>(data), size);
  auto buffer = std::make_shared<char[]>(size);
  std::copy(all.begin(), all.end(), buffer.get());
  (void)SplitFrames(buffer, size, mode & 15);
  (void)RecordFromTarget("/req?" + std::string(all));
  (void)DownloadFile("/srv", all);
  harness->Reset();
  return 0;
}
