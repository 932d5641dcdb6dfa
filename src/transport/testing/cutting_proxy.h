// A TCP forwarding proxy on 127.0.0.1 for tests: every connection made to it is forwarded to a
// target port on 127.0.0.1. On command it cuts every connection it carries, stalls them, refuses
// new ones, or hands the target's bytes on in small pieces with a pause between them.
//
// Thread-safe: the proxy runs its own thread; every method may be called from any other thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "transport/asio.h"

namespace vqr::transport::testing {

class CuttingProxy {
 public:
  CuttingProxy();
  ~CuttingProxy();
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  // Listens on a free port of 127.0.0.1 and forwards to `target_port`. False when it cannot listen.
  bool Start(uint16_t target_port);
  void Stop();
  uint16_t port() const { return port_; }

  // Closes both sides of every connection now carried. Returns how many were cut.
  int CutAll();
  // Every connection now carried stops forwarding in both directions without being closed: what
  // either side sends is read and thrown away, as by a half-open link whose far end is gone. New
  // connections are carried as before. Returns how many were stalled.
  int StallAll();
  // While refusing, the port is closed: connects to it fail at once.
  void SetRefusing(bool refusing);
  // The target's bytes go on in pieces of at most `bytes`, with `pause` after each; 0 bytes turns
  // this off.
  void SetPieces(size_t bytes, std::chrono::milliseconds pause);

  int accepted() const { return accepted_.load(); }

 private:
  struct Pair;
  void Listen();
  void Accept();
  void Pump(const std::shared_ptr<Pair>& pair, bool from_client);
  void Close(const std::shared_ptr<Pair>& pair);

  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor_;
  std::thread thread_;
  uint16_t port_ = 0;
  uint16_t target_port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<size_t> piece_bytes_{0};
  std::atomic<int64_t> piece_pause_ms_{0};
  std::set<std::shared_ptr<Pair>> pairs_;  // used on the proxy's thread only
};

}  // namespace vqr::transport::testing
