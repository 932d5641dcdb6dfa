/*
 * Talks to the desktop portal over the user's session bus with sd-bus. Request follows the
 * portal's request pattern: it subscribes to the Response signal on the path it expects, calls the
 * method with a handle token that places the request there, and pumps the bus until the answer,
 * the timeout, the stop descriptor or give_up. The answer is then parsed into a PortalResponse.
 * The other methods are plain calls, or let a caller drive the connection from its own poll loop
 * and learn of closed sessions through WatchClosed.
 */
#include "platform/portal/portal_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace vqr::platform {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// Ten seconds for a method's own reply; the user's answer to a dialog comes later as a signal,
// under its own timeout.
constexpr uint64_t kCallTimeoutUsec = 10'000'000;
// Input calls are answered at once by a working portal.
constexpr uint64_t kNotifyTimeoutUsec = 1'000'000;
// When a give_up check is given, poll waits at most this long, so the check runs at least every
// 200 ms.
constexpr int64_t kGiveUpPollMs = 200;

// Appends `options` as a{sv}.
bool AppendOptions(sd_bus_message* m, const std::vector<PortalOption>& options) {
  if (sd_bus_message_open_container(m, 'a', "{sv}") < 0) return false;
  for (const PortalOption& o : options) {
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append_basic(m, 's', o.key.c_str());
    if (r < 0) return false;
    // The D-Bus type follows the held alternative; sd-bus takes a boolean as an int, hence the
    // cast.
    if (const auto* u = std::get_if<uint32_t>(&o.value)) {
      r = sd_bus_message_append(m, "v", "u", *u);
    } else if (const auto* b = std::get_if<bool>(&o.value)) {
      r = sd_bus_message_append(m, "v", "b", static_cast<int>(*b));
    } else {
      r = sd_bus_message_append(m, "v", "s", std::get<std::string>(o.value).c_str());
    }
    if (r < 0 || sd_bus_message_close_container(m) < 0) return false;
  }
  return sd_bus_message_close_container(m) >= 0;
}

// Reads a variant holding (ii) into `a`, `b`.
bool ReadPair(sd_bus_message* m, int32_t* a, int32_t* b) {
  return sd_bus_message_read(m, "v", "(ii)", a, b) >= 0;
}

// Walks a dictionary (a{sv}): `entry` is given each key and reads or skips its variant; false from
// it ends the walk as a failure.
template <typename Entry>
bool ReadDictionary(sd_bus_message* m, Entry entry) {
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return false;
  // enter_container returns 0 after the last entry, which ends the walk; `entry` must read or skip
  // the variant, or the exit fails.
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0) return false;
    if (!entry(std::string(key)) || sd_bus_message_exit_container(m) < 0) return false;
  }
  return sd_bus_message_exit_container(m) >= 0;
}

// Reads one stream (ua{sv}).
bool ReadStream(sd_bus_message* m, PortalStream* s) {
  if (sd_bus_message_enter_container(m, 'r', "ua{sv}") <= 0) return false;
  if (sd_bus_message_read(m, "u", &s->node) < 0) return false;
  const bool read = ReadDictionary(m, [m, s](const std::string& k) {
    // Values of any type but (ii) fall through and are skipped, so an odd entry is ignored instead
    // of failing the read.
    if (k == "position" && sd_bus_message_verify_type(m, 'v', "(ii)") > 0) {
      return ReadPair(m, &s->x, &s->y);
    }
    if (k == "size" && sd_bus_message_verify_type(m, 'v', "(ii)") > 0) {
      return ReadPair(m, &s->width, &s->height);
    }
    return sd_bus_message_skip(m, "v") >= 0;
  });
  return read && sd_bus_message_exit_container(m) >= 0;
}

// Reads the Response signal's (ua{sv}).
bool ReadResponse(sd_bus_message* m, PortalResponse* out) {
  if (sd_bus_message_read(m, "u", &out->code) < 0) return false;
  return ReadDictionary(m, [m, out](const std::string& k) {
    // The portal may send these as a string or an object path; the peeked contents letter lets the
    // read take whichever arrived.
    if ((k == "session_handle" || k == "restore_token") &&
        (sd_bus_message_verify_type(m, 'v', "s") > 0 ||
         sd_bus_message_verify_type(m, 'v', "o") > 0)) {
      char type = 0;
      const char* contents = nullptr;
      const char* text = nullptr;
      if (sd_bus_message_peek_type(m, &type, &contents) < 0 ||
          sd_bus_message_read(m, "v", contents, &text) < 0) {
        return false;
      }
      (k == "session_handle" ? out->session_handle : out->restore_token) = text;
      return true;
    }
    if (k == "devices" && sd_bus_message_verify_type(m, 'v', "u") > 0) {
      return sd_bus_message_read(m, "v", "u", &out->devices) >= 0;
    }
    if (k == "streams" && sd_bus_message_verify_type(m, 'v', "a(ua{sv})") > 0) {
      // Enters the variant and then its array, reads streams until the array ends and leaves both;
      // any failed stream fails the whole response.
      bool ok = sd_bus_message_enter_container(m, 'v', "a(ua{sv})") > 0 &&
                sd_bus_message_enter_container(m, 'a', "(ua{sv})") > 0;
      while (ok && sd_bus_message_at_end(m, false) <= 0) {
        PortalStream s;
        ok = ReadStream(m, &s);
        if (ok) out->streams.push_back(s);
      }
      return ok && sd_bus_message_exit_container(m) >= 0 && sd_bus_message_exit_container(m) >= 0;
    }
    return sd_bus_message_skip(m, "v") >= 0;
  });
}

// Lives on Request's stack and is filled by OnResponse: done means the signal came, valid that it
// parsed.
struct Pending {
  bool done = false;
  bool valid = false;
  PortalResponse response;
};

int OnResponse(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* p = static_cast<Pending*>(userdata);
  p->done = true;
  p->valid = ReadResponse(m, &p->response);
  return 0;
}

// Sets the bool given to WatchClosed when the session's Closed signal arrives, so that bool must
// outlive the watch.
int OnClosed(sd_bus_message*, void* userdata, sd_bus_error*) {
  *static_cast<bool*>(userdata) = true;
  return 0;
}

}  // namespace

struct PortalBus::Watch {
  sd_bus_slot* slot = nullptr;
  // Dropping the slot removes the signal match.
  ~Watch() { sd_bus_slot_unref(slot); }
};

std::unique_ptr<PortalBus> PortalBus::Open() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return nullptr;
  std::unique_ptr<PortalBus> b(new PortalBus(bus));
  const char* unique = nullptr;
  // Returning here destroys b, which closes the bus.
  if (sd_bus_get_unique_name(bus, &unique) < 0 || unique == nullptr) return nullptr;
  // ":1.42" -> "1_42"
  for (const char* c = unique + 1; *c != '\0'; ++c) b->sender_ += *c == '.' ? '_' : *c;
  return b;
}

PortalBus::PortalBus(sd_bus* bus) : bus_(bus) {}

PortalBus::~PortalBus() {
  // The watches hold slots on the bus, so they are dropped before the bus is closed.
  watches_.clear();
  sd_bus_flush_close_unref(bus_);
}

// Counts up per connection (vqr1, vqr2 and so on), so concurrent requests get distinct paths.
std::string PortalBus::NewToken() { return "vqr" + std::to_string(++next_token_); }

uint32_t PortalBus::UintProperty(const char* interface, const char* name) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  uint32_t version = 0;
  const int r = sd_bus_get_property_trivial(bus_, kPortal, kPortalPath, interface, name, &error,
                                            'u', &version);
  sd_bus_error_free(&error);
  // 0 stands for any failure, for example a portal that lacks that interface.
  return r < 0 ? 0 : version;
}

std::optional<PortalResponse> PortalBus::Request(const char* interface, const char* method,
                                                 const std::string& session,
                                                 std::vector<PortalOption> options,
                                                 const char* parent_window,
                                                 std::chrono::milliseconds timeout, int stop_fd,
                                                 const std::function<bool()>& give_up) {
  const std::string token = NewToken();
  // For sender 1_42 and token vqr3 this is /org/freedesktop/portal/desktop/request/1_42/vqr3, the
  // path the handle_token below makes the portal use.
  const std::string path = std::string(kPortalPath) + "/request/" + sender_ + "/" + token;
  options.push_back({"handle_token", token});
  // The match goes in before the call, so that a quick answer is not missed.
  Pending pending;
  sd_bus_slot* slot = nullptr;
  if (sd_bus_match_signal(bus_, &slot, nullptr, path.c_str(), "org.freedesktop.portal.Request",
                          "Response", OnResponse, &pending) < 0) {
    return std::nullopt;
  }
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  bool sent =
      sd_bus_message_new_method_call(bus_, &call, kPortal, kPortalPath, interface, method) >= 0;
  // Arguments go session, parent window, options, and the first two only when given.
  if (sent && !session.empty()) sent = sd_bus_message_append(call, "o", session.c_str()) >= 0;
  if (sent && parent_window != nullptr) {
    sent = sd_bus_message_append(call, "s", parent_window) >= 0;
  }
  sent = sent && AppendOptions(call, options);
  // The reply's request handle is not read, because the response is awaited on the path built
  // above.
  sent = sent && sd_bus_call(bus_, call, kCallTimeoutUsec, &error, &reply) >= 0;
  if (!sent && error.message != nullptr) {
    std::fprintf(stderr, "portal: %s.%s: %s\n", interface, method, error.message);
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(call);
  sd_bus_message_unref(reply);
  // The timeout counts from the call's reply, not from the start of Request.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (sent && !pending.done) {
    // A positive result means sd-bus did work and may have more, so it runs again before waiting.
    const int r = sd_bus_process(bus_, nullptr);
    if (r < 0) break;
    if (r > 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || (give_up && give_up())) break;
    // stop_fd is polled only when non-negative, and input on it ends the wait.
    pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                     {stop_fd, POLLIN, 0}};
    const int wait = static_cast<int>(give_up ? std::min<int64_t>(left, kGiveUpPollMs) : left);
    // An interrupted poll goes round the loop again instead of ending it.
    if (poll(fds, stop_fd >= 0 ? 2 : 1, wait) < 0 && errno != EINTR) break;
    if (stop_fd >= 0 && fds[1].revents != 0) break;
  }
  // Unref before returning, so OnResponse can no longer write into `pending` on this stack.
  sd_bus_slot_unref(slot);
  if (sent && !pending.done) {
    // Takes the dialog away: nobody waits for its answer any more.
    sd_bus_call_method(bus_, kPortal, path.c_str(), "org.freedesktop.portal.Request", "Close",
                       nullptr, nullptr, "");
  }
  // A response that failed to parse also gives nullopt; the response code is left for the caller
  // to judge.
  if (!pending.done || !pending.valid) return std::nullopt;
  return pending.response;
}

int PortalBus::OpenPipeWireRemote(const std::string& session) {
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int fd = -1;
  if (sd_bus_message_new_method_call(bus_, &call, kPortal, kPortalPath,
                                     "org.freedesktop.portal.ScreenCast",
                                     "OpenPipeWireRemote") >= 0 &&
      sd_bus_message_append(call, "o", session.c_str()) >= 0 && AppendOptions(call, {}) &&
      sd_bus_call(bus_, call, kCallTimeoutUsec, &error, &reply) >= 0) {
    int received = -1;
    // The reply owns the descriptor it carries: ours is a copy.
    if (sd_bus_message_read(reply, "h", &received) >= 0 && received >= 0) {
      // Duplicated at 3 or above with close-on-exec, so child processes do not inherit it; -1 is
      // returned if any step fails.
      fd = fcntl(received, F_DUPFD_CLOEXEC, 3);
    }
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(call);
  sd_bus_message_unref(reply);
  return fd;
}

bool PortalBus::Notify(const char* interface, const char* method, const std::string& session,
                       const std::vector<NotifyArg>& args) {
  sd_bus_message* call = nullptr;
  bool ok =
      sd_bus_message_new_method_call(bus_, &call, kPortal, kPortalPath, interface, method) >= 0 &&
      sd_bus_message_append(call, "o", session.c_str()) >= 0 && AppendOptions(call, {});
  // After the empty options dictionary, each argument is appended in order as u, i or d, by its
  // held type.
  for (const NotifyArg& a : args) {
    if (!ok) break;
    if (const auto* u = std::get_if<uint32_t>(&a)) {
      ok = sd_bus_message_append_basic(call, 'u', u) >= 0;
    } else if (const auto* i = std::get_if<int32_t>(&a)) {
      ok = sd_bus_message_append_basic(call, 'i', i) >= 0;
    } else {
      ok = sd_bus_message_append_basic(call, 'd', &std::get<double>(a)) >= 0;
    }
  }
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // Succeeds only if the portal replies without error within 1 s.
  ok = ok && sd_bus_call(bus_, call, kNotifyTimeoutUsec, &error, &reply) >= 0;
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  return ok;
}

bool PortalBus::Queued() {
  uint64_t usec = 0;
  // True when sd-bus reports a timeout of zero, meaning it has work to do without waiting.
  return sd_bus_get_timeout(bus_, &usec) > 0 && usec == 0;
}

void PortalBus::CloseSession(const std::string& session) {
  // An empty session has nothing to close; the call's result is not checked.
  if (session.empty()) return;
  sd_bus_call_method(bus_, kPortal, session.c_str(), "org.freedesktop.portal.Session", "Close",
                     nullptr, nullptr, "");
}

bool PortalBus::WatchClosed(const std::string& session, bool* closed) {
  auto w = std::make_unique<Watch>();
  if (sd_bus_match_signal(bus_, &w->slot, nullptr, session.c_str(),
                          "org.freedesktop.portal.Session", "Closed", OnClosed, closed) < 0) {
    return false;
  }
  watches_.push_back(std::move(w));
  return true;
}

bool PortalBus::Process() {
  for (;;) {
    // Runs sd_bus_process until it reports nothing more to do, returning false on the first error.
    const int r = sd_bus_process(bus_, nullptr);
    if (r < 0) return false;
    if (r == 0) return true;
  }
}

int PortalBus::fd() { return sd_bus_get_fd(bus_); }

short PortalBus::events() { return static_cast<short>(sd_bus_get_events(bus_)); }

int PortalBus::timeout_ms() {
  uint64_t usec = 0;
  // No pending timeout, an infinite one or a failure all give -1, which poll takes as waiting
  // without limit.
  if (sd_bus_get_timeout(bus_, &usec) <= 0 || usec == UINT64_MAX) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t now_usec =
      static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
  // Turns the absolute monotonic deadline into milliseconds from now, rounded up so poll does not
  // wake early: 1500 µs ahead gives 2 ms, and a passed deadline gives 0.
  return usec <= now_usec ? 0 : static_cast<int>((usec - now_usec + 999) / 1000);
}

}  // namespace vqr::platform
