// The session side of a program, assembled over the transport: the network layer (connections,
// packet layer, direct channel) and the session stack on top of it. vqr_k builds it through
// MakeSessionSubsystems and hands `subsystems()` to its Program; vqr-master builds the same
// object with `create_session` set.
//
// Threads: as the network layer and the session stack; constructed and destroyed on the program's
// control thread.
#pragma once

#include <memory>
#include <string>

#include "app/program.h"
#include "app/subsystems.h"
#include "session/session_stack.h"
#include "transport/proxy/proxy_setting.h"
#include "transport/transport_settings.h"
#include "wire/packet_layer.h"

namespace vqr::transport {
class Network;
}

namespace vqr::session {

struct SessionSubsystemsOptions {
  // vqr-master: the join creates a new session and this participant is its master.
  bool create_session = false;
  // With create_session: the session is opened with this unattended computer (the relay's
  // connect, with the start-up password as its access password) instead of being created empty.
  uint32_t connect_computer = 0;
  transport::TransportSettings transport = {};
  wire::PacketLayerTimings packet_timings = {};
  SessionTimings timings = {};
  LoginHooks hooks = {};
  // May be null while no windows exist.
  ParticipantViews* views = nullptr;
  RightsView* rights_view = nullptr;
  // The showing side's screen sharing, for the viewers' refresh and depth commands; may be null.
  ShowingSideActions* screen = nullptr;
  CommandDispatcher::Observer command_observer = nullptr;
  // The features that take received messages (screen, remote input, cursor, view information...),
  // handed to the stack's router before the network starts. Each must outlive this object.
  MessageSinks sinks = {};
  // Sees every message this participant sends, before it is sealed (the session recorder); may
  // be empty. Called on the sending threads.
  wire::SendObserver send_observer = nullptr;
  // The showing side's screen sharing and the viewing side's window, handed to Program as they
  // are; null leaves the slot empty (Program then uses its stand-ins).
  app::ScreenSharing* screen_sharing = nullptr;
  app::ViewerWindow* viewer = nullptr;
  // The proxy that every HTTP request goes through (relay exchanges, tunnel, server list).
  transport::proxy::ProxySetting proxy = {};
  // The desktop's lock for the viewers' lock-screen command; may be null (never locked).
  platform::ScreenLocker* screen_locker = nullptr;
  // Whether the Shift key is held on this computer's display (the transfer log then goes to its
  // file); empty: never held.
  std::function<bool()> shift_held;
};

class SessionSubsystems final : public app::SessionControl {
 public:
  // Everything `context` refers to must outlive this object.
  SessionSubsystems(const SessionContext& context, SessionSubsystemsOptions options);
  // Takes the network down first (leaving the session when still in it).
  ~SessionSubsystems() override;
  SessionSubsystems(const SessionSubsystems&) = delete;
  SessionSubsystems& operator=(const SessionSubsystems&) = delete;

  // The network layer, the session control and the screen sharing and viewer of the options, for
  // Program; the other slots stay empty.
  app::Subsystems subsystems();

  transport::Network& network();
  SessionStack& stack();
  // The session key, for what is enciphered as a whole (fileboard files).
  wire::Cipher& cipher();
  // Why creating the session failed (vqr-master); empty otherwise.
  const std::string& create_error() const;
  // Whether a relay serves `session_id`: true unless the relay server list is in use and has no
  // pair for it. The list is loaded at the join, before the session ID is asked for. Any thread.
  bool SessionIdCovered(int32_t session_id) const;
  // The list host ("host[:port]") that served the relay server list in use; empty while the list
  // is not in use or none was loaded. Any thread.
  std::string ServerListHost() const;

  // app::SessionControl
  void ReportNameAndDirection(app::SessionDirection direction) override;
  bool IsSessionMaster() const override;
  void ShutDownOthers(int ack_ms) override;
  void SendViewerReadyQuery() override;
  void WaitForPacketSenders(int timeout_ms) override;

 private:
  class Parts;
  std::unique_ptr<Parts> parts_;
};

// The session side of vqr_k for `program`, with the proxy found in the environment, the
// desktop's setting and the default browser (whatever `features` names). Test-only waits may come
// from the environment: VQR_JOIN_RETRY_MS (pause before a session ID from the command line is tried
// again) and VQR_RECONNECT_WAIT_MS (one wait of the reconnect policy). `features` carries what the
// program adds on top of the session: the message sinks, the showing side's actions, the screen
// sharing and the viewer; the own-address hook and the test-only waits above are filled in.
std::unique_ptr<SessionSubsystems> MakeSessionSubsystems(app::ProgramContext& program,
                                                         SessionSubsystemsOptions features = {});

// The program's state as the session layer sees it.
SessionContext SessionContextOf(app::ProgramContext& program);

}  // namespace vqr::session
