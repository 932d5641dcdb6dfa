// vqr_k: the customer's program. Joins a support session by its session ID and then shows this
// computer's screen or views the supporter's, as the supporter decides.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/console_front_end.h"
#include "app/cp1252.h"
#include "app/crash_handler.h"
#include "app/program.h"
#include "app/stop_signals.h"
#include "collab/chat_message.h"
#include "collab/collaboration.h"
#include "collab/console_chat.h"
#include "filetransfer/position_keeper.h"
#include "filetransfer/program_file_transfer.h"
#include "filetransfer/window_position.h"
#include "platform/clipboard.h"
#include "platform/platform.h"
#include "platform/posix/screen_locker_posix.h"
#include "platform/x11/hot_key_x11.h"
#include "platform/x11/modifier_keys_x11.h"
#include "platform/x11/root_size_x11.h"
#include "platform/x11/screen_saver_suspend_x11.h"
#include "recording/playback_side.h"
#include "recording/recorder.h"
#include "recording/replica_target.h"
#include "screen/app_filter/app_filter.h"
#include "session/message_types.h"
#include "session/session_subsystems.h"
#include "transport/network.h"
#include "ui/app_filter_dialog.h"
#include "ui/collab/qt_collaboration.h"
#include "ui/dialog_environment.h"
#include "ui/host_side.h"
#include "ui/pointer_marker_windows.h"
#include "ui/program_file_transfer_window.h"
#include "ui/qt_front_end.h"
#include "ui/qt_runner.h"
#include "ui/recording_save_dialog.h"
#include "ui/service_control_window.h"
#include "ui/termination_warning.h"
#include "ui/viewer/remote_view_window.h"
#include "ui/viewer/session_viewer.h"
#include "update/program_update.h"
#include "view/input/pointer_marker_board.h"
#include "view/input/showing_side_input.h"
#include "view/viewing/screen_sides.h"

namespace {

constexpr char kUsage[] =
    "Usage: vqr_k [switches]\n"
    "\n"
    "Joins the support session whose ID your supporter gave you.\n"
    "\n"
    "  /sid:ID             session ID (five digits); asked for when missing\n"
    "  /pwd:PASSWORD       session password\n"
    "  /username:NAME      the name the other participants see (default: your login name)\n"
    "  /server:HOST        relay server (HOST or HOST:DIRECTPORT:HTTPPORT)\n"
    "  /httpauth:USER:PASS proxy credentials\n"
    "  /log[:FOLDER]       log folder; /info:\"TEXT\" stores a session information text\n"
    "  /console            use the terminal instead of windows: chat lines and fileboard\n"
    "                      changes are printed, lines typed after the join are sent as chat\n"
    "  /record[:FOLDER]    record sessions started by the unattended service (/serviceclient)\n"
    "                      into FOLDER as self-playing recordings; without FOLDER the\n"
    "                      recording is offered for saving when the program ends\n"
    "  RECORDING           play a recording back (a .vq2 file or a self-playing recording);\n"
    "                      a self-playing recording started on its own plays itself\n"
    "\n"
    "Not yet available (accepted but ignored in this version):\n"
    "  /scm                show the unattended service's control window\n"
    "\n"
    "Switches are case-sensitive and may come in any order. Exit status: 0 the session ran,\n"
    "1 the join failed or was cancelled, 2 the supporter did not start the session in time.\n";

// A test-only shortening of a wait, in milliseconds, from the environment.
void WaitFromEnvironment(const char* name, std::chrono::milliseconds& wait) {
  const char* text = std::getenv(name);
  int ms = 0;
  if (text && std::from_chars(text, text + std::strlen(text), ms).ec == std::errc() && ms >= 0) {
    wait = std::chrono::milliseconds(ms);
  }
}

// What the viewer window learns from the program: texts, title, the start mode, the status line's
// figures, and the exit button, which ends the session after the termination warning.
vqr::ui::ViewerLinks ViewerLinksFor(
    vqr::app::ProgramContext& context, vqr::ui::QtFrontEnd& windows,
    const std::unique_ptr<vqr::session::SessionSubsystems>& session) {
  vqr::ui::ViewerLinks links;
  links.texts = &context.texts;
  links.title = context.settings.application_title;
  links.start_zoom = context.settings.startzoom != 0;
  links.status = [&session] {
    vqr::view::StatusInputs in;
    if (!session) return in;
    in.session_id = session->stack().membership().ids().session_id;
    in.http_tunnel = session->network().connections().TunnelInUse();
    in.send_rate = session->network().packet_layer().SendRate();
    in.receive_rate = session->network().packet_layer().ReceiveRate();
    return in;
  };
  vqr::app::SessionState& state = context.state;
  links.exit_requested = [&windows, &session, &state] {
    const bool master = session && session->IsSessionMaster();
    const int count = session ? session->stack().membership().ListCount() : 2;
    if (windows.AskTerminationWarning(master, count, nullptr) != vqr::ui::kMayExit) return false;
    // Handed over without waiting: the side shows its status through this (the Qt) thread. The
    // viewing side closes the window as it ends.
    state.PostTermination(vqr::app::TerminationRequest::kTerminate);
    return false;
  };
  return links;
}

// The session recorder: self-playing recordings are copies of this program; the save dialog is
// Qt's with windows, a question on the terminal without.
std::unique_ptr<vqr::recording::Recorder> MakeRecorder(
    vqr::app::ProgramContext& context, vqr::app::FrontEnd& front_end, bool windows,
    const std::unique_ptr<vqr::session::SessionSubsystems>& session,
    vqr::view::viewing::ScreenSides& screens) {
  vqr::recording::RecorderOptions options;
  options.program_image = context.platform.processes->ExecutablePath();
  vqr::recording::RecorderHooks hooks;
  const std::string title = context.settings.application_title;
  hooks.show_error = [&front_end, title](const std::string& text) {
    front_end.ShowMessage(text, title, vqr::app::Buttons::kOk, vqr::app::Icon::kError, true);
  };
  if (windows) {
    hooks.ask_save_name = [title](const vqr::recording::SaveQuestion& q) {
      return vqr::ui::AskRecordingSaveName(title, q.self_playing_filter, q.plain_filter);
    };
  } else {
    hooks.ask_save_name = [&front_end, title](const vqr::recording::SaveQuestion&) {
      return front_end.AskText(title, "Save the recording as (empty: discard it): ", false);
    };
  }
  vqr::app::SessionState& state = context.state;
  hooks.full_picture = [&state, &session, &screens] {
    if (state.direction() == vqr::app::SessionDirection::kShowing) {
      screens.showing().FullRefresh();
    } else if (session) {
      // Posted: the record button runs on the Qt thread, which never waits.
      session->stack().sender().PostCommand(vqr::session::kRefreshScreenCommand, 0);
    }
  };
  return std::make_unique<vqr::recording::Recorder>(context.texts, std::move(options),
                                                    std::move(hooks));
}

// Where a stop signal finds the running program: before the program exists the request is kept
// and handed over when it registers.
class StopTarget {
 public:
  void Register(vqr::app::Program* program) {
    std::lock_guard lock(mu_);
    program_ = program;
    if (program_ != nullptr && pending_) program_->RequestStop();
  }
  void Stop() {
    std::lock_guard lock(mu_);
    pending_ = true;
    if (program_ != nullptr) program_->RequestStop();  // never waits
  }

 private:
  std::mutex mu_;  // guards both
  vqr::app::Program* program_ = nullptr;
  bool pending_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // The password stays readable by every user in the argument memory unless overwritten.
  vqr::app::ScrubSecretArguments(argc, argv);
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  // SIGTERM, SIGINT and SIGHUP end the program in order: it leaves the session, so that the others
  // see it go. A second signal ends it at once. Before any thread starts.
  StopTarget stop_target;  // outlives the watching thread
  std::atomic<int> stops{0};
  vqr::app::StopSignals stop_signals;
  stop_signals.Start([&stop_target, &stops](int signal) {
    if (stops.fetch_add(1) > 0) std::_Exit(128 + signal);
    stop_target.Stop();
  });
  vqr::app::ProgramTimings timings;
  WaitFromEnvironment("VQR_DIRECTION_WAIT_MS", timings.direction_wait);
  WaitFromEnvironment("VQR_LEFT_WAIT_MS", timings.participant_left_wait);
  std::unique_ptr<vqr::platform::Platform> platform = vqr::platform::MakePosixPlatform();

  // The program's start, session and shut-down, talking to the person through `front_end`.
  // `terminal` is the front end when it is the terminal, else null.
  auto run = [&](vqr::app::FrontEnd& front_end, vqr::ui::QtFrontEnd* windows,
                 const vqr::app::ConsoleFrontEnd* terminal) {
    // Declared before the program, so that they outlive it; the screen sides outlive the session
    // whose router feeds them.
    std::unique_ptr<vqr::screen::AppFilter> app_filter;
    std::unique_ptr<vqr::ui::AppFilterDialogs> app_filter_dialogs;
    std::unique_ptr<vqr::ui::PointerMarkerWindows> marker_windows;
    std::unique_ptr<vqr::view::PointerMarkerBoard> markers;
    std::unique_ptr<vqr::view::viewing::ScreenSides> screens;
    std::unique_ptr<vqr::view::ShowingSideInput> remote_input;
    std::unique_ptr<vqr::app::ScreenSharing> sharing;
    std::unique_ptr<vqr::platform::ScreenLockerPosix> locker;
    std::unique_ptr<vqr::platform::ModifierKeysX11> modifier_keys;
    std::unique_ptr<vqr::ui::SessionViewer> viewer;
    // Called by the session's threads and the viewer: outlive the session.
    std::unique_ptr<vqr::recording::Recorder> recorder;
    std::unique_ptr<vqr::recording::ReplicaTarget> playback_target;
    std::unique_ptr<vqr::recording::PlaybackSide> playback;
    std::unique_ptr<vqr::filetransfer::ProgramFileTransfer> files;
    std::unique_ptr<vqr::ui::ProgramFileTransferWindow> files_window;
    std::unique_ptr<vqr::platform::Clipboard> clipboard;
    std::unique_ptr<vqr::collab::ConsoleChat> console_chat;
    std::unique_ptr<vqr::ui::QtCollaboration> collab_windows;
    std::unique_ptr<vqr::collab::Collaboration> collab;
    std::unique_ptr<vqr::update::ProgramUpdate> update;
    std::unique_ptr<vqr::session::SessionSubsystems> session;
    // Reads and writes the file transfer window's place through the session: goes before it.
    std::unique_ptr<vqr::filetransfer::PositionKeeper> position_keeper;
    std::unique_ptr<vqr::ui::QtServicePanel> service_panel;
    std::unique_ptr<vqr::platform::RootSizeX11> root_size;
    // Uses most of the above from its worker: goes first.
    std::unique_ptr<vqr::ui::HostSide> host_side;
    vqr::app::Program program(
        *platform, front_end,
        [&app_filter, &app_filter_dialogs, &marker_windows, &markers, &screens, &remote_input,
         &sharing, &locker, &modifier_keys, &viewer, &recorder, &playback_target, &playback, &files,
         &files_window, &clipboard, &console_chat, &collab_windows, &collab, &update, &session,
         &position_keeper, &root_size, &host_side, &front_end, &service_panel, terminal,
         windows](vqr::app::ProgramContext& context) {
          // The showing side captures $DISPLAY, with or without windows of our own.
          vqr::view::viewing::ScreenSidesOptions screen_options;
          // A desktop that cannot be shown (a Wayland compositor without a screen copy, a
          // sharing the customer did not allow in the desktop's dialog) says why in the status
          // window and to the others in the chat; the showing side then ends as at a stop.
          // The customer stopping the sharing on the desktop (the desktop portal's session ends)
          // ends the showing side as the customer's own stop does.
          vqr::app::SessionState& state = context.state;
          auto sharing_notice = [&front_end, &collab,
                                 &state](const vqr::platform::DisplayNotice& notice) {
            front_end.ShowStatus(notice.text);
            if (collab && collab->chat()) collab->chat()->SendChat(notice.text);
            if (notice.sharing_ended) {
              state.PostTermination(vqr::app::TerminationRequest::kShutDown);
            }
          };
          // A desktop dialog still waiting for the customer's answer gives up when the program
          // or the session ends.
          auto ending = [&state] { return state.stop_requested() || state.session_ended(); };
          screen_options.open_display =
              [open = vqr::platform::MakeDisplayOpener("", sharing_notice, ending), &front_end,
               &collab](vqr::platform::DisplayUse use, vqr::platform::DisplayBundle* out) {
                if (open(use, out)) return true;
                if (use == vqr::platform::DisplayUse::kCapture) {
                  const std::string reason = vqr::platform::DisplayUnavailableReason();
                  if (!reason.empty()) {
                    front_end.ShowStatus(reason);
                    if (collab && collab->chat()) collab->chat()->SendChat(reason);
                  }
                }
                return false;
              };
          screen_options.capture.layered_windows = context.settings.captureblt != 0;
          screen_options.capture.locked_text = context.texts.LookupText("WORKSTATIONLOCKED");
          screen_options.viewing_side_running = [&state] {
            return state.viewing().state() == vqr::app::SideState::kRunning;
          };
          // Without windows, viewing still keeps the replicas, but only where a display is
          // there to look at; without one the viewing side cannot start, like the capture.
          const vqr::platform::Environment& env = *context.platform.environment;
          screen_options.viewer_available = [&env] {
            const std::optional<std::string> display = env.Get("DISPLAY");
            return display && !display->empty();
          };
          // Sharing starts with the whole desktop (no share warning is asked yet); the filter's
          // settings still hide the applications they name.
          app_filter = std::make_unique<vqr::screen::AppFilter>(
              context.settings.appfilterlist, context.settings.appfilterallow, getpid());
          screen_options.app_filter = app_filter.get();
          screen_options.on_showing_start = [&app_filter] { app_filter->ShareWholeDesktop(); };
          // With windows, the other participants' pointers show on this screen as markers while
          // it is shown, built at each start and whenever the participants change.
          if (windows) {
            marker_windows = std::make_unique<vqr::ui::PointerMarkerWindows>(
                [&screens](const vqr::platform::Rect& r) {
                  screens->showing().WithCapture(
                      [&r](vqr::screen::Capture& c) { c.AddDirtyRect(r); });
                });
            vqr::view::MarkerOptions marker_options;
            marker_options.disabled = context.settings.disableshowcursor != 0;
            marker_options.click_only = context.settings.clickshowcursor != 0;
            marker_options.colour_setting = context.settings.showcursorcolor;
            markers = std::make_unique<vqr::view::PointerMarkerBoard>(
                *marker_windows, marker_options,
                [&session] {
                  return session ? session->stack().membership().ids().participant_id : 0;
                },
                [&session] {
                  return session ? session->stack().membership().names()
                                 : vqr::session::ParticipantTable(
                                       vqr::session::ParticipantTable::Kind::kNames);
                });
            // The toolbar's button opens the application filter dialog.
            {
              app_filter_dialogs = std::make_unique<vqr::ui::AppFilterDialogs>(
                  windows->caller(),
                  [windows]() -> const vqr::ui::DialogEnvironment& {
                    return windows->environment();
                  },
                  *app_filter, vqr::platform::MakeDisplayOpener(""),
                  [&screens] {
                    screens->showing().WithCapture([](vqr::screen::Capture& c) {
                      if (c.state() != vqr::screen::CaptureState::kRunning) return;
                      c.MarkAllDirty();
                      c.WakeCapture();
                    });
                  });
            }
            // With a filter list in the settings and no share warning to ask, the first sharing
            // opens the application filter dialog, so that the user sees what is shared. The host
            // toolbar, which opens before, builds the pointer markers and sends the rights.
            const vqr::app::Settings& settings = context.settings;
            screen_options.on_showing_start = [&app_filter, &app_filter_dialogs, &session,
                                               &settings, &context, opened = false]() mutable {
              app_filter->ShareWholeDesktop();
              const bool master = session && session->IsSessionMaster();
              if (!settings.appfilterlist.empty() && !opened &&
                  !vqr::ui::ShareWarningWanted(settings, master, context.options.service_client)) {
                opened = true;
                app_filter_dialogs->Open();
              }
            };
            screen_options.showing_start_inits_rights = false;
            screen_options.on_showing_stop = [&markers] { markers->RemovePointerMarkers(); };
          }
          screens = std::make_unique<vqr::view::viewing::ScreenSides>(std::move(screen_options));
          // Remote input for the captured display, allowed to whom this side gives the control.
          // Where the desktop asks the customer before giving control (the desktop portal), a
          // refusal is said in the status window and to the others in the chat.
          remote_input = std::make_unique<vqr::view::ShowingSideInput>(
              screens->showing(),
              [&session] { return session ? session->stack().own().control_holder() : 0; },
              vqr::platform::MakeDisplayOpener("", sharing_notice), markers.get(),
              app_filter.get());
          vqr::session::SessionSubsystemsOptions features;
          screens->AddTo(features);
          // The recorder sees what this participant receives and sends; a recording starts with
          // the whole picture.
          recorder = MakeRecorder(context, front_end, windows != nullptr, session, *screens);
          features.sinks.recorder = [rec = recorder.get()](int16_t type, std::string_view m) {
            rec->RecordMessage(type, m);
          };
          features.send_observer = [rec = recorder.get()](int16_t type, std::string_view m,
                                                          uint8_t) { rec->RecordMessage(type, m); };
          features.sinks.remote_input = remote_input.get();
          // Keys and buttons still held by remote input are released when the side stops.
          sharing = remote_input->ReleasingOnStop(*features.screen_sharing);
          features.screen_sharing = sharing.get();
          // The lock-screen command locks this desktop the way its own lock does.
          locker = std::make_unique<vqr::platform::ScreenLockerPosix>(env);
          features.screen_locker = locker.get();
          // Shift held on the display sends the transfer log to its file at once.
          if (const std::optional<std::string> display = env.Get("DISPLAY");
              display && !display->empty()) {
            modifier_keys = std::make_unique<vqr::platform::ModifierKeysX11>("");
            features.shift_held = [keys = modifier_keys.get()] { return keys->ShiftHeld(); };
          }
          // The other participants may reach this computer's files with its user's consent.
          files = std::make_unique<vqr::filetransfer::ProgramFileTransfer>(context);
          files->AddTo(features);
          // With windows, the supporter's screen is shown in the viewer window; its file-transfer
          // button browses the other participant's files.
          if (windows) {
            files_window = std::make_unique<vqr::ui::ProgramFileTransferWindow>(
                files->engine(),
                [f = files.get()](vqr::filetransfer::TransferUser* u) { f->SetWindowUser(u); },
                windows->caller(),
                QString::fromStdString(
                    vqr::app::Cp1252ToUtf8(context.texts.LookupText("FILETRANSFER"))));
            // The window's place is kept at the relay for the user.
            position_keeper = std::make_unique<vqr::filetransfer::PositionKeeper>(
                [&session](const std::string& name) -> std::optional<std::string> {
                  if (!session) return std::nullopt;
                  return vqr::filetransfer::FetchRelayValue(session->stack().requests(), name);
                },
                [&session](const std::string& name, const std::string& value) {
                  if (session) {
                    vqr::filetransfer::StoreRelayValue(session->stack().requests(), name, value);
                  }
                });
            files_window->SetPositionKeeper(position_keeper.get());
            // The consent question and the progress of copies the supporter makes are there
            // before the window is ever opened.
            windows->caller().Run([&files_window, &context] {
              files_window->Prepare(true, QString::fromStdString(vqr::app::Cp1252ToUtf8(
                                              context.settings.application_title + " - " +
                                              context.texts.LookupText("FILETRANSFER"))));
            });
            vqr::ui::ViewerLinks links = ViewerLinksFor(context, *windows, session);
            links.open_chat = [&collab_windows] {
              if (collab_windows) collab_windows->ShowPublicChat();
            };
            // Rights and, among more than two, the picture the others show: as a headless
            // viewer does.
            links.started = [&screens] { screens->ViewerStarted(); };
            links.open_file_transfer = [&files_window, &session] {
              if (!session) return;
              const vqr::session::SessionMembership& membership = session->stack().membership();
              files_window->Open(vqr::filetransfer::PeerCandidates(membership.names()),
                                 membership.ids().participant_id);
            };
            links.files_dropped = [&files_window, &session](const std::string& paths) {
              if (!session) return;
              const vqr::session::SessionMembership& membership = session->stack().membership();
              files_window->FilesDropped(vqr::filetransfer::PeerCandidates(membership.names()),
                                         membership.ids().participant_id, paths);
            };
            links.toggle_recording = [rec = recorder.get()] { rec->Toggle(); };
            links.recording = [rec = recorder.get()] { return rec->recording(); };
            links.play_begin = [&playback] { playback->PlayBegin(); };
            links.play_pause = [&playback] { return playback->PlayPause(); };
            links.play_fast = [&playback] { return playback->PlayFast(); };
            links.status = [status = std::move(links.status), &playback, rec = recorder.get()] {
              vqr::view::StatusInputs in = status();
              in.player_state = static_cast<int32_t>(playback->state());
              in.fast_forward = playback->fast_forward();
              in.recording = rec->recording();
              return in;
            };
            vqr::app::StartupOptions& options = context.options;
            links.playback = [&options] { return options.mode == vqr::app::StartMode::kPlayback; };
            viewer = std::make_unique<vqr::ui::SessionViewer>(screens->viewing(), std::move(links));
            viewer->AddTo(features);
            // In playback the viewer plays the recording into the replicas and the pointer.
            playback_target = std::make_unique<vqr::recording::ReplicaTarget>(
                screens->viewing(), &screens->cursor(),
                [handle = &viewer->window().handle()] { handle->ShowNoScreen(); });
            playback = std::make_unique<vqr::recording::PlaybackSide>(
                *features.viewer, *playback_target, [&options] {
                  return options.mode == vqr::app::StartMode::kPlayback ? options.playback_file
                                                                        : std::string();
                });
            features.viewer = playback.get();
            viewer->AlsoOnParticipantChange([&markers, &screens] {
              if (markers && screens->showing().running()) markers->BuildPointerMarkers();
            });
            // The supporter's pointer: a cross, and its shape while this side controls.
            viewer->window().links().cursor = &screens->cursor();
            screens->cursor().AddListener(&viewer->window().handle());
          }
          // Chat, the shared clipboard text and the fileboard: in the collaboration window, or on
          // the terminal.
          vqr::collab::CollaborationOptions collab_options;
          // The desktop's clipboard: X11's, or a Wayland compositor's.
          clipboard = vqr::platform::MakeDesktopClipboard();
          collab_options.clipboard = clipboard.get();
          const vqr::app::TextTable& texts = context.texts;
          const std::string title = context.settings.application_title;
          collab_options.consent = [&front_end, &texts, title](uint64_t bytes) {
            return front_end.ShowMessage(
                       texts.LookupText("TRANSFERCLIPMSG", std::to_string(bytes) + " bytes"),
                       texts.LookupText("TRANSFERCLIP"), vqr::app::Buttons::kYesNo,
                       vqr::app::Icon::kQuestion) == vqr::app::Answer::kYes;
          };
          if (windows) {
            collab_windows = std::make_unique<vqr::ui::QtCollaboration>(texts, title);
            collab_windows->AddTo(features);
            collab_options.chat_display = collab_windows.get();
            collab_options.fileboard_observer = collab_windows.get();
          } else {
            console_chat = std::make_unique<vqr::collab::ConsoleChat>(
                stdout, vqr::app::Cp1252ToUtf8(texts.LookupText("INCOMPLETE")));
            collab_options.chat_display = console_chat.get();
            collab_options.fileboard_observer = console_chat.get();
          }
          collab = std::make_unique<vqr::collab::Collaboration>(texts, std::move(collab_options));
          collab->AddTo(features);
          // The version the session requires is fetched and started before the join.
          update = std::make_unique<vqr::update::ProgramUpdate>(context);
          update->AddTo(features);
          // With windows, the showing side has its toolbar, its share warning and its hot key.
          if (windows) {
            vqr::ui::HostSideDeps host;
            host.inner = features.screen_sharing;
            host.caller = &windows->caller();
            host.environment = [windows]() -> const vqr::ui::DialogEnvironment& {
              return windows->environment();
            };
            host.settings = &context.settings;
            host.warning_wanted = [&context](bool is_master) {
              return vqr::ui::ShareWarningWanted(context.settings, is_master,
                                                 context.options.service_client);
            };
            host.texts = &context.texts;
            host.state = &context.state;
            host.stack = [&session]() -> vqr::session::SessionStack* {
              return session ? &session->stack() : nullptr;
            };
            if (const std::optional<std::string> display = env.Get("DISPLAY");
                display && !display->empty()) {
              // F11 for the strip; another program may hold it, the button still works.
              host.grab_hot_key =
                  [&log = context.log](std::function<void()> pressed) -> std::shared_ptr<void> {
                auto key = std::make_shared<vqr::platform::HotKeyX11>("", vqr::platform::kKeySymF11,
                                                                      std::move(pressed));
                const vqr::platform::HotKeyX11::Grab grab = key->Start();
                if (grab == vqr::platform::HotKeyX11::Grab::kGrabbed) return key;
                if (grab == vqr::platform::HotKeyX11::Grab::kHeldByOther) {
                  log.LogLine(
                      "F11 is held by another program: the toolbar's F11 button still works");
                }
                return nullptr;
              };
              host.suspend_screen_saver = []() -> std::shared_ptr<void> {
                return std::make_shared<vqr::platform::ScreenSaverSuspendX11>("");
              };
              // A new size wakes the showing side, whose tick starts the capture again.
              root_size = std::make_unique<vqr::platform::RootSizeX11>(
                  "", [state = &context.state] { state->showing().Wake(); });
              host.screen_size = [r = root_size.get()] { return r->Current(); };
            }
            host.share_whole_desktop = [&app_filter] { app_filter->ShareWholeDesktop(); };
            host.open_app_filter = [&app_filter_dialogs] { app_filter_dialogs->Open(); };
            host.close_app_filter = [&app_filter_dialogs] { app_filter_dialogs->Close(); };
            host.transfer_running = [f = files.get()] { return f->engine().transfer_running(); };
            host.cancel_transfer = [f = files.get()] { f->engine().CancelTransfer(); };
            host.recording = [rec = recorder.get()] { return rec->recording(); };
            host.toggle_recording = [rec = recorder.get()] { rec->Toggle(); };
            host.open_collaboration = [&collab_windows] { collab_windows->ShowCollaboration(); };
            host.build_markers = [&markers] { markers->BuildPointerMarkers(); };
            // What the sliding strip uncovers is sent again.
            host.screen_changed = [&screens](int left, int top, int right, int bottom) {
              screens->showing().WithCapture([&](vqr::screen::Capture& c) {
                c.AddDirtyRect({left, std::max(top, 0), right, bottom});
              });
            };
            // What the viewers see, over the running capture's buffers.
            host.make_viewers_window = [&screens, &viewer, &session, &context]() -> QWidget* {
              vqr::ui::RemoteViewLinks l;
              screens->showing().WithCapture([&l](vqr::screen::Capture& c) {
                l.screen_lock = &c.screen_lock();
                l.screen = &c.record();
              });
              if (l.screen == nullptr) return nullptr;
              vqr::screen::sharing::ShowingSide& side = screens->showing();
              l.depth = [&side] {
                int32_t depth = 8;
                side.WithCapture([&depth](vqr::screen::Capture& c) { depth = c.depth(); });
                return depth;
              };
              l.set_depth = [&side](int32_t depth) { side.SetDepth(depth); };
              l.view_infos = &viewer->window().view_infos();
              l.view_messages = viewer->window().links().view_messages;
              l.is_session_master = [&session] { return session && session->IsSessionMaster(); };
              l.own_participant_id = [&session] {
                return session ? session->stack().membership().ids().participant_id : 0;
              };
              l.participant_name = [&session](int32_t id) {
                if (!session) return std::string();
                const vqr::session::ParticipantTable names = session->stack().membership().names();
                const int index = names.IndexOf(id);
                return index < 0 ? std::string() : vqr::app::Cp1252ToUtf8(names.UserNameAt(index));
              };
              l.texts = &context.texts;
              return new vqr::ui::RemoteViewWindow(std::move(l));
            };
            host.pause_capture = [&screens](bool pause) {
              screens->showing().WithCapture([pause](vqr::screen::Capture& c) {
                c.RequestCaptureState(pause ? vqr::screen::CaptureState::kPaused
                                            : vqr::screen::CaptureState::kRunning);
              });
            };
            host.may_exit = [windows](bool master, int participants) {
              return windows->AskTerminationWarning(master, participants, nullptr) ==
                     vqr::ui::kMayExit;
            };
            host_side = std::make_unique<vqr::ui::HostSide>(std::move(host));
            host_side->AddTo(features);
            features.screen_sharing = host_side.get();
          }
          session = vqr::session::MakeSessionSubsystems(context, std::move(features));
          update->Bind(*session);
          screens->Bind(*session);
          files->Bind(*session);
          if (viewer) viewer->Bind(*session);
          collab->Bind(*session);
          if (collab_windows) collab_windows->Bind(*session, *collab);
          if (console_chat) {
            vqr::session::SessionStack& stack = session->stack();
            // A line typed before the join, or while a question waits (such as the consent to
            // a file transfer), is the question's answer, not chat.
            console_chat->Start(
                STDIN_FILENO,
                [&stack, terminal] {
                  return stack.membership().ListCount() > 0 && !(terminal && terminal->Asking());
                },
                [&stack, &collab, chat = console_chat.get()](const std::string& line) {
                  const int32_t own = stack.membership().ids().participant_id;
                  if (stack.rights().Row(own).may_chat == 0 && !stack.own().is_master()) {
                    chat->ChatLineArrived({vqr::collab::kNoSender, "", "(chat is not allowed)"});
                    return;
                  }
                  collab->chat()->Say(line);
                });
          }
          vqr::app::Subsystems parts = session->subsystems();
          parts.recorder = recorder.get();
          if (windows) {
            service_panel = std::make_unique<vqr::ui::QtServicePanel>(*windows);
            parts.service_panel = service_panel.get();
          }
          return parts;
        },
        timings);
    if (windows) {
      vqr::ui::ProgramView view;
      view.settings = &program.settings();
      view.texts = &program.texts();
      view.state = &program.state();
      view.brand_bitmap = [&program] { return program.settings_store().BrandBitmap(); };
      // The dialog refuses an ID that no relay of the server list serves.
      view.session_id_covered = [&session](int32_t id) {
        return !session || session->SessionIdCovered(id);
      };
      windows->Attach(std::move(view));
    }
    program.set_crash_handler_installer([] { vqr::app::InstallCrashHandler(); });
    stop_target.Register(&program);
    const int status = program.Run(args);
    stop_target.Register(nullptr);
    // The viewer, the file transfer and the collaboration outlive the session, their threads
    // must not.
    if (viewer) {
      viewer->Unbind();
      screens->cursor().RemoveListener(&viewer->window().handle());
    }
    if (files) files->Stop();
    if (files_window) files_window->Close();
    if (position_keeper) position_keeper->Stop();  // the window's place is written now
    if (app_filter_dialogs) app_filter_dialogs->Close();
    if (console_chat) console_chat->Stop();
    if (collab_windows) collab_windows->Unbind();
    if (collab) collab->Unbind();
    return status;
  };

  bool console = false;
  for (const std::string& a : args) console |= a == "/console";
  if (!console && vqr::ui::DisplayAvailable()) {
    return vqr::ui::RunWithQt(
        argc, argv, [&](vqr::ui::QtFrontEnd& windows) { return run(windows, &windows, nullptr); },
        [&stop_target] { stop_target.Stop(); });
  }
  std::unique_ptr<vqr::app::ConsoleFrontEnd> terminal = vqr::app::ConsoleFrontEnd::ForTerminal();
  return run(*terminal, nullptr, terminal.get());
}
