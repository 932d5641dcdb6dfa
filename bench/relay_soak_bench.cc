// The load of the relay soak (bench/relay_soak.sh): legitimate two-party sessions streaming
// screen-like frames through a running relay while attack traffic of every known kind runs beside
// them, all on loopback. The relay's ports come from the environment:
//   VQR_SOAK_DIRECT, VQR_SOAK_HTTP  its direct and HTTP ports (127.0.0.1)
//   VQR_SOAK_SECONDS                how long the load runs (default 60)
//   VQR_SOAK_SESSIONS               legitimate sessions (default 200)
// Counters: sessions, failed (sessions whose frames stopped arriving or whose writes were
// refused), min/median throughput per session in KiB/s, attack requests sent.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "protocol/session_records.h"
#include "protocol/stream_records.h"
#include "relay/testing/test_peer.h"

namespace {

using namespace vqr::relay;
namespace protocol = vqr::protocol;
using vqr::relay::testing::MakeFrame;
using vqr::relay::testing::RawSocket;
using vqr::relay::testing::RequestTarget;
using vqr::relay::testing::TestPeer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::atoi(v) : fallback;
}

struct Ports {
  uint16_t direct = 0, http = 0;
};

TestPeer PeerFrom(const Ports& ports, const std::string& source) {
  TestPeer p(ports.direct, ports.http);
  p.source = source;
  return p;
}

struct Legit {
  TestPeer master, customer;
  uint64_t bytes = 0;
  bool failed = false;
};

// Screen-like: mostly small updates, now and then a burst of large tiles.
std::string ScreenFrame(std::mt19937& random, uint8_t to, uint32_t sequence) {
  const size_t size = random() % 10 == 0 ? 50000 : 500 + random() % 8000;
  return MakeFrame(1, to, sequence, std::string(size, static_cast<char>('a' + sequence % 26)));
}

// Each worker drives its share of the sessions: a frame to each, read back by its customer, at
// about 25 frames a second per session.
void RunLegit(std::vector<Legit*> mine, Clock::time_point end, unsigned seed) {
  std::mt19937 random(seed);
  uint32_t sequence = 0;
  std::vector<char> sink(1 << 20);
  while (Clock::now() < end) {
    const auto round = Clock::now();
    for (Legit* s : mine) {
      if (s->failed) continue;
      const std::string frame =
          ScreenFrame(random, static_cast<uint8_t>(s->customer.participant_id), ++sequence);
      if (!s->master.Write(frame)) {
        s->failed = true;
        continue;
      }
      size_t got = 0;
      while (got < frame.size()) {
        auto n =
            s->customer.ReadStreamInto(sink.data(), std::min(sink.size(), frame.size() - got), 10s);
        if (!n || *n == 0) break;
        got += *n;
      }
      if (got < frame.size()) s->failed = true;
      s->bytes += got;
    }
    std::this_thread::sleep_until(round + 40ms);
  }
}

// Attack loops: each runs until `end` from its own address and counts what it sent.
void Attack(int kind, const Ports& ports, Clock::time_point end, std::atomic<uint64_t>& sent) {
  const std::string source = "127.0.9." + std::to_string(kind + 1);
  std::mt19937 random(static_cast<unsigned>(kind) + 28);
  TestPeer own = PeerFrom(ports, source);
  auto created = own.Create("attacker", "pw");
  if (!created || !created->ok()) return;
  std::vector<RawSocket> held;
  while (Clock::now() < end) {
    switch (kind) {
      case 0: {  // password guesses on random sessions
        TestPeer g = PeerFrom(ports, source);
        g.Join(10000 + random() % 90000, "g", "guess" + std::to_string(random()));
        break;
      }
      case 1: {  // session ID sweep and token guesses
        TestPeer g = PeerFrom(ports, source);
        g.session_id = 10000 + random() % 90000;
        g.participant_id = 1;
        g.token = static_cast<uint32_t>(random()) | 1;
        g.Request(g.Header(protocol::kParticipantList).Encode(),
                  protocol::AnswerSize(protocol::kParticipantList));
        break;
      }
      case 2: {  // broadcasts to participants that never read
        static thread_local bool joined = false;
        if (!joined) {
          for (int i = 0; i < 14; ++i) PeerFrom(ports, source).Join(own.session_id, "n", "pw");
          joined = true;
        }
        own.Write(
            MakeFrame(static_cast<uint8_t>(own.participant_id), 255, 1, std::string(50000, 'b')));
        break;
      }
      case 3: {  // data writes that stall after their header, wrong token
        protocol::RequestHeader h = own.Header(protocol::kDataWrite);
        h.token ^= 1;
        auto s = RawSocket::Connect(ports.direct, source);
        if (s && s->Send(protocol::DataWriteHeader{h, 256u << 10}.Encode())) {
          held.push_back(std::move(*s));
        }
        if (held.size() >= 500) held.erase(held.begin(), held.begin() + 100);
        break;
      }
      case 4: {  // tunnel reads whose answers are never taken
        static thread_local std::optional<TestPeer> reader;
        if (!reader) {
          reader = PeerFrom(ports, source);
          reader->Join(own.session_id, "r", "pw");
        }
        for (int i = 0; i < 10; ++i) {
          own.Write(MakeFrame(static_cast<uint8_t>(own.participant_id),
                              static_cast<uint8_t>(reader->participant_id), 1,
                              std::string(50000, 't')));
        }
        auto s = RawSocket::Connect(ports.http, source);
        if (s && s->Send("GET " + RequestTarget(reader->Header(protocol::kReadStream).Encode()) +
                         " HTTP/1.1\r\nHost: x\r\n\r\n")) {
          held.push_back(std::move(*s));
        }
        if (held.size() >= 300) held.erase(held.begin(), held.begin() + 50);
        break;
      }
      case 5: {  // value store flood
        protocol::StoreValueRequest store{own.Header(protocol::kStoreValue),
                                          "v" + std::to_string(random()), "x"};
        store.header.token = 0;
        own.Request(store.Encode(), 72);
        break;
      }
    }
    sent.fetch_add(1, std::memory_order_relaxed);
  }
}

void BM_Soak(benchmark::State& state) {
  const Ports ports{static_cast<uint16_t>(EnvInt("VQR_SOAK_DIRECT", 0)),
                    static_cast<uint16_t>(EnvInt("VQR_SOAK_HTTP", 0))};
  if (ports.direct == 0 || ports.http == 0) {
    return state.SkipWithError("VQR_SOAK_DIRECT and VQR_SOAK_HTTP name the relay's ports");
  }
  const int count = EnvInt("VQR_SOAK_SESSIONS", 200);
  const auto duration = std::chrono::seconds(EnvInt("VQR_SOAK_SECONDS", 60));
  for (auto _ : state) {
    std::vector<std::unique_ptr<Legit>> sessions;
    for (int i = 0; i < count; ++i) {
      // A few sessions per address, as customers behind different lines.
      const std::string source = "127.0." + std::to_string(10 + i / 4) + ".1";
      auto s = std::make_unique<Legit>(
          Legit{PeerFrom(ports, source), PeerFrom(ports, source), 0, false});
      auto created = s->master.Create("m", "pw");
      auto joined = created && created->ok() ? s->customer.Join(s->master.session_id, "c", "pw")
                                             : std::nullopt;
      if (!joined || !joined->ok() || !s->customer.OpenReadStream()) {
        return state.SkipWithError("a legitimate session could not be set up");
      }
      sessions.push_back(std::move(s));
    }
    const auto began = Clock::now();
    const auto end = began + duration;
    std::atomic<uint64_t> attacks{0};
    std::vector<std::thread> threads;
    for (int kind = 0; kind < 6; ++kind) {
      threads.emplace_back([&, kind] { Attack(kind, ports, end, attacks); });
    }
    constexpr int kWorkers = 8;
    for (int w = 0; w < kWorkers; ++w) {
      std::vector<Legit*> mine;
      for (size_t i = static_cast<size_t>(w); i < sessions.size(); i += kWorkers) {
        mine.push_back(sessions[i].get());
      }
      threads.emplace_back(RunLegit, mine, end, static_cast<unsigned>(w));
    }
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    std::vector<double> rates;
    int failed = 0;
    for (const auto& s : sessions) {
      rates.push_back(static_cast<double>(s->bytes) / 1024.0 / seconds);
      failed += s->failed ? 1 : 0;
    }
    std::sort(rates.begin(), rates.end());
    state.counters["sessions"] = static_cast<double>(sessions.size());
    state.counters["failed"] = failed;
    state.counters["min_kib_per_s"] = rates.front();
    state.counters["median_kib_per_s"] = rates[rates.size() / 2];
    state.counters["attack_requests"] = static_cast<double>(attacks.load());
  }
}
BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
