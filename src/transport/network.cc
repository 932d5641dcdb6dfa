/*
 * Wires together the transport's parts for one program instance and runs their start, join and
 * stop sequences. The constructor hands each part the ones it depends on: an own HTTP stack only
 * when none is injected and HTTP is enabled, the connection manager, the packet layer whose
 * callbacks feed link state back to the connections, the tunnel, the channel and the keep-alive.
 * StartNetwork needs Attach first, JoinAndConnect needs a started network, and StopNetwork stops
 * the packet layer first and the worker last.
 */
#include "transport/network.h"

namespace vqr::transport {

namespace {

LogSink SinkOf(app::DiagnosticLog& log) {
  return [&log](std::string_view line) { log.LogLine(line); };
}

std::unique_ptr<http::HttpParts> MakeOwnHttp(NetworkDeps& deps) {
  // An injected HTTP path wins, and with HTTP switched off in the transport settings no stack is
  // built, leaving http_ null.
  if (deps.http != nullptr || !deps.transport.http) return nullptr;
  app::DiagnosticLog& log = deps.log;
  wire::PacketLayerHost& host = deps.host;
  return std::make_unique<http::HttpParts>(http::HttpPartsDeps{
      deps.proxy, deps.front_end, &deps.status, [&host] { return host.SessionEndedReasons() != 0; },
      [&log](const std::string& secret) { log.RegisterSecret(secret); }, deps.proxy_credentials,
      SinkOf(log), deps.transport});
}

}  // namespace

Network::Network(NetworkDeps deps)
    : deps_(std::move(deps)),
      own_http_(MakeOwnHttp(deps_)),
      http_(deps_.http != nullptr ? deps_.http
            : own_http_           ? &own_http_->path()
                                  : nullptr),
      connections_(ConnectionDeps{
          worker_.context(), deps_.cipher, deps_.host, deps_.status, deps_.clock, SinkOf(deps_.log),
          deps_.texts.LookupText("CONNLOST"), deps_.transport, http_, deps_.resolver}),
      packets_(
          deps_.host, deps_.cipher, deps_.clock,
          [this] {
            // Copies the caller's callbacks and overrides logging and link reporting, so
            // link_works and reconnect reach the connection manager.
            wire::PacketLayerCallbacks callbacks = deps_.packet_callbacks;
            callbacks.log_line = SinkOf(deps_.log);
            callbacks.link_works = [this] { connections_.LinkWorks(); };
            callbacks.reconnect = [this] { connections_.Reconnect(); };
            return callbacks;
          }(),
          deps_.packet_timings),
      own_tunnel_(own_http_ ? std::make_unique<http::HttpTunnel>(http::HttpTunnelDeps{
                                  own_http_->session(), own_http_->credentials(),
                                  own_http_->numbers(), connections_, packets_, worker_, deps_.host,
                                  [this] { return CurrentLogin(); }, SinkOf(deps_.log)})
                            : nullptr),
      tunnel_(deps_.tunnel != nullptr ? deps_.tunnel : own_tunnel_.get()),
      channel_(
          worker_, connections_, packets_, [this] { return CurrentLogin(); }, SinkOf(deps_.log),
          tunnel_),
      keep_alive_(
          connections_, [this] { return CurrentLogin(); }, deps_.transport.keep_alive_period) {}

Network::~Network() { StopNetwork(); }

void Network::Attach(SessionLogin* login, LoginSource* login_source, ServerList* server_list) {
  login_ = login;
  login_source_ = login_source;
  server_list_ = server_list;
}

LoginIds Network::CurrentLogin() const {
  return login_source_ != nullptr ? login_source_->CurrentLogin() : LoginIds{};
}

bool Network::StartNetwork() {
  thread_checker_.Check();
  // A second call while started succeeds without doing anything.
  if (started_) return true;
  if (login_ == nullptr) {
    Log("Network start: no session layer attached.");
    return false;
  }
  connections_.policy().Resume();
  connections_.SetRelayHosts(deps_.settings.relay_host1, deps_.settings.relay_host2);
  if (deps_.shift_held && deps_.shift_held()) deps_.log.SetTransferLogToFile(true);
  if (own_tunnel_) own_tunnel_->Resume();
  // Failing here returns false before any worker thread starts; earlier steps such as the relay
  // host setup stay done.
  if (http_ != nullptr && !http_->OpenSession()) {
    Log("Network start: the internet session could not be opened.");
    return false;
  }
  login_->InitialiseSessionLayer();
  packets_.Start();
  packets_.SetChannel(&channel_);
  worker_.Start();
  channel_.Start();
  started_ = true;
  return true;
}

app::JoinResult Network::JoinAndConnect(int32_t session_id) {
  thread_checker_.Check();
  if (!started_) {
    Log("Join: the network is not started.");
    return app::JoinResult::kFailed;
  }
  if (deps_.shift_held && deps_.shift_held()) deps_.log.SetTransferLogToFile(true);
  if (deps_.settings.use_server_list && server_list_ != nullptr &&
      !server_list_->LoadServerList()) {
    Log("Join: the relay server list has no entry.");
    return app::JoinResult::kFailed;
  }
  const app::JoinResult result = login_->JoinSession(session_id);
  if (result != app::JoinResult::kJoined) return result;
  // Reading starts only once the join succeeded; any other join result is returned unchanged with
  // nothing started.
  channel_.StartReading();
  if (http_ != nullptr) {
    keep_alive_.Start();
  } else {
    Log("Keep-alive not started: HTTP is not available in this program.");
  }
  return result;
}

void Network::StopNetwork() {
  // exchange makes repeated calls, including the destructor's, stop only once, and skips
  // everything when the network never started.
  if (!started_.exchange(false)) return;
  thread_checker_.Check();
  deps_.status.ShowStatus(deps_.texts.LookupText("SHUTTINGDOWN"), nullptr);
  // Queued packets are drained before the channel is detached.
  packets_.Stop(/*drain_first=*/true);
  packets_.SetChannel(nullptr);
  if (tunnel_ != nullptr) tunnel_->StopTunnel();
  keep_alive_.Stop();
  // From here on a broken link is not restored: the channel's threads leave their waits, and the
  // relay closing the read stream after the leave request starts no reconnect.
  connections_.policy().Stop();
  channel_.Stop();
  login_->LeaveSession();
  deps_.status.CloseStatus();
  login_->StopSessionWorkers();
  // Connections close only after the session was left, and the worker stops last because the
  // connection manager was given its context.
  connections_.CloseAllConnections();
  worker_.Stop();
}

}  // namespace vqr::transport
