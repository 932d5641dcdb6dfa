// The relay's two capacity goals, measured on loopback: frames forwarded between two participants
// (MB and frames per second arriving at the reader), and the heap that idle two-party sessions
// hold, with and without their connections.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/session_records.h"
#include "relay/relay_server.h"
#include "relay/testing/test_peer.h"
#include "wire/key_transport.h"

namespace {

using namespace vqr::relay;
using namespace vqr::protocol;
using vqr::relay::testing::MakeFrame;
using vqr::relay::testing::RawSocket;
using vqr::relay::testing::TestPeer;
using namespace std::chrono_literals;

// Heap bytes in use by this process. Unlike the resident size it falls again when memory is freed,
// so repetitions measure the same thing. Socket buffers live in the kernel and are not counted.
double HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

RelayOptions BenchOptions(const std::string& tag) {
  RelayOptions o;
  o.bind = "127.0.0.1";
  o.direct_port = 0;
  o.http_port = 0;
  o.data = (std::filesystem::temp_directory_path() /
            ("relay_bench_" + tag + "_" + std::to_string(::getpid())))
               .string();
  o.threads = 2;
  o.poll_wait = 60s;  // idle polls stay held for the whole measurement
  o.max_connections = 1 << 20;
  o.max_connections_per_address = 1 << 20;
  o.backoff_threshold = 1 << 30;  // every session here is created from 127.0.0.1
  return o;
}

// A relay, a writing master and a customer whose read stream a thread drains.
class ForwardingPair {
 public:
  ForwardingPair() : options_(BenchOptions("forward")), server_(options_, log_) {
    std::string error;
    if (!server_.Start(&error)) return;
    master_.emplace(server_.direct_port(), server_.http_port());
    customer_.emplace(server_.direct_port(), server_.http_port());
    if (!master_->Create("master", "pw")->ok() ||
        !customer_->Join(master_->session_id, "customer", "pw")->ok() ||
        !customer_->OpenReadStream()) {
      return;
    }
    ready_ = true;
    reader_ = std::thread([this] {
      std::vector<char> buffer(1 << 20);
      while (!stop_) {
        auto got = customer_->ReadStreamInto(buffer.data(), buffer.size(), 100ms);
        if (!got) break;
        received_ += *got;
      }
    });
  }
  ~ForwardingPair() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    server_.Stop();
    std::filesystem::remove_all(options_.data);
  }
  bool ready() const { return ready_; }
  TestPeer& master() { return *master_; }
  uint64_t received() const { return received_; }

 private:
  RelayOptions options_;
  RelayLog log_{[](std::string_view) {}};
  RelayServer server_;
  std::optional<TestPeer> master_, customer_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> received_{0};
  bool ready_ = false;
};

// Arg 0: payload bytes per frame; arg 1: frames per data write. The writer works as a client does:
// one data write at a time, each waiting for its answer. An iteration writes about 32 MB and lasts
// until the reader has received all of it (or nothing more arrives: frames beyond the backlog are
// dropped), so the rates are of bytes that arrived.
void BM_ForwardBetweenTwoParticipants(benchmark::State& state) {
  ForwardingPair pair;
  if (!pair.ready()) return state.SkipWithError("relay did not start");
  const std::string frame = MakeFrame(1, 2, 1, std::string(state.range(0), 'f'));
  std::string batch;
  for (int i = 0; i < state.range(1); ++i) batch += frame;
  const int writes = std::max<int>(1, (32 << 20) / static_cast<int>(batch.size()));
  uint64_t written = 0, arrived = 0;
  for (auto _ : state) {
    const uint64_t start = pair.received();
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < writes; ++i) {
      if (!pair.master().Write(batch)) return state.SkipWithError("write refused");
    }
    const uint64_t expected = static_cast<uint64_t>(writes) * batch.size();
    uint64_t seen = pair.received() - start;
    auto last_progress = std::chrono::steady_clock::now();
    while (seen < expected && std::chrono::steady_clock::now() - last_progress < 300ms) {
      std::this_thread::sleep_for(200us);
      const uint64_t now_seen = pair.received() - start;
      if (now_seen != seen) last_progress = std::chrono::steady_clock::now();
      seen = now_seen;
    }
    const auto ended = seen < expected ? last_progress : std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(ended - began).count());
    written += expected;
    arrived += seen;
  }
  state.SetBytesProcessed(static_cast<int64_t>(arrived));
  state.SetItemsProcessed(static_cast<int64_t>(arrived / frame.size()));
  state.counters["delivered_%"] = 100.0 * arrived / std::max<uint64_t>(written, 1);
}
BENCHMARK(BM_ForwardBetweenTwoParticipants)
    ->Args({50000, 1})
    ->Args({50000, 5})
    ->Args({1000, 1})
    ->Args({1000, 50})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Sessions of two participants held by the relay's tables alone (no sockets): the cost of the
// session state itself.
void BM_IdleSessionState(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    RelayOptions options = BenchOptions("state");
    RelayLog log{[](std::string_view) {}};
    boost::asio::io_context io;
    auto dispatcher = std::make_unique<RequestDispatcher>(options, log, io.get_executor());
    dispatcher->Start();
    vqr::wire::KeyTransport keys(1);
    LoginRequest login;
    login.password = "pw";
    login.user_name = "participant";
    login.public_key = keys.MakeKeyPair();
    auto answer = [&](const std::string& record, const std::string& peer) {
      std::string out;
      dispatcher->Handle({record, {}, peer}, [&](std::string a) { out = std::move(a); });
      return out;
    };
    const double before = HeapBytes();
    state.ResumeTiming();
    for (int i = 0; i < sessions; ++i) {
      login.type = kCreateSession;
      login.session_id = 0;
      auto created = LoginAnswer::Decode(answer(login.Encode(), "10.0." + std::to_string(i)));
      if (!created) return state.SkipWithError("create failed");
      login.type = kJoin;
      login.session_id = created->session_id;
      if (!LoginAnswer::Decode(answer(login.Encode(), "10.1." + std::to_string(i)))) {
        return state.SkipWithError("join failed");
      }
    }
    state.PauseTiming();
    const double held = HeapBytes() - before;
    state.counters["sessions"] = dispatcher->session_count();
    state.counters["MB"] = held / 1e6;
    state.counters["bytes_per_participant"] = held / (2.0 * sessions);
    dispatcher.reset();
    std::filesystem::remove_all(options.data);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_IdleSessionState)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Sessions of two participants as they idle in practice: each participant holds its read stream
// open and has an event poll waiting on a second connection. The descriptor limit of one test
// process bounds the count; the figure for 10,000 sessions is scaled from it.
void BM_IdleSessionsWithConnections(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    RelayOptions options = BenchOptions("connections");
    RelayLog log{[](std::string_view) {}};
    auto server = std::make_unique<RelayServer>(options, log);
    std::string error;
    if (!server->Start(&error)) return state.SkipWithError(error.c_str());
    vqr::wire::KeyTransport keys(1);
    const std::string public_key = keys.MakeKeyPair();
    std::vector<RawSocket> sockets;
    sockets.reserve(static_cast<size_t>(sessions) * 4);
    const double before = HeapBytes();
    state.ResumeTiming();
    for (int i = 0; i < sessions; ++i) {
      uint32_t session_id = 0;
      for (int type : {kCreateSession, kJoin}) {
        auto socket = RawSocket::Connect(server->direct_port());
        if (!socket) return state.SkipWithError("connect failed");
        LoginRequest login;
        login.type = static_cast<int16_t>(type);
        login.session_id = session_id;
        login.password = "pw";
        login.user_name = "participant";
        login.public_key = public_key;
        socket->Send(login.Encode());
        auto answer = socket->Receive(220, 10s);
        auto decoded = answer ? LoginAnswer::Decode(*answer) : std::nullopt;
        if (!decoded) return state.SkipWithError("login failed");
        session_id = decoded->session_id;
        const RequestHeader head{0, decoded->session_id, decoded->token, decoded->participant_id};
        RequestHeader read = head, poll = head;
        read.type = kReadStream;
        poll.type = kEventPoll;
        auto stream = RawSocket::Connect(server->direct_port());
        if (!stream) return state.SkipWithError("connect failed");
        stream->Send(read.Encode());
        socket->Send(poll.Encode());  // held: nothing happens in an idle session
        sockets.push_back(std::move(*socket));
        sockets.push_back(std::move(*stream));
      }
    }
    std::this_thread::sleep_for(500ms);  // let the relay take every read request and poll
    state.PauseTiming();
    const double held = HeapBytes() - before;
    state.counters["sessions"] = sessions;
    state.counters["connections"] = static_cast<double>(server->open_connections());
    state.counters["MB"] = held / 1e6;
    state.counters["MB_per_10000_sessions"] = held / sessions * 10000 / 1e6;
    sockets.clear();
    server.reset();
    std::filesystem::remove_all(options.data);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_IdleSessionsWithConnections)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
