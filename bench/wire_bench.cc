// Costs of the wire format per buffer and per megabyte: sealing and unsealing one full chunk,
// parsing a relay stream of full chunks back into a message, and sending a 1 MB message through the
// outbound queue to a relay that takes every write and acknowledges it at once.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "wire/channel.h"
#include "wire/cipher.h"
#include "wire/frame_header.h"
#include "wire/monotonic_clock.h"
#include "wire/packet_layer.h"
#include "wire/testing/fake_packet_layer_host.h"

namespace vqr::wire {
namespace {

constexpr size_t kMegabyte = 1 << 20;
constexpr char kKey[] = "benchmark-key-16";
// Writer and watchdog stay quiet; acknowledgements are sent by the benchmark's relay.
const PacketLayerTimings kQuiet{std::chrono::milliseconds(3000), std::chrono::hours(1),
                                std::chrono::hours(1)};

std::string Bytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 31 + (i >> 9));
  return bytes;
}

void BM_EncryptBuffer(benchmark::State& state) {
  Cipher cipher;
  cipher.SetSessionKey(kKey);
  const std::string plain = Bytes(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(cipher.EncryptBuffer(plain));
  state.SetBytesProcessed(state.iterations() * plain.size());
}
BENCHMARK(BM_EncryptBuffer)->Arg(50000)->Arg(kMegabyte);

void BM_DecryptBuffer(benchmark::State& state) {
  Cipher cipher;
  cipher.SetSessionKey(kKey);
  const std::string sealed = cipher.EncryptBuffer(Bytes(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(cipher.DecryptBuffer(sealed));
  state.SetBytesProcessed(state.iterations() * sealed.size());
}
BENCHMARK(BM_DecryptBuffer)->Arg(50000)->Arg(kMegabyte);

// The relay stream of one message as a sender cuts it: full 50000-byte chunks and a short last one.
std::string MessageStream(const Cipher& cipher, const std::string& plain, uint8_t sender) {
  const std::string sealed = cipher.EncryptBuffer(plain);
  const size_t count = (sealed.size() + kMaxChunkPayload - 1) / kMaxChunkPayload;
  std::string stream;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view payload =
        std::string_view(sealed).substr(i * kMaxChunkPayload, kMaxChunkPayload);
    FrameHeader header;
    header.sequence = static_cast<uint32_t>(i + 1);
    header.sender_id = sender;
    header.destination_id = kEveryParticipant;
    header.checksum = FrameChecksum(payload);
    header.payload_length = static_cast<int32_t>(payload.size());
    header.message_type = 2;
    header.chunk_index = static_cast<uint16_t>(i);
    header.chunk_count = static_cast<uint16_t>(count);
    stream += EncodeFrameHeader(header);
    stream += payload;
  }
  return stream;
}

// Parsing, checking, reassembling and unsealing a 1 MB message that arrives in 50000-byte reads.
void BM_FeedReceivedBytes(benchmark::State& state) {
  SteadyClock clock;
  FakePacketLayerHost host;
  Cipher cipher;
  cipher.SetSessionKey(kKey);
  size_t delivered = 0;
  PacketLayer layer(host, cipher, clock,
                    {.message_handler =
                         [&](int16_t type, std::string_view message, uint8_t) {
                           if (type != 0) delivered += message.size();
                         }},
                    kQuiet);
  layer.Start();
  const std::string stream = MessageStream(cipher, Bytes(kMegabyte), 2);
  for (auto _ : state) {
    layer.OpenParticipantSlot(2);  // each round counts its sequences from the start
    for (size_t at = 0; at < stream.size(); at += 50000) {
      layer.FeedReceivedBytes(std::string_view(stream).substr(at, 50000));
    }
    state.PauseTiming();
    layer.CloseParticipantSlot(2);
    state.ResumeTiming();
  }
  if (delivered != state.iterations() * kMegabyte) state.SkipWithError("message lost");
  state.SetBytesProcessed(state.iterations() * kMegabyte);
  layer.Stop(false);
}
BENCHMARK(BM_FeedReceivedBytes)->Unit(benchmark::kMicrosecond);

// Takes every batch, and from its own thread (as a channel's completion thread would) reports the
// write completed and feeds back an acknowledgement of the highest data sequence in it.
class AcknowledgingRelay final : public Channel {
 public:
  explicit AcknowledgingRelay(PacketLayer& layer) : layer_(layer), thread_([this] { Run(); }) {}
  ~AcknowledgingRelay() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  bool ChannelWrite(std::string_view batch) override {
    uint32_t highest = 0;
    for (size_t at = 0; at + kFrameHeaderSize <= batch.size();) {
      const auto header = ReadFrameHeader(batch.substr(at));
      if (!header) break;
      if (header->kind == kFrameData) highest = header->sequence;
      at += kFrameHeaderSize + header->payload_length;
    }
    std::lock_guard lock(mutex_);
    pending_.push_back(highest);
    wake_.notify_all();
    return true;
  }

 private:
  void Run() {
    for (;;) {
      uint32_t highest;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
        if (stop_) return;
        highest = pending_.front();
        pending_.pop_front();
      }
      layer_.WriteCompleted();
      if (highest != 0) {
        layer_.FeedReceivedBytes(
            EncodeFrameHeader(ControlFrameHeader(kFrameAcknowledgement, highest, 2, 1)));
      }
    }
  }

  PacketLayer& layer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<uint32_t> pending_;
  bool stop_ = false;
  std::thread thread_;
};

// Sealing, cutting, checksumming and queueing a 1 MB message, including the hand-over to the writer
// thread and the batched writes. CPU time is that of the whole process: sender, writer and relay.
void BM_SendSessionMessage(benchmark::State& state) {
  SteadyClock clock;
  FakePacketLayerHost host;
  Cipher cipher;
  cipher.SetSessionKey(kKey);
  PacketLayer layer(host, cipher, clock, {}, kQuiet);
  layer.Start();
  layer.OpenParticipantSlot(2);
  AcknowledgingRelay relay(layer);
  layer.SetChannel(&relay);
  const std::string message = Bytes(kMegabyte);
  for (auto _ : state) {
    if (!layer.SendSessionMessage(2, message, 0)) state.SkipWithError("send failed");
  }
  state.SetBytesProcessed(state.iterations() * kMegabyte);
  layer.SetChannel(nullptr);
  layer.Stop(false);
}
BENCHMARK(BM_SendSessionMessage)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
}  // namespace vqr::wire
