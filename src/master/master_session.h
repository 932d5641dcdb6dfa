// vqr-master's program: creates the session through the same session layer the customer program
// uses (as its master), then carries out the commands of its input and prints the events, until
// the input says "quit" or ends, or the session ends.
//
// Threads: Run and Execute on one thread (the program's, or a thread of its own next to a viewer
// window); events are printed from the session's threads as well.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/diagnostic_log.h"
#include "app/session_state.h"
#include "app/settings.h"
#include "app/startup_options.h"
#include "app/text_table.h"
#include "collab/collaboration.h"
#include "master/collab_events.h"
#include "master/connection_events.h"
#include "master/cursor_events.h"
#include "master/event_printer.h"
#include "master/master_command.h"
#include "master/master_front_end.h"
#include "master/master_options.h"
#include "master/master_screens.h"
#include "master/master_views.h"
#include "master/transfer_commands.h"
#include "platform/display.h"
#include "platform/platform.h"
#include "recording/recorder.h"
#include "session/session_subsystems.h"
#include "view/viewing/screen_sides.h"

namespace vqr::master {

inline constexpr int kMasterExitOk = 0;
inline constexpr int kMasterExitNoSession = 1;  // the session could not be created

// The reason of the "ended" event: 0 after quit, 1 the relay ended the session, 2 packets were
// lost (or both, 3), 4 the last other participant left.
inline constexpr uint32_t kEndedAlone = 4;
uint32_t EndedReason(uint32_t reason_bits);

struct MasterTimings {
  // How long quitting waits for the customers to leave after ShutDownCommand.
  std::chrono::milliseconds participants_left_wait{5000};
  // How often the command loop looks whether the session ended meanwhile.
  std::chrono::milliseconds input_poll{100};
  // The silence while viewing that prints "connection broken" (the viewer window's 13 s).
  std::chrono::milliseconds silence_limit{13000};
  session::SessionSubsystemsOptions session = {};
  // The display that "present" shares, as the program entry opens it (the window system's, or a
  // fake in tests); empty: presenting fails.
  platform::OpenDisplay open_display;
  // Told whenever a participant joined or left (a viewer window starts again); may be empty.
  std::function<void()> participants_changed;
  // Windows that show the chat and the fileboard besides the event lines (--gui); may be null.
  collab::ChatDisplay* chat_window = nullptr;
  collab::FileboardObserver* fileboard_window = nullptr;
  // Called with the session's options once this program put its own parts in, before the session
  // is made (the windows wrap the participant views there); may be empty.
  std::function<void(session::SessionSubsystemsOptions&)> add_to_session;
  // The record button's save dialog (--gui): the name picked, std::nullopt when cancelled. Empty:
  // a recording started by the button is discarded at its end.
  std::function<std::optional<std::string>(const recording::SaveQuestion&)> ask_recording_name;
  // Told whenever a recording starts or ends (the record button); may be empty.
  std::function<void(bool recording)> recording_changed;
};

class MasterSession {
 public:
  // `platform` must outlive the session; events go to `out`.
  MasterSession(MasterOptions options, platform::Platform& platform, std::FILE* out,
                MasterTimings timings = {});
  ~MasterSession();

  // Creates the session, then reads commands from the descriptor `input` until the end. The
  // descriptor `stop`, when not -1, ends the session like "quit" once it becomes readable (a
  // signalfd for SIGINT and SIGTERM). Returns the exit status.
  int Run(int input, int stop = -1);

  // Carries out one command; false when it ends the program (quit).
  bool Execute(const MasterCommand& command);

  // From any thread: ends the session like "quit" (once Run reads commands; before that, Run
  // quits as soon as the session exists).
  void RequestQuit();
  // From any thread (a window's button): Run carries the command out on its thread, after the
  // commands before it, as if it had been read. Returns at once.
  void PostCommand(MasterCommand command);
  // From any thread: waits until Run created the session (true) or failed to (false).
  bool WaitForSession();
  // Called once by Run on its thread when the commands end (before "quit" tells the others to
  // leave, and before the network stops): whatever still sends into the session (a viewer
  // window) must stop here, or the last messages cannot drain. Set it before Run.
  void SetCommandsEndHook(std::function<void()> hook) { commands_end_ = std::move(hook); }

  // The session's parts, for a viewer window; they exist from construction to destruction.
  view::viewing::ScreenViewing& viewing() { return screens_->viewing(); }
  view::viewing::CursorReceiver& cursor() { return screens_->cursor(); }
  session::SessionSubsystems& subsystems() { return *session_; }
  // The file transfer commands and their engine (the --gui window shares it).
  TransferCommands& transfer() { return *transfer_; }
  // The events' listener to the viewing side's repaints (see MasterScreens::repaint_sink).
  view::RepaintSink& screen_events() { return screen_events_->repaint_sink(); }
  collab::Collaboration& collaboration() { return *collab_; }
  // The recorder of "record" and the record button.
  recording::Recorder& recorder() { return *recorder_; }

 private:
  // The command to every other participant, waiting for each acknowledgement (printed).
  // Returns the participants that acknowledged.
  std::vector<int32_t> CommandEveryone(int32_t code,
                                       int limit_ms = session::CommandSender::kDefaultLimitMs);
  void Quit();
  void EndCommands();  // runs the commands-end hook once
  void SetCreated(bool created);
  // The snapshot, wait-screen and remote input commands.
  void Snapshot(const std::string& path);
  void Record(const MasterCommand& command);
  void WaitScreen(int32_t seconds);
  void SendRemoteInput(const MasterCommand& command);
  // The file transfer commands.
  void Transfer(const MasterCommand& command);
  // The chat, clipboard and fileboard commands.
  void Collaborate(const MasterCommand& command);

  MasterOptions options_;
  MasterTimings timings_;
  EventPrinter printer_;
  MasterFrontEnd front_end_;
  MasterViews views_;
  app::TextTable texts_;
  app::Settings settings_;
  app::StartupOptions startup_;
  app::DiagnosticLog log_;
  app::SessionState state_;
  // Both screen sides; they outlive the session, whose router feeds them.
  std::unique_ptr<view::viewing::ScreenSides> screens_;
  std::unique_ptr<MasterScreens> screen_events_;
  // Fed by the session's router: outlives the session; its threads stop before the network.
  std::unique_ptr<TransferCommands> transfer_;
  CollabEvents collab_events_;
  // Unbound before the session goes.
  std::unique_ptr<collab::Collaboration> collab_;
  std::unique_ptr<CursorEvents> cursor_events_;
  ConnectionEvents connection_events_;
  // Called by the session's threads: outlives the session.
  std::unique_ptr<recording::Recorder> recorder_;
  std::unique_ptr<session::SessionSubsystems> session_;
  std::function<void()> commands_end_;
  bool quit_ = false;  // Run's thread: the session ends because this program quit
  // Readable once RequestQuit was called (an eventfd).
  int quit_fd_ = -1;
  // Readable while posted commands wait (an eventfd).
  int posted_fd_ = -1;
  std::mutex posted_mu_;  // guards posted_; never held while a command runs
  std::vector<MasterCommand> posted_;
  std::mutex created_mu_;
  std::condition_variable created_changed_;
  std::optional<bool> created_;  // guarded by created_mu_
};

}  // namespace vqr::master
