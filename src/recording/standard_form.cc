/*
 * Turns reference-codec screen updates into zlib-coded standard updates. Every message runs
 * through a private ScreenTable whose sinks ignore output. When the table applies a reference
 * update it calls Converted through the reference_applied option, which rebuilds the same change
 * as standard blocks and stores the framed message in converted_. Convert clears converted_ before
 * each message and reads it right after, so it relies on the callback running inside
 * HandleScreenMessage.
 */
#include "recording/standard_form.h"

#include <utility>

#include "app/le_bytes.h"
#include "screen/reference_codec.h"
#include "screen/screen_encoder.h"
#include "screen/screen_messages.h"

namespace vqr::recording {

StandardForm::StandardForm()
    : zlib_(/*workers=*/0), table_(&block_codec_, &quiet_, &quiet_, [this] {
        view::ScreenTable::Options options;
        options.reference_applied = [this](int32_t index, const screen::ReferenceHeader& header,
                                           const screen::ReferenceDecoder& decoded) {
          Converted(index, header, decoded);
        };
        return options;
      }()) {
  table_.SetStarted(true);
}

std::optional<std::vector<uint8_t>> StandardForm::Convert(std::span<const uint8_t> message) {
  // Cleared first so a conversion left from an earlier message is never returned for this one.
  converted_.reset();
  table_.HandleScreenMessage(message);
  const bool reference = message.size() >= screen::kScreenUpdateHeaderSize &&
                         LoadLeI32(message.data()) == screen::kScreenUpdate &&
                         LoadLeI32(message.data() + 4) == screen::kCodecReference;
  // Descriptions and updates in other codecs are recorded as copies, whatever the table did with
  // them.
  if (!reference) return std::vector<uint8_t>(message.begin(), message.end());
  // Stays std::nullopt when the table did not apply the update; exchange leaves converted_ empty
  // again.
  return std::exchange(converted_, std::nullopt);
}

void StandardForm::Converted(int32_t index, const screen::ReferenceHeader& header,
                             const screen::ReferenceDecoder& decoded) {
  const std::vector<uint8_t> blocks = screen::StandardBlocks(
      header.depth, index, header.areas, decoded.reference(), decoded.content());
  zlib_.Reset();
  zlib_.set_settings(header.depth == 16 ? screen::kZlibForPixels16 : screen::kZlibForBytes);
  zlib_.Append(blocks);
  // If Finish yields nothing, converted_ stays empty and the update is not recorded.
  if (std::optional<std::vector<uint8_t>> framed = zlib_.Finish()) {
    converted_ = screen::BuildScreenUpdate(screen::kCodecZlib, index, *framed);
  }
}

}  // namespace vqr::recording
