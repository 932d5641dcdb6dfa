// Hands the session's messages for the viewer to its window: the reception tick (type 0, made by
// the packet layer on every reception) and view information (type 256). Runs on the receiving
// thread and never waits: the handle posts to the Qt thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "session/message_sink.h"
#include "ui/viewer/viewer_handle.h"

namespace vqr::ui {

class ViewerMessageSink : public session::MessageSink {
 public:
  // `type` is 0 (reception tick) or 256 (view information); `handle` must outlive this.
  ViewerMessageSink(ViewerHandle& handle, int16_t type) : handle_(handle), type_(type) {}

  void HandleMessage(std::string_view message, uint8_t sender) override {
    if (type_ == 0) {
      handle_.ReceptionTick();
    } else {
      handle_.HandleViewMessage({reinterpret_cast<const uint8_t*>(message.data()), message.size()},
                                sender);
    }
  }

 private:
  ViewerHandle& handle_;
  const int16_t type_;
};

}  // namespace vqr::ui
