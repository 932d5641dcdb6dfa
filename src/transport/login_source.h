// The values of the current login that the frame stream's records carry.
#pragma once

#include <cstdint>

namespace vqr::transport {

struct LoginIds {
  uint32_t session_id = 0;
  uint32_t token = 0;  // the login handle
  uint32_t participant_id = 0;
};

class LoginSource {
 public:
  virtual ~LoginSource() = default;
  // Thread-safe: read by the channel and the keep-alive while the session layer may change it.
  virtual LoginIds CurrentLogin() const = 0;
};

}  // namespace vqr::transport
