// A front end for tests of the proxy credentials: answers AskText from a script (nullopt:
// cancel; an empty script cancels too) and counts the questions. `before_answer`, when given, runs
// on the asking thread before each answer (a test holds the prompt open there). Any thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/front_end.h"

namespace vqr::transport::testing {

class CountingFrontEnd final : public app::FrontEnd {
 public:
  explicit CountingFrontEnd(std::deque<std::optional<std::string>> answers,
                            std::function<void()> before_answer = {})
      : before_answer_(std::move(before_answer)), answers_(std::move(answers)) {}
  void ShowStatus(std::string_view, std::function<void()>) override {}
  void CloseStatus() override {}
  app::Answer ShowMessage(std::string_view, std::string_view, app::Buttons, app::Icon,
                          bool) override {
    return app::Answer::kOk;
  }
  std::optional<app::JoinCredentials> AskSessionId(const app::JoinCredentials&,
                                                   std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::string> AskText(std::string_view, std::string_view, bool) override {
    if (before_answer_) before_answer_();
    std::lock_guard lock(mu_);
    ++asked_;
    if (answers_.empty()) return std::nullopt;
    auto answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  void ShowSessionEnded(std::string_view) override {}

  // How many questions were asked (a credentials prompt asks two: user name and password).
  int asked() const {
    std::lock_guard lock(mu_);
    return asked_;
  }

 private:
  const std::function<void()> before_answer_;
  mutable std::mutex mu_;  // guards answers_ and asked_
  std::deque<std::optional<std::string>> answers_;
  int asked_ = 0;
};

}  // namespace vqr::transport::testing
