/*
 * Turns the file transfer window's rectangle into a 16-byte value and back, and clips it to a
 * screen. It also reads and writes such a value at the relay, under a name made from the computer
 * and the screen width. FetchRelayValue and StoreRelayValue both build their header from the
 * session membership's ids before sending.
 */
#include "filetransfer/window_position.h"

#include <algorithm>

#include "app/le_bytes.h"
#include "protocol/request_header.h"
#include "protocol/session_records.h"
#include "session/session_requests.h"

namespace vqr::filetransfer {

std::string WindowPositionName(std::string_view computer, int screen_width) {
  std::string name = std::string(computer) + std::to_string(screen_width) + "_FILETRANSPOS";
  // Example: "a-very-long-computer-name" plus "1920" plus the suffix is 42 characters, which are
  // cut to "a-very-long-computer-name1920_F".
  if (name.size() > 31) name.resize(31);
  return name;
}

std::string EncodeWindowPosition(const WindowRect& rect) {
  std::string out(16, '\0');
  // Casting to unsigned keeps the two's-complement bits, so a negative left such as -20 comes back
  // unchanged when decoded.
  StoreU32(out, 0, static_cast<uint32_t>(rect.left));
  StoreU32(out, 4, static_cast<uint32_t>(rect.top));
  StoreU32(out, 8, static_cast<uint32_t>(rect.right));
  StoreU32(out, 12, static_cast<uint32_t>(rect.bottom));
  return out;
}

std::optional<WindowRect> DecodeWindowPosition(std::string_view value) {
  // Bytes past the first 16 are ignored. Only left against right is checked, which refuses a value
  // of zeros, while top and bottom are never compared.
  if (value.size() < 16) return std::nullopt;
  const WindowRect rect{
      static_cast<int32_t>(LoadU32(value, 0)), static_cast<int32_t>(LoadU32(value, 4)),
      static_cast<int32_t>(LoadU32(value, 8)), static_cast<int32_t>(LoadU32(value, 12))};
  if (rect.left >= rect.right) return std::nullopt;
  return rect;
}

std::optional<WindowRect> ClipToScreen(const WindowRect& rect, const WindowRect& screen) {
  const WindowRect clipped{std::max(rect.left, screen.left), std::max(rect.top, screen.top),
                           std::min(rect.right, screen.right),
                           std::min(rect.bottom, screen.bottom)};
  // Example: {2000, 0, 2600, 350} on a 1024-wide screen clips to left 2000 and right 1024, so
  // nothing remains and nullopt is returned.
  if (clipped.left >= clipped.right || clipped.top >= clipped.bottom) return std::nullopt;
  return clipped;
}

namespace {

protocol::RequestHeader Header(int16_t type, session::SessionRequests& requests) {
  // The ids are read from the membership at each call, so every request carries the ids current
  // when it is sent.
  const session::SessionIds ids = requests.membership().ids();
  return protocol::RequestHeader{type, static_cast<uint32_t>(ids.session_id), ids.token,
                                 static_cast<uint32_t>(ids.participant_id)};
}

}  // namespace

std::optional<std::string> FetchRelayValue(session::SessionRequests& requests,
                                           const std::string& name) {
  protocol::FetchValueRequest request;
  request.header = Header(protocol::kFetchValue, requests);
  request.name = name;
  const session::RelayReply reply = requests.Send(request.Encode(), protocol::kFetchValue);
  // A refused request and an answer that fails to decode both give nullopt, so callers cannot tell
  // them apart.
  if (!reply.accepted()) return std::nullopt;
  std::optional<protocol::FetchValueAnswer> answer =
      protocol::FetchValueAnswer::Decode(reply.answer);
  if (!answer) return std::nullopt;
  return answer->value;
}

bool StoreRelayValue(session::SessionRequests& requests, const std::string& name,
                     const std::string& value) {
  protocol::StoreValueRequest request;
  request.header = Header(protocol::kStoreValue, requests);
  request.name = name;
  request.value = value;
  // Success means only that the relay accepted the request; no answer body is decoded.
  return requests.Send(request.Encode(), protocol::kStoreValue).accepted();
}

}  // namespace vqr::filetransfer
