/*
 * Start walks the portal's steps in order: CreateSession, SelectSources (one monitor, embedded
 * cursor and a remembered approval when offered), Start with the customer's dialog, then the
 * PipeWire remote, the stream and a first frame. Only then does a watch thread take over the bus
 * and wait for the session's Closed signal. PipeWire's thread copies each frame into pixels_ and
 * adds its damage to areas_ under mu_, and the readers use that same buffer under mu_. End marks
 * the screen ended and tells on_ended_ at most once. The destructor wakes the watch thread through
 * the eventfd before tearing the rest down.
 */
#include "platform/portal/portal_screen.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/portal/pipewire_stream.h"
#include "platform/portal/portal_bus.h"
#include "platform/portal/restore_token_store.h"

namespace vqr::platform {
namespace {

constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr std::chrono::seconds kQuickAnswer{30};
constexpr uint32_t kMonitor = 1;
constexpr uint32_t kCursorEmbedded = 2;
constexpr uint32_t kPersistUntilRevoked = 2;

// Clamps each edge into the frame: left -5 and right 2000 on a 1920-wide frame give 0 and 1920. A
// box wholly outside collapses to zero width (left 2000 and right 2100 both become 1920) and is
// skipped by the caller.
Rect Clip(Rect r, int32_t width, int32_t height) {
  r.left = std::clamp(r.left, 0, width);
  r.right = std::clamp(r.right, 0, width);
  r.top = std::clamp(r.top, 0, height);
  r.bottom = std::clamp(r.bottom, 0, height);
  return r;
}

}  // namespace

// When eventfd fails, stop_fd_ is -1 and Start gives up.
PortalScreen::PortalScreen() : stop_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PortalScreen::~PortalScreen() {
  // Set first, so that an End from the stream or the watch thread during teardown tells no one.
  stopping_ = true;
  if (watch_.joinable()) {
    const uint64_t one = 1;
    (void)!write(stop_fd_, &one, sizeof(one));
    // Joined before bus_ goes, because the watch thread uses the bus.
    watch_.join();
  }
  stream_.reset();
  if (bus_) bus_->CloseSession(session_);
  bus_.reset();
  if (stop_fd_ >= 0) close(stop_fd_);
}

// On each failure `s` is dropped here, so its destructor closes whatever session the bus had
// opened.
std::shared_ptr<PortalScreen> PortalScreen::Start(const Options& options, std::string* failure) {
  auto fail = [failure](const char* why) -> std::shared_ptr<PortalScreen> {
    if (failure != nullptr) *failure = why;
    return nullptr;
  };
  // `new` rather than make_shared, because the constructor is private.
  std::shared_ptr<PortalScreen> s(new PortalScreen());
  s->bus_ = PortalBus::Open();
  if (!s->bus_ || s->stop_fd_ < 0) {
    return fail("The session bus cannot be reached, so the screen cannot be shown.");
  }
  PortalBus& bus = *s->bus_;
  // 0 means the property could not be read, i.e. no ScreenCast interface.
  const uint32_t version = bus.UintProperty(kScreenCast, "version");
  if (version == 0) {
    return fail(
        "This Wayland desktop offers no screen sharing through the desktop portal, so the screen "
        "cannot be shown.");
  }
  std::optional<PortalResponse> r =
      bus.Request(kScreenCast, "CreateSession", "", {{"session_handle_token", "vqrscreen"}},
                  nullptr, kQuickAnswer, s->stop_fd_);
  if (!r || r->code != 0 || r->session_handle.empty()) {
    return fail("The desktop portal did not open a screen sharing session.");
  }
  s->session_ = r->session_handle;

  // Monitors only, and only one of them.
  std::vector<PortalOption> select = {{"types", kMonitor}, {"multiple", false}};
  // AvailableCursorModes is a bit mask; when it cannot be read (0), no cursor mode is asked for.
  if ((bus.UintProperty(kScreenCast, "AvailableCursorModes") & kCursorEmbedded) != 0) {
    select.push_back({"cursor_mode", kCursorEmbedded});
  }
  // From version 4 on the portal can remember the approval: its token skips the dialog next time.
  const RestoreTokenStore store(options.state_folder);
  if (version >= 4) {
    select.push_back({"persist_mode", kPersistUntilRevoked});
    const std::string token = store.Load();
    if (!token.empty()) select.push_back({"restore_token", token});
  }
  r = bus.Request(kScreenCast, "SelectSources", s->session_, select, nullptr, kQuickAnswer,
                  s->stop_fd_);
  if (!r || r->code != 0) return fail("The desktop portal refused to share a monitor.");

  // An empty parent window is still sent, unlike the null of the earlier calls; only this step
  // waits for the customer, so it gets the long wait and give_up.
  r = bus.Request(kScreenCast, "Start", s->session_, {}, "", options.approval_wait, s->stop_fd_,
                  options.give_up);
  // The program ending gives up quietly: nobody is there to read why.
  if (!r && options.give_up && options.give_up()) return fail("");
  // Here the wait timed out or the call failed while give_up did not ask to stop.
  if (!r) return fail("Nobody answered the desktop's question whether to share the screen.");
  // 1 is the portal's code for a cancel by the user.
  if (r->code == 1) return fail("Sharing the screen was not allowed on the shared computer.");
  if (r->code != 0 || r->streams.empty()) {
    return fail("The desktop portal did not start the screen sharing.");
  }
  // A token is good for one restore; the new one replaces it (none: forget the old one).
  if (version >= 4) store.Save(r->restore_token);

  const int fd = bus.OpenPipeWireRemote(s->session_);
  if (fd < 0) return fail("The screen's video stream cannot be reached.");
  // The callbacks hold a plain pointer: a shared_ptr would make a cycle, since `s` owns stream_,
  // which owns them.
  PortalScreen* raw = s.get();
  s->stream_ = PipeWireStream::Start(
      fd, r->streams.front().node, [raw](const StreamFrame& f) { raw->OnFrame(f); },
      [raw] { raw->End(); });
  if (!s->stream_) return fail("The screen's video stream cannot be read.");
  // A count of 0 means no frame came within first_frame_wait, or the stream ended before any did.
  if (s->WaitForFrame(0, static_cast<int>(options.first_frame_wait.count())) == 0) {
    return fail("The screen's video stream sent no picture.");
  }
  // Told only from here on: a stream that ends before the start is the start's failure.
  s->on_ended_ = options.on_ended;
  // From here on bus_ is used by the watch thread alone.
  s->watch_ = std::thread([raw] { raw->WatchSession(); });
  // A stream that ended between the first frame and the line above called End while on_ended_ was
  // still empty; calling End again now delivers that notice.
  if (s->ended_.load()) s->End();
  return s;
}

void PortalScreen::WatchSession() {
  bool closed = false;
  // When the Closed signal cannot be watched, the thread quits at once and the session is not
  // watched.
  if (!bus_->WatchClosed(session_, &closed)) return;
  while (!closed) {
    // Process runs before the first poll, so signals already queued during earlier calls are
    // handled.
    if (!bus_->Process()) break;
    if (closed) break;
    pollfd fds[2] = {{bus_->fd(), bus_->events(), 0}, {stop_fd_, POLLIN, 0}};
    // EINTR only loops again; any other poll error ends the screen like a lost bus.
    if (poll(fds, 2, bus_->timeout_ms()) < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) return;  // we are stopping, not the session
  }
  End();
}

void PortalScreen::End() {
  {
    // ended_ is set under mu_, so a WaitForFrame testing its predicate under the lock cannot miss
    // this wake-up.
    std::lock_guard lock(mu_);
    ended_ = true;
    frame_arrived_.notify_all();
  }
  // told_ is tested last, so a call made while on_ended_ is still empty does not use up the single
  // notice.
  if (stopping_.load() || !on_ended_ || told_.exchange(true)) return;
  on_ended_();
}

void PortalScreen::OnFrame(const StreamFrame& f) {
  // Taken before the lock, so the time is when PipeWire handed the frame over, not when mu_ was
  // free.
  const auto arrived = std::chrono::steady_clock::now();
  const auto row_bytes = static_cast<size_t>(f.width) * 4;
  std::lock_guard lock(mu_);
  const Rect all{0, 0, f.width, f.height};
  // A new size (including the first frame, when width_ is 0) or a frame without damage is copied
  // whole, and the pending areas are replaced by the whole frame, which covers them.
  if (f.width != width_ || f.height != height_ || f.damage.empty()) {
    width_ = f.width;
    height_ = f.height;
    pixels_.resize(row_bytes * static_cast<size_t>(f.height));
    // Rows are packed to 4 * width bytes; the source stride may be larger.
    for (int32_t y = 0; y < f.height; ++y) {
      std::memcpy(pixels_.data() + row_bytes * y, f.data + static_cast<size_t>(f.stride) * y,
                  row_bytes);
    }
    areas_.assign(1, all);
  } else {
    for (const Rect& d : f.damage) {
      const Rect r = Clip(d, f.width, f.height);
      if (r.right <= r.left || r.bottom <= r.top) continue;
      const auto bytes = static_cast<size_t>(r.right - r.left) * 4;
      for (int32_t y = r.top; y < r.bottom; ++y) {
        std::memcpy(pixels_.data() + row_bytes * y + 4 * static_cast<size_t>(r.left),
                    f.data + static_cast<size_t>(f.stride) * y + 4 * static_cast<size_t>(r.left),
                    bytes);
      }
      areas_.push_back(r);
    }
    // Example: 17 boxes become one box spanning the smallest left and top and the largest right
    // and bottom of them all.
    if (areas_.size() > kMaxAreas) {
      Rect box = areas_.front();
      for (const Rect& a : areas_) {
        box = {std::min(box.left, a.left), std::min(box.top, a.top), std::max(box.right, a.right),
               std::max(box.bottom, a.bottom)};
      }
      areas_.assign(1, box);
    }
  }
  last_frame_at_ = arrived;
  // Counted under mu_, so a WaitForFrame woken here sees the new count.
  frames_.fetch_add(1);
  frame_arrived_.notify_all();
}

std::function<const uint8_t*(int32_t)> PortalScreen::RowOf() const {
  // Reads pixels_ and width_ on each call, so mu_ must be held for as long as the returned
  // function is used.
  return [this](int32_t y) { return pixels_.data() + static_cast<size_t>(width_) * 4 * y; };
}

std::chrono::steady_clock::time_point PortalScreen::last_frame_at() {
  std::lock_guard lock(mu_);
  return last_frame_at_;
}

uint64_t PortalScreen::WaitForFrame(uint64_t seen, int timeout_ms) {
  std::unique_lock lock(mu_);
  frame_arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [&] { return frames_.load() > seen || ended_.load(); });
  // Returns the count even after a timeout; the caller compares it with `seen`.
  return frames_.load();
}

ScreenGeometry PortalScreen::Geometry() {
  std::lock_guard lock(mu_);
  return {0, 0, width_, height_};
}

ScreenSource::GrabResult PortalScreen::Grab(int32_t x, int32_t y, int32_t width, int32_t height,
                                            uint8_t* dest, size_t dest_stride) {
  std::lock_guard lock(mu_);
  // mu_ is held for the whole copy, so no frame is written halfway through it.
  return GrabFromPicture(width_, height_, RowOf(), x, y, width, height, dest, dest_stride);
}

void PortalScreen::ReadPixels(std::span<const Point> points,
                              std::span<std::optional<uint32_t>> out) {
  std::lock_guard lock(mu_);
  ReadPicturePixels(width_, height_, RowOf(), points, out);
}

void PortalScreen::TakeChangedAreas(std::vector<Rect>* out) {
  std::lock_guard lock(mu_);
  // Appends and clears, so each area is handed out once.
  out->insert(out->end(), areas_.begin(), areas_.end());
  areas_.clear();
}

}  // namespace vqr::platform
