// Ports of 127.0.0.1 for the programs a test starts.
#pragma once

#include <cstdint>

namespace vqr::e2e {

// A port of 127.0.0.1 that nobody listened on a moment ago: free to listen on, or closed to connect
// to.
uint16_t UnusedLoopbackPort();

}  // namespace vqr::e2e
