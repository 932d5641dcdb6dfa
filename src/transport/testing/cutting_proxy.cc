#include "transport/testing/cutting_proxy.h"

#include <future>

namespace vqr::transport::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

// One buffer per direction lets both pumps read at the same time. The closed flag makes every
// later handler stop; stalled makes reads discard their data.
struct CuttingProxy::Pair {
  explicit Pair(asio::io_context& io) : client(io), target(io), pause(io) {}
  tcp::socket client;
  tcp::socket target;
  asio::steady_timer pause;
  char from_client[16384];
  char from_target[16384];
  bool closed = false;
  bool stalled = false;
};

CuttingProxy::CuttingProxy() = default;

CuttingProxy::~CuttingProxy() { Stop(); }

bool CuttingProxy::Start(uint16_t target_port) {
  target_port_ = target_port;
  // The work guard keeps io_.run from returning while no operation is pending, e.g. while the
  // acceptor is closed by SetRefusing.
  work_.emplace(asio::make_work_guard(io_));
  boost::system::error_code error;
  acceptor_ = std::make_unique<tcp::acceptor>(io_);
  acceptor_->open(tcp::v4(), error);
  if (!error) acceptor_->set_option(tcp::acceptor::reuse_address(true), error);
  // Port 0 lets the system pick a free port, which is read back as port_.
  if (!error) acceptor_->bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0), error);
  if (!error) acceptor_->listen(asio::socket_base::max_listen_connections, error);
  if (error) return false;
  port_ = acceptor_->local_endpoint().port();
  Accept();
  thread_ = std::thread([this] { io_.run(); });
  return true;
}

void CuttingProxy::Stop() {
  // Returns at once when Start never got to run the thread or a Stop already joined it.
  if (!thread_.joinable()) return;
  std::promise<void> done;
  asio::post(io_, [this, &done] {
    if (acceptor_) acceptor_->close();
    // Iterates over a copy because Close erases each pair from pairs_.
    for (const auto& pair : std::set<std::shared_ptr<Pair>>(pairs_)) Close(pair);
    done.set_value();
  });
  // Waits until the posted close has run; only then are the io loop stopped and its thread joined.
  done.get_future().wait();
  work_.reset();
  io_.stop();
  thread_.join();
}

void CuttingProxy::Accept() {
  acceptor_->async_accept([this](const boost::system::error_code& error, tcp::socket client) {
    // Fails once the acceptor is closed, which ends this accept loop until SetRefusing(false)
    // starts a new one.
    if (error) return;  // closed
    ++accepted_;
    auto pair = std::make_shared<Pair>(io_);
    pair->client = std::move(client);
    pairs_.insert(pair);
    pair->target.async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), target_port_),
                               [this, pair](const boost::system::error_code& connect_error) {
                                 // Also closes a pair that a CutAll reached while its target
                                 // connect was still pending.
                                 if (connect_error || pair->closed) return Close(pair);
                                 const tcp::no_delay no_delay(true);
                                 boost::system::error_code ignored;
                                 pair->client.set_option(no_delay, ignored);
                                 pair->target.set_option(no_delay, ignored);
                                 Pump(pair, true);
                                 Pump(pair, false);
                               });
    Accept();
  });
}

void CuttingProxy::Pump(const std::shared_ptr<Pair>& pair, bool from_client) {
  tcp::socket& in = from_client ? pair->client : pair->target;
  char* buffer = from_client ? pair->from_client : pair->from_target;
  size_t room = sizeof pair->from_client;
  const size_t piece = piece_bytes_.load();
  // Only target-to-client reads are limited: with pieces of 100 bytes each read takes at most 100,
  // and that piece is written before the next read.
  if (!from_client && piece > 0) room = std::min(room, piece);
  in.async_read_some(
      asio::buffer(buffer, room),
      [this, pair, from_client, buffer](const boost::system::error_code& error, size_t n) {
        // A read error includes end of stream; closing both sockets makes a close on either side
        // end the whole pair.
        if (error || pair->closed) return Close(pair);
        // The bytes just read are dropped and reading goes on, so the connection stays open but
        // nothing more gets through.
        if (pair->stalled) return Pump(pair, from_client);  // swallowed
        tcp::socket& out = from_client ? pair->target : pair->client;
        asio::async_write(
            out, asio::buffer(buffer, n),
            [this, pair, from_client](const boost::system::error_code& write_error, size_t) {
              if (write_error || pair->closed) return Close(pair);
              const auto pause = std::chrono::milliseconds(piece_pause_ms_.load());
              // Client data and unpaused target data flow on at once; e.g. SetPieces(100, 50 ms)
              // writes up to 100 bytes, waits 50 ms, then reads again.
              if (from_client || piece_bytes_.load() == 0 || pause.count() == 0) {
                return Pump(pair, from_client);
              }
              pair->pause.expires_after(pause);
              pair->pause.async_wait([this, pair](const boost::system::error_code&) {
                // Close cancels the timer, so its handler still runs and must see the closed flag.
                if (pair->closed) return;
                Pump(pair, false);
              });
            });
      });
}

// Marks the pair closed only once and drops it from pairs_; handlers that still hold it keep it
// alive until they run and return.
void CuttingProxy::Close(const std::shared_ptr<Pair>& pair) {
  if (pair->closed) return;
  pair->closed = true;
  boost::system::error_code ignored;
  pair->client.close(ignored);
  pair->target.close(ignored);
  pair->pause.cancel();
  pairs_.erase(pair);
}

// Returns how many pairs were open and are now closed; it runs over a copy because Close erases
// from pairs_.
int CuttingProxy::CutAll() {
  std::promise<int> cut;
  asio::post(io_, [this, &cut] {
    const auto pairs = pairs_;
    for (const auto& pair : pairs) Close(pair);
    cut.set_value(static_cast<int>(pairs.size()));
  });
  return cut.get_future().get();
}

// Closing the acceptor fails the pending accept and ends its loop. Reopening binds the same port_
// again so clients keep their address, and Accept restarts only when listen succeeded.
void CuttingProxy::SetRefusing(bool refusing) {
  std::promise<void> done;
  asio::post(io_, [this, refusing, &done] {
    boost::system::error_code error;
    if (refusing) {
      acceptor_->close(error);
    } else if (!acceptor_->is_open()) {
      acceptor_->open(tcp::v4(), error);
      acceptor_->set_option(tcp::acceptor::reuse_address(true), error);
      acceptor_->bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port_), error);
      acceptor_->listen(asio::socket_base::max_listen_connections, error);
      if (!error) Accept();
    }
    done.set_value();
  });
  done.get_future().wait();
}

// Stored in atomics that the io thread reads in Pump, so a change applies from the next read or
// write of each pair; 0 bytes turns cutting off.
void CuttingProxy::SetPieces(size_t bytes, std::chrono::milliseconds pause) {
  piece_bytes_ = bytes;
  piece_pause_ms_ = pause.count();
}

// Returns the number of pairs stalled; pairs accepted later start unstalled.
int CuttingProxy::StallAll() {
  std::promise<int> stalled;
  asio::post(io_, [this, &stalled] {
    for (const auto& pair : pairs_) pair->stalled = true;
    stalled.set_value(static_cast<int>(pairs_.size()));
  });
  return stalled.get_future().get();
}

}  // namespace vqr::transport::testing
