// Stand-ins for the session layer's surroundings in unit tests: a packet link that records what
// is sent (and can answer like a peer), a relay whose answers a test scripts, a front end that
// records what it shows and answers from a script, and the program state they all need.
// Header-only; for tests.
#pragma once

#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/diagnostic_log.h"
#include "app/front_end.h"
#include "app/session_state.h"
#include "app/settings.h"
#include "app/startup_options.h"
#include "app/text_table.h"
#include "platform/fake/fake_platform.h"
#include "protocol/record_fields.h"
#include "protocol/request_header.h"
#include "session/packet_link.h"
#include "session/participant_command.h"
#include "session/participant_table.h"
#include "session/relay_access.h"
#include "session/session_context.h"

namespace vqr::session::testing {

struct SentMessage {
  int16_t type = 0;
  std::string message;
  uint8_t destination = 0;
};

class FakePacketLink : public PacketLink {
 public:
  // Called with every message sent, after it is recorded (outside the lock).
  std::function<void(const SentMessage&)> on_send;

  bool SendSessionMessage(int16_t type, std::string_view message, uint8_t destination) override {
    SentMessage sent{type, std::string(message), destination};
    {
      std::lock_guard lock(mu_);
      sent_.push_back(sent);
    }
    if (on_send) on_send(sent);
    return true;
  }
  void OpenParticipantSlot(int id) override {
    std::lock_guard lock(mu_);
    open_.insert(id);
  }
  void CloseParticipantSlot(int id) override {
    std::lock_guard lock(mu_);
    open_.erase(id);
    closed_.push_back(id);
  }

  std::vector<SentMessage> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }
  // The participant commands sent, as (code, acknowledgement, destination).
  std::vector<std::tuple<int32_t, bool, uint8_t>> commands() const {
    std::vector<std::tuple<int32_t, bool, uint8_t>> out;
    for (const SentMessage& m : sent()) {
      if (m.type != 1) continue;
      auto c = ParticipantCommand::Decode(m.message);
      if (c) out.emplace_back(c->code, c->acknowledgement, m.destination);
    }
    return out;
  }
  std::set<int> open_slots() const {
    std::lock_guard lock(mu_);
    return open_;
  }
  std::vector<int> closed_slots() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<SentMessage> sent_;
  std::set<int> open_;
  std::vector<int> closed_;
};

// A relay that answers each request record through `answer`; records the request types.
class FakeRelay : public RelayAccess {
 public:
  using Answer = std::function<std::optional<std::string>(std::string_view record, size_t reply)>;
  Answer answer;

  class Lease : public RelayLease {
   public:
    explicit Lease(FakeRelay& relay) : relay_(relay) {}
    using RelayLease::RequestAndAnswer;
    std::optional<std::string> RequestAndAnswer(std::string_view record, size_t reply_length,
                                                std::string_view extra) override {
      {
        std::lock_guard lock(relay_.mu_);
        relay_.types_.push_back(LoadI16(record, 0));
      }
      if (!relay_.answer) return std::nullopt;
      if (extra.empty()) return relay_.answer(record, reply_length);
      return relay_.answer(std::string(record) + std::string(extra), reply_length);
    }

   private:
    FakeRelay& relay_;
  };

  std::unique_ptr<RelayLease> AcquireConnection() override {
    return std::make_unique<Lease>(*this);
  }
  void UseRelayHosts(const std::string& first, const std::string& second) override {
    hosts = {first, second};
  }
  std::string LinkRefusal() const override { return link_refusal; }

  std::vector<int> types() const {
    std::lock_guard lock(mu_);
    return types_;
  }
  std::pair<std::string, std::string> hosts;
  // What a relay that failed the link's checks (TLS) is refused with; empty: none.
  std::string link_refusal;

 private:
  mutable std::mutex mu_;
  std::vector<int> types_;
};

// A participant list or names answer holding `ids` from the first record on, with `count`
// (defaults to the number of IDs). Names records carry "user<id>" and the direction codes given.
inline std::string TableAnswer(ParticipantTable::Kind kind, const std::vector<int32_t>& ids,
                               std::optional<int32_t> count = std::nullopt,
                               const std::vector<int32_t>& directions = {}) {
  const bool names = kind == ParticipantTable::Kind::kNames;
  std::string out(names ? ParticipantTable::kNamesAnswerSize : ParticipantTable::kListAnswerSize,
                  '\0');
  StoreI32(out, 0, names ? 12 : 4);
  StoreI32(out, 4, static_cast<int32_t>(out.size()));
  StoreI32(out, 72, count.value_or(static_cast<int32_t>(ids.size())));
  const size_t size =
      names ? ParticipantTable::kNamesRecordSize : ParticipantTable::kListRecordSize;
  for (size_t i = 0; i < ids.size(); ++i) {
    const size_t at = ParticipantTable::kRecordsAt + i * size;
    StoreI32(out, at, ids[i]);
    if (names) {
      protocol::StoreText(out, at + 36, 40, "user" + std::to_string(ids[i]));
      StoreI32(out, at + 76, i < directions.size() ? directions[i] : 0);
    }
  }
  return out;
}

inline ParticipantTable Table(ParticipantTable::Kind kind, const std::vector<int32_t>& ids,
                              std::optional<int32_t> count = std::nullopt,
                              const std::vector<int32_t>& directions = {}) {
  return *ParticipantTable::FromAnswer(kind, TableAnswer(kind, ids, count, directions));
}

// An accepted answer of `size` bytes for `type`, zero after the head.
inline std::string Accepted(int type, size_t size) {
  std::string out(size, '\0');
  StoreI32(out, 0, type);
  StoreI32(out, 4, static_cast<int32_t>(size));
  return out;
}

// A refused answer of `size` bytes with `error`.
inline std::string Refused(int type, size_t size, std::string_view error) {
  std::string out(size, '\0');
  StoreI32(out, 0, type);
  protocol::StoreText(out, 8, 64, error);
  return out;
}

class ScriptedFrontEnd : public app::FrontEnd {
 public:
  struct Shown {
    std::string text;
    app::Icon icon;
    app::Buttons buttons;
    bool system_modal;
  };
  struct Asked {
    app::JoinCredentials current;
    std::string error_text;
  };

  std::deque<std::optional<app::JoinCredentials>> session_answers;  // empty: cancel
  app::Answer question_answer = app::Answer::kNo;

  using app::FrontEnd::ShowStatus;
  void ShowStatus(std::string_view text, std::function<void()>) override {
    std::lock_guard lock(mu_);
    statuses.emplace_back(text);
  }
  void CloseStatus() override {}
  app::Answer ShowMessage(std::string_view text, std::string_view, app::Buttons buttons,
                          app::Icon icon, bool system_modal) override {
    std::lock_guard lock(mu_);
    messages.push_back({std::string(text), icon, buttons, system_modal});
    return buttons == app::Buttons::kOk ? app::Answer::kOk : question_answer;
  }
  std::optional<app::JoinCredentials> AskSessionId(const app::JoinCredentials& current,
                                                   std::string_view error_text) override {
    std::lock_guard lock(mu_);
    asked.push_back({current, std::string(error_text)});
    if (session_answers.empty()) return std::nullopt;
    auto answer = session_answers.front();
    session_answers.pop_front();
    return answer;
  }
  std::optional<std::string> AskText(std::string_view, std::string_view, bool) override {
    return std::nullopt;
  }
  void ShowSessionEnded(std::string_view) override {}

  std::vector<std::string> message_texts() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const Shown& m : messages) out.push_back(m.text);
    return out;
  }

  mutable std::mutex mu_;
  std::vector<std::string> statuses;
  std::vector<Shown> messages;
  std::vector<Asked> asked;
};

// The program state a session layer works in.
struct TestProgram {
  TestProgram() : log(*fake.platform) {
    settings.application_title = "Velquor 2.23";
    // A transfer log written by a test goes to a folder of its own.
    char folder[] = "/tmp/vqr-session-test-XXXXXX";
    if (mkdtemp(folder) != nullptr) {
      log_folder = folder;
      fake.folders->state = log_folder + "/";
      fake.folders->temp = log_folder + "/";
    }
  }
  ~TestProgram() {
    if (!log_folder.empty()) std::filesystem::remove_all(log_folder);
  }

  SessionContext context() {
    return SessionContext{front_end, texts, settings, options, log, state, nullptr};
  }

  platform::FakePlatform fake;
  ScriptedFrontEnd front_end;
  app::TextTable texts;
  app::Settings settings;
  app::StartupOptions options;
  app::DiagnosticLog log;
  app::SessionState state;
  std::string log_folder;  // empty when it could not be made
};

}  // namespace vqr::session::testing
