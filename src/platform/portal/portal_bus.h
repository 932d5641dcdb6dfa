// A connection to the session bus for the desktop portal (org.freedesktop.portal.Desktop): a
// request's answer comes later, as the Response signal of a request object named after our
// connection and a token of ours, which Request waits for.
//
// Not thread-safe: one thread at a time (owners with more than one thread hold a lock of their own
// around every use).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sd_bus;
struct sd_bus_message;

namespace vqr::platform {

// One entry of a portal call's options (a{sv}).
struct PortalOption {
  std::string key;
  std::variant<uint32_t, bool, std::string> value;
};

// A PipeWire stream a screen cast session gives: its node and where it lies on the desktop.
struct PortalStream {
  uint32_t node = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// What a Response carries that we use.
struct PortalResponse {
  // 0 approved, 1 cancelled by the user, 2 ended otherwise.
  uint32_t code = 2;
  std::string session_handle;
  std::string restore_token;
  std::vector<PortalStream> streams;
  uint32_t devices = 0;  // remote desktop: 1 keyboard, 2 pointer
};

class PortalBus {
 public:
  // nullptr when the session bus cannot be reached.
  static std::unique_ptr<PortalBus> Open();
  ~PortalBus();
  PortalBus(const PortalBus&) = delete;
  PortalBus& operator=(const PortalBus&) = delete;

  // The unsigned property `name` of the portal's `interface` ("version", "AvailableCursorModes");
  // 0 when it cannot be read (no portal, or no such interface).
  uint32_t UintProperty(const char* interface, const char* name);

  // Calls `method` of `interface` on the portal with the session `session` first (when not empty),
  // then `parent_window` (when not null), then `options` with a handle token of ours, and waits
  // for the request's Response: at most `timeout`, and only until `stop_fd` (-1: none) is
  // readable or `give_up` (asked a few times a second; may be empty) says so, in which case the
  // request is closed. nullopt when the call failed, the portal went,
  // the wait ended early or timed out.
  std::optional<PortalResponse> Request(const char* interface, const char* method,
                                        const std::string& session,
                                        std::vector<PortalOption> options,
                                        const char* parent_window,
                                        std::chrono::milliseconds timeout, int stop_fd,
                                        const std::function<bool()>& give_up = {});

  // ScreenCast.OpenPipeWireRemote: a descriptor of a PipeWire connection that sees the session's
  // streams (the caller owns it); -1 on failure.
  int OpenPipeWireRemote(const std::string& session);

  // Calls `method` on the session `session` with empty options, then `args` (D-Bus u, i and d
  // values), and waits for the portal's reply (at most a second). The portal handles each call
  // on a thread of its own: a call sent before the previous one was answered may reach the
  // compositor first (a button press ahead of the motion to where it belongs). False when the
  // call failed or was not answered. Signals that arrived meanwhile wait for the next Process
  // (`Queued` tells).
  using NotifyArg = std::variant<uint32_t, int32_t, double>;
  bool Notify(const char* interface, const char* method, const std::string& session,
              const std::vector<NotifyArg>& args);

  // Closes the session (Session.Close); the portal then takes its dialogs and streams away.
  void CloseSession(const std::string& session);

  // Watches for the portal's Closed signal of `session` (the user stopped it, or the portal
  // ended it); `closed` is set when it comes while Process runs.
  bool WatchClosed(const std::string& session, bool* closed);

  // True when messages read during a call wait for Process.
  bool Queued();
  // Handles whatever arrived, without waiting; false when the connection is gone.
  bool Process();
  // The descriptor to poll and the events to poll it for.
  int fd();
  short events();
  // How long poll may sleep at most before Process must run, in milliseconds (-1: no limit).
  int timeout_ms();

 private:
  explicit PortalBus(sd_bus* bus);
  std::string NewToken();

  sd_bus* bus_;
  std::string sender_;  // our unique name as request object paths spell it ("1_42")
  uint32_t next_token_ = 0;
  struct Watch;
  std::vector<std::unique_ptr<Watch>> watches_;
};

}  // namespace vqr::platform
