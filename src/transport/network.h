// The network layer of the customer program: starts and stops the transport and the packet layer
// in their fixed order, and runs the session start (server list, join, reader, keep-alive).
//
// It owns the completion worker, the connection manager, the packet layer, the direct channel and
// the keep-alive. The session layer is attached after construction (it needs the connection manager
// and the packet layer this object owns).
//
// Threads: StartNetwork, JoinAndConnect and StopNetwork run on the program's control thread, one
// after the other; the owned parts run their own threads in between.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/diagnostic_log.h"
#include "app/settings.h"
#include "app/subsystems.h"
#include "app/text_table.h"
#include "app/thread_checker.h"
#include "transport/completion_worker.h"
#include "transport/connection_manager.h"
#include "transport/direct_channel.h"
#include "transport/http/http_parts.h"
#include "transport/http/http_tunnel.h"
#include "transport/http_relay_path.h"
#include "transport/keep_alive.h"
#include "transport/login_source.h"
#include "transport/proxy/proxy_setting.h"
#include "transport/server_list.h"
#include "transport/session_login.h"
#include "transport/status_display.h"
#include "transport/transport_settings.h"
#include "transport/tunnel_channel.h"
#include "wire/cipher.h"
#include "wire/monotonic_clock.h"
#include "wire/packet_layer.h"
#include "wire/packet_layer_host.h"

namespace vqr::transport {

struct NetworkDeps {
  const app::Settings& settings;  // relay_host1, relay_host2, use_server_list
  const app::TextTable& texts;    // CONNLOST, SHUTTINGDOWN
  app::DiagnosticLog& log;
  StatusDisplay& status;
  wire::Cipher& cipher;
  // The session layer's view for the packet layer; also how the transport ends the session.
  wire::PacketLayerHost& host;
  wire::MonotonicClock& clock;
  // Whether the Shift key is held at this moment (the transfer log then goes to a file).
  std::function<bool()> shift_held;
  // The packet layer's upper callbacks: message handler, send observer, first reception. The
  // network fills in the log, link and reconnect callbacks itself.
  wire::PacketLayerCallbacks packet_callbacks;
  wire::PacketLayerTimings packet_timings = {};
  TransportSettings transport = {};
  // An HTTP way of the caller's; nullptr: the network makes its own over libcurl (unless
  // `transport.http` is off: then direct connections only).
  HttpRelayPath* http = nullptr;
  // The caller's tunnel for its `http`; nullptr: the network's own with its own HTTP way, else
  // none.
  TunnelChannel* tunnel = nullptr;
  Ipv4Resolver resolver = ResolveIpv4;
  // For the network's own HTTP way: who is asked for proxy credentials (null: nobody), the
  // "/httpauth:" credentials ("user:password" or empty), and the proxy.
  app::FrontEnd* front_end = nullptr;
  std::string proxy_credentials = {};
  proxy::ProxySetting proxy = {};
};

class Network final : public app::NetworkLayer {
 public:
  // Everything referenced by `deps` must outlive the network.
  explicit Network(NetworkDeps deps);
  ~Network() override;
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // The session layer: the join and its start and stop steps, the login's values for the stream
  // records and, when the settings use one, the server list (may be null: the configured relay
  // hosts are used). Attach before StartNetwork; they must outlive the network.
  void Attach(SessionLogin* login, LoginSource* login_source, ServerList* server_list);

  // app::NetworkLayer
  bool StartNetwork() override;
  app::JoinResult JoinAndConnect(int32_t session_id) override;
  void StopNetwork() override;

  ConnectionManager& connections() { return connections_; }
  const ConnectionManager& connections() const { return connections_; }
  wire::PacketLayer& packet_layer() { return packets_; }
  DirectChannel& channel() { return channel_; }
  CompletionWorker& worker() { return worker_; }
  // The network's own HTTP way and tunnel; null when it was handed one or HTTP is off.
  http::HttpParts* own_http() { return own_http_.get(); }
  http::HttpTunnel* own_tunnel() { return own_tunnel_.get(); }
  bool started() const { return started_.load(); }

 private:
  [[no_unique_address]] app::ThreadChecker thread_checker_{app::ThreadChecker::Binding::kFirstCheck,
                                                           "Network"};
  LoginIds CurrentLogin() const;
  void Log(std::string_view line) { deps_.log.LogLine(line); }

  NetworkDeps deps_;
  SessionLogin* login_ = nullptr;
  LoginSource* login_source_ = nullptr;
  ServerList* server_list_ = nullptr;
  std::atomic<bool> started_{false};

  // Declared in the order they depend on each other: the worker's context outlives the sockets.
  CompletionWorker worker_;
  std::unique_ptr<http::HttpParts> own_http_;
  HttpRelayPath* const http_;  // the caller's, the own one, or null
  ConnectionManager connections_;
  wire::PacketLayer packets_;
  std::unique_ptr<http::HttpTunnel> own_tunnel_;
  TunnelChannel* const tunnel_;  // the caller's, the own one, or null
  DirectChannel channel_;
  KeepAlive keep_alive_;
};

}  // namespace vqr::transport
