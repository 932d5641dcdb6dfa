// vqr-master's view of the remote pointer: "cursor X Y" when the viewed screen's pointer moved,
// "cursor-repeat X Y" when the showing side repeated a position it had sent already (every 5 s
// while the pointer rests), "shape standard ID" or "shape image WxH HOTX,HOTY" when its shape
// changed (the showing side repeats its shape every 5 s as well; a shape repeat prints nothing).
// Pointers of screens not viewed are left out.
//
// Threads: called on the packet layer's receiving thread by the cursor receiver.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "master/event_printer.h"
#include "view/viewing/cursor_receiver.h"

namespace vqr::master {

class CursorEvents final : public view::viewing::CursorListener {
 public:
  // `viewed` gives the index of the screen viewed (std::nullopt: none yet, every pointer counts).
  CursorEvents(EventPrinter& printer, std::function<std::optional<int32_t>()> viewed)
      : printer_(printer), viewed_(std::move(viewed)) {}

  void PointerMoved(int32_t index, platform::Point p) override;
  void ShapeChanged(int32_t index, const view::viewing::RemoteShape& shape) override;
  void PointerRepeated(int32_t index, platform::Point p) override;

  // The event line of a shape.
  static std::string ShapeLine(const view::viewing::RemoteShape& shape);

 private:
  bool Viewed(int32_t index);

  EventPrinter& printer_;
  const std::function<std::optional<int32_t>()> viewed_;
  std::mutex mu_;  // guards last_shape_
  std::string last_shape_;
};

}  // namespace vqr::master
