// The saved place of the file transfer window: a rectangle of four signed 32-bit little-endian
// numbers (left, top, right, bottom) kept as a per-user value at the relay under the name
// COMPUTER + screen width + "_FILETRANSPOS", cut to 31 characters; and the relay requests that
// read and write it through the session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::session {
class SessionRequests;
}

namespace vqr::filetransfer {

struct WindowRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const WindowRect&) const = default;
};

std::string WindowPositionName(std::string_view computer, int screen_width);
std::string EncodeWindowPosition(const WindowRect& rect);
// nullopt for a value shorter than 16 bytes or one whose left is not left of its right.
std::optional<WindowRect> DecodeWindowPosition(std::string_view value);
// The part of `rect` on `screen`; nullopt when nothing of it is.
std::optional<WindowRect> ClipToScreen(const WindowRect& rect, const WindowRect& screen);

// The value `name` of this participant's user at the relay; nullopt when the request failed.
// Blocks for the exchange: not on the UI thread.
std::optional<std::string> FetchRelayValue(session::SessionRequests& requests,
                                           const std::string& name);
// Stores `value` under `name`; false when the request failed.
bool StoreRelayValue(session::SessionRequests& requests, const std::string& name,
                     const std::string& value);

}  // namespace vqr::filetransfer
