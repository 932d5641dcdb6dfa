/*
 * Hands each screen message to the ScreenTable and forwards the table's repaint callbacks to
 * whichever RepaintSink is attached at that moment.
 */
#include "view/viewing/screen_viewing.h"

#include <span>

namespace vqr::view::viewing {

ScreenViewing::ScreenViewing(RefreshRequester& refresher, ScreenTable::Options options)
    : table_(&codec_, this, &refresher, std::move(options)) {}

void ScreenViewing::HandleMessage(std::string_view message, uint8_t sender) {
  const std::span<const uint8_t> payload(reinterpret_cast<const uint8_t*>(message.data()),
                                         message.size());
  table_.HandleScreenMessage(payload, static_cast<int32_t>(sender));
}

void ScreenViewing::ScreenUpdated(int32_t index, const platform::Rect& area) {
  // The pointer is loaded once into a local, so a sink swapped out between the test and the call
  // is not read a second time.
  if (RepaintSink* sink = repaint_.load()) sink->ScreenUpdated(index, area);
}

void ScreenViewing::ScreensChanged(int32_t selected) {
  if (RepaintSink* sink = repaint_.load()) sink->ScreensChanged(selected);
}

}  // namespace vqr::view::viewing
