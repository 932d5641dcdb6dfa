#include "platform/wayland/screen_wlroots.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/wayland/wayland_connection.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace vqr::platform {

// One shared-memory picture of the output. The compositor objects are only touched on the copy
// thread; the pixels stay readable after the connection is gone.
struct WlrootsScreen::Buffer {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  uint32_t format = 0;
  bool y_invert = false;
  uint8_t* data = nullptr;
  size_t size = 0;
  wl_buffer* buffer = nullptr;

  ~Buffer() {
    if (data != nullptr) munmap(data, size);
  }
  void ReleaseProxy() {
    if (buffer != nullptr) wl_buffer_destroy(buffer);
    buffer = nullptr;
  }
  // The first byte of screen row `y`.
  const uint8_t* Row(int32_t y) const {
    return data + static_cast<size_t>(y_invert ? height - 1 - y : y) * stride;
  }
};

namespace {

// What the compositor said about one copy.
struct Copy {
  bool shm_offered = false;
  uint32_t format = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  bool offers_done = false;  // all buffer kinds are known
  bool y_invert = false;
  bool ready = false;
  bool failed = false;
  bool finished = false;  // ready or failed
  int64_t shown_ns = 0;   // when the compositor showed the copied picture (its clock)
  std::vector<Rect> damage;
};

// 32-bit pixels with blue in the lowest byte: the layout of our screen pixels.
bool Usable(uint32_t format) {
  return format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888;
}

template <typename T>
T* CopyOf(void* data) {
  return static_cast<T*>(data);
}

void OnBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
              uint32_t height, uint32_t stride) {
  auto* c = CopyOf<Copy>(data);
  if (c->shm_offered || !Usable(format)) return;
  c->shm_offered = true;
  c->format = format;
  c->width = static_cast<int32_t>(width);
  c->height = static_cast<int32_t>(height);
  c->stride = static_cast<int32_t>(stride);
}
void OnFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
  CopyOf<Copy>(data)->y_invert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}
void OnReady(void* data, zwlr_screencopy_frame_v1*, uint32_t sec_hi, uint32_t sec_lo,
             uint32_t nsec) {
  auto* c = CopyOf<Copy>(data);
  c->ready = c->finished = true;
  c->shown_ns =
      static_cast<int64_t>((static_cast<uint64_t>(sec_hi) << 32 | sec_lo) * 1000000000ull + nsec);
}
void OnFailed(void* data, zwlr_screencopy_frame_v1*) {
  auto* c = CopyOf<Copy>(data);
  c->failed = c->finished = c->offers_done = true;
}
void OnDamage(void* data, zwlr_screencopy_frame_v1*, uint32_t x, uint32_t y, uint32_t width,
              uint32_t height) {
  const auto clamp = [](uint32_t v) {
    return static_cast<int32_t>(std::min<uint32_t>(v, 1 << 20));
  };
  CopyOf<Copy>(data)->damage.push_back(
      {clamp(x), clamp(y), clamp(x) + clamp(width), clamp(y) + clamp(height)});
}
void OnDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void OnBufferDone(void* data, zwlr_screencopy_frame_v1*) { CopyOf<Copy>(data)->offers_done = true; }

constexpr zwlr_screencopy_frame_v1_listener kFrameListener = {
    .buffer = OnBuffer,
    .flags = OnFlags,
    .ready = OnReady,
    .failed = OnFailed,
    .damage = OnDamage,
    .linux_dmabuf = OnDmabuf,
    .buffer_done = OnBufferDone,
};

// Waits for the first copy this long when starting.
constexpr int kFirstCopyWaitMs = 5000;
// After a copy the compositor refused, the next one is asked for after this long.
constexpr int kFailedCopyPauseMs = 100;

}  // namespace

WlrootsScreen::WlrootsScreen(std::string name) : name_(std::move(name)) {}

std::shared_ptr<WlrootsScreen> WlrootsScreen::Start(const std::string& name) {
  std::shared_ptr<WlrootsScreen> screen(new WlrootsScreen(name));
  if (!screen->StartThread()) return nullptr;
  if (screen->WaitForFrame(0, kFirstCopyWaitMs) == 0) return nullptr;
  return screen;
}

WlrootsScreen::~WlrootsScreen() { StopThread(); }

bool WlrootsScreen::StartThread() {
  std::unique_ptr<WaylandConnection> c = WaylandConnection::Open(name_);
  if (!c || c->screencopy() == nullptr || c->output() == nullptr || c->shm() == nullptr) {
    return false;
  }
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) return false;
  running_ = true;
  thread_ = std::thread([this, c = std::move(c)]() mutable { Run(std::move(c)); });
  return true;
}

void WlrootsScreen::StopThread() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  if (stop_fd_ >= 0) close(stop_fd_);
  stop_fd_ = -1;
}

bool WlrootsScreen::Reopen() {
  if (running_.load()) return true;
  StopThread();
  return StartThread();
}

void WlrootsScreen::Run(std::unique_ptr<WaylandConnection> connection) {
  bool first = true;
  for (;;) {
    if (!CopyOnce(*connection, !first)) break;
    first = false;
  }
  // The compositor objects go with the connection; the newest pixels stay readable.
  if (back_) {
    back_->ReleaseProxy();
    back_.reset();
  }
  {
    std::lock_guard lock(mu_);
    if (front_) front_->ReleaseProxy();
  }
  connection.reset();
  running_ = false;
  frame_arrived_.notify_all();
}

bool WlrootsScreen::WaitEvents(WaylandConnection& c, const bool& done) {
  wl_display* d = c.display();
  while (!done) {
    if (wl_display_prepare_read(d) != 0) {
      if (wl_display_dispatch_pending(d) < 0) return false;
      continue;
    }
    if (wl_display_flush(d) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(d);
      return false;
    }
    pollfd p[2] = {{wl_display_get_fd(d), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      wl_display_cancel_read(d);
      if (errno == EINTR) continue;
      return false;
    }
    if (p[1].revents != 0) {
      wl_display_cancel_read(d);
      return false;
    }
    if ((p[0].revents & POLLIN) != 0) {
      if (wl_display_read_events(d) < 0) return false;
    } else {
      wl_display_cancel_read(d);
      if (p[0].revents != 0) return false;
    }
    if (wl_display_dispatch_pending(d) < 0) return false;
  }
  return true;
}

bool WlrootsScreen::CopyOnce(WaylandConnection& c, bool with_damage) {
  Copy copy;
  // With the pointer drawn in: nothing else shows it to the viewers on Wayland.
  zwlr_screencopy_frame_v1* frame =
      zwlr_screencopy_manager_v1_capture_output(c.screencopy(), 1, c.output());
  zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, &copy);
  // Before version 3 the one buffer event is all there is.
  const bool& offered = c.screencopy_version() >= 3 ? copy.offers_done : copy.shm_offered;
  bool ok = WaitEvents(c, offered) || copy.failed;
  if (ok && !copy.failed && copy.shm_offered) {
    Buffer* b = back_.get();
    if (b == nullptr || b->buffer == nullptr || b->width != copy.width ||
        b->height != copy.height || b->stride != copy.stride || b->format != copy.format) {
      if (back_) back_->ReleaseProxy();
      back_.reset();
      auto fresh = std::make_unique<Buffer>();
      fresh->width = copy.width;
      fresh->height = copy.height;
      fresh->stride = copy.stride;
      fresh->format = copy.format;
      fresh->size = static_cast<size_t>(copy.stride) * copy.height;
      const int fd = memfd_create("vqr-screen", MFD_CLOEXEC);
      if (fd >= 0 && ftruncate(fd, static_cast<off_t>(fresh->size)) == 0) {
        void* map = mmap(nullptr, fresh->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
          fresh->data = static_cast<uint8_t*>(map);
          wl_shm_pool* pool = wl_shm_create_pool(c.shm(), fd, static_cast<int32_t>(fresh->size));
          fresh->buffer =
              wl_shm_pool_create_buffer(pool, 0, copy.width, copy.height, copy.stride, copy.format);
          wl_shm_pool_destroy(pool);
        }
      }
      if (fd >= 0) close(fd);
      if (fresh->buffer != nullptr) back_ = std::move(fresh);
    }
    if (back_) {
      if (with_damage) {
        zwlr_screencopy_frame_v1_copy_with_damage(frame, back_->buffer);
      } else {
        zwlr_screencopy_frame_v1_copy(frame, back_->buffer);
      }
      ok = WaitEvents(c, copy.finished);
    } else {
      copy.failed = true;
    }
  } else if (ok) {
    copy.failed = true;  // no shared-memory picture offered
  }
  zwlr_screencopy_frame_v1_destroy(frame);
  if (!ok) return false;
  if (copy.failed || !copy.ready) {
    // Refused (an output change, a buffer it did not like): ask again after a pause, unless
    // stopped meanwhile.
    pollfd p{stop_fd_, POLLIN, 0};
    wl_display_flush(c.display());
    return poll(&p, 1, kFailedCopyPauseMs) == 0;
  }
  back_->y_invert = copy.y_invert;
  {
    std::lock_guard lock(mu_);
    const bool whole =
        !with_damage || !front_ || front_->width != back_->width || front_->height != back_->height;
    std::swap(front_, back_);
    last_copy_at_ = std::chrono::steady_clock::now();
    last_copy_shown_ns_ = copy.shown_ns;
    if (whole) {
      areas_.assign(1, Rect{0, 0, front_->width, front_->height});
    } else {
      for (Rect r : copy.damage) {
        r.right = std::min(r.right, front_->width);
        r.bottom = std::min(r.bottom, front_->height);
        if (r.left < r.right && r.top < r.bottom) areas_.push_back(r);
      }
      if (areas_.size() > kMaxAreas) {
        Rect all = areas_.front();
        for (const Rect& r : areas_) {
          all = {std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                 std::max(all.bottom, r.bottom)};
        }
        areas_.assign(1, all);
      }
    }
    frames_.fetch_add(1);
  }
  frame_arrived_.notify_all();
  return true;
}

uint64_t WlrootsScreen::WaitForFrame(uint64_t seen, int timeout_ms) {
  std::unique_lock lock(mu_);
  frame_arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [&] { return frames_.load() > seen || !running_.load(); });
  return frames_.load();
}

std::chrono::steady_clock::time_point WlrootsScreen::last_copy_at() {
  std::lock_guard lock(mu_);
  return last_copy_at_;
}

int64_t WlrootsScreen::last_copy_shown_ns() {
  std::lock_guard lock(mu_);
  return last_copy_shown_ns_;
}

ScreenGeometry WlrootsScreen::Geometry() {
  std::lock_guard lock(mu_);
  if (!front_) return {};
  return {0, 0, front_->width, front_->height};
}

ScreenSource::GrabResult WlrootsScreen::Grab(int32_t x, int32_t y, int32_t width, int32_t height,
                                             uint8_t* dest, size_t dest_stride) {
  std::lock_guard lock(mu_);
  if (!front_) return ScreenSource::GrabResult::kRetry;
  const Buffer& b = *front_;
  return GrabFromPicture(
      b.width, b.height, [&b](int32_t row) { return b.Row(row); }, x, y, width, height, dest,
      dest_stride);
}

void WlrootsScreen::ReadPixels(std::span<const Point> points,
                               std::span<std::optional<uint32_t>> out) {
  std::lock_guard lock(mu_);
  if (!front_) {
    ReadPicturePixels(
        0, 0, [](int32_t) { return static_cast<const uint8_t*>(nullptr); }, points, out);
    return;
  }
  const Buffer& b = *front_;
  ReadPicturePixels(
      b.width, b.height, [&b](int32_t row) { return b.Row(row); }, points, out);
}

void WlrootsScreen::TakeChangedAreas(std::vector<Rect>* out) {
  std::lock_guard lock(mu_);
  out->insert(out->end(), areas_.begin(), areas_.end());
  areas_.clear();
}

}  // namespace vqr::platform
