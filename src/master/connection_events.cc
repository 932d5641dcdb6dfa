/*
 * Turns the connection watch's changes into "connection broken" and "connection normal" lines.
 */
#include "master/connection_events.h"

namespace vqr::master {

void ConnectionEvents::Received(Clock::time_point now) {
  // Checking before recording the reception lets a gap that is noticed only now still print
  // broken, then normal.
  if (watch_.Check(now, /*playback=*/false).changed) printer_.Line("connection broken");
  if (watch_.Received(now)) printer_.Line("connection normal");
}

void ConnectionEvents::Check(Clock::time_point now, bool viewing) {
  if (!viewing) {
    if (watch_.Received(now)) printer_.Line("connection normal");
    return;
  }
  if (watch_.Check(now, /*playback=*/false).changed) printer_.Line("connection broken");
}

}  // namespace vqr::master
