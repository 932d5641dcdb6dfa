// A real squid on 127.0.0.1 for end-to-end tests: its own configuration, password file and logs in
// a temporary folder, a free port, basic authentication through squid's basic_ncsa_auth helper,
// no cache. Started in the foreground and stopped by its process ID.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "child_process.h"

namespace vqr::e2e {

class SquidProxy {
 public:
  SquidProxy() = default;
  // Stops squid and removes its folder.
  ~SquidProxy();
  SquidProxy(const SquidProxy&) = delete;
  SquidProxy& operator=(const SquidProxy&) = delete;

  // Whether squid and its helpers are installed.
  static bool Available();

  // Starts squid that lets only `user` with `password` through. False (with the reason in
  // `error`) when it did not come up within 20 seconds.
  bool Start(const std::string& user, const std::string& password, std::string* error);
  void Stop();

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>", as http_proxy takes it.
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The access log: one line per request squid handled. Squid writes a line a moment after the
  // answer went out: with `awaited`, waits up to 10 seconds for the log to hold that text.
  std::string AccessLog(std::string_view awaited = {}) const;

 private:
  std::string folder_;
  uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> squid_;
};

}  // namespace vqr::e2e
