/*
 * Drives a headless mutter through its D-Bus remote desktop and screen cast API. Open creates a
 * remote desktop session, ties a screen cast of a monitor to it, starts the session and reads the
 * cast's frames from PipeWire; the stream callback copies each frame into pixels_ under mu_, and
 * Picture, WaitForPixel and the dialog helpers poll that buffer. Key, Move and Click send input as
 * method calls on the session through Call, and the dialog helpers pair pixel waits with clicks at
 * fixed screen points.
 */
#include "platform/portal/testing/mutter_remote.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <thread>

#include "platform/portal/pipewire_stream.h"

namespace vqr::platform {
namespace {

constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
constexpr int32_t kButtonLeft = 0x110;

// Where the portal's dialogs have their parts on a 1920 x 1080 monitor.
constexpr uint32_t kDialogBody = 0xFAFAFA;
// A dialog counts as shown only when all four points have the colour kDialogBody.
constexpr Point kDialogEmpty[] = {{960, 650}, {960, 680}, {720, 660}, {1200, 660}};
constexpr Point kShare{1172, 411};
constexpr Point kCancel{749, 411};
constexpr Point kMonitorRow{789, 564};
constexpr Point kAllowInteraction{1149, 612};

struct StreamAdded {
  bool done = false;
  uint32_t node = 0;
};

int OnStreamAdded(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* s = static_cast<StreamAdded*>(userdata);
  // done is set only when the node id could be read, so a malformed signal leaves Open waiting
  // until its deadline.
  s->done = sd_bus_message_read(m, "u", &s->node) >= 0;
  return 0;
}

}  // namespace

// Any early return destroys r; session_ is set only after CreateSession succeeded, so the
// destructor sends Stop only to a session that exists.
std::unique_ptr<MutterRemote> MutterRemote::Open(const std::string& bus_address,
                                                 const std::string& pipewire_socket) {
  std::unique_ptr<MutterRemote> r(new MutterRemote());
  if (sd_bus_new(&r->bus_) < 0 || sd_bus_set_address(r->bus_, bus_address.c_str()) < 0 ||
      sd_bus_set_bus_client(r->bus_, 1) < 0 || sd_bus_start(r->bus_) < 0) {
    return nullptr;
  }
  sd_bus_message* reply = nullptr;
  const char* path = nullptr;
  if (sd_bus_call_method(r->bus_, kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kRemoteDesktop,
                         "CreateSession", nullptr, &reply, "") < 0 ||
      sd_bus_message_read(reply, "o", &path) < 0) {
    sd_bus_message_unref(reply);
    return nullptr;
  }
  r->session_ = path;
  reply = sd_bus_message_unref(reply);
  char* id = nullptr;
  if (sd_bus_get_property_string(r->bus_, kRemoteDesktop, r->session_.c_str(),
                                 "org.gnome.Mutter.RemoteDesktop.Session", "SessionId", nullptr,
                                 &id) < 0) {
    return nullptr;
  }
  const std::string session_id = id;
  free(id);
  const char* cast = nullptr;
  // The one option remote-desktop-session-id binds the cast to the remote desktop session, so the
  // single Start call below starts both.
  if (sd_bus_call_method(r->bus_, kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast,
                         "CreateSession", nullptr, &reply, "a{sv}", 1, "remote-desktop-session-id",
                         "s", session_id.c_str()) < 0 ||
      sd_bus_message_read(reply, "o", &cast) < 0) {
    sd_bus_message_unref(reply);
    return nullptr;
  }
  const std::string cast_session = cast;
  reply = sd_bus_message_unref(reply);
  const char* stream = nullptr;
  if (sd_bus_call_method(r->bus_, kScreenCast, cast_session.c_str(),
                         "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor", nullptr, &reply,
                         "sa{sv}", "", 1, "cursor-mode", "u", 1) < 0 ||
      sd_bus_message_read(reply, "o", &stream) < 0) {
    sd_bus_message_unref(reply);
    return nullptr;
  }
  r->stream_path_ = stream;
  reply = sd_bus_message_unref(reply);
  StreamAdded added;
  sd_bus_slot* slot = nullptr;
  // Installed before Start so the PipeWireStreamAdded signal, which carries the PipeWire node id,
  // cannot pass unseen.
  sd_bus_match_signal(r->bus_, &slot, nullptr, r->stream_path_.c_str(),
                      "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded", OnStreamAdded,
                      &added);
  if (!r->Call("Start", "")) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!added.done && std::chrono::steady_clock::now() < deadline) {
    // A positive result means a message was handled, so the loop goes on at once; otherwise it
    // blocks up to 100,000 µs (100 ms), for at most 5 s in all.
    if (sd_bus_process(r->bus_, nullptr) > 0) continue;
    sd_bus_wait(r->bus_, 100'000);
  }
  sd_bus_slot_unref(slot);
  if (!added.done) return nullptr;
  const int pipewire = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed address supplies sun_path's terminating zero, so a path of sizeof(sun_path) bytes
  // or more is refused.
  if (pipewire < 0 || pipewire_socket.size() >= sizeof(address.sun_path)) return nullptr;
  std::memcpy(address.sun_path, pipewire_socket.c_str(), pipewire_socket.size());
  if (connect(pipewire, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(pipewire);
    return nullptr;
  }
  MutterRemote* raw = r.get();
  r->stream_ = PipeWireStream::Start(
      pipewire, added.node,
      [raw](const StreamFrame& f) {
        std::lock_guard lock(raw->mu_);
        raw->width_ = f.width;
        raw->height_ = f.height;
        raw->pixels_.resize(static_cast<size_t>(f.width) * f.height);
        // Rows are copied one by one because stride can exceed 4 * width; width 1920 with stride
        // 7744 skips 64 padding bytes per row.
        for (int32_t y = 0; y < f.height; ++y) {
          std::memcpy(raw->pixels_.data() + static_cast<size_t>(f.width) * y,
                      f.data + static_cast<size_t>(f.stride) * y, 4 * static_cast<size_t>(f.width));
        }
        // Clearing the top byte lets pixels compare equal to plain 0xRRGGBB values such as
        // kDialogBody.
        for (uint32_t& p : raw->pixels_) p &= 0xFFFFFF;
      },
      nullptr);
  return r;
}

MutterRemote::~MutterRemote() {
  // stream_ goes first because its callback, which holds a raw pointer to this object, writes mu_
  // and pixels_; those are declared after stream_ and would otherwise be destroyed before it.
  stream_.reset();
  if (bus_ != nullptr && !session_.empty()) Call("Stop", "");
  sd_bus_flush_close_unref(bus_);
}

// Calls method on the remote desktop session object, appending the variadic arguments by the
// sd-bus signature types unless it is empty. It waits up to 5,000,000 µs (5 s) for a reply, which
// is then discarded.
bool MutterRemote::Call(const char* method, const char* types, ...) {
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  bool ok = sd_bus_message_new_method_call(bus_, &call, kRemoteDesktop, session_.c_str(),
                                           "org.gnome.Mutter.RemoteDesktop.Session", method) >= 0;
  if (ok && types[0] != '\0') {
    va_list ap;
    va_start(ap, types);
    ok = sd_bus_message_appendv(call, types, ap) >= 0;
    va_end(ap);
  }
  ok = ok && sd_bus_call(bus_, call, 5'000'000, nullptr, &reply) >= 0;
  sd_bus_message_unref(call);
  sd_bus_message_unref(reply);
  return ok;
}

bool MutterRemote::Key(uint32_t keysym) {
  // 1 presses and 0 releases; the release is sent only if the press succeeded.
  return Call("NotifyKeyboardKeysym", "ub", keysym, 1) &&
         Call("NotifyKeyboardKeysym", "ub", keysym, 0);
}

bool MutterRemote::Move(Point p) {
  return Call("NotifyPointerMotionAbsolute", "sdd", stream_path_.c_str(), static_cast<double>(p.x),
              static_cast<double>(p.y));
}

bool MutterRemote::Click(Point p) {
  return Move(p) && Call("NotifyPointerButton", "ib", kButtonLeft, 1) &&
         Call("NotifyPointerButton", "ib", kButtonLeft, 0);
}

std::vector<uint32_t> MutterRemote::Picture(int32_t* width, int32_t* height,
                                            std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      // After the deadline with no frame yet, this returns empty with both sizes 0; the lock is
      // dropped during each 20 ms sleep so the callback can store frames.
      if (!pixels_.empty() || std::chrono::steady_clock::now() >= deadline) {
        *width = width_;
        *height = height_;
        return pixels_;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool MutterRemote::WaitForPixel(Point p, uint32_t rgb, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Checks at least once even for a zero timeout; before the first frame width_ and height_ are 0,
  // so the bounds test fails and the wait goes on.
  do {
    {
      std::lock_guard lock(mu_);
      if (p.x >= 0 && p.y >= 0 && p.x < width_ && p.y < height_ &&
          pixels_[static_cast<size_t>(p.y) * width_ + p.x] == rgb) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace vqr::platform

namespace vqr::platform {

bool MutterRemote::WaitForDialog(std::chrono::milliseconds timeout) {
  // Each point gets the whole timeout in turn, so the total wait can reach four times timeout.
  for (const Point p : kDialogEmpty) {
    if (!WaitForPixel(p, kDialogBody, timeout)) return false;
  }
  return true;
}

bool MutterRemote::ClickAndWait(Point p) {
  if (!Click(p)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return true;
}

bool MutterRemote::AnswerScreenCastDialog(bool share, std::chrono::milliseconds timeout) {
  // The first click into a new window only gives it the focus.
  if (!WaitForDialog(timeout) || !ClickAndWait(kDialogEmpty[0])) return false;
  if (!share) return ClickAndWait(kCancel);
  return ClickAndWait(kMonitorRow) && ClickAndWait(kShare);
}

bool MutterRemote::AnswerRemoteDesktopDialog(bool allow, std::chrono::milliseconds timeout) {
  if (!WaitForDialog(timeout) || !ClickAndWait(kDialogEmpty[0])) return false;
  if (!allow) return ClickAndWait(kCancel);
  return ClickAndWait(kAllowInteraction) && ClickAndWait(kShare);
}

}  // namespace vqr::platform
