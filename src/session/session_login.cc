#include "session/session_login.h"

#include <algorithm>
#include <thread>

#include "app/command_line.h"
#include "app/text_helpers.h"
#include "app/trace.h"
#include "protocol/session_records.h"
#include "session/message_types.h"
#include "wire/cipher.h"

namespace vqr::session {
namespace {

// `text` without spaces at either end, cut to `limit` characters.
std::string Trimmed(std::string_view text, size_t limit) {
  return std::string(app::Trim(text, app::kSpaces).substr(0, limit));
}

}  // namespace

SessionLogin::SessionLogin(const SessionContext& context, SessionRequests& requests,
                           wire::Cipher& cipher, PacketLink& packets, LoginHooks hooks,
                           std::function<void()> release_event_poll, LoginTimings timings)
    : context_(context),
      requests_(requests),
      cipher_(cipher),
      packets_(packets),
      hooks_(std::move(hooks)),
      release_event_poll_(std::move(release_event_poll)),
      timings_(timings) {}

app::JoinResult SessionLogin::JoinSession(int32_t given_id) {
  thread_checker_.Check();
  const app::TraceScope trace("SessionLogin::JoinSession");
  const bool from_command_line = given_id != 0;
  app::StartupOptions& options = context_.options;
  int32_t session_id = given_id;
  std::string ask_error;  // what the session ID dialog says when it opens again
  for (;;) {
    context_.front_end.CloseStatus();
    // The program was told to end: no further attempt.
    if (context_.state.stop_requested()) return app::JoinResult::kFailed;
    if (!from_command_line) {
      app::TraceMessage("asking for the session ID");
      app::JoinCredentials current{session_id, options.user_name, options.session_password};
      std::optional<app::JoinCredentials> asked =
          context_.front_end.AskSessionId(current, ask_error);
      ask_error.clear();
      if (!asked || asked->session_id == 0) {
        context_.state.user_cancelled = true;
        return app::JoinResult::kFailed;
      }
      session_id = asked->session_id;
      options.session_id = session_id;
      if (!asked->user_name.empty()) {
        options.user_name = asked->user_name.substr(0, app::kMaxUserName);
      }
      options.session_password = Trimmed(asked->password, app::kMaxPassword);
      if (!options.session_password.empty()) {
        context_.log.RegisterSecret(options.session_password);
      }
      if (hooks_.shift_down && hooks_.shift_down()) context_.log.SetTransferLogToFile(true);
    }

    // The settings may have turned the list off since start-up (a relay on the command line).
    if (hooks_.server_list && context_.settings.use_server_list) {
      std::optional<std::pair<std::string, std::string>> pair =
          hooks_.server_list->RelayPairFor(session_id);
      if (!pair && !from_command_line) {
        // No relay serves that ID: it was mistyped. (The windowed dialog refuses it itself.)
        context_.Message(context_.texts.LookupText("WRONGSESSION"), app::Icon::kWarning);
        continue;
      }
      if (!pair) return app::JoinResult::kFailed;
      // As the list gave them: the list's parser has already bounded them, and a host name cut
      // short would name another machine, or none.
      requests_.relay().UseRelayHosts(pair->first, pair->second);
    }

    const std::string version = requests_.SessionVersion(session_id);
    if (!version.empty() && hooks_.version_adjustment &&
        hooks_.version_adjustment->AdjustVersion(version)) {
      return app::JoinResult::kNewVersionStarted;
    }

    context_.front_end.ShowStatus(context_.texts.LookupText("CONNECTINGSESSION"));
    app::TraceMessage("logging in to the session");
    if (LogIn(protocol::kJoin, session_id)) {
      app::TraceMessage("logged in; reading the participants");
      context_.front_end.ShowStatus(context_.texts.LookupText("CONNECTINGEVENTS"));
      context_.front_end.ShowStatus(context_.texts.LookupText("CLIENTINFO"));
      if (requests_.RefreshParticipants(ParticipantTable::Kind::kList)) {
        if (OpenOtherSlots() > 0) {
          // The poll starts only for a membership that stays: the relay keeps the events that
          // came since the login until it asks.
          if (release_event_poll_) release_event_poll_();
          context_.front_end.CloseStatus();
          return app::JoinResult::kJoined;
        }
        join_error_ = kNoOtherClient;
      }
      // This membership is given up: leave it, so that the others never see a participant that
      // does not answer.
      requests_.Leave(requests_.membership().ids().participant_id);
    }

    if (!ReportFailure(from_command_line, &ask_error)) return app::JoinResult::kFailed;
    if (from_command_line) PauseBeforeRetry();
  }
}

void SessionLogin::PauseBeforeRetry() {
  // In short steps, so that a program told to end does not wait out the pause.
  const auto end = std::chrono::steady_clock::now() + timings_.retry_pause;
  while (!context_.state.stop_requested()) {
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
  }
}

bool SessionLogin::ReportFailure(bool from_command_line, std::string* ask_error) {
  if (from_command_line && join_error_ == kInvalidSessionId) {
    // The session the caller named does not exist (any more): end quietly, with no message from
    // the program either.
    context_.state.error_shown = true;
    return false;
  }
  context_.front_end.CloseStatus();
  const std::string lower = app::AsciiLower(join_error_);
  if (join_error_ == kInvalidSessionId) {
    context_.Message(context_.texts.LookupText("WRONGSESSION"), app::Icon::kWarning);
  } else if (lower == kBadPassword) {
    if (from_command_line) {
      // The same password would be refused for ever: say so once and give up.
      context_.Message(context_.texts.LookupText("WRONGPASSWORD"), app::Icon::kWarning);
      context_.state.error_shown = true;
      return false;
    }
    *ask_error = context_.texts.LookupText("WRONGPASSWORD");
  } else if (lower == kPasswordRequired) {
    context_.Message(kPasswordFirstText, app::Icon::kWarning);
    // The dialog opens with its options and the hint: a password may be set meanwhile.
    *ask_error = context_.texts.LookupText("MISSINGPASSWORD");
  } else {
    // The message names the transfer log, so it is written now (the program writes it after a
    // failed join anyway).
    context_.log.FlushDiagnosticLog();
    std::string text = context_.log.ConnectionErrorText(context_.texts);
    if (!join_error_.empty()) text += ": " + join_error_;
    context_.Message(text, app::Icon::kWarning);
    context_.state.error_shown = true;
    // A relay refused by the link's own checks (its certificate, the pinned key) would be
    // refused again: the join ends instead of asking the same again after every message.
    if (from_command_line && link_refused_) return false;
  }
  return true;
}

bool SessionLogin::LogIn(int16_t type, int32_t session_id) {
  protocol::LoginRequest request;
  request.type = type;
  request.session_id = static_cast<uint32_t>(session_id);
  request.public_key = keys_.MakeKeyPair();
  std::optional<uint32_t> address = hooks_.own_address ? hooks_.own_address() : std::nullopt;
  context_.log.LogLine(address ? "Resolved to: " + DottedAddress(*address)
                               : std::string("Resolved to: Could not resolve."));
  request.address = address.value_or(0);
  request.password = context_.options.session_password;
  request.user_name = context_.options.user_name;

  RelayReply reply = requests_.Send(request.Encode(), type);
  link_refused_ = false;
  if (reply.outcome == RelayReply::Outcome::kFailed) {
    // A relay that failed the TLS checks is named with the reason in the connection error.
    if (std::string refusal = requests_.relay().LinkRefusal(); !refusal.empty()) {
      join_error_ = std::move(refusal);
      link_refused_ = true;
    }
    return false;
  }
  if (reply.outcome == RelayReply::Outcome::kRefused) {
    const std::string lower = app::AsciiLower(reply.error);
    join_error_ = lower == kInvalidSessionId || lower == kBadPassword || lower == kPasswordRequired
                      ? lower
                      : reply.error;
    return false;
  }
  std::optional<protocol::LoginAnswer> answer = protocol::LoginAnswer::Decode(reply.answer);
  if (!answer || answer->participant_id >= static_cast<uint32_t>(kMaxParticipants) ||
      keys_.UnwrapSessionKey(answer->wrapped_key, cipher_).size() != 16) {
    // Without a usable key and ID nothing could be exchanged: the login counts as failed.
    join_error_ = "the relay's login answer could not be read";
    if (answer) {
      requests_.membership().SetIds(
          {session_id, answer->token, static_cast<int32_t>(answer->participant_id)});
      requests_.Leave(static_cast<int32_t>(answer->participant_id));
    }
    return false;
  }
  const int32_t joined_id =
      type == protocol::kJoin ? session_id : static_cast<int32_t>(answer->session_id);
  requests_.membership().SetIds(
      {joined_id, answer->token, static_cast<int32_t>(answer->participant_id)});
  context_.log.LogLine("Logged in as participant " + std::to_string(answer->participant_id) + ".");
  return true;
}

int SessionLogin::OpenOtherSlots() {
  const ParticipantTable list = requests_.membership().list();
  const int32_t own = requests_.membership().ids().participant_id;
  int others = 0;
  for (int i = 0; i < ParticipantTable::kRecords; ++i) {
    const int32_t id = list.IdAt(i);
    if (id <= 0 || id >= kMaxParticipants || id == own) continue;
    packets_.OpenParticipantSlot(id);
    ++others;
  }
  return others;
}

bool SessionLogin::CreateSession(std::string* error, uint32_t computer) {
  thread_checker_.Check();
  context_.front_end.ShowStatus(context_.texts.LookupText("CONNECTINGSESSION"));
  bool ok = (computer == 0 ? LogIn(protocol::kCreateSession, 0)
                           : LogIn(protocol::kConnectComputer, static_cast<int32_t>(computer))) &&
            requests_.RefreshParticipants(ParticipantTable::Kind::kList);
  if (ok) {
    requests_.RefreshParticipants(ParticipantTable::Kind::kNames);
    if (release_event_poll_) release_event_poll_();
  } else if (error) {
    *error = join_error_.empty() ? std::string("the relay could not be reached") : join_error_;
  }
  context_.front_end.CloseStatus();
  return ok;
}

}  // namespace vqr::session
