// The status texts of the network layer: the "connection lost" notice of the reconnect waits, which
// the user may cancel, and the shut-down text. Shown by the front end; tests script it.
#pragma once

#include <functional>
#include <string_view>

namespace vqr::transport {

class StatusDisplay {
 public:
  virtual ~StatusDisplay() = default;
  // Shows (or replaces) the status text. `cancel`, when not empty, is the text's cancel action:
  // called from any thread while the text is shown.
  virtual void ShowStatus(std::string_view text, std::function<void()> cancel) = 0;
  // Hides the status text.
  virtual void CloseStatus() = 0;
};

}  // namespace vqr::transport
