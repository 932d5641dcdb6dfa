// vqr-master's view of the link while it views a screen: "connection broken" once nothing arrived
// for the silence limit (13 s, as the viewer window's status), "connection normal" at the next
// reception. A still screen keeps the link normal through the showing side's 5-second pointer
// repeats. A silence is reported even when the check came late (a long command ran meanwhile):
// the reception that ends it notices the gap first.
//
// Threads: Received on the packet layer's receiving thread, Check on the command loop's; both
// print through the event printer. One lock (the watch's) guards the state.
#pragma once

#include <chrono>

#include "master/event_printer.h"
#include "view/viewer/connection_watch.h"

namespace vqr::master {

class ConnectionEvents {
 public:
  using Clock = view::ConnectionWatch::Clock;

  ConnectionEvents(EventPrinter& printer, std::chrono::milliseconds silence_limit)
      : printer_(printer), watch_(Clock::now(), silence_limit) {}

  // A reception while viewing.
  void Received(Clock::time_point now);
  // The command loop's look at `now`; `viewing`: this side views a screen (otherwise nothing is
  // expected to arrive and the silence starts to count when viewing starts).
  void Check(Clock::time_point now, bool viewing);

 private:
  EventPrinter& printer_;
  view::ConnectionWatch watch_;
};

}  // namespace vqr::master
