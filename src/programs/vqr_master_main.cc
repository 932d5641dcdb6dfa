// vqr-master: the supporter's program. See --help for the options, commands and events.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/cp1252.h"
#include "app/settings.h"
#include "app/stop_signals.h"
#include "app/text_table.h"
#include "filetransfer/peer_choice.h"
#include "filetransfer/position_keeper.h"
#include "filetransfer/window_position.h"
#include "master/master_options.h"
#include "master/master_session.h"
#include "platform/platform.h"
#include "ui/collab/qt_collaboration.h"
#include "ui/program_file_transfer_window.h"
#include "ui/recording_save_dialog.h"
#include "ui/supporter_window.h"
#include "ui/ui_thread_caller.h"
#include "ui/viewer/master_viewer.h"
#include "ui/viewer/session_viewer_binding.h"
#include "ui/viewer/viewer_handle.h"
#include "ui/viewer/viewer_message_sink.h"
#include "ui/viewer/viewer_window.h"
#include "view/viewer/view_info_table.h"

namespace {

// Test-only shortenings: `name` in the environment as milliseconds, else `fallback`.
std::chrono::milliseconds EnvironmentMs(const char* name, std::chrono::milliseconds fallback) {
  const char* text = std::getenv(name);
  int ms = 0;
  if (text &&
      std::from_chars(text, text + std::char_traits<char>::length(text), ms).ec == std::errc() &&
      ms >= 0) {
    return std::chrono::milliseconds(ms);
  }
  return fallback;
}

// --gui: the session runs on a thread of its own (the commands keep working) while the viewer
// window runs on this thread. Closing the window ends the session like "quit"; the end of the
// session closes the window.
int RunWithViewer(const vqr::master::MasterOptions& options, vqr::platform::Platform& platform,
                  vqr::master::MasterTimings timings, int stop, const char* program) {
  using namespace vqr;
  ui::ViewerHandle handle;
  view::ViewInfoTable infos;
  ui::ViewerMessageSink info_sink(handle, 256, &infos);
  timings.session.sinks.view_information = &info_sink;
  timings.session.sinks.reception_tick = [&handle] { handle.ReceptionTick(); };
  timings.participants_changed = [&handle] { handle.ParticipantsChanged(); };
  // The collaboration window beside the viewer: chat, fileboard and the participants.
  const app::TextTable texts;
  ui::QtCollaboration collab_windows(texts, app::ApplicationTitle(app::Settings{}.appname));
  timings.chat_window = &collab_windows;
  timings.fileboard_window = &collab_windows;
  timings.add_to_session = [&collab_windows](session::SessionSubsystemsOptions& session_options) {
    collab_windows.AddTo(session_options);
  };
  const std::string title = app::ApplicationTitle(app::Settings{}.appname);
  timings.ask_recording_name = [title](const recording::SaveQuestion& q) {
    return ui::AskRecordingSaveName(title, q.self_playing_filter, q.plain_filter);
  };
  master::MasterSession session(options, platform, stdout, timings);

  // The window sends into the session while it is open (moves, view information, the periodic
  // Shift releases), so it closes before the session's network stops and drains its queue.
  std::mutex mu;
  std::condition_variable changed;
  bool ending = false;         // guarded by mu: the commands ended, the window must close
  bool window_closed = false;  // guarded by mu
  session.SetCommandsEndHook([&] {
    std::unique_lock lock(mu);
    ending = true;
    changed.wait(lock, [&] { return window_closed; });
  });
  auto close_window = [&] {
    {
      std::lock_guard lock(mu);
      window_closed = true;
    }
    changed.notify_all();
  };
  int status = master::kMasterExitOk;
  std::thread commands([&] { status = session.Run(STDIN_FILENO, stop); });
  if (!session.WaitForSession()) {
    close_window();
    commands.join();
    return status;
  }

  ui::MasterViewerOptions viewer;
  viewer.viewing = &session.viewing();
  viewer.links.view_infos = &infos;
  // The remote pointer: the cross and, with the control, its shape over the picture.
  viewer.links.cursor = &session.cursor();
  session.cursor().AddListener(&handle);
  viewer.links.keyboard_layout = [keyboard = options.keyboard] { return keyboard; };
  // A computer reached through its unattended service: its bar offers Ctrl+Alt+Del and the lock.
  viewer.links.service_client = options.connect != 0;
  // The same senders and participant facts as vqr_k's viewer window.
  ui::SessionViewerBinding binding;
  binding.Bind(session.subsystems(), viewer.links);
  const int32_t session_id = session.subsystems().stack().membership().ids().session_id;
  viewer.links.waiting_text =
      "Session " + std::to_string(session_id) + " - waiting for a customer to join";
  viewer.keep_running = [&] {
    std::lock_guard lock(mu);
    return !ending;
  };
  viewer.also_notify = &session.screen_events();
  viewer.handle = &handle;
  viewer.links.open_chat = [&collab_windows] { collab_windows.ShowPublicChat(); };
  viewer.links.toggle_recording = [&session] { session.recorder().Toggle(); };
  viewer.links.recording = [&session] { return session.recorder().recording(); };
  // The file transfer window shares the engine of the commands; made on the Qt thread with the
  // viewer, and gone before it closes (the engine runs on until the session ends). Its place is
  // kept at the relay for the user, read and written on the keeper's thread.
  filetransfer::PositionKeeper position_keeper(
      [&session](const std::string& name) {
        return filetransfer::FetchRelayValue(session.subsystems().stack().requests(), name);
      },
      [&session](const std::string& name, const std::string& value) {
        filetransfer::StoreRelayValue(session.subsystems().stack().requests(), name, value);
      });
  std::unique_ptr<ui::UiThreadCaller> files_caller;
  std::unique_ptr<ui::ProgramFileTransferWindow> files_window;
  viewer.links.open_file_transfer = [&files_window, &session] {
    if (!files_window) return;
    const session::SessionMembership& membership = session.subsystems().stack().membership();
    files_window->Open(filetransfer::PeerCandidates(membership.names()),
                       membership.ids().participant_id);
  };
  viewer.links.files_dropped = [&files_window, &session](const std::string& paths) {
    if (!files_window) return;
    const session::SessionMembership& membership = session.subsystems().stack().membership();
    files_window->FilesDropped(filetransfer::PeerCandidates(membership.names()),
                               membership.ids().participant_id, paths);
  };
  viewer.on_handle = [&collab_windows, &session, &files_caller, &texts, &files_window,
                      &position_keeper](ui::ViewerHandle* open) {
    if (open) {
      collab_windows.Bind(session.subsystems(), session.collaboration());
      files_caller = std::make_unique<ui::UiThreadCaller>();
      files_window = std::make_unique<ui::ProgramFileTransferWindow>(
          session.transfer().engine(),
          [&session](filetransfer::TransferUser* user) { session.transfer().SetWindowUser(user); },
          *files_caller,
          QString::fromStdString(app::Cp1252ToUtf8(texts.LookupText("FILETRANSFER"))));
      files_window->SetPositionKeeper(&position_keeper);
    } else {
      collab_windows.CloseWindows();
      if (files_window) {
        files_caller->Close();  // a question waiting for the window is answered Cancel
        files_window->CloseOnUiThread();
        files_window.reset();
        files_caller.reset();
      }
    }
  };
  // The session window first; the viewer shows whenever a customer's screen does.
  viewer.links.hide_without_screen = true;
  // The viewer's links are moved into the viewer: the window takes copies of its own now.
  ui::SupporterWindow::Links supporter;
  supporter.session_id = session_id;
  supporter.relay = options.relay;
  supporter.password = options.password;
  supporter.participants = viewer.links.participants;
  supporter.own_id = viewer.links.own_participant_id;
  supporter.recording = viewer.links.recording;
  supporter.title = title;
  viewer.companion = [&session, &collab_windows, supporter,
                      open_files = viewer.links.open_file_transfer](ui::ViewerWindow& window) {
    ui::SupporterWindow::Links links = supporter;
    links.act = [&session, &window, &collab_windows, open_files](
                    ui::SupporterWindow::Action action, int32_t id, const std::string& text) {
      using Action = ui::SupporterWindow::Action;
      using Verb = master::MasterCommand::Verb;
      auto post = [&session](Verb verb, int32_t number = 0, std::string text = {}) {
        master::MasterCommand command;
        command.verb = verb;
        command.number = number;
        command.text = std::move(text);
        session.PostCommand(std::move(command));
      };
      switch (action) {
        case Action::kSupport:
          return post(Verb::kSupport);
        case Action::kPresent:
          return post(Verb::kPresent);
        case Action::kSwap:
          return post(Verb::kSwap, id);
        case Action::kMakeMaster:
          return post(Verb::kMaster, id);
        case Action::kRemove:
          return post(Verb::kRemove, id);
        case Action::kSetPassword:
          return post(Verb::kPassword, 0, text);
        case Action::kChat:
          return collab_windows.ShowPublicChat();
        case Action::kFiles:
          if (open_files) open_files();
          return;
        case Action::kRecord:
          return session.recorder().Toggle();
        case Action::kEndSession:
          return window.Exit();
      }
    };
    return std::make_unique<ui::SupporterWindow>(std::move(links));
  };
  // Qt sees only the program's name: our options are not its.
  std::string name = program;
  char* qt_argv[] = {name.data(), nullptr};
  int qt_argc = 1;
  const int shown = ui::RunMasterViewer(qt_argc, qt_argv, std::move(viewer));
  // While the session still runs: the participant operations still queued and the bar's place,
  // which the viewer stored as it closed.
  binding.Unbind();
  collab_windows.Unbind();
  position_keeper.Stop();  // the file transfer window's place is written now
  session.cursor().RemoveListener(&handle);
  close_window();
  if (shown == 2) {
    std::fputs("vqr-master: no display for the window; the commands keep working\n", stderr);
  } else if (shown == 0) {
    session.RequestQuit();  // the user closed the window
  }
  commands.join();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // A password on the command line stays readable by every user unless overwritten.
  vqr::master::ScrubPasswordArgument(argc, argv);
  vqr::master::ParsedMasterOptions parsed = vqr::master::ParseMasterOptions(args);
  if (parsed.help) {
    std::fputs(vqr::master::MasterUsage().c_str(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "vqr-master: %s\nTry 'vqr-master --help'.\n", parsed.error.c_str());
    return 2;
  }
  if (std::string error; !vqr::master::ReadMasterPassword(parsed.options, &error)) {
    std::fprintf(stderr, "vqr-master: %s\n", error.c_str());
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  // SIGINT, SIGTERM and SIGHUP end the session in order, like "quit"; the threads started later
  // inherit the mask, so the signals reach only the descriptor.
  vqr::app::StopSignals stop_signals;
  const int stop = stop_signals.descriptor();
  std::unique_ptr<vqr::platform::Platform> platform = vqr::platform::MakePosixPlatform();
  vqr::master::MasterTimings timings;
  // The wait for the customers to leave when quitting, and the silence that breaks the link.
  timings.participants_left_wait =
      EnvironmentMs("VQR_LEFT_WAIT_MS", timings.participants_left_wait);
  timings.silence_limit = EnvironmentMs("VQR_SILENCE_LIMIT_MS", timings.silence_limit);
  timings.open_display = vqr::platform::MakeDisplayOpener("");
  if (parsed.options.gui) {
    return RunWithViewer(parsed.options, *platform, timings, stop, argv[0]);
  }
  vqr::master::MasterSession session(parsed.options, *platform, stdout, timings);
  return session.Run(STDIN_FILENO, stop);
}
