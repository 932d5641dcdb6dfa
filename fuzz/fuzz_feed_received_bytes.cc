// Feeds arbitrary bytes to a running packet layer whose 16 participant slots are all open, as the
// relay channel would. The first byte picks the session's shape: bits 0-1 the number of
// participants beyond two, bits 2-5 the own participant id, bit 6 byte-by-byte delivery, bit 7 the
// HTTP tunnel.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wire/cipher.h"
#include "wire/packet_layer.h"
#include "wire/testing/fake_clock.h"
#include "wire/testing/fake_packet_layer_host.h"

namespace {

// The key the seed corpus was sealed with.
constexpr char kKey[] = "fuzzing-wire-key";

struct Harness {
  Harness() { cipher.SetSessionKey(std::string_view(kKey, 16)); }
  vqr::wire::FakeClock clock;
  vqr::wire::FakePacketLayerHost host;
  vqr::wire::Cipher cipher;
  uint64_t sink = 0;
  vqr::wire::PacketLayer layer{
      host, cipher, clock,
      vqr::wire::PacketLayerCallbacks{
          .message_handler =
              [this](int16_t type, std::string_view message, uint8_t sender) {
                for (char c : message) sink += static_cast<uint8_t>(c);
                sink += static_cast<uint16_t>(type) + sender;
              }},
      vqr::wire::PacketLayerTimings{std::chrono::milliseconds(3000), std::chrono::hours(1),
                                    std::chrono::hours(1)}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness();  // lives for the whole run
  if (size == 0) return 0;
  const uint8_t shape = data[0];
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  harness->host.participants = 2 + (shape & 3);
  harness->host.own_id = (shape >> 2) & 15;
  harness->host.tunnel = (shape & 0x80) != 0;
  harness->host.ended_reasons = 0;

  vqr::wire::PacketLayer& layer = harness->layer;
  layer.Start();
  for (int id = 0; id < 16; ++id) layer.OpenParticipantSlot(id);
  if (shape & 0x40) {
    for (size_t i = 0; i < stream.size(); ++i) layer.FeedReceivedBytes(stream.substr(i, 1));
  } else {
    layer.FeedReceivedBytes(stream);
  }
  layer.Stop(/*drain_first=*/false);
  return 0;
}
