#include "app/program.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "app/command_line.h"
#include "app/trace.h"

namespace vqr::app {
namespace {

constexpr char kServiceName[] = "sightmereservice";
constexpr char kOldServiceEntry[] = "smsvc";
constexpr char kServiceControlEntry[] = "remotescm";

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

Program::Program(platform::Platform& platform, FrontEnd& front_end, SubsystemFactory factory,
                 ProgramTimings timings)
    : platform_(platform),
      front_end_(front_end),
      factory_(std::move(factory)),
      timings_(timings),
      log_(platform),
      settings_store_(*platform.shared_memory, *platform.processes) {}

Program::~Program() = default;

std::string Program::RecordingFileName(const std::string& folder, int32_t session_id,
                                       std::time_t when) {
  if (folder.empty()) return {};
  std::tm tm{};
  localtime_r(&when, &tm);
  char stamp[80];
  std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d.%02d.%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return folder + "Session " + std::to_string(session_id) + " " + stamp + ".exe";
}

void Program::Message(const std::string& text, Icon icon, bool system_modal) {
  front_end_.ShowMessage(text, settings_.application_title, Buttons::kOk, icon, system_modal);
}

int Program::Run(const std::vector<std::string>& args) {
  const TraceScope trace("Program::Run");
  TraceMessage("start-up");
  // A parent that started us handed its secrets over through the environment.
  std::string private_args =
      platform_.environment->Get(platform::kPrivateArgsVariable).value_or(std::string());
  platform_.environment->Unset(platform::kPrivateArgsVariable);
  command_line_ = JoinCommandLine(args, private_args);

  // A stale marker file of an earlier version goes.
  std::string state_folder = platform_.folders->StateFolder();
  if (!state_folder.empty() && platform_.files->Exists(state_folder + "exeschas.log")) {
    platform_.files->RemoveFile(state_folder + "exeschas.log");
  }
  // ProgramEndedEvent exists with the session state.
  // Service update mode replaces the service's program and ends.
  ParseEarlySwitches(command_line_, options_);
  if (options_.mode == StartMode::kServiceUpdate) return RunServiceUpdate();
  // "/pid:" and "/serviceclient" were read above; the server list is on unless the settings
  // switch it off.
  // Texts in the user's language.
  texts_.SetSystemLanguage(SystemLanguageId(*platform_.environment));
  // Crash handler.
  if (install_crash_handler_) install_crash_handler_();
  // Settings, taken over from the parent process when there is one.
  if (options_.parent_pid != 0) settings_store_.TakeOverSettings(options_.parent_pid);
  settings_ = settings_store_.LoadSettings(*platform_.environment);
  log_.SetApplicationTitle(settings_.application_title);
  // Default user name.
  options_.user_name = settings_.username.empty() ? std::string("Client") : settings_.username;
  if (options_.user_name.size() > kMaxUserName) options_.user_name.resize(kMaxUserName);
  // The rest of the command line. The subsystems are built first so the recorder can tell
  // whether a file is a recording.
  context_ = std::unique_ptr<ProgramContext>(new ProgramContext{
      platform_, front_end_, state_, options_, settings_, texts_, log_, settings_store_, nullptr});
  subsystems_ = factory_ ? factory_(*context_) : Subsystems{};
  absent_.FillGaps(subsystems_);

  std::string program_path = platform_.processes->ExecutablePath();
  ParseResult parsed = ParseCommandLine(
      command_line_, options_, *platform_.files, FolderOf(program_path),
      [this](const std::string& path) { return subsystems_.recorder->IsRecording(path); });
  options_ = std::move(parsed.options);
  // The transfer log never shows these.
  if (!options_.session_password.empty()) log_.RegisterSecret(options_.session_password);
  if (!options_.proxy_credentials.empty()) log_.RegisterSecret(options_.proxy_credentials);
  // On an unattended computer nobody would close a message box, and the session would wait for
  // it: a service client writes these to the transfer log and goes on.
  for (const std::string& m : parsed.messages) {
    if (options_.service_client) {
      log_.LogLine(m);
    } else {
      Message(m, Icon::kNone);
    }
  }
  if (options_.ask_session_information) {
    std::optional<std::string> info =
        SessionInfoPrompt(texts_, [this](const SessionInfoDialog& dialog) {
          return front_end_.AskText(dialog.title, dialog.text, false);
        });
    if (info) options_.session_information = *info;
  }
  if (!options_.alive_event.empty()) {
    alive_event_ = platform_.shared_memory->OpenSignal(options_.alive_event);
    context_->alive_event = alive_event_.get();
  }
  // A relay named on the command line is the one to use: the server list, whose hosts are set
  // when the program is built, would replace it at the join.
  if (!options_.relay_server.empty()) {
    settings_.relay_host1 = options_.relay_server;
    settings_.relay_host2 = options_.relay_server;
    settings_.use_server_list = false;
  }

  // Service control mode shows only the service window.
  if (options_.mode == StartMode::kServiceControl) {
    subsystems_.service_panel->RunServiceControlWindow();
    state_.program_ended_event.Signal();
    return kExitOk;
  }
  // The program file itself may carry a recording.
  if (options_.mode == StartMode::kSession && !program_path.empty() &&
      subsystems_.recorder->IsRecording(program_path)) {
    options_.mode = StartMode::kPlayback;
    options_.playback_file = program_path;
  }
  return RunSession();
}

void Program::RequestStop() {
  state_.user_cancelled = true;  // a join that fails now was given up, not refused
  state_.Stop();
  front_end_.EndQuestions();
}

int Program::RunServiceUpdate() {
  const StartupOptions& o = options_;
  if (o.service_update_pid > 0) platform_.processes->WaitForExit(o.service_update_pid);
  platform::SystemService& service = *platform_.service;
  service.StopService(kServiceName);
  std::string self = platform_.processes->ExecutablePath();
  bool copied =
      !o.service_update_target.empty() && platform_.files->CopyFile(self, o.service_update_target);
  service.RemoveAutostart(kOldServiceEntry);
  std::string scm = service.ReadAutostart(kServiceControlEntry);
  if (scm.empty() || scm.find("vqr_k[") != std::string::npos) {
    service.WriteAutostart(kServiceControlEntry, o.service_update_target + " /scm");
  }
  service.StartService(kServiceName);
  state_.program_ended_event.Signal();
  if (!copied) {
    std::fprintf(stderr, "vqr_k: could not replace the service program \"%s\"\n",
                 o.service_update_target.c_str());
  }
  return copied ? kExitOk : kExitJoinFailed;
}

int Program::RunSession() {
  const TraceScope trace("Program::RunSession");
  const bool playback = options_.mode == StartMode::kPlayback;
  // Network layer.
  if (!playback) subsystems_.network->StartNetwork();
  // Chat window (hidden until used).
  subsystems_.workers->StartChat(options_.user_name);

  bool joined = false;
  bool session_loop = true;
  int exit_status = kExitOk;
  if (!playback) {
    // Join.
    TraceMessage("joining the session");
    JoinResult result = subsystems_.network->JoinAndConnect(options_.session_id);
    if (result == JoinResult::kNewVersionStarted) {
      // A newer version has the session now.
      subsystems_.workers->StopClipboardAndChat(timings_.thread_wait_ms);
      subsystems_.network->StopNetwork();
      state_.program_ended_event.Signal();
      return kExitOk;
    }
    joined = result == JoinResult::kJoined;
    // Automatic recording of service sessions.
    if (joined && options_.recording_requested && options_.service_client) {
      subsystems_.recorder->StartRecording(
          RecordingFileName(options_.recording_folder, options_.session_id, std::time(nullptr)));
    }
    if (joined) {
      // Wait for the master to choose the direction.
      TraceMessage("waiting for the direction");
      subsystems_.workers->StartClipboard();
      front_end_.ShowStatus(texts_.LookupText("BEGINTRANSFER"));
      switch (WaitForDirection()) {
        case DirectionWait::kChosen:
          break;
        case DirectionWait::kSessionEnded:
          // The master closed the session before choosing: nothing to run, nothing to complain
          // about.
          front_end_.CloseStatus();
          session_loop = false;
          break;
        case DirectionWait::kTimedOut:
          front_end_.CloseStatus();
          Message(texts_.LookupText("CLIENTNOREACT"), Icon::kError);
          exit_status = kExitNoDirection;
          break;
      }
    } else {
      // The join failed. The log goes to its file first, so that the message names the file
      // that was really written.
      TraceMessage("the join failed");
      log_.FlushDiagnosticLog();
      if (!state_.user_cancelled && !state_.error_shown) {
        Message(log_.ConnectionErrorText(texts_), Icon::kError, true);
      }
      exit_status = kExitJoinFailed;
    }
  } else {
    // A recording is always viewed.
    state_.SetDirection(SessionDirection::kViewing);
  }

  if (exit_status == kExitOk && session_loop) SessionLoop();
  ShutDown(joined);
  return exit_status;
}

Program::DirectionWait Program::WaitForDirection() {
  const auto deadline = std::chrono::steady_clock::now() + timings_.direction_wait;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return DirectionWait::kTimedOut;
    if (state_.direction_event.Wait(std::min(left, timings_.side_poll * 10))) {
      return DirectionWait::kChosen;
    }
    if (state_.session_ended()) return DirectionWait::kSessionEnded;
  }
}

TerminationRequest Program::WaitForTermination(Side& side) {
  TerminationRequest request;
  while ((request = side.TakeRequest()) == TerminationRequest::kNone) {
    // A session that ended before this side ran has nobody left to hand it the request.
    if (state_.session_ended()) return TerminationRequest::kShutDown;
    // Requests, the session's end and the showing side's own news (a resized screen) wake it.
    side.WaitForRequest(std::chrono::milliseconds(-1));
    if (&side == &state_.showing()) subsystems_.screen->SideTick();
  }
  return request;
}

void Program::SessionLoop() {
  const TraceScope trace("Program::SessionLoop");
  const bool playback = options_.mode == StartMode::kPlayback;
  subsystems_.workers->StartCollaboration();
  for (;;) {
    const bool showing = state_.direction() == SessionDirection::kShowing;
    Side& side = showing ? state_.showing() : state_.viewing();
    // From here until it runs the side counts as starting: a participant command for it waits
    // for it rather than finding no side to hand its request to.
    side.set_state(SideState::kStarting);
    front_end_.CloseStatus();
    if (!playback) subsystems_.session->ReportNameAndDirection(state_.direction());
    const int result = showing ? ShowingSide() : ViewingSide();
    if (playback || result != 3) {
      side.set_state(SideState::kIdle);
      break;
    }
    // The side that ended stays "changing direction" until the other one counts as starting, so
    // that there is no moment at which neither is on its way.
    (showing ? state_.viewing() : state_.showing()).set_state(SideState::kStarting);
    state_.SwapDirection();
    side.set_state(SideState::kIdle);
  }
  if (!playback && subsystems_.session->IsSessionMaster()) {
    front_end_.ShowStatus(texts_.LookupText("CLOSINGSESSION"));
    subsystems_.session->ShutDownOthers(1);
    state_.participant_left_event.Wait(timings_.participant_left_wait);
  }
  front_end_.ShowStatus(texts_.LookupText("CLEANINGTERM"));
}

void Program::ShowTerminationStatus(TerminationRequest request) {
  const char* key = request == TerminationRequest::kShutDown          ? "SHUTTINGDOWN"
                    : request == TerminationRequest::kChangeDirection ? "CHANGINGDIR"
                                                                      : "TERMINATING";
  front_end_.ShowStatus(texts_.LookupText(key, settings_.appname));
}

int Program::ShowingSide() {
  const TraceScope trace("Program::ShowingSide");
  TraceMessage("showing side starting");
  Side& side = state_.showing();  // starting: the session loop marked it so
  subsystems_.screen->BuildToolbar();
  subsystems_.session->SendViewerReadyQuery();
  if (!subsystems_.screen->StartCapture()) {
    subsystems_.screen->RemoveToolbar();
    side.set_state(SideState::kIdle);
    return 2;
  }
  side.set_state(SideState::kRunning);
  TraceMessage("showing side running");
  // The side's start chose who may control this screen: the participant list says so too.
  if (options_.mode != StartMode::kPlayback) {
    subsystems_.session->ReportNameAndDirection(state_.direction());
  }
  TerminationRequest request = WaitForTermination(side);
  TraceMessage("showing side ending");
  side.set_state(static_cast<SideState>(static_cast<int>(request)));
  // The requester is released before the status text, which waits for the windows: a window may
  // be what handed the request over.
  side.AcknowledgeRequest();
  ShowTerminationStatus(request);
  subsystems_.screen->StopCapture();
  subsystems_.screen->RemoveToolbar();
  return request == TerminationRequest::kShutDown          ? 1
         : request == TerminationRequest::kChangeDirection ? 3
                                                           : 2;
}

int Program::ViewingSide() {
  const TraceScope trace("Program::ViewingSide");
  TraceMessage("viewing side starting");
  Side& side = state_.viewing();  // starting: the session loop marked it so
  if (!subsystems_.viewer->StartViewer()) return 2;
  state_.viewer_ready_event.Signal();
  side.set_state(SideState::kRunning);
  TraceMessage("viewing side running");
  TerminationRequest request = WaitForTermination(side);
  TraceMessage("viewing side ending");
  side.set_state(static_cast<SideState>(static_cast<int>(request)));
  side.AcknowledgeRequest();  // before the status text, as above
  ShowTerminationStatus(request);
  subsystems_.viewer->CloseViewer();
  return request == TerminationRequest::kShutDown          ? 1
         : request == TerminationRequest::kChangeDirection ? 3
                                                           : 2;
}

void Program::ShutDown(bool joined) {
  const TraceScope trace("Program::ShutDown");
  TraceMessage("shutting down");
  const bool playback = options_.mode == StartMode::kPlayback;
  // Clipboard, chat and the packet senders.
  subsystems_.workers->StopClipboardAndChat(timings_.thread_wait_ms);
  subsystems_.session->WaitForPacketSenders(timings_.thread_wait_ms);
  if (!playback) subsystems_.network->StopNetwork();
  front_end_.CloseStatus();
  subsystems_.workers->StopCollaboration(timings_.thread_wait_ms);
  // A service client runs on a computer that nobody sits at: a window waiting for its Close
  // would keep the program, and the service that waits for it, from ever ending.
  if (joined && !playback && !state_.restart_requested && !state_.stop_requested() &&
      !options_.service_client) {
    front_end_.ShowSessionEnded(texts_.LookupText("SESSIONENDED"));
  }
  subsystems_.recorder->StopRecording();
  state_.program_ended_event.Signal();
  // Too many packets were lost: start again in the same session.
  if (state_.restart_requested) {
    RelaunchCommand cmd = BuildRestartCommand(platform_.processes->ExecutablePath(), options_);
    platform_.processes->Start(cmd.argv, cmd.private_args);
  }
}

}  // namespace vqr::app
