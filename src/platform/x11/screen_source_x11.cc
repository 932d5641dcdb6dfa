/*
 * Grabs rectangles of the root window into buffers of 0x00RRGGBB pixels. Open builds a State
 * through Connect, which holds a connection, the root's size, visual and depth. When shared memory
 * is allowed and the server offers it, State also holds one System V segment the size of the whole
 * screen, attached on the server. Grab and ReadPixels both take mu_ and then go through
 * GrabLocked, which picks XShmGetImage or XGetImage and converts each row with ConvertRow. Reopen
 * drops the old State before connecting again, so a failed reopen leaves state_ null and later
 * calls fail.
 */
#include "platform/x11/screen_source_x11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <vector>

namespace vqr::platform {
namespace {

// Converts one image row to 0x00RRGGBB pixels.
void ConvertRow(XImage* image, int row, uint8_t* dest) {
  // 32-bit little-endian pixels with exactly these masks already are 0x00RRGGBB words, so a whole
  // row is one copy.
  const bool plain = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 &&
                     image->green_mask == 0xFF00 && image->blue_mask == 0xFF &&
                     image->byte_order == LSBFirst;
  if (plain) {
    std::memcpy(dest, image->data + static_cast<size_t>(row) * image->bytes_per_line,
                4 * static_cast<size_t>(image->width));
    return;
  }
  // Any other layout: scale each channel through its mask (slow, but such servers are rare).
  auto channel = [](unsigned long value, unsigned long mask) -> uint32_t {
    // A zero mask gives 0, which avoids both countr_zero of zero and a division by zero. Example:
    // the 5-bit mask 0xF800 gives shift 11 and max 31, so a value of 0x8000 becomes 16 * 255 / 31
    // = 131.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long max = mask >> shift;
    return static_cast<uint32_t>(((value & mask) >> shift) * 255 / max);
  };
  for (int x = 0; x < image->width; ++x) {
    const unsigned long p = XGetPixel(image, x, row);
    const uint32_t v = channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
                       channel(p, image->blue_mask);
    std::memcpy(dest + 4 * static_cast<size_t>(x), &v, 4);
  }
}

}  // namespace

// Everything one connection yields, replaced as a single piece by Reopen. shm is true only when
// the server attached the segment.
struct ScreenSourceX11::State {
  std::unique_ptr<X11Connection> connection;
  int width = 0;
  int height = 0;
  Visual* visual = nullptr;
  int depth = 0;
  bool shm = false;
  XShmSegmentInfo segment{};

  ~State() {
    // The server detaches first, synced so the detach has happened; the segment is then unmapped
    // here. Because it was already marked for removal, it goes once both ends are gone.
    if (shm && connection) {
      auto lock = connection->Lock();
      XShmDetach(connection->display(), &segment);
      connection->SyncAndTakeError();
    }
    if (segment.shmaddr != nullptr) shmdt(segment.shmaddr);
  }
};

std::unique_ptr<ScreenSourceX11> ScreenSourceX11::Open(const std::string& display,
                                                       bool shared_memory) {
  std::unique_ptr<ScreenSourceX11> source(new ScreenSourceX11(display, shared_memory));
  auto state = std::make_unique<State>();
  // On failure the half-built State is destroyed here, which releases whatever Connect had set up.
  if (!source->Connect(state.get())) return nullptr;
  source->state_ = std::move(state);
  return source;
}

ScreenSourceX11::ScreenSourceX11(std::string display, bool shared_memory)
    : display_name_(std::move(display)), allow_shared_memory_(shared_memory) {}

ScreenSourceX11::~ScreenSourceX11() = default;

bool ScreenSourceX11::Connect(State* s) {
  s->connection = X11Connection::Open(display_name_);
  if (!s->connection) return false;
  auto lock = s->connection->Lock();
  Display* d = s->connection->display();
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, s->connection->root(), &attributes)) return false;
  s->width = attributes.width;
  s->height = attributes.height;
  s->visual = attributes.visual;
  s->depth = attributes.depth;
  // Without XShm, Connect still succeeds and grabs use XGetImage.
  if (!allow_shared_memory_ || !XShmQueryExtension(d)) return true;
  // One segment as large as the screen; each grab uses its beginning.
  const size_t size = static_cast<size_t>(s->width) * static_cast<size_t>(s->height) * 4;
  // Example: a 1920x1080 screen needs 1920 * 1080 * 4 = 8,294,400 bytes. Mode 0600 limits access
  // to this user.
  s->segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (s->segment.shmid < 0) return true;
  s->segment.shmaddr = static_cast<char*>(shmat(s->segment.shmid, nullptr, 0));
  // shmat reports failure as (void*)-1, not null. The address is cleared so the destructor does
  // not call shmdt on it.
  if (s->segment.shmaddr == reinterpret_cast<char*>(-1)) {
    s->segment.shmaddr = nullptr;
    shmctl(s->segment.shmid, IPC_RMID, nullptr);
    return true;
  }
  s->segment.readOnly = False;
  // The sync makes the server's answer to the attach arrive before shm is decided.
  const bool attached = XShmAttach(d, &s->segment) && s->connection->SyncAndTakeError() == 0;
  // Marked for removal now: it goes away once both ends have detached, even after a crash.
  shmctl(s->segment.shmid, IPC_RMID, nullptr);
  s->shm = attached;  // a remote server cannot attach: plain XGetImage then
  return true;
}

bool ScreenSourceX11::uses_shared_memory() const { return state_ && state_->shm; }

ScreenGeometry ScreenSourceX11::Geometry() {
  std::lock_guard lock(mu_);
  if (!state_ || state_->connection->lost()) return {};
  return {0, 0, state_->width, state_->height};
}

ScreenSource::GrabResult ScreenSourceX11::Grab(int32_t x, int32_t y, int32_t width, int32_t height,
                                               uint8_t* dest, size_t dest_stride) {
  std::lock_guard lock(mu_);
  return GrabLocked(x, y, width, height, dest, dest_stride);
}

ScreenSource::GrabResult ScreenSourceX11::GrabLocked(int32_t x, int32_t y, int32_t width,
                                                     int32_t height, uint8_t* dest,
                                                     size_t dest_stride) {
  if (!state_ || state_->connection->lost()) return GrabResult::kFailed;
  State& s = *state_;
  // The rectangle must lie wholly within the screen size read when the connection was made.
  if (width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > s.width || y + height > s.height) {
    return GrabResult::kFailed;
  }
  auto lock = s.connection->Lock();
  Display* d = s.connection->display();
  XImage* image = nullptr;
  if (s.shm) {
    image =
        XShmCreateImage(d, s.visual, static_cast<unsigned>(s.depth), ZPixmap, s.segment.shmaddr,
                        &s.segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // The image's rows must fit within the segment. A failed shared-memory grab destroys only the
    // image header; the segment stays in place for later grabs.
    if (image != nullptr && (static_cast<size_t>(image->bytes_per_line) * height >
                                 static_cast<size_t>(s.width) * s.height * 4 ||
                             !XShmGetImage(d, s.connection->root(), image, x, y, AllPlanes))) {
      XDestroyImage(image);
      image = nullptr;
    }
  } else {
    image = XGetImage(d, s.connection->root(), x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), AllPlanes, ZPixmap);
  }
  // Taken on both paths, so this thread's error slot is clear for the next call whatever the
  // outcome.
  const int error = X11Connection::TakeError();
  if (image == nullptr) {
    // A vanished connection or a screen that changed size will not recover by retrying.
    return s.connection->lost() || error != 0 ? GrabResult::kFailed : GrabResult::kRetry;
  }
  // dest_stride is the caller's byte step between rows, and each row writes width * 4 bytes.
  for (int row = 0; row < height; ++row) ConvertRow(image, row, dest + row * dest_stride);
  XDestroyImage(image);  // for a shared-memory image this frees only the header
  return GrabResult::kOk;
}

void ScreenSourceX11::ReadPixels(std::span<const Point> points,
                                 std::span<std::optional<uint32_t>> out) {
  std::lock_guard lock(mu_);
  // One grab per screen row that holds points: the probe's points lie on a few rows.
  std::map<int32_t, std::pair<int32_t, int32_t>> rows;  // y -> (min x, max x)
  const int32_t width = state_ ? state_->width : 0;
  const int32_t height = state_ ? state_->height : 0;
  // Points beyond out's size are ignored, and points off the screen stay nullopt. Example: points
  // (10,5), (40,5) and (3,9) give rows {5: (10,40), 9: (3,3)}, so there are two grabs of 31 and 1
  // pixels.
  for (size_t i = 0; i < points.size() && i < out.size(); ++i) {
    out[i] = std::nullopt;
    const Point& p = points[i];
    if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) continue;
    auto [it, fresh] = rows.try_emplace(p.y, p.x, p.x);
    if (!fresh) {
      it->second.first = std::min(it->second.first, p.x);
      it->second.second = std::max(it->second.second, p.x);
    }
  }
  std::vector<uint8_t> line;
  for (const auto& [y, span] : rows) {
    const int32_t w = span.second - span.first + 1;
    line.resize(4 * static_cast<size_t>(w));
    // A failed row grab leaves that row's points at nullopt.
    if (GrabLocked(span.first, y, w, 1, line.data(), line.size()) != GrabResult::kOk) continue;
    for (size_t i = 0; i < points.size() && i < out.size(); ++i) {
      if (points[i].y != y || points[i].x < span.first || points[i].x > span.second) continue;
      uint32_t v;
      std::memcpy(&v, &line[4 * static_cast<size_t>(points[i].x - span.first)], 4);
      // Masked to the 24 colour bits.
      out[i] = v & 0xFFFFFF;
    }
  }
}

bool ScreenSourceX11::Reopen() {
  std::lock_guard lock(mu_);
  state_.reset();
  auto state = std::make_unique<State>();
  if (!Connect(state.get())) return false;
  state_ = std::move(state);
  return true;
}

}  // namespace vqr::platform
