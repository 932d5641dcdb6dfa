// Hands the session's messages for the viewer to its window: the reception tick (type 0, made by
// the packet layer on every reception) and view information (type 256). With a table, view
// information is stored there at once, whether a window is open or not (the showing side's remote
// view reads it), and only a forced mode goes to the window. Runs on the receiving thread and
// never waits: the handle posts to the Qt thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "session/message_sink.h"
#include "ui/viewer/viewer_handle.h"
#include "view/viewer/view_info_table.h"

namespace vqr::ui {

class ViewerMessageSink : public session::MessageSink {
 public:
  // `type` is 0 (reception tick) or 256 (view information); `handle` and `table` (may be null:
  // the window's own) must outlive this.
  ViewerMessageSink(ViewerHandle& handle, int16_t type, view::ViewInfoTable* table = nullptr)
      : handle_(handle), type_(type), table_(table) {}

  void HandleMessage(std::string_view message, uint8_t sender) override {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(message.data()),
                                         message.size());
    if (type_ == 0) {
      handle_.ReceptionTick();
    } else if (table_ == nullptr) {
      handle_.HandleViewMessage(bytes, sender);
    } else if (const auto forced = table_->HandleViewMessage(bytes, sender)) {
      handle_.ForceViewMode(*forced);
    }
  }

 private:
  ViewerHandle& handle_;
  const int16_t type_;
  view::ViewInfoTable* const table_;
};

}  // namespace vqr::ui
