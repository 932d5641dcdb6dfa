#include "session/session_subsystems.h"

#include <charconv>

#include "platform/shared_memory.h"
#include "session/packet_layer_link.h"
#include "session/session_host.h"
#include "session/transport_relay_access.h"
#include "transport/front_end_status.h"
#include "transport/http/http_parts.h"
#include "transport/http/proxy_credentials.h"
#include "transport/login_source.h"
#include "transport/network.h"
#include "transport/proxy/proxy_discovery.h"
#include "transport/server_list/server_list_loader.h"
#include "transport/session_login.h"
#include "wire/cipher.h"
#include "wire/monotonic_clock.h"

namespace vqr::session {
namespace {

// The transport's TLS checks as the settings ask: the pinned key, and the extra authorities
// named by the environment.
transport::TransportSettings WithTlsTrust(transport::TransportSettings transport,
                                          const app::Settings& settings) {
  if (!settings.relaypin.empty()) {
    transport.tls_trust.pin = transport::tls::ParseKeyPin(settings.relaypin);
    // A pin that does not read accepts nothing rather than everything.
    if (!transport.tls_trust.pin) transport.tls_trust.pin = transport::tls::KeyPin{};
  }
  if (!settings.relay_ca_file.empty()) transport.tls_trust.extra_ca_file = settings.relay_ca_file;
  return transport;
}

// A test-only wait in milliseconds from the environment; nullopt when unset or not a number.
std::optional<std::chrono::milliseconds> WaitFromEnvironment(const platform::Environment& env,
                                                             const char* name) {
  std::optional<std::string> text = env.Get(name);
  if (!text) return std::nullopt;
  int64_t ms = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), ms);
  if (error != std::errc() || end != text->data() + text->size() || ms < 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

}  // namespace

// The network and the session stack over it; the network's view of the session layer.
class SessionSubsystems::Parts final : private transport::SessionLogin,
                                       private transport::LoginSource {
 public:
  Parts(const SessionContext& context, SessionSubsystemsOptions options)
      : context_(context),
        create_session_(options.create_session),
        connect_computer_(options.connect_computer),
        screen_sharing_(options.screen_sharing),
        viewer_(options.viewer),
        host_(membership_, context_.state, [this] { return network_.connections().TunnelInUse(); }),
        status_(context_.front_end),
        // Named fields: the transport's later fields keep their defaults.
        network_(transport::NetworkDeps{
            .settings = context_.settings,
            .texts = context_.texts,
            .log = context_.log,
            .status = status_,
            .cipher = cipher_,
            .host = host_,
            .clock = clock_,
            .shift_held = options.shift_held,
            .packet_callbacks = wire::PacketLayerCallbacks{
                [this](int16_t type, std::string_view message, uint8_t sender) {
                  stack_->RouteMessage(type, message, sender);
                },
                std::move(options.send_observer), /*log_line=*/nullptr,
                [this] { stack_->FirstReception(); }},
            .packet_timings = options.packet_timings,
            .transport = WithTlsTrust(options.transport, context_.settings),
            .front_end = &context_.front_end,
            .proxy_credentials = context_.options.proxy_credentials,
            .proxy = options.proxy}),
        relay_(network_.connections()),
        packets_(network_.packet_layer()) {
    if (context_.settings.use_server_list) StartServerList(options);
    stack_ = std::make_unique<SessionStack>(SessionStackDeps{
        context_, membership_, relay_, packets_, cipher_, std::move(options.hooks), options.timings,
        options.rights_view, options.views, options.screen, std::move(options.command_observer),
        std::move(options.sinks), options.screen_locker});
    network_.Attach(this, this, server_list_.get());
  }

  ~Parts() override {
    // The network's shut-down still calls the stack's leave and worker steps.
    network_.StopNetwork();
    stack_.reset();
  }

  transport::Network& network() { return network_; }
  wire::Cipher& cipher() { return cipher_; }
  SessionStack& stack() { return *stack_; }

 private:
  // The join takes the relay pair for its session ID from the downloaded list.
  class ListLookup final : public RelayPairLookup {
   public:
    explicit ListLookup(transport::ServerListLoader& list) : list_(list) {}
    std::optional<std::pair<std::string, std::string>> RelayPairFor(int32_t id) override {
      return list_.FindRelayPair(id);
    }

   private:
    transport::ServerListLoader& list_;
  };

  // The list downloads go through the network's internet session with its proxy credentials, so
  // that the user is asked at most once whoever meets the proxy first. Without an HTTP way of the
  // network's own the list gets a session and credentials of its own.
  void StartServerList(SessionSubsystemsOptions& options) {
    transport::http::HttpParts* shared = network_.own_http();
    if (shared == nullptr) {
      list_session_ = std::make_unique<transport::http::InternetSession>(
          options.proxy, options.transport.http_connect_timeout,
          options.transport.http_request_timeout);
      list_credentials_ = std::make_unique<transport::http::ProxyCredentials>(
          transport::http::ProxyCredentials::Deps{
              &context_.front_end, &status_, [this] { return host_.SessionEndedReasons() != 0; },
              [&log = context_.log](const std::string& secret) { log.RegisterSecret(secret); }});
    }
    transport::ServerListDeps deps;
    deps.log = [&log = context_.log](std::string_view line) { log.LogLine(line); };
    deps.session = shared ? &shared->session() : list_session_.get();
    deps.credentials = shared ? &shared->credentials() : list_credentials_.get();
    server_list_ = std::make_unique<transport::ServerListLoader>(transport::ServerListOptions{},
                                                                 std::move(deps));
    list_lookup_ = std::make_unique<ListLookup>(*server_list_);
    options.hooks.server_list = list_lookup_.get();
  }

 public:
  const std::string& create_error() const { return create_error_; }
  bool SessionIdCovered(int32_t session_id) const {
    // The settings may have turned the list off since start-up (a relay on the command line).
    if (!server_list_ || !context_.settings.use_server_list) return true;
    return server_list_->FindRelayPair(session_id).has_value();
  }
  std::string ServerListHost() const {
    if (!server_list_ || !context_.settings.use_server_list) return {};
    const int winner = server_list_->winner();
    if (winner < 1 || winner > 3) return {};
    return transport::ServerListOptions{}.hosts[static_cast<size_t>(winner - 1)];
  }
  app::ScreenSharing* screen_sharing() const { return screen_sharing_; }
  app::ViewerWindow* viewer() const { return viewer_; }

 private:
  // transport::SessionLogin
  void InitialiseSessionLayer() override {
    // The command line is read after the parts were built: its proxy credentials count from the
    // network's start, for the relay requests and the list downloads alike.
    const std::string& given = context_.options.proxy_credentials;
    if (!given.empty() && network_.own_http()) network_.own_http()->credentials().Set(given);
    if (!given.empty() && list_credentials_) list_credentials_->Set(given);
    stack_->Start();
  }
  app::JoinResult JoinSession(int32_t session_id) override {
    if (!create_session_) return stack_->JoinSession(session_id);
    return stack_->CreateSession(&create_error_, connect_computer_) ? app::JoinResult::kJoined
                                                                    : app::JoinResult::kFailed;
  }
  void LeaveSession() override { stack_->LeaveStep(); }
  void StopSessionWorkers() override { stack_->WorkerStep(); }

  // transport::LoginSource
  transport::LoginIds CurrentLogin() const override {
    const SessionIds ids = membership_.ids();
    return {static_cast<uint32_t>(ids.session_id), ids.token,
            static_cast<uint32_t>(ids.participant_id)};
  }

  const SessionContext context_;
  const bool create_session_;
  const uint32_t connect_computer_;
  app::ScreenSharing* const screen_sharing_;
  app::ViewerWindow* const viewer_;
  wire::Cipher cipher_;
  wire::SteadyClock clock_;
  SessionMembership membership_;
  SessionHost host_;
  transport::FrontEndStatus status_;
  transport::Network network_;
  TransportRelayAccess relay_;
  PacketLayerLink packets_;
  // The list's own internet session and credentials, made only without the network's.
  std::unique_ptr<transport::http::InternetSession> list_session_;
  std::unique_ptr<transport::http::ProxyCredentials> list_credentials_;
  std::unique_ptr<transport::ServerListLoader> server_list_;
  std::unique_ptr<ListLookup> list_lookup_;
  std::unique_ptr<SessionStack> stack_;
  std::string create_error_;
};

SessionSubsystems::SessionSubsystems(const SessionContext& context,
                                     SessionSubsystemsOptions options)
    : parts_(std::make_unique<Parts>(context, std::move(options))) {}

SessionSubsystems::~SessionSubsystems() = default;

app::Subsystems SessionSubsystems::subsystems() {
  app::Subsystems s;
  s.network = &parts_->network();
  s.session = this;
  s.screen = parts_->screen_sharing();
  s.viewer = parts_->viewer();
  return s;
}

transport::Network& SessionSubsystems::network() { return parts_->network(); }
SessionStack& SessionSubsystems::stack() { return parts_->stack(); }
wire::Cipher& SessionSubsystems::cipher() { return parts_->cipher(); }
const std::string& SessionSubsystems::create_error() const { return parts_->create_error(); }
bool SessionSubsystems::SessionIdCovered(int32_t session_id) const {
  return parts_->SessionIdCovered(session_id);
}
std::string SessionSubsystems::ServerListHost() const { return parts_->ServerListHost(); }

void SessionSubsystems::ReportNameAndDirection(app::SessionDirection direction) {
  parts_->stack().ReportNameAndDirection(direction);
}
bool SessionSubsystems::IsSessionMaster() const { return parts_->stack().own().is_master(); }
void SessionSubsystems::ShutDownOthers(int ack_ms) { parts_->stack().ShutDownOthers(ack_ms); }
void SessionSubsystems::SendViewerReadyQuery() { parts_->stack().SendViewerReadyQuery(); }
void SessionSubsystems::WaitForPacketSenders(int timeout_ms) {
  parts_->stack().WaitForPacketSenders(timeout_ms);
}

SessionContext SessionContextOf(app::ProgramContext& program) {
  // The alive event is opened after the subsystems are built: look it up at each signal.
  return SessionContext{program.front_end,
                        program.texts,
                        program.settings,
                        program.options,
                        program.log,
                        program.state,
                        [&program] {
                          if (program.alive_event) program.alive_event->Signal();
                        }};
}

std::unique_ptr<SessionSubsystems> MakeSessionSubsystems(app::ProgramContext& program,
                                                         SessionSubsystemsOptions features) {
  SessionSubsystemsOptions options = std::move(features);
  if (!options.hooks.own_address) options.hooks.own_address = ResolveOwnAddress;
  // The Shift key is looked at when the network starts, when the join starts and when the session
  // ID is confirmed.
  if (!options.hooks.shift_down) options.hooks.shift_down = options.shift_held;
  const platform::Environment& env = *program.platform.environment;
  if (auto wait = WaitFromEnvironment(env, "VQR_JOIN_RETRY_MS")) {
    options.timings.login.retry_pause = *wait;
  }
  if (auto wait = WaitFromEnvironment(env, "VQR_RECONNECT_WAIT_MS")) {
    options.transport.reconnect_wait = *wait;
  }
  options.proxy = transport::proxy::DiscoverProxy(transport::proxy::SystemProxyInputs());
  program.log.LogLine(transport::proxy::DescribeProxy(options.proxy));
  if (!options.proxy.note.empty()) program.log.LogLine(options.proxy.note);
  return std::make_unique<SessionSubsystems>(SessionContextOf(program), std::move(options));
}

}  // namespace vqr::session
