// The viewer's status line: the player's state during playback, the broken-connection notice, or
// the session number with the connection kind and the send and receive rates.
#pragma once

#include <cstdint>
#include <string>

#include "app/text_table.h"

namespace vqr::view {

struct StatusInputs {
  bool playback = false;
  int32_t player_state = 0;  // 0 inactive, 1 paused, 4 ended; anything else shows no state word
  bool fast_forward = false;
  bool connection_broken = false;
  int32_t session_id = 0;
  bool http_tunnel = false;
  double send_rate = 0;     // bytes per second
  double receive_rate = 0;  // bytes per second
  bool recording = false;
};

// A value in KB with two decimals and a comma between thousands: 1234567 bytes -> "1,205.63".
std::string FormatKilobytes(double bytes);

// The text for the status label, in the texts' code page.
std::string BuildStatusText(const StatusInputs& in, const app::TextTable& texts);

}  // namespace vqr::view
