// The network layer's status texts on the program's front end. The front end's please-wait window
// offers no cancel action, so the "connection lost" notice shown through it cannot be cancelled:
// the waits then simply run out.
#pragma once

#include "app/front_end.h"
#include "transport/status_display.h"

namespace vqr::transport {

class FrontEndStatus final : public StatusDisplay {
 public:
  // `front_end` must outlive this object.
  explicit FrontEndStatus(app::FrontEnd& front_end) : front_end_(front_end) {}

  void ShowStatus(std::string_view text, std::function<void()>) override {
    front_end_.ShowStatus(text);
  }
  void CloseStatus() override { front_end_.CloseStatus(); }

 private:
  app::FrontEnd& front_end_;
};

}  // namespace vqr::transport
