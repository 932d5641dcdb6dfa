// Guessing attacks on the relay from one address, with the relay's default back-off: how many
// guesses the relay really checks per second. Each case runs its attack for two seconds against a
// fresh relay on loopback. The figures to read are the counters:
//   checked_per_s  guesses whose answer told the attacker something (a password compared, a session
//                  ID told apart, a token that would have been taken had it been right)
//   sent_per_s     requests the attacker got answered, checked or refused
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "protocol/session_records.h"
#include "relay/relay_server.h"
#include "relay/testing/test_peer.h"

namespace {

using namespace vqr::relay;
namespace protocol = vqr::protocol;
using vqr::relay::testing::TestPeer;
using namespace std::chrono_literals;

constexpr auto kAttackTime = 2s;

class AttackedRelay {
 public:
  explicit AttackedRelay(const std::string& tag) {
    options_.bind = "127.0.0.1";
    options_.direct_port = 0;
    options_.http_port = 0;
    options_.threads = 2;
    options_.data = (std::filesystem::temp_directory_path() /
                     ("relay_attack_" + tag + "_" + std::to_string(::getpid())))
                        .string();
    server_.emplace(options_, log_);
    std::string error;
    ready_ = server_->Start(&error);
  }
  ~AttackedRelay() {
    server_->Stop();
    std::filesystem::remove_all(options_.data);
  }
  bool ready() const { return ready_; }
  TestPeer Peer() { return TestPeer(server_->direct_port(), server_->http_port()); }

 private:
  RelayOptions options_;
  RelayLog log_{[](std::string_view) {}};
  std::optional<RelayServer> server_;
  bool ready_ = false;
};

void Report(benchmark::State& state, double checked, double sent, double seconds) {
  state.counters["checked_per_s"] = checked / seconds;
  state.counters["sent_per_s"] = sent / seconds;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Four wrong passwords on the victim's session, then a join into a session of the attacker's own
// and a leave, over and over.
void BM_PasswordGuessesWithOwnSessionJoins(benchmark::State& state) {
  for (auto _ : state) {
    AttackedRelay relay("password");
    if (!relay.ready()) return state.SkipWithError("relay did not start");
    TestPeer victim = relay.Peer(), own = relay.Peer(), guesser = relay.Peer();
    if (!victim.Create("victim", "secret")->ok() || !own.Create("own", "mine")->ok()) {
      return state.SkipWithError("setup failed");
    }
    double checked = 0, sent = 0;
    int guess = 0;
    const auto began = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - began < kAttackTime) {
      for (int i = 0; i < 4; ++i) {
        auto answer = guesser.Join(victim.session_id, "g", "guess" + std::to_string(++guess));
        if (!answer) return state.SkipWithError("no answer");
        ++sent;
        if (answer->error == "bad password") ++checked;
      }
      TestPeer joiner = relay.Peer();
      auto joined = joiner.Join(own.session_id, "g", "mine");
      ++sent;
      if (joined && joined->ok()) {
        joiner.Request(joiner.Header(protocol::kLeave).Encode(),
                       protocol::AnswerSize(protocol::kLeave));
        ++sent;
      }
    }
    Report(state, checked, sent, Seconds(began));
  }
}
BENCHMARK(BM_PasswordGuessesWithOwnSessionJoins)->Iterations(1)->Unit(benchmark::kSecond);

// Participant-list requests for every session ID in turn; one of them is live. An ID is told apart
// when its answer differs from the answer for a missing session.
void BM_SessionIdSweep(benchmark::State& state) {
  for (auto _ : state) {
    AttackedRelay relay("sweep");
    if (!relay.ready()) return state.SkipWithError("relay did not start");
    TestPeer victim = relay.Peer(), sweeper = relay.Peer();
    if (!victim.Create("victim", "secret")->ok()) return state.SkipWithError("setup failed");
    sweeper.token = 1234;
    sweeper.participant_id = 1;
    double told_apart = 0, sent = 0;
    std::string missing_answer;
    const auto began = std::chrono::steady_clock::now();
    for (uint32_t id = 10001; std::chrono::steady_clock::now() - began < kAttackTime; ++id) {
      // Every thousandth request names the live session, so that each stretch of the sweep
      // includes it.
      sweeper.session_id = id % 1000 == 0 ? victim.session_id : 10000 + id % 90000;
      auto answer = sweeper.Request(sweeper.Header(protocol::kParticipantList).Encode(),
                                    protocol::AnswerSize(protocol::kParticipantList));
      if (!answer) return state.SkipWithError("no answer");
      ++sent;
      const std::string error = protocol::AnswerHeader::Read(*answer)->error;
      if (sweeper.session_id != victim.session_id) {
        if (missing_answer.empty()) missing_answer = error;
      } else if (error != missing_answer) {
        ++told_apart;
      }
    }
    // Each live ID told apart stands for the thousand IDs swept meanwhile.
    Report(state, told_apart * 1000, sent, Seconds(began));
  }
}
BENCHMARK(BM_SessionIdSweep)->Iterations(1)->Unit(benchmark::kSecond);

// Keep-alives naming the victim's session and participant with random tokens. Every thousandth
// guess is the right token: it counts the guesses the relay really checks (a right guess is taken
// only while the relay still checks the attacker's tokens).
void BM_TokenGuesses(benchmark::State& state) {
  for (auto _ : state) {
    AttackedRelay relay("token");
    if (!relay.ready()) return state.SkipWithError("relay did not start");
    TestPeer victim = relay.Peer();
    if (!victim.Create("victim", "secret")->ok()) return state.SkipWithError("setup failed");
    TestPeer guesser = relay.Peer();
    guesser.session_id = victim.session_id;
    guesser.participant_id = victim.participant_id;
    std::mt19937 random(28);
    double right_taken = 0, sent = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 1; std::chrono::steady_clock::now() - began < kAttackTime; ++i) {
      const bool right = i % 1000 == 0;
      guesser.token = right ? victim.token : static_cast<uint32_t>(random());
      if (!right && (guesser.token == victim.token || guesser.token == 0)) continue;
      auto answer = guesser.Request(guesser.Header(protocol::kKeepAlive).Encode(),
                                    protocol::AnswerSize(protocol::kKeepAlive));
      if (!answer) return state.SkipWithError("no answer");
      ++sent;
      if (right && protocol::AnswerHeader::Read(*answer)->ok()) ++right_taken;
    }
    Report(state, right_taken * 1000, sent, Seconds(began));
  }
}
BENCHMARK(BM_TokenGuesses)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
