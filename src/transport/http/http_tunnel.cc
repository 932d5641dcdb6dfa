/*
 * Carries the tunnel's two loops. The sender waits for the batch TunnelWrite hands over, posts it
 * as a DataWrite whose header RequestNumbers puts into the URL, and tells the packet layer the
 * write completed. The reader GETs a ReadStream record again and again, posts each body to the
 * completion worker, and before handing over the next body waits on the handoff event until the
 * previous one is fed. Each loop opens its connection when it has none and, after a failure, drops
 * it and reconnects; ThreadEnded ends the session when a loop gives up. StopTunnel and Resume
 * bracket a stop and a new start.
 */
#include "transport/http/http_tunnel.h"

#include <cstdio>
#include <vector>

#include "protocol/request_header.h"
#include "protocol/stream_records.h"
#include "transport/http/send_with_authentication.h"

namespace vqr::transport::http {

namespace {

// How long StopTunnel waits for each thread.
constexpr std::chrono::milliseconds kStopWait{2000};
// Logged bytes at most, shown as up to 100 hex characters.
constexpr size_t kShownBytes = 50;
// Every reason bit of the session's end.
constexpr uint32_t kAllReasons = 1 | 2;

// The type is narrowed to int16_t to fit the header field.
protocol::RequestHeader StreamHeader(int type, const LoginIds& ids) {
  return protocol::RequestHeader{static_cast<int16_t>(type), ids.session_id, ids.token,
                                 ids.participant_id};
}

// Logs the block's address, so the block can be told apart in the log.
std::string Address(const void* p) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", p);
  return text;
}

}  // namespace

HttpTunnel::HttpTunnel(HttpTunnelDeps deps) : deps_(std::move(deps)) {}

// StopTunnel may leave a thread running after its 2 s wait; these joins wait for it without a
// limit, so everything deps refers to must still be alive.
HttpTunnel::~HttpTunnel() {
  StopTunnel();
  std::lock_guard lock(threads_mu_);
  if (sender_.joinable()) sender_.join();
  if (reader_.joinable()) reader_.join();
}

std::string HttpTunnel::FirstBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  // Two hex digits per byte, high nibble first: byte 0x1f becomes "1f".
  for (unsigned char c : bytes.substr(0, kShownBytes)) {
    text += kHex[c >> 4];
    text += kHex[c & 15];
  }
  return text;
}

void HttpTunnel::JoinWithin(std::thread& thread, std::future<void>& ended,
                            std::chrono::milliseconds wait) {
  if (!thread.joinable()) return;
  // A thread that is not ready stays joinable, so a later call such as the destructor joins it.
  // With no valid future the thread is joined at once.
  if (ended.valid() && ended.wait_for(wait) != std::future_status::ready) return;
  thread.join();
}

// --- Start and stop

bool HttpTunnel::TunnelWrite(std::string_view batch) {
  if (exit_) return false;
  {
    std::lock_guard lock(threads_mu_);
    // A sender that has ended is joined and replaced by a new thread, so a write after it gave up
    // starts a fresh loop.
    if (!sender_running_) {
      if (sender_.joinable()) sender_.join();
      std::promise<void> ended;
      // Taken before the thread starts, so JoinWithin always finds a valid future for a running
      // sender.
      sender_ended_ = ended.get_future();
      // Set under threads_mu_ before the thread exists, so a second call cannot start another
      // sender.
      sender_running_ = true;
      sender_ = std::thread([this, ended = std::move(ended)]() mutable {
        SenderLoop();
        sender_running_ = false;
        batch_cv_.notify_all();
        ended.set_value();
      });
    }
  }
  std::lock_guard lock(batch_mu_);
  // One batch is in flight at a time (the queue's rule), so a batch still waiting here is one the
  // sender gave up after a failure: this is the same batch written again, or its successor.
  batch_.assign(batch);
  batch_ready_ = true;
  batch_cv_.notify_all();
  return true;
}

void HttpTunnel::StartTunnelReader() {
  std::lock_guard lock(threads_mu_);
  if (exit_ || reader_running_) return;
  if (reader_.joinable()) reader_.join();
  {
    std::lock_guard handoff(handoff_mu_);
    // Later bodies wait until the worker has fed the previous one and set the flag again.
    handoff_ = true;  // the first block is handed over without waiting
  }
  std::promise<void> ended;
  reader_ended_ = ended.get_future();
  reader_running_ = true;
  reader_ = std::thread([this, ended = std::move(ended)]() mutable {
    ReaderLoop();
    reader_running_ = false;
    ended.set_value();
  });
}

void HttpTunnel::StopTunnel() {
  // Set first, so every loop check and wait predicate after this sees it.
  exit_ = true;
  {
    std::lock_guard lock(connections_mu_);
    // Aborting makes a blocked request, such as a GET held open at the relay, return.
    if (send_connection_) send_connection_->Abort();
    if (read_connection_) read_connection_->Abort();
  }
  {
    std::lock_guard lock(batch_mu_);
    // Notifying under each lock means a thread between checking its predicate and waiting cannot
    // miss the wake-up.
    batch_cv_.notify_all();
  }
  {
    std::lock_guard lock(handoff_mu_);
    // Also releases a reader waiting for the previous block's hand-off.
    handoff_ = true;
    handoff_cv_.notify_all();
  }
  std::lock_guard lock(threads_mu_);
  JoinWithin(sender_, sender_ended_, kStopWait);
  JoinWithin(reader_, reader_ended_, kStopWait);
  if (sender_.joinable() || reader_.joinable()) Log("Tunnel thread still running after 2 s.");
}

void HttpTunnel::Resume() {
  std::lock_guard lock(threads_mu_);
  // Joins only threads whose loop has finished; one still running after StopTunnel stays joinable.
  if (sender_.joinable() && !sender_running_) sender_.join();
  if (reader_.joinable() && !reader_running_) reader_.join();
  std::lock_guard connections(connections_mu_);
  // Cleared, so new threads open fresh connections. exit_ is cleared last, after the old state is
  // gone.
  send_connection_.reset();
  read_connection_.reset();
  exit_ = false;
}

// --- Connections

std::shared_ptr<CurlConnection> HttpTunnel::OpenConnection(Side side) {
  Log("Connect ...");
  std::optional<RelayHost> host = deps_.connections.second_relay_host();
  if (!host) {
    Log("Invalid second relay host.");
    return nullptr;
  }
  int error = 0;
  std::shared_ptr<CurlConnection> connection = deps_.session.Connect(*host, &error);
  if (!connection) {
    Log("Failed: " + std::to_string(error));
    return nullptr;
  }
  // Known credentials are set before the first request, so a proxy's 407 is not met on each new
  // connection.
  const std::string known = deps_.credentials.Current();
  if (!known.empty()) {
    Log(side == Side::kSender ? "Set password (tunnelsend)" : "Set password (tunnelread)");
    connection->SetCredentials(known, /*for_server=*/false);
  }
  {
    std::lock_guard lock(connections_mu_);
    // StopTunnel may have passed its abort step between Connect and here. Both take
    // connections_mu_, so either StopTunnel aborts the stored connection or this line aborts it.
    if (exit_) connection->Abort();
    (side == Side::kSender ? send_connection_ : read_connection_) = connection;
  }
  Log("Connected: " + connection->Describe());
  return connection;
}

void HttpTunnel::DropConnection(Side side) {
  std::shared_ptr<CurlConnection> dropped;
  {
    std::lock_guard lock(connections_mu_);
    // Moved out under the lock and logged after it is released.
    dropped = std::move(side == Side::kSender ? send_connection_ : read_connection_);
  }
  if (dropped) Log("Disconnected: " + dropped->Describe());
}

bool HttpTunnel::ReconnectOrEnd() {
  if (exit_) return false;
  // Reconnect's result alone decides whether the loop goes on.
  if (deps_.connections.Reconnect()) return true;
  Log("Failed.");
  return false;
}

void HttpTunnel::ResetSendingFlag() {
  Log("Reset sending flag ...");
  {
    // The queue writes the batch again from where it stands; an older copy waiting here would
    // only be posted as well.
    std::lock_guard lock(batch_mu_);
    batch_ready_ = false;
    batch_.clear();
  }
  // Lets the queue write the batch again through TunnelWrite.
  deps_.packets.ClearWriteInFlight();
  Log("Reset.");
}

void HttpTunnel::ThreadEnded() {
  if (exit_) return;
  // Ends the session only when it has not ended already and the tunnel was not told to stop.
  if (deps_.host.SessionEndedReasons() == 0) deps_.host.EndSession(kAllReasons, false);
}

// --- The sender

void HttpTunnel::SenderLoop() {
  std::shared_ptr<CurlConnection> connection;
  std::string batch;
  while (!exit_) {
    if (!connection) {
      Log("Preparing connection ...");
      connection = OpenConnection(Side::kSender);
      if (!connection) {
        Log("Failed. Signal UI ...");
        // After an open failure the sender reconnects and resets the sending flag, so the batch
        // comes again.
        if (!ReconnectOrEnd()) break;
        ResetSendingFlag();
        Log("New round.");
        continue;
      }
      Log("Prepared.");
    }
    Log("Connected. Wait ...");
    {
      std::unique_lock lock(batch_mu_);
      batch_cv_.wait(lock, [this] { return batch_ready_ || exit_; });
      if (exit_) {
        Log("Exit.");
        break;
      }
      Log("Satisfied. Reading ...");
      // Takes the waiting batch and empties the shared one; the previous local batch is discarded.
      batch.swap(batch_);
      batch_.clear();
      Log("Peeked " + std::to_string(batch.size()) + " bytes, starting with " + FirstBytes(batch));
      batch_ready_ = false;
    }
    Log("Read.");
    const protocol::DataWriteHeader header{StreamHeader(protocol::kDataWrite, deps_.login()),
                                           static_cast<uint32_t>(batch.size())};
    const std::string url = deps_.numbers.Url(header.Encode());
    Log("Url: " + url);
    HttpRequest request;
    request.post = true;
    request.path = url;
    request.body = batch;
    request.reload = true;
    // The relay's reply to a post may be at most 1 MiB.
    request.max_body = 1 << 20;
    std::vector<size_t> pieces;
    request.on_piece = [&pieces](size_t n) { pieces.push_back(n); };
    Log("Succeeded. Enter send loop ...");
    SendOptions options;
    options.exit = &exit_;
    // Runs before every attempt, including a retry after a 401 or 407, so the log lists only the
    // last attempt's pieces.
    options.before_send = [&pieces] { pieces.clear(); };
    options.after_send = [this, &batch] { deps_.packets.CountBytesSent(batch.size()); };
    const SendResult sent =
        SendWithAuthentication(*connection, request, deps_.credentials, deps_.log, options);
    if (sent.outcome == SendOutcome::kExiting) {
      Log("Exit signalled.");
      break;
    }
    // Gave up: no reconnect; the loop ends and ThreadEnded ends the session.
    if (sent.outcome == SendOutcome::kGaveUp) break;
    if (sent.outcome == SendOutcome::kFailed) {
      Log("Failed. Signal UI ...");
      connection.reset();
      DropConnection(Side::kSender);
      if (!ReconnectOrEnd()) break;
      ResetSendingFlag();
      Log("New round.");
      continue;
    }
    // Reported only after a 200, before the queue hears of the completed write.
    deps_.connections.LinkWorks();
    Log("Read ...");
    for (size_t n : pieces) Log("Read " + std::to_string(n) + " bytes.");
    Log("Read " + std::to_string(sent.response.body.size()) + " bytes. Signal sent ...");
    ++posts_completed_;
    deps_.packets.WriteCompleted();
    Log("Signalled.");
  }
  ThreadEnded();
}

// --- The reader

void HttpTunnel::ReaderLoop() {
  // Encoded once: the login ids are read when the thread starts.
  const std::string record = StreamHeader(protocol::kReadStream, deps_.login()).Encode();
  std::shared_ptr<CurlConnection> connection;
  while (!exit_) {
    if (!connection) {
      connection = OpenConnection(Side::kReader);
      if (!connection) {
        Log("Failed. Signal UI ...");
        if (!ReconnectOrEnd()) break;
        Log("New round.");
        continue;
      }
    }
    Log("Connected. Create request ...");
    const std::string url = deps_.numbers.Url(record);
    Log("Url: " + url);
    HttpRequest request;
    request.path = url;
    request.reload = true;
    std::vector<size_t> pieces;
    // Received bytes are counted as they arrive, not only once the body is complete.
    request.on_piece = [this, &pieces](size_t n) {
      pieces.push_back(n);
      deps_.packets.CountBytesReceived(n);
    };
    Log("Succeeded. Enter send loop ...");
    SendOptions options;
    options.exit = &exit_;
    options.before_send = [this, &pieces] {
      pieces.clear();
      Log("Send request ...");
    };
    SendResult sent =
        SendWithAuthentication(*connection, request, deps_.credentials, deps_.log, options);
    if (sent.outcome == SendOutcome::kExiting) {
      Log("Exit.");
      break;
    }
    if (sent.outcome == SendOutcome::kGaveUp) break;
    if (sent.outcome == SendOutcome::kFailed) {
      Log("Failed. Signal UI ...");
      connection.reset();
      DropConnection(Side::kReader);
      if (!ReconnectOrEnd()) break;
      Log("New round.");
      continue;
    }
    deps_.connections.LinkWorks();
    ++gets_completed_;
    Log("Read ...");
    for (size_t n : pieces) Log("Read " + std::to_string(n) + " bytes.");
    Log("Read " + std::to_string(sent.response.body.size()) + " bytes. Wait for event ...");
    {
      std::unique_lock lock(handoff_mu_);
      handoff_cv_.wait(lock, [this] { return handoff_ || exit_.load(); });
      if (exit_) {
        Log("Exit.");
        break;
      }
      // Auto-reset: the next body waits until the worker sets the flag again.
      handoff_ = false;
    }
    Log("Satisifed. Signal ...");
    Log("First few bytes: " + FirstBytes(sent.response.body));
    // Shared, so the worker task owns the block after this iteration moves on.
    auto block = std::make_shared<std::string>(std::move(sent.response.body));
    Log("POL: " + Address(block.get()));
    if (deps_.worker.running()) {
      // The flag is set only after the block is fed, so blocks reach the packet layer one at a
      // time and in order.
      deps_.worker.Post([this, block] {
        deps_.packets.FeedReceivedBytes(*block);
        std::lock_guard lock(handoff_mu_);
        handoff_ = true;
        handoff_cv_.notify_all();
      });
    } else {
      // With no worker running, the block is not fed; the flag is set again so the next body is
      // not held.
      std::lock_guard lock(handoff_mu_);
      handoff_ = true;
    }
    Log("Signalled.");
  }
  ThreadEnded();
}

}  // namespace vqr::transport::http
