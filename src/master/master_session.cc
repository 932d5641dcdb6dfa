/*
 * Runs one vqr-master session. The constructor wires the screen sides, screen and cursor events,
 * file transfer, recording and collaboration into the session subsystems. Run creates or joins the
 * session at the relay, prints its ID, then executes command lines from the input until a quit,
 * the input's end, a stop signal or the session's end. Other threads can post commands through
 * posted_fd_ or ask to quit through quit_fd_; every command is executed on Run's thread.
 * WaitForSession lets another thread block until Run knows whether the session came about.
 */
#include "master/master_session.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <utility>

#include "app/cp1252.h"
#include "master/png_file.h"
#include "master/remote_input_commands.h"
#include "platform/platform.h"
#include "session/control_holder.h"
#include "session/direction_check.h"
#include "session/message_types.h"
#include "transport/network.h"
#include "view/viewer/session_viewer_senders.h"

namespace vqr::master {

// Maps the ended-reason bits to the number in the "ended" line: exactly kEndedLastPeerLeft becomes
// kEndedAlone, and any other combination is passed on unchanged.
uint32_t EndedReason(uint32_t reason_bits) {
  // The last other participant's departure sets every bit, whatever was set before.
  return reason_bits == app::kEndedLastPeerLeft ? kEndedAlone : reason_bits;
}

// Members are built in declaration order. Both eventfds are non-blocking and close-on-exec; a
// failed eventfd leaves -1, which PostCommand, RequestQuit and poll skip.
MasterSession::MasterSession(MasterOptions options, platform::Platform& platform, std::FILE* out,
                             MasterTimings timings)
    : options_(std::move(options)),
      timings_(std::move(timings)),
      printer_(out),
      front_end_(printer_),
      views_(printer_, timings_.participants_changed),
      log_(platform),
      collab_events_(printer_, timings_.chat_window, timings_.fileboard_window),
      connection_events_(printer_, timings_.silence_limit),
      quit_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      posted_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  settings_.application_title = app::ApplicationTitle(settings_.appname);
  settings_.use_server_list = false;
  // 1 asks the viewer to lock the unattended computer's screen; --keep-screen-unlocked turns it to
  // 0.
  settings_.s_initmasked = options_.keep_screen_unlocked ? 0 : 1;
  // Both relay hosts are the one given and the server list is off, so connections go only to that
  // relay.
  settings_.relay_host1 = options_.relay;
  settings_.relay_host2 = options_.relay;
  settings_.relaypin = options_.relay_pin;
  // Without an environment service on the platform, no extra CA file is used.
  settings_.relay_ca_file =
      platform.environment ? platform.environment->Get(app::kExtraCaFileVariable).value_or("") : "";
  startup_.user_name = options_.name;
  startup_.session_password = options_.password;
  log_.SetApplicationTitle(settings_.application_title);
  if (!options_.password.empty()) log_.RegisterSecret(options_.password);

  view::viewing::ScreenSidesOptions screen_options;
  screen_options.open_display = timings_.open_display;
  screen_options.capture.locked_text = texts_.LookupText("WORKSTATIONLOCKED");
  screen_options.init_own_rights = false;  // done by support and present
  screens_ = std::make_unique<view::viewing::ScreenSides>(std::move(screen_options));
  // Built after screens_ because it keeps screens_'s viewing side; the cursor events in turn ask
  // it which screen is viewed.
  screen_events_ = std::make_unique<MasterScreens>(printer_, screens_->viewing());
  cursor_events_ = std::make_unique<CursorEvents>(
      printer_, [screens = screen_events_.get()] { return screens->viewed(); });
  screens_->cursor().AddListener(cursor_events_.get());

  // The window of --gui lists this computer's places as vqr_k does.
  transfer_ = std::make_unique<TransferCommands>(printer_, [folders = platform.folders.get()] {
    // Without a folders service, the drives are listed with empty home, desktop and documents
    // paths.
    if (folders == nullptr)
      return filetransfer::DriveList(filetransfer::SystemDriveSources("", "", ""));
    return filetransfer::DriveList(filetransfer::SystemDriveSources(
        folders->HomeFolder(), folders->DesktopFolder(), folders->DocumentsFolder()));
  });

  // What the viewer sees, recorded: the messages received and those this side sends when it
  // presents. Self-playing recordings are copies of the customer's program beside this one.
  recording::RecorderOptions record_options;
  const std::string self = platform.processes->ExecutablePath();
  // vqr_k is taken from this executable's folder: "/a/b/vqr-master" gives "/a/b/vqr_k". With no
  // slash, rfind gives npos, npos + 1 wraps to 0, and the result is just "vqr_k".
  record_options.program_image = self.substr(0, self.rfind('/') + 1) + "vqr_k";
  recording::RecorderHooks record_hooks;
  record_hooks.show_error = [this](const std::string& text) {
    printer_.Line("error " + EventWord(app::Cp1252ToUtf8(text)));
  };
  record_hooks.ask_save_name = timings_.ask_recording_name;
  record_hooks.changed = [this](bool on) {
    printer_.Line(on ? "recording on" : "recording off");
    if (timings_.recording_changed) timings_.recording_changed(on);
  };
  // The recording begins with a whole picture.
  record_hooks.full_picture = [this] {
    if (!session_) return;
    // A showing side refreshes its own capture, while a viewing side asks the others for a fresh
    // picture.
    if (state_.direction() == app::SessionDirection::kShowing) {
      screens_->showing().FullRefresh();
    } else {
      session_->stack().sender().PostCommand(session::kRefreshScreenCommand, 0);
    }
  };
  recorder_ = std::make_unique<recording::Recorder>(texts_, std::move(record_options),
                                                    std::move(record_hooks));

  session::SessionSubsystemsOptions session_options = timings_.session;
  // The router ticks only while this side views.
  session_options.sinks.reception_tick = [this, window = session_options.sinks.reception_tick] {
    connection_events_.Received(ConnectionEvents::Clock::now());
    if (window) window();
  };
  screens_->AddTo(session_options);
  session_options.sinks.file_transfer = &transfer_->engine();
  // The events of the screen messages first, then the replicas. No Program runs here: the
  // showing and viewing sides are started by the commands.
  session_options.sinks.screen = screen_events_.get();
  session_options.screen_sharing = nullptr;
  session_options.viewer = nullptr;
  session_options.create_session = true;
  session_options.connect_computer = options.connect;
  // Received messages (sinks.recorder) and sent ones (send_observer) both go to the recorder.
  session_options.sinks.recorder = [this](int16_t type, std::string_view message) {
    recorder_->RecordMessage(type, message);
  };
  session_options.send_observer = [this](int16_t type, std::string_view message, uint8_t) {
    recorder_->RecordMessage(type, message);
  };
  session_options.views = &views_;
  collab::CollaborationOptions collab_options;
  collab_options.chat_display = &collab_events_;
  collab_options.fileboard_observer = &collab_events_;
  collab_options.clipboard_received = [this](std::string_view text) {
    collab_events_.ClipboardArrived(text);
  };
  collab_ = std::make_unique<collab::Collaboration>(texts_, std::move(collab_options));
  collab_->AddTo(session_options);
  // The caller's hook runs after the built-in parts are added and before own_address and
  // command_observer are set, so those two cannot be replaced by it.
  if (timings_.add_to_session) timings_.add_to_session(session_options);
  session_options.hooks.own_address = session::ResolveOwnAddress;
  session_options.command_observer = [this](int32_t code, uint8_t sender) {
    printer_.Line("command " + std::to_string(code) + " " + std::to_string(sender));
  };
  session_ = std::make_unique<session::SessionSubsystems>(
      session::SessionContext{front_end_, texts_, settings_, startup_, log_, state_, nullptr},
      std::move(session_options));
  // These bindings need the session's stack, so they can only happen once the subsystems exist.
  views_.Attach(&session_->stack().membership(), &session_->stack().rights());
  screens_->Bind(*session_);
  transfer_->Bind(*session_);
  collab_->Bind(*session_);
}

// Transfers and collaboration stop, and the cursor listener is removed, before the members are
// destroyed; the eventfds are closed only if they were opened.
MasterSession::~MasterSession() {
  transfer_->Stop();
  collab_->Unbind();
  screens_->cursor().RemoveListener(cursor_events_.get());
  if (quit_fd_ >= 0) close(quit_fd_);
  if (posted_fd_ >= 0) close(posted_fd_);
}

// Callable from any thread: the command is queued under posted_mu_ and the eventfd counter is
// raised to wake Run's poll. Several posts may cause a single wake-up, and Run then takes the
// whole queue.
void MasterSession::PostCommand(MasterCommand command) {
  {
    std::lock_guard lock(posted_mu_);
    posted_.push_back(std::move(command));
  }
  const uint64_t one = 1;
  if (posted_fd_ >= 0) (void)!write(posted_fd_, &one, sizeof(one));
}

void MasterSession::RequestQuit() {
  const uint64_t one = 1;
  // Callable from any thread; Run sees quit_fd_ readable and calls Quit.
  if (quit_fd_ >= 0) (void)!write(quit_fd_, &one, sizeof(one));
}

// The condition variable is notified after the lock is released; WaitForSession re-checks created_
// under the lock.
void MasterSession::SetCreated(bool created) {
  {
    std::lock_guard lock(created_mu_);
    created_ = created;
  }
  created_changed_.notify_all();
}

bool MasterSession::WaitForSession() {
  std::unique_lock lock(created_mu_);
  // Blocks with no time limit until Run calls SetCreated; true when the session was made.
  created_changed_.wait(lock, [this] { return created_.has_value(); });
  return *created_;
}

int MasterSession::Run(int input, int stop) {
  transport::Network& network = session_->network();
  // Starting the network and joining must both succeed. The printed reason is the session's create
  // error, or a fixed text when that is empty.
  if (!network.StartNetwork() || network.JoinAndConnect(0) != app::JoinResult::kJoined) {
    const std::string& why = session_->create_error();
    printer_.Line("error " + EventWord(why.empty() ? "the network could not be started" : why));
    network.StopNetwork();
    SetCreated(false);
    return kMasterExitNoSession;
  }
  printer_.Line("session " + std::to_string(session_->stack().membership().ids().session_id));
  // Waiters are released only after the session line is printed.
  SetCreated(true);

  std::string pending;
  bool running = true;
  while (running && !state_.session_ended()) {
    // poll skips the descriptors that are -1.
    pollfd fds[4] = {
        {input, POLLIN, 0}, {stop, POLLIN, 0}, {quit_fd_, POLLIN, 0}, {posted_fd_, POLLIN, 0}};
    // input_poll is the poll time-out, so the connection check below runs at least that often even
    // when nothing arrives.
    const int ready = poll(fds, 4, static_cast<int>(timings_.input_poll.count()));
    // Runs after every poll, time-outs included; silence is judged only while this side views.
    connection_events_.Check(ConnectionEvents::Clock::now(),
                             state_.direction() == app::SessionDirection::kViewing);
    if (ready <= 0) continue;
    // The stop descriptor or RequestQuit ends the loop at once, leaving pending input and posted
    // commands unexecuted.
    if (fds[1].revents != 0 || fds[2].revents != 0) {
      Quit();
      break;
    }
    if (fds[3].revents != 0) {
      uint64_t count = 0;
      (void)!read(posted_fd_, &count, sizeof(count));
      std::vector<MasterCommand> posted;
      {
        std::lock_guard lock(posted_mu_);
        posted.swap(posted_);
      }
      for (const MasterCommand& command : posted) {
        // Once a command returns false (quit), the commands after it are dropped.
        if (running) running = Execute(command);
      }
      if (!running) break;
    }
    if (fds[0].revents == 0) continue;
    char buffer[4096];
    const ssize_t n = read(input, buffer, sizeof(buffer));
    if (n <= 0) {
      if (options_.gui) {
        // The window ends the session; the commands just end.
        input = -1;
        continue;
      }
      // The end of the input ends the session like "quit".
      Quit();
      running = false;
      break;
    }
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    // Input is split at '\n', and a partial line stays in pending for the next read: reading
    // "A\nB" executes line A and keeps "B".
    while (running && (end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      ParsedCommand parsed = ParseMasterCommand(line);
      if (!parsed.error.empty()) {
        printer_.Line("error " + EventWord(parsed.error));
      } else if (parsed.command) {
        running = Execute(*parsed.command);
      }
    }
  }
  // Tear-down order: the commands' end hook, transfers, collaboration, capture and viewing stop
  // before the network; the recorder stops after the network.
  EndCommands();
  transfer_->Stop();
  collab_->Unbind();
  screens_->showing().StopCapture();
  screens_->viewing().SetStarted(false);
  session::SessionMembership& membership = session_->stack().membership();
  if (session::OtherParticipants(membership.list(), membership.ids().participant_id).empty()) {
    // Nobody is left to acknowledge what is still queued: waiting for it to drain only holds up
    // the end.
    network.packet_layer().Stop(/*drain_first=*/false);
  }
  network.StopNetwork();
  recorder_->Stop();
  // After a quit the others leave as told; their leaving is not why the session ended.
  printer_.Line("ended " + std::to_string(quit_ ? 0 : EndedReason(state_.ended_reasons())));
  return kMasterExitOk;
}

// Sends `code` to each other participant in turn, each with up to limit_ms for its
// acknowledgement. It prints an ack or noack line per participant and returns the IDs that
// acknowledged. With nobody else present, nothing is sent and the result is empty.
std::vector<int32_t> MasterSession::CommandEveryone(int32_t code, int limit_ms) {
  session::SessionStack& stack = session_->stack();
  const std::vector<int32_t> others = session::OtherParticipants(
      stack.membership().list(), stack.membership().ids().participant_id);
  std::vector<int32_t> acknowledged_by;
  for (int32_t id : others) {
    const bool acknowledged = stack.sender().SendCommandTo(code, id, limit_ms);
    printer_.Line((acknowledged ? "ack " : "noack ") + std::to_string(code) + " " +
                  std::to_string(id));
    if (acknowledged) acknowledged_by.push_back(id);
  }
  return acknowledged_by;
}

bool MasterSession::Execute(const MasterCommand& command) {
  using Verb = MasterCommand::Verb;
  session::SessionStack& stack = session_->stack();
  session::UsersList& users = stack.users_list();
  // Every verb returns true except quit, whose false tells Run to stop.
  switch (command.verb) {
    case Verb::kSupport:
      // Capture stops before viewing starts, so this side does not show and view at once.
      screens_->showing().StopCapture();
      screens_->viewing().SetStarted(true);
      // Before the command: the offer arrives first, so the first pass may already use it.
      screens_->AnnounceCodecs();
      CommandEveryone(session::kYouShow);
      // This side views: its viewer is ready at once (it has no window yet).
      state_.SetDirection(app::SessionDirection::kViewing);
      stack.own().InitOwnRights();
      stack.own().ApplyOwnRights();
      // The participant list at the relay shows this side's direction from now on.
      stack.ReportNameAndDirection(app::SessionDirection::kViewing);
      state_.viewer_ready_event.Signal();
      break;
    case Verb::kPresent: {
      // Only the participants that acknowledged are asked below whether their viewer is ready.
      const std::vector<int32_t> viewers = CommandEveryone(session::kYouViewPresentation);
      state_.SetDirection(app::SessionDirection::kShowing);
      stack.own().InitOwnRights();
      stack.own().ApplyOwnRights();
      stack.ReportNameAndDirection(app::SessionDirection::kShowing);
      screens_->viewing().SetStarted(false);
      // As a showing side does when it starts: the picture goes out once the viewer (of a customer
      // who was showing until now, too) is there to take it.
      for (int32_t id : viewers) {
        stack.sender().SendCommandTo(session::kViewerReadyQuery, id,
                                     session::CommandSender::kDefaultLimitMs);
      }
      printer_.Line(screens_->showing().StartCapture() ? "showing" : "showing failed");
      break;
    }
    case Verb::kMaster: {
      // The local MasterButton result is printed in the same form as an acknowledgement of
      // kYouAreMaster.
      const bool taken = users.MasterButton(command.number);
      printer_.Line((taken ? "ack " : "noack ") + std::to_string(session::kYouAreMaster) + " " +
                    std::to_string(command.number));
      break;
    }
    case Verb::kRemove:
      users.Click(command.number, session::UsersList::kDisconnectColumn);
      break;
    case Verb::kSwap: {
      // A swap the direction rule refuses is answered by its message alone: nothing was sent.
      const session::ParticipantTable names = stack.membership().names();
      const int index = names.IndexOf(command.number);
      // The target direction is the opposite of the participant's current one, and an unknown
      // participant counts as not viewing. For example, a viewing participant is checked for
      // kCodeShowing.
      const int32_t code = index >= 0 && names.DirectionAt(index) == session::kCodeViewing
                               ? session::kCodeShowing
                               : session::kCodeViewing;
      const bool allowed = session::DirectionAllowed(names, command.number, code);
      const bool taken = users.Click(command.number, session::UsersList::kSwapColumn);
      if (allowed) {
        printer_.Line((taken ? "ack " : "noack ") + std::to_string(session::kSwapDirection) + " " +
                      std::to_string(command.number));
      }
      break;
    }
    case Verb::kChat:
      users.Click(command.number, session::UsersList::kChatColumn);
      break;
    case Verb::kUpload:
      users.Click(command.number, session::UsersList::kUploadColumn);
      break;
    case Verb::kPassword:
      // Only when the relay takes the password does it become this program's own and get
      // registered with the log.
      if (stack.requests().SetPassword(command.text)) {
        // Also this program's own password from now on.
        startup_.session_password = command.text;
        log_.RegisterSecret(command.text);
        printer_.Line("password set");
      } else {
        printer_.Line("error " + EventWord("the relay did not take the password"));
      }
      break;
    case Verb::kRefresh:
      stack.sender().PostCommand(session::kRefreshScreenCommand, 0);
      break;
    case Verb::kDepth:
      // 4 and 8 choose those depths; any other number asks for 16 bits.
      stack.sender().PostCommand(command.number == 4   ? session::kDepth4Command
                                 : command.number == 8 ? session::kDepth8Command
                                                       : session::kDepth16Command,
                                 0);
      break;
    case Verb::kNames:
      // Asks the relay for the names, then prints what views_ holds.
      stack.requests().RefreshParticipants(session::ParticipantTable::Kind::kNames);
      views_.PrintNames();
      break;
    case Verb::kSnapshot:
      Snapshot(command.text);
      break;
    case Verb::kWaitScreen:
      WaitScreen(command.number);
      break;
    case Verb::kMove:
    case Verb::kClick:
    case Verb::kKey:
    case Verb::kType:
      SendRemoteInput(command);
      break;
    case Verb::kLock:
      // As the viewer's lock button: a showing side acknowledges once its desktop locked.
      CommandEveryone(session::kLockScreenCommand, view::SessionViewerSenders::kLockLimitMs);
      break;
    case Verb::kUnlock:
      CommandEveryone(session::kUnlockScreenCommand, view::SessionViewerSenders::kUnlockLimitMs);
      break;
    case Verb::kFiles:
    case Verb::kList:
    case Verb::kGet:
    case Verb::kPut:
    case Verb::kMakeFolder:
    case Verb::kOverwrite:
    case Verb::kOverwriteReply:
    case Verb::kCancelTransfer:
      Transfer(command);
      break;
    case Verb::kSay:
    case Verb::kClip:
    case Verb::kBoardList:
    case Verb::kBoardPut:
    case Verb::kBoardGet:
    case Verb::kBoardRemove:
      Collaborate(command);
      break;
    case Verb::kRecord:
    case Verb::kStopRecord:
      Record(command);
      break;
    case Verb::kQuit:
      Quit();
      return false;
  }
  return true;
}

void MasterSession::Transfer(const MasterCommand& command) {
  using Verb = MasterCommand::Verb;
  std::vector<std::string> words;
  std::istringstream split(command.text);
  // get and put take the text as words separated by white space; the other verbs take it whole.
  for (std::string w; split >> w;) words.push_back(w);
  std::string error;
  switch (command.verb) {
    case Verb::kFiles:
      error = transfer_->Files(command.number);
      break;
    case Verb::kList:
      // An empty list argument is passed on as "-".
      error = transfer_->List(command.text.empty() ? "-" : command.text);
      break;
    case Verb::kGet:
      error = transfer_->Get(words);
      break;
    case Verb::kPut:
      error = transfer_->Put(words);
      break;
    case Verb::kMakeFolder:
      error = transfer_->MakeFolder(command.text);
      break;
    case Verb::kOverwrite:
      error = transfer_->Overwrite(command.text);
      break;
    case Verb::kOverwriteReply:
      error = transfer_->OverwriteReply(command.text);
      break;
    // Of the verbs Execute routes here, only kCancelTransfer reaches this branch.
    default:
      transfer_->Cancel();
      break;
  }
  if (!error.empty()) printer_.Line("error " + EventWord(error));
}

void MasterSession::Collaborate(const MasterCommand& command) {
  using Verb = MasterCommand::Verb;
  collab::FileboardClient& board = *collab_->fileboard();
  // Error texts come from the text table, converted from CP-1252 to UTF-8.
  auto text = [this](const char* key) { return app::Cp1252ToUtf8(texts_.LookupText(key)); };
  // The entry of the list last fetched that carries `name`.
  auto find = [&board](const std::string& name) -> std::optional<collab::FileboardEntry> {
    // Only the list last fetched is searched; a name not in it gives std::nullopt, and the start
    // below is then tried unchecked.
    for (const collab::FileboardEntry& entry : board.table()) {
      if (entry.name == name) return entry;
    }
    return std::nullopt;
  };
  switch (command.verb) {
    case Verb::kSay:
      if (!collab_->chat()->SendChat(command.text)) {
        printer_.Line("error " + EventWord("the chat line could not be sent"));
      }
      break;
    case Verb::kClip:
      collab_->clipboard()->LocalCopy(platform::CopiedText{command.text, false});
      break;
    case Verb::kBoardList:
      if (!board.FetchFileboardList()) collab_events_.Error(text("NETWORKERROR"));
      break;
    case Verb::kBoardPut:
      if (board.StartFileboardUpload(command.text) == collab::FileboardClient::Start::kBusy) {
        collab_events_.Error(text("FILEBOARDBUSY"));
      }
      break;
    case Verb::kBoardGet: {
      const std::optional<collab::FileboardEntry> entry = find(command.name);
      // An entry the list marks incomplete is refused before any download is started.
      if (entry && entry->incomplete) {
        collab_events_.Error(text("FILENOTREADY"));
      } else if (board.StartFileboardDownload(command.name, command.text) ==
                 collab::FileboardClient::Start::kBusy) {
        collab_events_.Error(text("FILEBOARDBUSY"));
      }
      break;
    }
    case Verb::kBoardRemove: {
      const std::optional<collab::FileboardEntry> entry = find(command.text);
      std::string error;
      if (entry && entry->incomplete) {
        collab_events_.Error(text("FILENOTREADYDELETE"));
      } else if (board.RemoveFromFileboard(command.text, &error)) {
        collab_events_.Done();
      } else {
        collab_events_.Error(error);
      }
      break;
    }
    default:
      break;
  }
}

void MasterSession::Record(const MasterCommand& command) {
  if (command.verb == MasterCommand::Verb::kStopRecord) {
    // Stop is still called after the error is printed when nothing records.
    if (!recorder_->recording()) printer_.Line("error " + EventWord("no recording runs"));
    recorder_->Stop();
    return;
  }
  if (recorder_->recording()) {
    printer_.Line("error " + EventWord("a recording runs already"));
    return;
  }
  // The second argument is true exactly when IsPlainRecordingName rejects the name.
  recorder_->Start(command.text, !recording::IsPlainRecordingName(command.text));
}

void MasterSession::Snapshot(const std::string& path) {
  const view::RgbImage image = screen_events_->Snapshot();
  // Empty when no screen is viewed or its replica closed.
  if (image.rgb.empty()) {
    printer_.Line("error " + EventWord("no screen has arrived"));
    return;
  }
  std::string error;
  if (!WritePngFile(path, image, &error)) {
    printer_.Line("error " + EventWord(error));
    return;
  }
  printer_.Line("snapshot " + EventWord(path) + " " + std::to_string(image.width) + "x" +
                std::to_string(image.height));
}

// Waits in steps of at most input_poll. For example, 10 seconds with an input_poll of 100 ms make
// about a hundred steps, ending early when a screen is ready or the session ends; the last step
// uses what is left, clamped at 0.
void MasterSession::WaitScreen(int32_t seconds) {
  // In short steps, so that a session that ends meanwhile ends the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::optional<int32_t> index;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    index = screen_events_->WaitForScreen(
        std::clamp(left, std::chrono::milliseconds(0), timings_.input_poll));
    // left <= input_poll means the step just taken covered the rest of the time.
    if (index || left <= timings_.input_poll || state_.session_ended()) break;
  }
  printer_.Line(index ? "wait-screen ready " + std::to_string(*index) : "wait-screen timeout");
}

void MasterSession::SendRemoteInput(const MasterCommand& command) {
  const std::vector<view::RemoteInput> records = RemoteInputFor(command, options_.keyboard);
  // No records: only the type verb reports an error; the other input verbs return silently.
  if (records.empty()) {
    if (command.verb == MasterCommand::Verb::kType) {
      printer_.Line("error " + EventWord("the keyboard cannot type this text"));
    }
    return;
  }
  // The participant whose screen is viewed; everyone when none is.
  const uint8_t destination = static_cast<uint8_t>(screen_events_->viewed().value_or(0));
  wire::PacketLayer& packets = session_->network().packet_layer();
  for (const view::RemoteInput& input : records) {
    const auto record = view::EncodeRemoteInput(input);
    const std::string_view bytes(reinterpret_cast<const char*>(record.data()), record.size());
    // Records go out in order, and the first that cannot be sent ends the command with the rest
    // unsent.
    if (!packets.SendSessionMessage(session::kRemoteInputMessage, bytes, destination)) {
      printer_.Line("error " + EventWord("the remote input could not be sent"));
      return;
    }
  }
}

void MasterSession::EndCommands() {
  // std::exchange clears the hook before calling it, so it runs at most once even though Quit and
  // Run both call EndCommands.
  if (std::function<void()> hook = std::exchange(commands_end_, nullptr)) hook();
}

void MasterSession::Quit() {
  quit_ = true;
  // Nothing else may send while the others are told to leave: a message in flight to someone
  // who left holds up the end.
  EndCommands();
  session::SessionMembership& membership = session_->stack().membership();
  // Only the session master with other participants present tells them to leave and waits.
  if (!session_->IsSessionMaster() ||
      session::OtherParticipants(membership.list(), membership.ids().participant_id).empty()) {
    return;  // nobody to wait for
  }
  front_end_.ShowStatus(texts_.LookupText("CLOSINGSESSION"));
  session_->ShutDownOthers(1);
  // Waits at most participants_left_wait for the participant-left event while the closing status
  // is shown.
  state_.participant_left_event.Wait(timings_.participants_left_wait);
}

}  // namespace vqr::master
