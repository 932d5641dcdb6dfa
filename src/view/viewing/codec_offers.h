// The codecs each participant announced beyond the standard ones, and who may therefore receive
// this participant's updates in the reference codec (screen/reference_codec.h).
//
// A viewer announces with a codec offer, a view-information message (type 256) of its own, 16
// bytes little-endian:
//   0 subcommand 3 | 4 sender's participant ID | 8 codec bits (bit 0: the reference codec) | 12 0
// A program that does not know it drops it: a type-256 message is a ViewInfo only with 36 bytes
// and subcommand 1, a ForceViewMode only with 12 bytes and subcommand 2.
//
// The showing side uses the reference codec only when every other participant of the session
// announced it and there are at most kMaxReferenceViewers of them (each gets its own copy). An
// offer is forgotten when its participant leaves (a newcomer may get the ID).
//
// Thread-safe: offers arrive on the receiving thread, the capture asks on its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "screen/reference_viewers.h"
#include "session/message_sink.h"

namespace vqr::view::viewing {

inline constexpr int32_t kCodecOfferSubcommand = 3;
inline constexpr size_t kCodecOfferSize = 16;
inline constexpr uint32_t kOfferReferenceCodec = 1;
// Each viewer of a reference update gets a copy of its own: beyond two viewers the copies cost
// more than one broadcast update in the standard form saves.
inline constexpr size_t kMaxReferenceViewers = 2;

struct CodecOffer {
  int32_t sender = 0;
  uint32_t codecs = 0;
};

std::array<uint8_t, kCodecOfferSize> EncodeCodecOffer(const CodecOffer& offer);
// Only 16 bytes with subcommand 3; anything else is std::nullopt.
std::optional<CodecOffer> DecodeCodecOffer(std::span<const uint8_t> message);

class CodecOffers final : public session::MessageSink, public screen::ReferenceViewers {
 public:
  // `others` gives the IDs of the session's other participants (every one that receives this
  // participant's screen messages); it is called on the capture thread and must not wait.
  explicit CodecOffers(std::function<std::vector<int32_t>()> others);

  // session::MessageSink: type-256 messages; an offer is kept when it names its sender.
  void HandleMessage(std::string_view message, uint8_t sender) override;
  void ParticipantLeft(int32_t id) override;

  // screen::ReferenceViewers
  std::vector<uint8_t> ReferenceViewerIds() override;

 private:
  static constexpr int kPlaces = 65;
  const std::function<std::vector<int32_t>()> others_;
  std::mutex mu_;  // guards codecs_; a leaf
  std::array<uint32_t, kPlaces> codecs_{};
};

}  // namespace vqr::view::viewing
