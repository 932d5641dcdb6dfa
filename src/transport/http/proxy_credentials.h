// The proxy credentials of the process: one text, user name + ":" + password, empty while unknown.
// Set at start from the command line ("/httpauth:") and later by asking the person at this
// computer when a proxy or server answers 401 or 407. Every HTTP user of the program (the relay
// exchanges, the tunnel, the server list download) shares one object.
//
// Thread-safe. Several requests may meet 407 at the same time: prompts are serialised, and a
// request that waited while another one asked takes that answer instead of asking again, so the
// person is asked once. The text never reaches the transfer log: it is registered as a secret.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/front_end.h"
#include "transport/status_display.h"

namespace vqr::transport::http {

// What the credentials dialog shows after its prompt.
inline constexpr std::string_view kProxyServerText = "Proxy server";

class ProxyCredentials {
 public:
  struct Deps {
    // Asks the person; null: nobody can be asked (every prompt is cancelled).
    app::FrontEnd* front_end = nullptr;
    // The please-wait window, closed before the dialog opens; may be null.
    StatusDisplay* status = nullptr;
    // Whether the session has ended: then nobody is asked. May be empty.
    std::function<bool()> session_ended;
    // Called with every text that must never be logged; may be empty.
    std::function<void(const std::string&)> register_secret;
  };

  explicit ProxyCredentials(Deps deps);
  ProxyCredentials(const ProxyCredentials&) = delete;
  ProxyCredentials& operator=(const ProxyCredentials&) = delete;

  // The "/httpauth:" value: used from the first request on, without asking.
  void Set(std::string text);
  // The current text, empty while unknown.
  std::string Current() const;

  // A request that used `tried` (empty when it sent none) met 401 or 407. Returns what to try
  // next: the credentials another request obtained meanwhile, or what the person enters now.
  // Empty: cancelled (or nobody can be asked); the caller gives up.
  std::string Obtain(std::string_view tried, std::string_view caller_text = kProxyServerText);

  // The dialog on `front_end`: asks for user name and password, insists on a user name, removes
  // every ":" from both and returns user name + ":" + password; empty when cancelled.
  static std::string AskProxyCredentials(app::FrontEnd& front_end, std::string_view caller_text);

  // Splits at the first ":" into user name and password (no ":": all of it is the user name).
  static std::pair<std::string, std::string> Split(std::string_view text);

  // How many times the person was asked.
  int prompts() const;

 private:
  void Store(std::string text);  // with mu_ held

  const Deps deps_;
  std::mutex prompt_mu_;   // the prompt lock: one dialog at a time; taken before mu_
  mutable std::mutex mu_;  // guards the four below
  std::string text_;
  uint64_t generation_ = 0;  // counts finished prompts
  // The credentials that the person refused to replace (cancelled), when the last prompt was
  // cancelled: requests refused with them give up without asking again.
  std::optional<std::string> cancelled_for_;
  int prompts_ = 0;
};

}  // namespace vqr::transport::http
