// The subsystems the program start brings up and takes down, each behind the interface it will
// implement. A subsystem that is not part of this build answers through `AbsentSubsystems`, which
// reports failure wherever the caller asks for a result.
#pragma once

#include <cstdint>
#include <string>

#include "app/session_state.h"

namespace vqr::app {

enum class JoinResult { kFailed = 0, kJoined = -1, kNewVersionStarted = -2 };

// Transport and session login.
class NetworkLayer {
 public:
  virtual ~NetworkLayer() = default;
  // Brings the network layer up; the result is not needed by the caller.
  virtual bool StartNetwork() = 0;
  // Loads the server list when it is in use, joins the session (0: ask the user), starts the relay
  // reader and the keep-alive.
  virtual JoinResult JoinAndConnect(int32_t session_id) = 0;
  // Takes the communication down, leaving the session first.
  virtual void StopNetwork() = 0;
};

// Participants and commands, once joined.
class SessionControl {
 public:
  virtual ~SessionControl() = default;
  virtual void ReportNameAndDirection(SessionDirection direction) = 0;
  virtual bool IsSessionMaster() const = 0;
  // ShutDownCommand to every other participant, waiting `ack_ms` for each acknowledgement.
  virtual void ShutDownOthers(int ack_ms) = 0;
  // ViewerReadyQuery to every other participant, without a time limit.
  virtual void SendViewerReadyQuery() = 0;
  virtual void WaitForPacketSenders(int timeout_ms) = 0;
};

// The showing side's parts: the host toolbar and the capture.
class ScreenSharing {
 public:
  virtual ~ScreenSharing() = default;
  virtual void BuildToolbar() = 0;
  virtual bool StartCapture() = 0;
  virtual void StopCapture() = 0;
  virtual void RemoveToolbar() = 0;
  // Called on the control thread while the showing side runs, each time its loop wakes (a
  // request, or the showing side's Wake from whoever has news for this call).
  virtual void SideTick() {}
};

// The viewing side's window, on its own thread.
class ViewerWindow {
 public:
  virtual ~ViewerWindow() = default;
  virtual bool StartViewer() = 0;
  // Closes the viewer and waits for its thread.
  virtual void CloseViewer() = 0;
};

class Recorder {
 public:
  virtual ~Recorder() = default;
  virtual bool IsRecording(const std::string& path) = 0;
  virtual void StartRecording(const std::string& file_name) = 0;
  virtual void StopRecording() = 0;
};

// The long-lived workers and windows of a session: clipboard worker, chat and collaboration
// windows.
class SessionWorkers {
 public:
  virtual ~SessionWorkers() = default;
  virtual void StartChat(const std::string& user_name) = 0;
  virtual void StartClipboard() = 0;
  virtual void StartCollaboration() = 0;
  // Each waits at most `timeout_ms` for each thread it ends.
  virtual void StopClipboardAndChat(int timeout_ms) = 0;
  virtual void StopCollaboration(int timeout_ms) = 0;
};

// The unattended service's control window; returns when it closes.
class ServicePanel {
 public:
  virtual ~ServicePanel() = default;
  virtual int RunServiceControlWindow() = 0;
};

struct Subsystems {
  NetworkLayer* network = nullptr;
  SessionControl* session = nullptr;
  ScreenSharing* screen = nullptr;
  ViewerWindow* viewer = nullptr;
  Recorder* recorder = nullptr;
  SessionWorkers* workers = nullptr;
  ServicePanel* service_panel = nullptr;
};

// Stand-ins for subsystems that are not built: every request for a result fails.
class AbsentSubsystems : public NetworkLayer,
                         public SessionControl,
                         public ScreenSharing,
                         public ViewerWindow,
                         public Recorder,
                         public SessionWorkers,
                         public ServicePanel {
 public:
  bool StartNetwork() override { return false; }
  JoinResult JoinAndConnect(int32_t) override { return JoinResult::kFailed; }
  void StopNetwork() override {}
  void ReportNameAndDirection(SessionDirection) override {}
  bool IsSessionMaster() const override { return false; }
  void ShutDownOthers(int) override {}
  void SendViewerReadyQuery() override {}
  void WaitForPacketSenders(int) override {}
  void BuildToolbar() override {}
  bool StartCapture() override { return false; }
  void StopCapture() override {}
  void RemoveToolbar() override {}
  bool StartViewer() override { return false; }
  void CloseViewer() override {}
  bool IsRecording(const std::string&) override { return false; }
  void StartRecording(const std::string&) override {}
  void StopRecording() override {}
  void StartChat(const std::string&) override {}
  void StartClipboard() override {}
  void StartCollaboration() override {}
  void StopClipboardAndChat(int) override {}
  void StopCollaboration(int) override {}
  int RunServiceControlWindow() override { return 1; }

  // Fills every empty slot of `s` with this object.
  void FillGaps(Subsystems& s);
};

}  // namespace vqr::app
