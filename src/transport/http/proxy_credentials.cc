/*
 * Keeps the process's proxy credential text and decides when the person gets asked. A short lock,
 * mu_, guards the text and the counters, while prompt_mu_, always taken before mu_, lets only one
 * dialog run at a time. Obtain hands back stored text that differs from the refused text.
 * Otherwise it waits for the prompt lock and uses generation_ to see whether another prompt
 * finished meanwhile, and asks only if none did. A cancel is remembered in cancelled_for_ until
 * new text is set or entered.
 */
#include "transport/http/proxy_credentials.h"

#include <algorithm>

namespace vqr::transport::http {

namespace {

// The dialog's texts are fixed German words (code page 1252), whatever the user's language.
constexpr std::string_view kTitle = "Passwort erforderlich";
constexpr std::string_view kAsked = "Der Server hat ein Passwort angefordert f\xFCr: ";
constexpr std::string_view kUserLabel = "Benutzername:";
constexpr std::string_view kPasswordLabel = "Passwort:";
constexpr std::string_view kNeedUser = "Bitte geben Sie einen Benutzernamen an";

// Keeps Split unambiguous: "a:b" becomes "ab".
std::string WithoutColons(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ':'), text.end());
  return text;
}

}  // namespace

ProxyCredentials::ProxyCredentials(Deps deps) : deps_(std::move(deps)) {}

void ProxyCredentials::Set(std::string text) {
  std::lock_guard lock(mu_);
  // Clears a remembered cancel, so a later refusal may prompt again.
  cancelled_for_.reset();
  Store(std::move(text));
}

std::string ProxyCredentials::Current() const {
  std::lock_guard lock(mu_);
  return text_;
}

int ProxyCredentials::prompts() const {
  std::lock_guard lock(mu_);
  return prompts_;
}

void ProxyCredentials::Store(std::string text) {
  text_ = std::move(text);
  // The password is registered separately so it stays hidden on its own: "bob:pw" registers
  // "bob:pw" and "pw".
  if (deps_.register_secret && !text_.empty()) {
    deps_.register_secret(text_);
    deps_.register_secret(Split(text_).second);
  }
}

std::string ProxyCredentials::Obtain(std::string_view tried, std::string_view caller_text) {
  uint64_t seen = 0;
  {
    std::lock_guard lock(mu_);
    seen = generation_;
    // Stored text other than the refused text is tried without asking: tried "" and stored
    // "bob:pw" gives "bob:pw".
    if (!text_.empty() && text_ != tried) return text_;
    if (cancelled_for_ == tried) return {};
  }
  // Held through the whole dialog, while mu_ is released so Current and other callers are not
  // blocked.
  std::lock_guard prompt(prompt_mu_);
  {
    // Another request asked while this one waited for the dialog: its answer (or its cancel)
    // holds for this one too.
    std::lock_guard lock(mu_);
    // A prompt ended while this call waited. When six calls pass "" and one enters "bob:secret",
    // generation goes from 0 to 1 and the other five return "bob:secret" without asking.
    if (generation_ != seen) return text_ != tried ? text_ : std::string();
    if (!text_.empty() && text_ != tried) return text_;
  }
  if (deps_.session_ended && deps_.session_ended()) return {};
  if (deps_.front_end == nullptr) return {};
  // The please-wait window is closed before the dialog opens.
  if (deps_.status != nullptr) deps_.status->CloseStatus();
  std::string entered = AskProxyCredentials(*deps_.front_end, caller_text);
  std::lock_guard lock(mu_);
  // Both counters rise on a cancel too, so calls that waited see that a prompt ended.
  ++prompts_;
  ++generation_;
  if (entered.empty()) {
    cancelled_for_ = std::string(tried);
    return {};
  }
  cancelled_for_.reset();
  Store(entered);
  return entered;
}

std::string ProxyCredentials::AskProxyCredentials(app::FrontEnd& front_end,
                                                  std::string_view caller_text) {
  const std::string prompt =
      std::string(kAsked) + "\n" + std::string(caller_text) + "\n" + std::string(kUserLabel);
  // Repeats until the user name is non-empty or either question is cancelled.
  for (;;) {
    std::optional<std::string> user = front_end.AskText(kTitle, prompt, /*secret=*/false);
    if (!user) return {};
    std::optional<std::string> password = front_end.AskText(kTitle, kPasswordLabel, true);
    if (!password) return {};
    // The empty user name is caught only after the password was also asked, so each round asks
    // both questions.
    if (user->empty()) {
      front_end.ShowMessage(kNeedUser, kTitle, app::Buttons::kOk, app::Icon::kWarning);
      continue;
    }
    return WithoutColons(*user) + ":" + WithoutColons(*password);
  }
}

std::pair<std::string, std::string> ProxyCredentials::Split(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return {std::string(text), std::string()};
  return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

}  // namespace vqr::transport::http
