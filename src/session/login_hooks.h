// What the login asks of other parts of the program: the relay server list, the version
// adjustment, the local host's address and the state of the Shift key. Every member may be empty;
// an empty member means the part is not there (no server list in use, no version adjustment, no
// address, the Shift key never held).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vqr::session {

// The relay server list: the pair of relay hosts that serves a session.
class RelayPairLookup {
 public:
  virtual ~RelayPairLookup() = default;
  // nullopt when the list has no pair for `session_id`.
  virtual std::optional<std::pair<std::string, std::string>> RelayPairFor(int32_t session_id) = 0;
};

// Hands the session over to the program version the relay requires.
class VersionAdjustment {
 public:
  virtual ~VersionAdjustment() = default;
  // True when another program version was started and this process must end; false when
  // nothing was done (this version serves, or it could not be fetched).
  virtual bool AdjustVersion(std::string_view version) = 0;
};

struct LoginHooks {
  RelayPairLookup* server_list = nullptr;  // set only while the server list is in use
  VersionAdjustment* version_adjustment = nullptr;
  // This computer's IPv4 address as resolved from its host name, its first octet in the lowest
  // byte; nullopt when it does not resolve.
  std::function<std::optional<uint32_t>()> own_address;
  std::function<bool()> shift_down;
};

// Resolves this computer's host name to its first IPv4 address.
std::optional<uint32_t> ResolveOwnAddress();

// "a.b.c.d" for an address whose first octet is in the lowest byte.
std::string DottedAddress(uint32_t address);

}  // namespace vqr::session
