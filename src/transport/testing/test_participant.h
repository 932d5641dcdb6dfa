// A whole client for tests and benchmarks: the network layer with its packet layer, a diagnostic
// log kept in memory, and a small session layer that creates or joins a session on a real relay
// through the connection manager, with the real key exchange. Header only.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "app/diagnostic_log.h"
#include "app/session_state.h"
#include "app/settings.h"
#include "app/text_table.h"
#include "platform/platform.h"
#include "protocol/session_records.h"
#include "transport/network.h"
#include "transport/testing/recording_status.h"
#include "wire/key_transport.h"

namespace vqr::transport::testing {

// Plays three roles for its own Network: the session login (JoinSession, LeaveSession), the source
// of the current login ids, and the packet layer's host. The constructor hands itself to Network
// both in the deps and through Attach.
class TestParticipant final : public SessionLogin,
                              public LoginSource,
                              public wire::PacketLayerHost {
 public:
  using Handler = std::function<void(int16_t type, std::string_view message, uint8_t sender)>;

  struct Options {
    std::string relay_host;
    bool create = false;  // create the session instead of joining one
    std::string password = "pass-4711";
    std::string user = "tester";
    TransportSettings transport;
    wire::PacketLayerTimings packet_timings;
    HttpRelayPath* http = nullptr;
    Handler handler;       // every message but the reception tick
    int participants = 2;  // the session's size as the packet layer sees it
  };

  explicit TestParticipant(Options options)
      : options_(std::move(options)),
        log_(*platform_),
        settings_([this] {
          app::Settings s;
          s.use_server_list = false;
          s.relay_host1 = options_.relay_host;
          s.relay_host2 = options_.relay_host;
          return s;
        }()),
        network_(NetworkDeps{settings_, texts_, log_, status_, cipher_, *this, clock_,
                             [] { return false; }, Callbacks(), options_.packet_timings,
                             options_.transport, options_.http}) {
    // From here on the Network may call back into this object, so every member it reaches must
    // already be built, which the member order ensures.
    network_.Attach(this, this, nullptr);
  }
  // StopNetwork runs in the destructor body, before any member is destroyed, so network work stops
  // while the fields it refers to are still alive.
  ~TestParticipant() override { network_.StopNetwork(); }

  Network& network() { return network_; }
  wire::PacketLayer& packets() { return network_.packet_layer(); }
  RecordingStatus& status() { return status_; }
  app::DiagnosticLog& log() { return log_; }
  std::string LogText() const { return log_.MemoryContent(); }

  // --- SessionLogin
  void InitialiseSessionLayer() override {}
  app::JoinResult JoinSession(int32_t session_id) override {
    ConnectionManager& connections = network_.connections();
    // The slot is released after the exchange whatever its outcome, before the answer is looked
    // at.
    RelayConnection* slot = connections.AcquireConnection();
    wire::KeyTransport keys;
    protocol::LoginRequest request;
    request.type = options_.create ? protocol::kCreateSession : protocol::kJoin;
    request.session_id = options_.create ? 0 : static_cast<uint32_t>(session_id);
    request.address = 0x0100007F;
    request.password = options_.password;
    request.user_name = options_.user;
    // Only the public half goes into the request; keys keeps the private half to unwrap the
    // session key from the answer.
    request.public_key = keys.MakeKeyPair();
    // The buffer is sized in advance from the request type, and that size is passed on as the
    // expected answer length.
    std::string answer(protocol::AnswerSize(request.type), '\0');
    const bool exchanged =
        connections.RequestAndAnswer(*slot, request.Encode(), answer.size(), &answer);
    connections.ReleaseConnection(slot);
    if (!exchanged) return app::JoinResult::kFailed;
    std::optional<protocol::LoginAnswer> login = protocol::LoginAnswer::Decode(answer);
    // A decoded answer still counts as failed unless the unwrapped session key is exactly 16 bytes
    // long.
    if (!login || keys.UnwrapSessionKey(login->wrapped_key, cipher_).size() != 16) {
      return app::JoinResult::kFailed;
    }
    std::lock_guard lock(mutex_);
    // Written under mutex_ because CurrentLogin, and OwnParticipantId through it, may read the ids
    // from other threads.
    ids_ = LoginIds{login->session_id, login->token, login->participant_id};
    return app::JoinResult::kJoined;
  }
  void LeaveSession() override {
    const LoginIds ids = CurrentLogin();
    // A session id of 0 means no join succeeded, so nothing is sent and left() stays false.
    if (ids.session_id == 0) return;
    ConnectionManager& connections = network_.connections();
    RelayConnection* slot = connections.AcquireConnection();
    // A participant that created the session closes it; one that joined only leaves.
    const int type = options_.create ? protocol::kCloseSession : protocol::kLeave;
    std::string answer(protocol::AnswerSize(type), '\0');
    // left_ records whether the exchange succeeded, which tests read through left().
    left_ = connections.RequestAndAnswer(
        *slot,
        protocol::RequestHeader{static_cast<int16_t>(type), ids.session_id, ids.token,
                                ids.participant_id}
            .Encode(),
        answer.size(), &answer);
    connections.ReleaseConnection(slot);
  }
  void StopSessionWorkers() override {}
  bool left() const { return left_.load(); }

  // --- LoginSource
  LoginIds CurrentLogin() const override {
    std::lock_guard lock(mutex_);
    return ids_;
  }

  // --- wire::PacketLayerHost
  uint8_t OwnParticipantId() const override {
    // Narrowed to 8 bits, the width the message handler uses for sender ids.
    return static_cast<uint8_t>(CurrentLogin().participant_id);
  }
  int ParticipantCount() const override { return options_.participants; }
  bool TunnelInUse() const override { return network_.connections().TunnelInUse(); }
  uint32_t SessionEndedReasons() const override { return state_.ended_reasons(); }
  void EndSession(uint32_t reasons, bool restart) override {
    state_.EndSession(reasons);
    if (restart) state_.restart_requested = true;
  }
  app::SessionState& state() { return state_; }

 private:
  wire::PacketLayerCallbacks Callbacks() {
    wire::PacketLayerCallbacks callbacks;
    // Called while network_ is being built; the lambda captures this and reads options_ only
    // later, when messages arrive.
    callbacks.message_handler = [this](int16_t type, std::string_view message, uint8_t sender) {
      if (type != 0 && options_.handler) options_.handler(type, message, sender);
    };
    return callbacks;
  }

  Options options_;
  // The log stays in memory: the platform is never asked for folders or processes.
  std::unique_ptr<platform::Platform> platform_ = platform::MakePosixPlatform();
  app::DiagnosticLog log_;
  app::Settings settings_;
  app::TextTable texts_;
  app::SessionState state_;
  wire::Cipher cipher_;
  wire::SteadyClock clock_;
  RecordingStatus status_;
  mutable std::mutex mutex_;  // guards ids_
  LoginIds ids_;
  std::atomic<bool> left_{false};
  // Declared last, so it is built after every member it was given and destroyed before them.
  Network network_;
};

}  // namespace vqr::transport::testing
