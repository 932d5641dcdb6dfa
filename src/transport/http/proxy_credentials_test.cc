/*
 * Tests ProxyCredentials against ScriptedFrontEnd, a front end that answers AskText from a queue
 * and records every question and message under its mutex. One table test drives the dialog alone,
 * and another checks Split. The rest start several threads that call Obtain("") at once and count
 * prompts, to show that one dialog serves them all, for an answer and for a cancel. The last test
 * covers given credentials, an ended session and a missing front end.
 */
#include "transport/http/proxy_credentials.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>
#include <vector>

namespace vqr::transport::http {
namespace {

// Answers AskText from a script (nullopt: cancel) and records every question and message.
class ScriptedFrontEnd final : public app::FrontEnd {
 public:
  // Answers are taken front to back, and a nullopt answer stands for the person cancelling.
  explicit ScriptedFrontEnd(std::deque<std::optional<std::string>> answers)
      : answers_(std::move(answers)) {}
  void ShowStatus(std::string_view, std::function<void()>) override {}
  void CloseStatus() override {}
  // Records the text and always answers kOk.
  app::Answer ShowMessage(std::string_view text, std::string_view, app::Buttons, app::Icon,
                          bool) override {
    std::lock_guard lock(mu_);
    messages.emplace_back(text);
    return app::Answer::kOk;
  }
  std::optional<app::JoinCredentials> AskSessionId(const app::JoinCredentials&,
                                                   std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::string> AskText(std::string_view title, std::string_view prompt,
                                     bool secret) override {
    // Long enough for every other request to queue up behind the prompt lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(mu_);
    // Recorded as "title|prompt", with "|*" added for a secret field, and the tests compare these
    // texts exactly.
    questions.push_back(std::string(title) + "|" + std::string(prompt) + (secret ? "|*" : ""));
    // Running out of answers acts as a cancel.
    if (answers_.empty()) return std::nullopt;
    auto answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  void ShowSessionEnded(std::string_view) override {}

  std::mutex mu_;
  std::vector<std::string> questions;
  std::vector<std::string> messages;

 private:
  std::deque<std::optional<std::string>> answers_;
};

TEST(ProxyCredentialsTest, DialogAnswers) {
  struct Case {
    const char* name;
    std::deque<std::optional<std::string>> answers;
    std::string result;
    size_t questions;
    size_t messages;
  };
  // In the last case "" and "x" are asked first, then the warning is shown once, then "eve" and
  // "pw" are taken: four questions and one message.
  const Case cases[] = {
      {"plain", {"bob", "secret"}, "bob:secret", 2, 0},
      {"colons are dropped", {"a:b", "c:d"}, "ab:cd", 2, 0},
      {"empty password", {"bob", ""}, "bob:", 2, 0},
      {"cancel at the user name", {std::nullopt}, "", 1, 0},
      {"cancel at the password", {"bob", std::nullopt}, "", 2, 0},
      {"empty user name is refused", {"", "x", "eve", "pw"}, "eve:pw", 4, 1},
  };
  for (const Case& c : cases) {
    // A fresh front end per case, so the counts start from zero.
    ScriptedFrontEnd front_end(c.answers);
    EXPECT_EQ(ProxyCredentials::AskProxyCredentials(front_end, kProxyServerText), c.result)
        << c.name;
    EXPECT_EQ(front_end.questions.size(), c.questions) << c.name;
    // ASSERT, so reading messages[0] below is in range.
    ASSERT_EQ(front_end.messages.size(), c.messages) << c.name;
    if (c.messages > 0) {
      EXPECT_EQ(front_end.messages[0], "Bitte geben Sie einen Benutzernamen an");
    }
  }
  // Checks the exact wording of both questions, including the "|*" mark on the password.
  ScriptedFrontEnd front_end({"u", "p"});
  ProxyCredentials::AskProxyCredentials(front_end, kProxyServerText);
  EXPECT_EQ(front_end.questions[0],
            "Passwort erforderlich|Der Server hat ein Passwort angefordert f\xFCr: \nProxy "
            "server\nBenutzername:");
  EXPECT_EQ(front_end.questions[1], "Passwort erforderlich|Passwort:|*");
}

TEST(ProxyCredentialsTest, SplitsAtTheFirstColon) {
  EXPECT_EQ(ProxyCredentials::Split("bob:pa:ss"),
            std::make_pair(std::string("bob"), std::string("pa:ss")));
  EXPECT_EQ(ProxyCredentials::Split("bob"), std::make_pair(std::string("bob"), std::string()));
}

TEST(ProxyCredentialsTest, RequestsThatMeet407TogetherAskOnce) {
  ScriptedFrontEnd front_end({"bob", "secret", "bob", "other"});
  std::vector<std::string> secrets;
  // Deps in order: front end, status window (none), session check (none), secret sink.
  ProxyCredentials credentials(
      {&front_end, nullptr, nullptr, [&secrets](const std::string& s) { secrets.push_back(s); }});
  std::vector<std::string> got(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    // All six report that they sent no credentials.
    threads.emplace_back([&, i] { got[i] = credentials.Obtain(""); });
  }
  for (auto& t : threads) t.join();
  for (const std::string& g : got) EXPECT_EQ(g, "bob:secret");
  EXPECT_EQ(credentials.prompts(), 1);
  EXPECT_EQ(front_end.questions.size(), 2u);
  // The one entered text is registered once, together with its password.
  EXPECT_EQ(secrets, (std::vector<std::string>{"bob:secret", "secret"}));
  // Credentials the proxy refused are asked for again.
  EXPECT_EQ(credentials.Obtain("bob:secret"), "bob:other");
  EXPECT_EQ(credentials.prompts(), 2);
}

TEST(ProxyCredentialsTest, CancelHoldsForTheRequestsThatWaited) {
  ScriptedFrontEnd front_end({std::nullopt});
  // The nullptr fields convert to empty std::function objects.
  ProxyCredentials credentials({&front_end, nullptr, nullptr, nullptr});
  std::vector<std::string> got(4, "unset");
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] { got[i] = credentials.Obtain(""); });
  }
  for (auto& t : threads) t.join();
  // One cancel answers all four calls.
  for (const std::string& g : got) EXPECT_EQ(g, "");
  EXPECT_EQ(credentials.prompts(), 1);
  // Later requests refused the same way give up too, until credentials are given.
  EXPECT_EQ(credentials.Obtain(""), "");
  // cancelled_for_ now holds "", so refusal with "" gives up without a new prompt.
  EXPECT_EQ(credentials.prompts(), 1);
}

TEST(ProxyCredentialsTest, GivenCredentialsAreUsedWithoutAsking) {
  ScriptedFrontEnd front_end({"x", "y"});
  ProxyCredentials credentials({&front_end, nullptr, nullptr, nullptr});
  // Set alone: Obtain("") returns this text and nobody is asked.
  credentials.Set("bob:pw");
  EXPECT_EQ(credentials.Obtain(""), "bob:pw");
  EXPECT_EQ(credentials.prompts(), 0);

  // Nobody is asked once the session has ended, or when nobody can be asked.
  ProxyCredentials ended({&front_end, nullptr, [] { return true; }, nullptr});
  // The session check runs before the dialog, so nothing is asked.
  EXPECT_EQ(ended.Obtain(""), "");
  ProxyCredentials nobody({nullptr, nullptr, nullptr, nullptr});
  // No front end means the prompt counts as cancelled.
  EXPECT_EQ(nobody.Obtain(""), "");
  // Neither object reached the front end.
  EXPECT_TRUE(front_end.questions.empty());
}

}  // namespace
}  // namespace vqr::transport::http
