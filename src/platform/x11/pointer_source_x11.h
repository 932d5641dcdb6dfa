// The pointer of an X11 display: its position from XQueryPointer, its shape from XFIXES (cursor
// change reports tell the shape's serial number, so no picture is fetched until it changed).
// Where the server has the X Input extension 2.0, raw motion reports (and the root window's core
// motion reports, for XWarpPointer) tell that the pointer moved, so that a still pointer need not
// be asked for. A warp over a window that takes motion itself is not reported. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/pointer_source.h"
#include "platform/x11/connection_wait.h"
#include "platform/x11/x11_connection.h"

namespace vqr::platform {

class PointerSourceX11 : public PointerSource {
 public:
  // nullptr when the display cannot be opened or lacks the XFIXES extension (version 2 or later).
  static std::unique_ptr<PointerSourceX11> Open(const std::string& display);

  std::optional<Point> Position() override;
  uint64_t ShapeSerial() override;
  std::optional<CursorImage> CurrentShape() override;
  bool ReportsChanges() const override { return input_opcode_ != 0; }
  void WaitForChange(std::chrono::milliseconds timeout) override;
  void Interrupt() override;

 private:
  PointerSourceX11(std::unique_ptr<X11Connection> connection, int event_base, int input_opcode);
  // Takes the events the server sent (reading the connection first when `read`), without
  // sending anything. Under the connection's lock.
  void TakeEvents(bool read);

  std::unique_ptr<X11Connection> connection_;
  const int event_base_;
  const int input_opcode_;  // the X Input extension's major opcode; 0: no motion reports
  ConnectionWait wait_;
  // Guarded by the connection's lock.
  uint64_t serial_ = 0;           // 0: not known yet
  uint64_t reported_serial_ = 0;  // what ShapeSerial returned last
  bool moved_ = false;            // a motion report came since Position began
};

}  // namespace vqr::platform
