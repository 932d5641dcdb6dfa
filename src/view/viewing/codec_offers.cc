/*
 * Encodes and decodes codec offers and keeps each participant's announced codec bits, so the
 * capture side can ask which participants receive reference-codec updates when all of them
 * qualify.
 */
#include "view/viewing/codec_offers.h"

#include "app/le_bytes.h"

namespace vqr::view::viewing {

std::array<uint8_t, kCodecOfferSize> EncodeCodecOffer(const CodecOffer& offer) {
  // The array is value-initialised, so bytes 12 to 15 stay zero.
  std::array<uint8_t, kCodecOfferSize> m{};
  StoreLe32(&m[0], kCodecOfferSubcommand);
  StoreLe32(&m[4], static_cast<uint32_t>(offer.sender));
  StoreLe32(&m[8], offer.codecs);
  return m;
}

std::optional<CodecOffer> DecodeCodecOffer(std::span<const uint8_t> m) {
  if (m.size() != kCodecOfferSize || LoadLeI32(&m[0]) != kCodecOfferSubcommand) return std::nullopt;
  return CodecOffer{LoadLeI32(&m[4]), LoadLe32(&m[8])};
}

CodecOffers::CodecOffers(std::function<std::vector<int32_t>()> others)
    : others_(std::move(others)) {}

void CodecOffers::HandleMessage(std::string_view message, uint8_t sender) {
  const auto offer =
      DecodeCodecOffer({reinterpret_cast<const uint8_t*>(message.data()), message.size()});
  // A participant speaks for itself only.
  if (!offer || offer->sender != sender || sender >= kPlaces) return;
  std::lock_guard lock(mu_);
  codecs_[sender] = offer->codecs;
}

void CodecOffers::ParticipantLeft(int32_t id) {
  if (id < 0 || id >= kPlaces) return;
  std::lock_guard lock(mu_);
  codecs_[id] = 0;
}

std::vector<uint8_t> CodecOffers::ReferenceViewerIds() {
  // others_ runs before mu_ is taken, so the callback never runs under the lock.
  const std::vector<int32_t> others = others_ ? others_() : std::vector<int32_t>{};
  if (others.empty() || others.size() > kMaxReferenceViewers) return {};
  std::vector<uint8_t> ids;
  std::lock_guard lock(mu_);
  for (const int32_t id : others) {
    // All or nothing: any participant without the reference bit, or with an ID of 0 or out of
    // range, gives an empty list.
    if (id <= 0 || id >= kPlaces || (codecs_[id] & kOfferReferenceCodec) == 0) return {};
    ids.push_back(static_cast<uint8_t>(id));
  }
  return ids;
}

}  // namespace vqr::view::viewing
