// The program's start, session loop and shut-down, in their fixed order. Runs on the program's
// control thread and blocks where the session blocks; the windows live on the UI thread and are
// reached through `FrontEnd` and the subsystem interfaces.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/diagnostic_log.h"
#include "app/front_end.h"
#include "app/session_state.h"
#include "app/settings.h"
#include "app/settings_store.h"
#include "app/startup_options.h"
#include "app/subsystems.h"
#include "app/text_table.h"
#include "platform/platform.h"

namespace vqr::app {

// Waits of the session loop; tests shorten them.
struct ProgramTimings {
  std::chrono::milliseconds direction_wait{30000};
  std::chrono::milliseconds side_poll{100};
  int thread_wait_ms = 5000;
  std::chrono::milliseconds participant_left_wait{5000};
};

// Exit statuses of vqr_k.
inline constexpr int kExitOk = 0;           // the session ran, or a service mode finished
inline constexpr int kExitJoinFailed = 1;   // the join failed or was cancelled
inline constexpr int kExitNoDirection = 2;  // the master did not choose a direction in time

// Everything the subsystems may use, made by the program before they are built.
struct ProgramContext {
  platform::Platform& platform;
  FrontEnd& front_end;
  SessionState& state;
  StartupOptions& options;
  const Settings& settings;
  const TextTable& texts;
  DiagnosticLog& log;
  SettingsStore& settings_store;
  // The starting process's event named by "/aliveevent:", signalled after each event poll; may be
  // null.
  platform::NamedSignal* alive_event;
};

class Program {
 public:
  // Builds the subsystems once the program's own state is ready; may leave slots empty.
  using SubsystemFactory = std::function<Subsystems(ProgramContext&)>;

  Program(platform::Platform& platform, FrontEnd& front_end, SubsystemFactory factory,
          ProgramTimings timings = {});
  ~Program();

  // Called at the start (before anything else runs) to install the crash handler.
  void set_crash_handler_installer(std::function<void()> install) {
    install_crash_handler_ = std::move(install);
  }

  // Runs the whole program for `args` (argv; args[0] is ignored) and returns the exit status.
  int Run(const std::vector<std::string>& args);

  // From any thread, without waiting (a stop signal): the program ends in order as soon as it
  // can. A join gives up quietly, a running side shuts down, the session is left as usual, and
  // nothing waits for the user any more (no session-ended window).
  void RequestStop();

  SessionState& state() { return state_; }
  const StartupOptions& options() const { return options_; }
  const Settings& settings() const { return settings_; }
  const TextTable& texts() const { return texts_; }
  DiagnosticLog& log() { return log_; }
  const SettingsStore& settings_store() const { return settings_store_; }

  // The name of an automatic recording started at `when` (local time).
  static std::string RecordingFileName(const std::string& folder, int32_t session_id,
                                       std::time_t when);

 private:
  int RunServiceUpdate();
  int RunSession();
  void SessionLoop();
  enum class DirectionWait { kChosen, kTimedOut, kSessionEnded };
  DirectionWait WaitForDirection();
  // The side's request, or ShutDown when the session ended with nobody to hand one over.
  TerminationRequest WaitForTermination(Side& side);
  // One run of a side, which the session loop marked as starting: 1 shut down, 2 ended otherwise,
  // 3 to change direction (the side is then left "changing direction" for the loop to hand over).
  int ShowingSide();
  int ViewingSide();
  // Shows the status text that matches `request`.
  void ShowTerminationStatus(TerminationRequest request);
  void ShutDown(bool joined);
  void Message(const std::string& text, Icon icon, bool system_modal = false);

  platform::Platform& platform_;
  FrontEnd& front_end_;
  SubsystemFactory factory_;
  ProgramTimings timings_;
  std::function<void()> install_crash_handler_;

  SessionState state_;
  StartupOptions options_;
  Settings settings_;
  TextTable texts_;
  DiagnosticLog log_;
  SettingsStore settings_store_;
  AbsentSubsystems absent_;
  Subsystems subsystems_;
  std::unique_ptr<ProgramContext> context_;
  std::unique_ptr<platform::NamedSignal> alive_event_;
  std::string command_line_;
};

}  // namespace vqr::app
