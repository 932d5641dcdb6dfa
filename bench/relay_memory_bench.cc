// Memory attacks on the relay on loopback: what an attacker makes the relay hold, and whether a
// legitimate session still works meanwhile. The relay runs in this process with its default
// limits unless a case says otherwise. Counters:
//   rss_growth_mb     growth of this process's resident memory during the attack (relay and
//                     attacking clients; the clients hold little)
//   budget_mb         the relay's backlog budget in use at the end
//   kernel_tcp_mb     growth of the host's TCP socket memory (/proc/net/sockstat)
//   legit_delivered   frames of a legitimate session that arrived, of legit_sent
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/request_header.h"
#include "protocol/session_records.h"
#include "protocol/stream_records.h"
#include "relay/relay_server.h"
#include "relay/testing/test_peer.h"

namespace {

using namespace vqr::relay;
namespace protocol = vqr::protocol;
using vqr::relay::testing::MakeFrame;
using vqr::relay::testing::RawSocket;
using vqr::relay::testing::RequestTarget;
using vqr::relay::testing::TestPeer;
using namespace std::chrono_literals;

class AttackedRelay {
 public:
  AttackedRelay(const std::string& tag, const std::function<void(RelayOptions&)>& tune) {
    options_.bind = "127.0.0.1";
    options_.direct_port = 0;
    options_.http_port = 0;
    options_.threads = 2;
    options_.data = (std::filesystem::temp_directory_path() /
                     ("relay_memory_" + tag + "_" + std::to_string(::getpid())))
                        .string();
    if (tune) tune(options_);
    server_.emplace(options_, log_);
    std::string error;
    ready_ = server_->Start(&error);
  }
  ~AttackedRelay() {
    server_->Stop();
    std::filesystem::remove_all(options_.data);
  }
  bool ready() const { return ready_; }
  TestPeer Peer(const std::string& source = {}) {
    TestPeer peer(server_->direct_port(), server_->http_port());
    peer.source = source;
    return peer;
  }
  RelayServer& server() { return *server_; }

 private:
  RelayOptions options_;
  RelayLog log_{[](std::string_view) {}};
  std::optional<RelayServer> server_;
  bool ready_ = false;
};

double RssMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double KernelTcpMb() {
  std::ifstream sockstat("/proc/net/sockstat");
  std::string line;
  while (std::getline(sockstat, line)) {
    if (!line.starts_with("TCP:")) continue;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      if (word == "mem") {
        long pages = 0;
        words >> pages;
        return static_cast<double>(pages) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
               1048576.0;
      }
    }
  }
  return 0;
}

// A legitimate two-party session from its own address: `frames` frames of 50,000 bytes, each read
// by the customer before the next is written. Returns how many arrived.
int LegitFrames(AttackedRelay& relay, int frames) {
  TestPeer master = relay.Peer("127.0.1.1"), customer = relay.Peer("127.0.1.1");
  if (!master.Create("m", "pw")->ok() || !customer.Join(master.session_id, "c", "pw")->ok() ||
      !customer.OpenReadStream()) {
    return 0;
  }
  int delivered = 0;
  for (int i = 0; i < frames; ++i) {
    const std::string frame = MakeFrame(static_cast<uint8_t>(master.participant_id),
                                        static_cast<uint8_t>(customer.participant_id),
                                        static_cast<uint32_t>(i), std::string(50000, 'l'));
    if (master.Write(frame) && customer.ReadStream(frame.size(), 5s) == frame) ++delivered;
  }
  return delivered;
}

void Finish(benchmark::State& state, AttackedRelay& relay, double rss_before, double tcp_before) {
  state.counters["rss_growth_mb"] = RssMb() - rss_before;
  state.counters["kernel_tcp_mb"] = KernelTcpMb() - tcp_before;
  state.counters["budget_mb"] =
      static_cast<double>(relay.server().dispatcher().backlog_budget().used()) / 1048576.0;
  state.counters["legit_sent"] = 10;
  state.counters["legit_delivered"] = LegitFrames(relay, 10);
}

// The kernel's own buffer sizing (range 0) or the relay's cap (range 1).
std::function<void(RelayOptions&)> SocketBuffers(const benchmark::State& state) {
  if (state.range(0) == 1) return nullptr;
  return [](RelayOptions& o) { o.socket_buffer = 0; };
}

// 150 participants that never read, in ten sessions of fifteen, from ten addresses; each master
// broadcasts 50,000-byte frames until 95 MB were uploaded in all.
void BM_BroadcastToNonReaders(benchmark::State& state) {
  for (auto _ : state) {
    AttackedRelay relay("broadcast", nullptr);
    if (!relay.ready()) return state.SkipWithError("relay did not start");
    const double rss = RssMb(), tcp = KernelTcpMb();
    std::vector<TestPeer> masters;
    for (int s = 0; s < 10; ++s) {
      const std::string source = "127.0.2." + std::to_string(s + 1);
      masters.push_back(relay.Peer(source));
      if (!masters.back().Create("m", "pw")->ok()) return state.SkipWithError("create failed");
      for (int c = 0; c < 14; ++c) {
        TestPeer customer = relay.Peer(source);
        if (!customer.Join(masters.back().session_id, "c", "pw")->ok()) {
          return state.SkipWithError("join failed");
        }
      }
    }
    const std::string payload(50000, 'b');
    for (int i = 0; i < 1900; ++i) {  // 1900 x 50 KB = 95 MB
      TestPeer& m = masters[static_cast<size_t>(i) % masters.size()];
      m.Write(MakeFrame(static_cast<uint8_t>(m.participant_id), 255, static_cast<uint32_t>(i),
                        payload));
    }
    Finish(state, relay, rss, tcp);
  }
}
BENCHMARK(BM_BroadcastToNonReaders)->Iterations(1)->Unit(benchmark::kSecond);

// 26-byte frames, a thousand per data write, for one participant that never reads, until 16 MB
// of budget would be spent (relay-wide budget and backlogs of 16 MB).
void BM_TinyFramesToANonReader(benchmark::State& state) {
  for (auto _ : state) {
    AttackedRelay relay("tiny", [](RelayOptions& o) {
      o.backlog_total_bytes = 16u << 20;
      o.backlog_session_bytes = 16u << 20;
      o.backlog_address_bytes = 16u << 20;
      o.backlog_bytes = 16u << 20;
    });
    if (!relay.ready()) return state.SkipWithError("relay did not start");
    const double rss = RssMb(), tcp = KernelTcpMb();
    TestPeer master = relay.Peer("127.0.3.1"), customer = relay.Peer("127.0.3.1");
    if (!master.Create("m", "pw")->ok() || !customer.Join(master.session_id, "c", "pw")->ok()) {
      return state.SkipWithError("setup failed");
    }
    std::string batch;
    for (int i = 0; i < 1000; ++i) batch += MakeFrame(1, 2, static_cast<uint32_t>(i), "");
    // 16 MB of frame bytes, were they charged as their length alone.
    for (size_t sent = 0; sent < (16u << 20); sent += batch.size()) master.Write(batch);
    Finish(state, relay, rss, tcp);
  }
}
BENCHMARK(BM_TinyFramesToANonReader)->Iterations(1)->Unit(benchmark::kSecond);

// 1,000 connections from one address, each sending the header of a 256 KB data write and then
// nothing; with a wrong token (range 0) or the attacker's own right one (range 1).
void BM_StalledDataWrites(benchmark::State& state) {
  const bool right_token = state.range(0) == 1;
  for (auto _ : state) {
    AttackedRelay relay("stalled", nullptr);
    if (!relay.ready()) return state.SkipWithError("relay did not start");
    TestPeer own = relay.Peer("127.0.4.1"), other = relay.Peer("127.0.4.1");
    if (!own.Create("m", "pw")->ok() || !other.Join(own.session_id, "c", "pw")->ok()) {
      return state.SkipWithError("setup failed");
    }
    const double rss = RssMb(), tcp = KernelTcpMb();
    protocol::RequestHeader header = own.Header(protocol::kDataWrite);
    if (!right_token) header.token ^= 1;
    const std::string head = protocol::DataWriteHeader{header, 256u << 10}.Encode();
    std::vector<RawSocket> stalled;
    for (int i = 0; i < 1000; ++i) {
      auto socket = RawSocket::Connect(relay.server().direct_port(), "127.0.4.1");
      if (!socket) break;
      // A little of the batch, so that the relay is well into reading it.
      if (socket->Send(head) && socket->Send(std::string(1000, 'x'))) {
        stalled.push_back(std::move(*socket));
      }
    }
    std::this_thread::sleep_for(1s);  // let the relay take them all in
    state.counters["connections"] = static_cast<double>(stalled.size());
    Finish(state, relay, rss, tcp);
  }
}
BENCHMARK(BM_StalledDataWrites)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// 300 tunnel reads whose answers are never taken, each on a connection of its own, for a
// participant that is sent 50,000-byte frames meanwhile.
void BM_UnreadTunnelReads(benchmark::State& state) {
  for (auto _ : state) {
    AttackedRelay relay("tunnel", SocketBuffers(state));
    if (!relay.ready()) return state.SkipWithError("relay did not start");
    TestPeer master = relay.Peer("127.0.5.1"), reader = relay.Peer("127.0.5.1");
    if (!master.Create("m", "pw")->ok() || !reader.Join(master.session_id, "c", "pw")->ok()) {
      return state.SkipWithError("setup failed");
    }
    const double rss = RssMb(), tcp = KernelTcpMb();
    const std::string frame =
        MakeFrame(static_cast<uint8_t>(master.participant_id),
                  static_cast<uint8_t>(reader.participant_id), 1, std::string(50000, 't'));
    const std::string read = "GET " + RequestTarget(reader.Header(protocol::kReadStream).Encode()) +
                             " HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<RawSocket> unread;
    for (int i = 0; i < 300; ++i) {
      for (int f = 0; f < 40; ++f) master.Write(frame);
      auto socket = RawSocket::Connect(relay.server().http_port(), "127.0.5.1");
      if (socket && socket->Send(read)) unread.push_back(std::move(*socket));
      if (i % 30 == 0) {
        // The participant stays alive.
        master.Request(master.Header(protocol::kKeepAlive).Encode(),
                       protocol::AnswerSize(protocol::kKeepAlive));
      }
    }
    std::this_thread::sleep_for(1s);
    Finish(state, relay, rss, tcp);
  }
}
BENCHMARK(BM_UnreadTunnelReads)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// 100 connections that send session-version requests without end and never read the answers.
void BM_UnreadAnswers(benchmark::State& state) {
  for (auto _ : state) {
    AttackedRelay relay("answers", SocketBuffers(state));
    if (!relay.ready()) return state.SkipWithError("relay did not start");
    const double rss = RssMb(), tcp = KernelTcpMb();
    std::string requests;
    for (int i = 0; i < 1000; ++i) requests += protocol::VersionRequest{99999}.Encode();
    std::vector<RawSocket> unread;
    for (int i = 0; i < 100; ++i) {
      auto socket = RawSocket::Connect(relay.server().direct_port(), "127.0.6.1");
      if (!socket) break;
      // Non-blocking sends until the connection takes no more; the attacker's own buffers are kept
      // small, so that what grows is the relay's.
      const int fd = socket->fd();
      const int small = 4096;
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      for (int k = 0; k < 200; ++k) {
        if (::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL) <= 0) break;
      }
      unread.push_back(std::move(*socket));
    }
    std::this_thread::sleep_for(1s);
    state.counters["kernel_tcp_kb_per_connection"] = (KernelTcpMb() - tcp) * 1024 / 100;
    Finish(state, relay, rss, tcp);
  }
}
BENCHMARK(BM_UnreadAnswers)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
