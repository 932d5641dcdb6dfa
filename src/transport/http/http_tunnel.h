// The HTTP tunnel: carries the session's frame stream as ordinary HTTP requests to the second
// relay host's HTTP port when the relay cannot be reached directly. The sender thread posts each
// outbound batch as the body of one POST; the reader thread fetches the relay's queued bytes with
// one GET after another and hands each body to the completion worker, which alone feeds the packet
// layer. Each thread keeps its own connection for many requests and replaces it after a failure.
//
// Threads: TunnelWrite runs on the packet writer's thread, one batch at a time (the outbound
// queue's in-flight rule); StartTunnelReader on the channel's reader thread; StopTunnel on the
// network's controlling thread. The two tunnel threads start on first use.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "transport/completion_worker.h"
#include "transport/connection_manager.h"
#include "transport/http/curl_connection.h"
#include "transport/http/internet_session.h"
#include "transport/http/proxy_credentials.h"
#include "transport/http/relay_url.h"
#include "transport/log_sink.h"
#include "transport/login_source.h"
#include "transport/tunnel_channel.h"
#include "wire/packet_layer.h"
#include "wire/packet_layer_host.h"

namespace vqr::transport::http {

struct HttpTunnelDeps {
  InternetSession& session;
  ProxyCredentials& credentials;
  RequestNumbers& numbers;
  ConnectionManager& connections;  // the second relay host, Reconnect, LinkWorks
  wire::PacketLayer& packets;      // WriteCompleted, the in-flight flag, counters, received bytes
  CompletionWorker& worker;        // received blocks are parsed there
  wire::PacketLayerHost& host;     // whether the session ended; ended when a thread gives up
  std::function<LoginIds()> login;
  LogSink log;
};

class HttpTunnel final : public TunnelChannel {
 public:
  // Everything referenced by `deps` must outlive the tunnel. Nothing is used before the first
  // TunnelWrite or StartTunnelReader.
  explicit HttpTunnel(HttpTunnelDeps deps);
  ~HttpTunnel() override;
  HttpTunnel(const HttpTunnel&) = delete;
  HttpTunnel& operator=(const HttpTunnel&) = delete;

  // TunnelChannel. TunnelWrite copies the batch for the sender thread and returns true at once,
  // without waiting for that thread: the caller holds the outbound queue's lock, which the sender
  // needs itself after a failure. False when the tunnel is stopping or its sender gave up.
  bool TunnelWrite(std::string_view batch) override;
  void StartTunnelReader() override;
  // Ends both threads: their connections are aborted, so a GET waiting at the relay ends too.
  // Waits at most 2 seconds for each; a thread still running then is joined by the destructor.
  void StopTunnel() override;

  // After StopTunnel: lets the tunnel start again (a new start of the network).
  void Resume();

  bool sender_running() const { return sender_running_.load(); }
  bool reader_running() const { return reader_running_.load(); }
  // Requests that each thread completed with status 200.
  int posts_completed() const { return posts_completed_.load(); }
  int gets_completed() const { return gets_completed_.load(); }

 private:
  enum class Side { kSender, kReader };
  void SenderLoop();
  void ReaderLoop();
  // Opens the side's connection to the second relay host; nullptr when it cannot be made.
  std::shared_ptr<CurlConnection> OpenConnection(Side side);
  void DropConnection(Side side);
  // Reconnect; false: the thread ends.
  bool ReconnectOrEnd();
  // The sender's way back to a new round after a failed batch: the same batch goes out again.
  void ResetSendingFlag();
  // A thread that gives up ends the session (not when it was told to stop).
  void ThreadEnded();
  static std::string FirstBytes(std::string_view bytes);
  void Log(const std::string& line) const {
    if (deps_.log) deps_.log(line);
  }
  // Joins `thread` when `ended` is ready within `wait`.
  static void JoinWithin(std::thread& thread, std::future<void>& ended,
                         std::chrono::milliseconds wait);

  HttpTunnelDeps deps_;
  std::atomic<bool> exit_{false};

  std::mutex connections_mu_;  // guards the two connections (StopTunnel aborts them)
  std::shared_ptr<CurlConnection> send_connection_;
  std::shared_ptr<CurlConnection> read_connection_;

  // The batch hand-over: a copy of the batch and the batch-ready event. Nobody waits on this lock
  // while holding another one.
  std::mutex batch_mu_;  // guards the two below
  std::condition_variable batch_cv_;
  std::string batch_;
  bool batch_ready_ = false;

  // The reader's hand-off event (auto-reset): set once the previous block was parsed.
  std::mutex handoff_mu_;
  std::condition_variable handoff_cv_;
  bool handoff_ = false;

  std::mutex threads_mu_;  // guards starting and stopping the threads
  std::thread sender_;
  std::thread reader_;
  std::future<void> sender_ended_;
  std::future<void> reader_ended_;
  std::atomic<bool> sender_running_{false};
  std::atomic<bool> reader_running_{false};
  std::atomic<int> posts_completed_{0};
  std::atomic<int> gets_completed_{0};
};

}  // namespace vqr::transport::http
