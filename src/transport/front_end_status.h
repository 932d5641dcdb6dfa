// The network layer's status texts on the program's front end, cancel action included (the
// "connection lost" notice offers one).
#pragma once

#include "app/front_end.h"
#include "transport/status_display.h"

namespace vqr::transport {

class FrontEndStatus final : public StatusDisplay {
 public:
  // `front_end` must outlive this object.
  explicit FrontEndStatus(app::FrontEnd& front_end) : front_end_(front_end) {}

  void ShowStatus(std::string_view text, std::function<void()> cancel) override {
    front_end_.ShowStatus(text, std::move(cancel));
  }
  void CloseStatus() override { front_end_.CloseStatus(); }

 private:
  app::FrontEnd& front_end_;
};

}  // namespace vqr::transport
