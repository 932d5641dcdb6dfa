/*
 * Runs a worker thread that opens the portal bus, creates a remote desktop session, selects
 * keyboard and pointer plus one monitor and asks for approval; the outcome moves state_ from
 * kAsking to kApproved or kRefused and wakes WaitForAnswer. Once approved, the injector methods
 * turn events into Notify calls that Send appends to calls_ and signals through wake_fd_; the
 * worker polls the bus, stop_fd_ and wake_fd_ and drains the queue in order. A write to stop_fd_
 * by the destructor ends either the setup requests or the loop, and notice is skipped for that
 * stop. mu_ guards the queue, the stream's node and origin and the last position moved to.
 */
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
// Limits each setup request except Start, which waits the caller's approval_wait.
constexpr std::chrono::seconds kQuickAnswer{30};
// Device and source types are bit flags: keyboard and pointer together are 3.
constexpr uint32_t kKeyboard = 1;
constexpr uint32_t kPointer = 2;
constexpr uint32_t kMonitor = 1;
// Linux input event codes of the buttons.
constexpr int32_t kButtonLeft = 0x110;
constexpr int32_t kButtonRight = 0x111;
constexpr int32_t kButtonMiddle = 0x112;
constexpr uint32_t kVerticalAxis = 0;
// Key symbols of Num Lock and left Shift in the keysym numbering that KeyStroke uses.
constexpr int32_t kNumLock = 0xff7f;
constexpr int32_t kShiftLeft = 0xffe1;
// A portal that stopped answering gets no more than this many calls queued.
constexpr size_t kMaxQueuedCalls = 4096;

}  // namespace

// A failed eventfd leaves -1, which Start checks before any thread exists.
InputInjectorPortal::InputInjectorPortal()
    : stop_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

InputInjectorPortal::~InputInjectorPortal() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    (void)!write(stop_fd_, &one, sizeof(one));
    thread_.join();
  }
  if (stop_fd_ >= 0) close(stop_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

std::shared_ptr<InputInjectorPortal> InputInjectorPortal::Start(
    std::function<void(const std::string&)> notice, std::chrono::milliseconds approval_wait) {
  std::shared_ptr<InputInjectorPortal> in(new InputInjectorPortal());
  // Returns without a thread; the destructor then closes whichever descriptor did open.
  if (in->stop_fd_ < 0 || in->wake_fd_ < 0) return nullptr;
  // The thread holds a raw pointer, not the shared_ptr, so it does not keep the injector alive;
  // the join in the destructor is what keeps it valid.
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
    // Each later step runs only when the one before answered code 0, and `r` keeps the last
    // answer, so the checks below judge whichever step ended the chain.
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
      // Start is where the desktop shows its dialog, so it waits up to `wait` (three minutes by
      // default) rather than kQuickAnswer.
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
      // Set under mu_ so WaitForAnswer's predicate cannot miss the notification.
      state_ = State::kRefused;
      answered_.notify_all();
    }
    if (bus) bus->CloseSession(session);
    // Nobody is told about our own stop.
    uint64_t stopped = 0;
    // stop_fd_ is non-blocking: a full read means the destructor asked to stop, so the failure is
    // not reported; otherwise notice gets the sentence.
    if (read(stop_fd_, &stopped, sizeof(stopped)) != sizeof(stopped) && notice) notice(failure);
    return;
  }
  bool closed = false;
  // `closed` is checked on every turn of the loop below, right after Process.
  bus->WatchClosed(session, &closed);
  // The compositor's new keyboard may lose its first key: a Shift tap, which types nothing,
  // goes first.
  bus->Notify(kRemoteDesktop, "NotifyKeyboardKeysym", session, {kShiftLeft, 1u});
  bus->Notify(kRemoteDesktop, "NotifyKeyboardKeysym", session, {kShiftLeft, 0u});
  {
    std::lock_guard lock(mu_);
    // Only the first stream is used: its node and origin turn screen positions into
    // stream-relative ones in MovePointer.
    stream_node_ = r->streams.front().node;
    stream_origin_ = {r->streams.front().x, r->streams.front().y};
    // Published only after the node and origin are stored, under the same lock.
    state_ = State::kApproved;
    answered_.notify_all();
  }
  bool stopped = false;
  for (;;) {
    // Signals read while waiting for a call's answer are handled here too.
    if (!bus->Process() || closed) break;
    pollfd fds[3] = {{bus->fd(), bus->events(), 0}, {stop_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // An interrupted poll just starts the next turn; any other poll error ends the session.
    if (poll(fds, 3, bus->timeout_ms()) < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) {
      stopped = true;
      break;
    }
    if (fds[2].revents != 0) {
      uint64_t woken = 0;
      (void)!read(wake_fd_, &woken, sizeof(woken));
      SendQueued(*bus, session);
    }
  }
  // From here Send refuses new events; calls still queued are not sent.
  state_ = State::kRefused;
  bus->CloseSession(session);
  // The customer ended the control from the desktop, or the portal went; nobody is told about
  // our own stop.
  if (!stopped && notice) notice("Remote control was ended on the shared computer.");
}

// The lock is held only to take one call, so Send can keep queueing while the bus call blocks for
// the portal's answer.
void InputInjectorPortal::SendQueued(PortalBus& bus, const std::string& session) {
  for (;;) {
    Call call;
    {
      std::lock_guard lock(mu_);
      if (calls_.empty()) return;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    bus.Notify(kRemoteDesktop, call.method, session, call.args);
  }
}

InputInjectorPortal::State InputInjectorPortal::WaitForAnswer(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  answered_.wait_for(lock, timeout, [this] { return state_.load() != State::kAsking; });
  // Still kAsking when the timeout passed first.
  return state_.load();
}

bool InputInjectorPortal::Send(const char* method,
                               std::initializer_list<PortalBus::NotifyArg> args) {
  // Events before approval or after the end are dropped here, before the lock.
  if (state_.load() != State::kApproved) return false;
  {
    std::lock_guard lock(mu_);
    // With 4096 calls waiting, further events are dropped and report false until the thread drains
    // the queue.
    if (calls_.size() >= kMaxQueuedCalls) return false;
    calls_.push_back({method, std::vector<PortalBus::NotifyArg>(args)});
  }
  const uint64_t one = 1;
  // If the wake write fails the call stays queued and goes out with the next wake.
  return write(wake_fd_, &one, sizeof(one)) == sizeof(one);
}

std::optional<Point> InputInjectorPortal::PointerPosition() {
  std::lock_guard lock(mu_);
  // The last position this injector moved to, nullopt until the first accepted MovePointer; the
  // real pointer is not read.
  return pointer_;
}

bool InputInjectorPortal::MovePointer(Point p) {
  uint32_t node = 0;
  Point origin;
  {
    std::lock_guard lock(mu_);
    node = stream_node_;
    origin = stream_origin_;
  }
  if (!Send("NotifyPointerMotionAbsolute",
            {node, static_cast<double>(p.x - origin.x), static_cast<double>(p.y - origin.y)})) {
    return false;
  }
  std::lock_guard lock(mu_);
  // Recorded once queued, not when the compositor applied it.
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
  // A delta smaller than one notch sends nothing and still counts as done; otherwise the sign is
  // flipped, so a turn away from the user goes out negative.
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
  // The release is queued only when the press was.
  return Send("NotifyKeyboardKeysym", {kNumLock, 1u}) &&
         Send("NotifyKeyboardKeysym", {kNumLock, 0u});
}

}  // namespace vqr::platform
