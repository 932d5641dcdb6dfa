#include "platform/portal/input_injector_portal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/wheel_notches.h"

namespace vqr::platform {
namespace {

constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr std::chrono::seconds kQuickAnswer{30};
constexpr uint32_t kKeyboard = 1;
constexpr uint32_t kPointer = 2;
constexpr uint32_t kMonitor = 1;
// Linux input event codes of the buttons.
constexpr int32_t kButtonLeft = 0x110;
constexpr int32_t kButtonRight = 0x111;
constexpr int32_t kButtonMiddle = 0x112;
constexpr uint32_t kVerticalAxis = 0;
constexpr int32_t kNumLock = 0xff7f;
constexpr int32_t kShiftLeft = 0xffe1;

}  // namespace

InputInjectorPortal::InputInjectorPortal() : stop_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

InputInjectorPortal::~InputInjectorPortal() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    (void)!write(stop_fd_, &one, sizeof(one));
    thread_.join();
  }
  std::lock_guard lock(mu_);
  if (bus_) bus_->CloseSession(session_);
  bus_.reset();
  if (stop_fd_ >= 0) close(stop_fd_);
}

std::shared_ptr<InputInjectorPortal> InputInjectorPortal::Start(
    std::function<void(const std::string&)> notice, std::chrono::milliseconds approval_wait) {
  std::shared_ptr<InputInjectorPortal> in(new InputInjectorPortal());
  if (in->stop_fd_ < 0) return nullptr;
  InputInjectorPortal* raw = in.get();
  in->thread_ = std::thread(
      [raw, notice = std::move(notice), approval_wait] { raw->Run(notice, approval_wait); });
  return in;
}

void InputInjectorPortal::Run(std::function<void(const std::string&)> notice,
                              std::chrono::milliseconds wait) {
  std::unique_ptr<PortalBus> bus = PortalBus::Open();
  std::string session;
  std::string failure;
  std::optional<PortalResponse> r;
  if (!bus || bus->UintProperty(kRemoteDesktop, "version") == 0) {
    failure = "This desktop offers no remote control through the desktop portal.";
  } else {
    r = bus->Request(kRemoteDesktop, "CreateSession", "", {{"session_handle_token", "vqrinput"}},
                     nullptr, kQuickAnswer, stop_fd_);
    if (r && r->code == 0 && !r->session_handle.empty()) session = r->session_handle;
    // The pointer's absolute positions are given on a shared monitor's stream, so the session
    // shares one too (nobody reads its frames).
    if (!session.empty()) {
      r = bus->Request(kRemoteDesktop, "SelectDevices", session, {{"types", kKeyboard | kPointer}},
                       nullptr, kQuickAnswer, stop_fd_);
    }
    if (!session.empty() && r && r->code == 0) {
      r = bus->Request(kScreenCast, "SelectSources", session,
                       {{"types", kMonitor}, {"multiple", false}}, nullptr, kQuickAnswer, stop_fd_);
    }
    if (!session.empty() && r && r->code == 0) {
      r = bus->Request(kRemoteDesktop, "Start", session, {}, "", wait, stop_fd_);
    }
    if (session.empty() || !r) {
      failure = "The desktop did not answer the request for remote control.";
    } else if (r->code == 1) {
      failure = "Remote control was not allowed on the shared computer.";
    } else if (r->code != 0 || (r->devices & kPointer) == 0 || r->streams.empty()) {
      failure = "The desktop portal did not give remote control.";
    }
  }
  if (!failure.empty()) {
    {
      std::lock_guard lock(mu_);
      state_ = State::kRefused;
      answered_.notify_all();
    }
    if (bus) bus->CloseSession(session);
    // Nobody is told about our own stop.
    uint64_t stopped = 0;
    if (read(stop_fd_, &stopped, sizeof(stopped)) != sizeof(stopped) && notice) notice(failure);
    return;
  }
  bool closed = false;
  bus->WatchClosed(session, &closed);
  {
    std::lock_guard lock(mu_);
    bus_ = std::move(bus);
    session_ = session;
    stream_node_ = r->streams.front().node;
    stream_origin_ = {r->streams.front().x, r->streams.front().y};
    // The compositor's new keyboard may lose its first key: a Shift tap, which types nothing,
    // goes first.
    bus_->Notify(kRemoteDesktop, "NotifyKeyboardKeysym", session_, {kShiftLeft, 1u});
    bus_->Notify(kRemoteDesktop, "NotifyKeyboardKeysym", session_, {kShiftLeft, 0u});
    state_ = State::kApproved;
    answered_.notify_all();
  }
  for (;;) {
    pollfd fds[2] = {{-1, 0, 0}, {stop_fd_, POLLIN, 0}};
    int timeout = -1;
    {
      std::lock_guard lock(mu_);
      if (!bus_->Process() || closed) break;
      fds[0] = {bus_->fd(), bus_->events(), 0};
      timeout = bus_->timeout_ms();
    }
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) return;
  }
  // The customer ended the control from the desktop, or the portal went.
  state_ = State::kRefused;
  if (notice) notice("Remote control was ended on the shared computer.");
}

InputInjectorPortal::State InputInjectorPortal::WaitForAnswer(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  answered_.wait_for(lock, timeout, [this] { return state_.load() != State::kAsking; });
  return state_.load();
}

bool InputInjectorPortal::Send(const char* method,
                               std::initializer_list<PortalBus::NotifyArg> args) {
  if (state_.load() != State::kApproved) return false;
  std::lock_guard lock(mu_);
  return bus_ && bus_->Notify(kRemoteDesktop, method, session_, args);
}

std::optional<Point> InputInjectorPortal::PointerPosition() {
  std::lock_guard lock(mu_);
  return pointer_;
}

bool InputInjectorPortal::MovePointer(Point p) {
  if (state_.load() != State::kApproved) return false;
  std::lock_guard lock(mu_);
  if (!bus_->Notify(kRemoteDesktop, "NotifyPointerMotionAbsolute", session_,
                    {stream_node_, static_cast<double>(p.x - stream_origin_.x),
                     static_cast<double>(p.y - stream_origin_.y)})) {
    return false;
  }
  pointer_ = p;
  return true;
}

bool InputInjectorPortal::InjectButton(MouseButton button, bool down) {
  const int32_t code = button == MouseButton::kLeft    ? kButtonLeft
                       : button == MouseButton::kRight ? kButtonRight
                                                       : kButtonMiddle;
  return Send("NotifyPointerButton", {code, static_cast<uint32_t>(down ? 1 : 0)});
}

bool InputInjectorPortal::InjectWheel(int32_t delta) {
  // The portal's steps count towards the user (scrolling down) as positive.
  const int32_t notches = WheelNotches(delta);
  if (notches == 0) return true;
  return Send("NotifyPointerAxisDiscrete", {kVerticalAxis, -notches});
}

bool InputInjectorPortal::InjectKey(const KeyStroke& key) {
  // The compositor finds the key and the level of the symbol in the session's own layout, and
  // presses the level's modifiers itself.
  return Send("NotifyKeyboardKeysym",
              {static_cast<int32_t>(key.keysym), static_cast<uint32_t>(key.down ? 1 : 0)});
}

bool InputInjectorPortal::ToggleNumLock() {
  return Send("NotifyKeyboardKeysym", {kNumLock, 1u}) &&
         Send("NotifyKeyboardKeysym", {kNumLock, 0u});
}

}  // namespace vqr::platform
