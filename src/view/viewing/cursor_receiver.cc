/*
 * Tracks each remote participant's pointer position and shape from parsed cursor messages and
 * tells the registered listeners of moves, repeats and new shapes. Listeners are called with mu_
 * held, so a listener that calls back into this receiver would lock the same std::mutex again.
 */
#include "view/viewing/cursor_receiver.h"

#include <algorithm>
#include <span>

#include "screen/cursor/cursor_message.h"
#include "screen/cursor/standard_cursors.h"

namespace vqr::view::viewing {

void CursorReceiver::AddListener(CursorListener* listener) {
  std::lock_guard lock(mu_);
  listeners_.push_back(listener);
}

void CursorReceiver::RemoveListener(CursorListener* listener) {
  std::lock_guard lock(mu_);
  std::erase(listeners_, listener);
}

void CursorReceiver::HandleMessage(std::string_view message, uint8_t sender) {
  // sender is unsigned, so only the upper bound needs checking.
  if (sender >= session::kMaxParticipants) return;
  std::optional<screen::CursorEvent> event = screen::ParseCursorMessage(
      std::span(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
  if (!event) return;
  const int32_t index = sender;
  std::lock_guard lock(mu_);
  Remote& r = remotes_[sender];
  if (const auto* moved = std::get_if<screen::CursorPosition>(&*event)) {
    // A position equal to the stored one is reported as a repeat and is not stored again.
    if (r.position == moved->p) {
      for (CursorListener* l : listeners_) l->PointerRepeated(index, moved->p);
      return;
    }
    r.position = moved->p;
    for (CursorListener* l : listeners_) l->PointerMoved(index, moved->p);
    return;
  }
  if (const auto* standard = std::get_if<screen::CursorStandardShape>(&*event)) {
    // An identifier without a shape leaves the pointer without one until the next shape.
    const bool known = !screen::StandardCursorName(standard->id).empty();
    r.shape = known ? RemoteShape{standard->id, nullptr} : RemoteShape{};
  } else if (auto* image = std::get_if<screen::CursorImageShape>(&*event)) {
    // Image shapes carry id 0, and the one immutable image is shared by the listeners and by Shape
    // callers.
    r.shape =
        RemoteShape{0, std::make_shared<const platform::CursorImage>(std::move(image->image))};
  } else {
    return;  // an image message without an image
  }
  // A cleared shape is stored but not announced to listeners.
  if (r.shape.none()) return;
  for (CursorListener* l : listeners_) l->ShapeChanged(index, r.shape);
}

std::optional<platform::Point> CursorReceiver::Position(int32_t index) {
  if (index < 0 || index >= session::kMaxParticipants) return std::nullopt;
  std::lock_guard lock(mu_);
  return remotes_[index].position;
}

RemoteShape CursorReceiver::Shape(int32_t index) {
  if (index < 0 || index >= session::kMaxParticipants) return {};
  std::lock_guard lock(mu_);
  return remotes_[index].shape;
}

void CursorReceiver::Clear() {
  std::lock_guard lock(mu_);
  // Forgets every participant's position and shape.
  remotes_ = {};
}

}  // namespace vqr::view::viewing
