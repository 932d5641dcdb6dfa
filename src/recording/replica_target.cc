/*
 * Routes recorded messages by type. Screen messages go into the viewing's screen table and also
 * move shown_, the index of the screen being shown; cursor messages go to the cursor receiver,
 * tagged with that index. shown_ is atomic so other threads can read it through shown_screen(). A
 * screen description sets it, a close of that same screen clears it, and ShowNothing clears it and
 * runs the optional callback.
 */
#include "recording/replica_target.h"

#include <string_view>

#include "app/le_bytes.h"
#include "recording/recording_format.h"
#include "screen/screen_messages.h"
#include "view/screen_table.h"

namespace vqr::recording {

ReplicaTarget::ReplicaTarget(view::viewing::ScreenViewing& viewing,
                             view::viewing::CursorReceiver* cursor,
                             std::function<void()> show_nothing)
    : viewing_(viewing), cursor_(cursor), show_nothing_(std::move(show_nothing)) {}

void ReplicaTarget::PlayRecord(int32_t type, std::span<const uint8_t> bytes) {
  if (type == kScreenType) {
    // The table takes the message first, so shown_ changes only after the table has handled it.
    viewing_.table().HandleScreenMessage(bytes, std::nullopt);
    // The viewer shows what was described last; a closed screen is shown no more.
    const int32_t sub = LoadI32(bytes, 0);
    if (sub == screen::kScreenDescription && bytes.size() >= screen::kScreenDescriptionSize) {
      const int32_t index =
          LoadI32(bytes, screen::kDescriptionRecordOffset + screen::kRecordIndexOffset);
      // Index 0, negative indices and indices at or past the table size never become the shown
      // screen.
      if (index > 0 && index < view::kScreenTableSize) shown_ = index;
    } else if (sub == screen::kScreenClosed && bytes.size() >= screen::kScreenClosedSize) {
      int32_t index = LoadI32(bytes, 12);
      // This clears only when the closed screen is the one shown; closing any other screen leaves
      // shown_ as it was.
      shown_.compare_exchange_strong(index, -1);
    }
  } else if (type == kCursorType && cursor_ != nullptr) {
    const int32_t shown = shown_.load();
    // With no screen shown (-1), pointer messages are dropped.
    if (shown < 0) return;
    cursor_->HandleMessage(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        static_cast<uint8_t>(shown));
  }
}

void ReplicaTarget::ShowNothing() {
  shown_ = -1;
  if (show_nothing_) show_nothing_();
}

}  // namespace vqr::recording
