// What a data frame addressed to one participant costs in a full session (15 participants, the
// relay's most), for the three ways of keeping every receiver's count of the sender's sequence
// numbers whole (docs/wire-format.md, "Messages for one participant"):
//
//   mode 0  the relay forwards the frame to its addressee only (what numbering per destination
//           would need; the sequence numbers themselves would then change meaning)
//   mode 1  the relay forwards the whole frame to everyone; the others drop it
//   mode 2  the relay forwards the whole frame to its addressee and its 26-byte header to the
//   others
//
// BM_RelayForward: the relay's work to queue one 50026-byte frame (the largest chunk) and hand it
// to every reader; counter relay_out_bytes = bytes the relay sends for it.
// BM_ReceiveForeign: one other participant's work for that frame (finding, checking and counting
// it); mode 0 has nothing to do there.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "relay/batch_splitter.h"
#include "relay/random_source.h"
#include "relay/session.h"
#include "relay/testing/test_peer.h"
#include "wire/cipher.h"
#include "wire/testing/fake_packet_layer_host.h"
#include "wire/frame_header.h"
#include "wire/frame_receiver.h"
#include "app/le_bytes.h"

namespace {

using namespace vqr;

constexpr int kParticipants = 15;
constexpr uint8_t kSender = 1;
constexpr uint8_t kAddressee = 2;

std::string DirectedFrame(uint32_t sequence) {
  return relay::testing::MakeFrame(kSender, kAddressee, sequence,
                                   std::string(wire::kMaxChunkPayload, 'd'));
}

void BM_RelayForward(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  relay::RandomSource random;
  relay::ByteBudget budget(1ull << 30);
  relay::Session session(12345, std::string(16, 'k'), relay::PasswordHash("pw", random),
                         relay::SessionLimits{64u << 20, 64}, &budget,
                         std::make_unique<relay::Fileboard>(
                             std::filesystem::temp_directory_path() / "vqr_directed_bench_board",
                             relay::FileboardLimits{}));
  std::vector<uint64_t> readers(kParticipants + 1);
  for (int i = 1; i <= kParticipants; ++i) {
    session.Admit("p", "127.0.0.1", static_cast<uint32_t>(1000 + i), relay::TimeOfDay{},
                  relay::Session::Clock::now());
    readers[i] = session.AttachReader(static_cast<uint32_t>(i), [](relay::ReaderSignal) {});
  }
  const std::string frame = DirectedFrame(1);
  std::shared_ptr<char[]> buffer = std::make_shared_for_overwrite<char[]>(frame.size());
  std::memcpy(buffer.get(), frame.data(), frame.size());
  uint64_t out_bytes = 0;
  std::vector<relay::FrameSlice> taken;
  for (auto _ : state) {
    relay::SplitBatch split = relay::SplitFrames(buffer, frame.size(), kSender);
    if (mode == 0) split.frames[0].notice = {};
    if (mode == 1) {
      split.frames[0].notice = {};
      split.frames[0].destination = 255;
    }
    session.Forward(kSender, split.frames);
    for (int i = 1; i <= kParticipants; ++i) {
      taken.clear();
      session.TakeFrames(static_cast<uint32_t>(i), readers[i], 1u << 20, taken);
      for (const auto& slice : taken) out_bytes += slice.length;
    }
  }
  state.counters["relay_out_bytes"] =
      static_cast<double>(out_bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RelayForward)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2);

class NoDelegate final : public wire::FrameReceiver::Delegate {
 public:
  bool AcknowledgementArrived(std::string_view) override { return true; }
  bool ResendRequestArrived(std::string_view) override { return true; }
  void SendResendRequest(int, uint32_t) override {}
  void DuplicateReceived(int) override {}
};

void BM_ReceiveForeign(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  wire::FakePacketLayerHost host;
  host.own_id = 3;
  host.participants = kParticipants;
  wire::Cipher cipher;
  NoDelegate delegate;
  wire::FrameReceiver receiver(host, cipher, delegate, nullptr, nullptr);
  receiver.OpenSlot(kSender);
  std::string frame = DirectedFrame(1);
  if (mode == 2) {
    frame.resize(wire::kFrameHeaderSize);
    std::memset(frame.data() + 12, 0, 8);  // checksum and payload length
  }
  uint32_t sequence = 1;
  uint64_t in_bytes = 0;
  for (auto _ : state) {
    StoreLe32(frame.data() + 6, sequence++);  // each frame the next of the sender's
    benchmark::DoNotOptimize(receiver.Feed(frame));
    in_bytes += frame.size();
  }
  state.counters["receiver_in_bytes"] =
      static_cast<double>(in_bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReceiveForeign)->ArgName("mode")->Arg(1)->Arg(2);

}  // namespace
