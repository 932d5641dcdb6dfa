#include "platform/wayland/clipboard_wlroots.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "platform/wayland/wayland_connection.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace vqr::platform {
namespace {

constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                      "TEXT", "STRING"};
// A password manager's hint that the copy is a secret.
constexpr char kSecretHint[] = "x-kde-passwordManagerHint";
// How long an owner may take to hand over its text.
constexpr int kReadWaitMs = 2000;

struct Offer {
  zwlr_data_control_offer_v1* offer = nullptr;
  std::set<std::string> types;
};

// Reads what the owner writes into `fd` until it closes it: at most `limit` bytes (one more means
// "too long"); nullopt when it takes too long.
std::optional<std::string> ReadAll(int fd, size_t limit) {
  std::string data;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadWaitMs);
  char chunk[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return data;
    data.append(chunk, static_cast<size_t>(std::min<size_t>(n, limit + 1 - data.size())));
    if (data.size() > limit) return data;
  }
}

}  // namespace

struct ClipboardWlroots::State {
  std::unique_ptr<WaylandConnection> connection;
  zwlr_data_control_device_v1* device = nullptr;
  zwlr_data_control_source_v1* source = nullptr;  // our offer, while it is the selection
  std::string offered;                            // its text
  std::vector<Offer> offers;                      // announced, not yet selected or dropped
  size_t max_bytes = 0;
  std::string own_type;
  std::function<void(const CopiedText&)> copied;
  bool failed = false;

  Offer* Find(zwlr_data_control_offer_v1* o) {
    for (Offer& x : offers) {
      if (x.offer == o) return &x;
    }
    return nullptr;
  }
  void Drop(zwlr_data_control_offer_v1* o) {
    for (auto it = offers.begin(); it != offers.end(); ++it) {
      if (it->offer == o) {
        offers.erase(it);
        break;
      }
    }
    zwlr_data_control_offer_v1_destroy(o);
  }
  // Asks the owner of `o` for `type` and reads the answer.
  std::optional<std::string> Receive(zwlr_data_control_offer_v1* o, const char* type,
                                     size_t limit) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    zwlr_data_control_offer_v1_receive(o, type, fds[1]);
    close(fds[1]);
    wl_display_flush(connection->display());
    std::optional<std::string> text = ReadAll(fds[0], limit);
    close(fds[0]);
    return text;
  }
};

namespace {

ClipboardWlroots::State* StateOf(void* data) { return static_cast<ClipboardWlroots::State*>(data); }

void OfferType(void* data, zwlr_data_control_offer_v1* o, const char* type) {
  if (Offer* x = StateOf(data)->Find(o)) x->types.insert(type);
}
constexpr zwlr_data_control_offer_v1_listener kOfferListener = {.offer = OfferType};

void DataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* o) {
  StateOf(data)->offers.push_back({o, {}});
  zwlr_data_control_offer_v1_add_listener(o, &kOfferListener, data);
}

void Selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* o) {
  ClipboardWlroots::State& s = *StateOf(data);
  if (o == nullptr) return;
  const Offer* x = s.Find(o);
  if (x == nullptr) return;
  const std::set<std::string> types = x->types;
  if (types.contains(s.own_type)) {
    s.Drop(o);
    return;
  }
  if (types.contains(kSecretHint)) {
    const std::optional<std::string> hint = s.Receive(o, kSecretHint, 64);
    if (hint && hint->rfind("secret", 0) == 0) {
      s.Drop(o);
      s.copied(CopiedText{"", true});
      return;
    }
  }
  for (const char* type : kTextTypes) {
    if (!types.contains(type)) continue;
    const std::optional<std::string> text = s.Receive(o, type, s.max_bytes);
    s.Drop(o);
    if (text && !text->empty() && text->size() <= s.max_bytes) s.copied(CopiedText{*text, false});
    return;
  }
  s.Drop(o);  // no text: images and files are not shared
}

void Finished(void* data, zwlr_data_control_device_v1*) { StateOf(data)->failed = true; }

constexpr zwlr_data_control_device_v1_listener kDeviceListener = {
    .data_offer = DataOffer, .selection = Selection, .finished = Finished};

void Send(void* data, zwlr_data_control_source_v1*, const char*, int32_t fd) {
  const std::string& text = StateOf(data)->offered;
  // Written whole, waiting for a slow reader for a bounded time.
  size_t done = 0;
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  while (done < text.size()) {
    // A reader that stops early makes the write fail with EPIPE: SIGPIPE is blocked on this
    // thread, and taken back below so that it stays no pending signal.
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EPIPE) {
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      const timespec now{0, 0};
      sigtimedwait(&pipe_signal, nullptr, &now);
      break;
    }
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, kReadWaitMs) <= 0) break;
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  close(fd);
}

void Cancelled(void* data, zwlr_data_control_source_v1* source) {
  ClipboardWlroots::State& s = *StateOf(data);
  if (s.source == source) s.source = nullptr;
  zwlr_data_control_source_v1_destroy(source);
}

constexpr zwlr_data_control_source_v1_listener kSourceListener = {.send = Send,
                                                                  .cancelled = Cancelled};

}  // namespace

ClipboardWlroots::ClipboardWlroots(std::string name)
    : name_(std::move(name)), own_type_([] {
        static std::atomic<int> made{0};
        return "application/x-vqr-own-" + std::to_string(getpid()) + "-" +
               std::to_string(made.fetch_add(1));
      }()) {}

ClipboardWlroots::~ClipboardWlroots() { Stop(); }

bool ClipboardWlroots::Start(size_t max_bytes, std::function<void(const CopiedText&)> copied) {
  Stop();
  auto state = std::make_unique<State>();
  state->connection = WaylandConnection::Open(name_);
  if (!state->connection || state->connection->data_control() == nullptr ||
      state->connection->seat() == nullptr) {
    return false;
  }
  state->max_bytes = max_bytes;
  state->own_type = own_type_;
  state->copied = std::move(copied);
  state->device = zwlr_data_control_manager_v1_get_data_device(state->connection->data_control(),
                                                               state->connection->seat());
  zwlr_data_control_device_v1_add_listener(state->device, &kDeviceListener, state.get());
  // The selection of the moment is the compositor's first answer: not a new copy.
  auto first = state->copied;
  state->copied = [](const CopiedText&) {};
  if (wl_display_roundtrip(state->connection->display()) < 0) return false;
  state->copied = std::move(first);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return false;
  state_ = std::move(state);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ClipboardWlroots::Stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    const uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
    thread_.join();
  }
  if (state_) {
    State& s = *state_;
    for (Offer& x : s.offers) zwlr_data_control_offer_v1_destroy(x.offer);
    if (s.source != nullptr) zwlr_data_control_source_v1_destroy(s.source);
    if (s.device != nullptr) zwlr_data_control_device_v1_destroy(s.device);
    state_.reset();
  }
  if (wake_fd_ >= 0) close(wake_fd_);
  wake_fd_ = -1;
  std::lock_guard lock(mu_);
  stopping_ = false;
  pending_.reset();
}

bool ClipboardWlroots::SetText(std::string_view utf8) {
  {
    std::lock_guard lock(mu_);
    if (wake_fd_ < 0 || stopping_) return false;
    pending_ = std::string(utf8);
  }
  const uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
  return true;
}

void ClipboardWlroots::Run() {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  State& s = *state_;
  wl_display* d = s.connection->display();
  while (!s.failed) {
    while (wl_display_prepare_read(d) != 0) {
      if (wl_display_dispatch_pending(d) < 0) return;
    }
    wl_display_flush(d);
    pollfd p[2] = {{wl_display_get_fd(d), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      wl_display_cancel_read(d);
      if (errno == EINTR) continue;
      return;
    }
    if ((p[0].revents & POLLIN) != 0) {
      if (wl_display_read_events(d) < 0) return;
    } else {
      wl_display_cancel_read(d);
      if (p[0].revents != 0) return;
    }
    if (wl_display_dispatch_pending(d) < 0) return;
    if (p[1].revents != 0) {
      uint64_t count;
      (void)!read(wake_fd_, &count, sizeof count);
      std::optional<std::string> text;
      {
        std::lock_guard lock(mu_);
        if (stopping_) return;
        text = std::exchange(pending_, std::nullopt);
      }
      if (text) {
        if (s.source != nullptr) zwlr_data_control_source_v1_destroy(s.source);
        s.offered = std::move(*text);
        s.source = zwlr_data_control_manager_v1_create_data_source(s.connection->data_control());
        zwlr_data_control_source_v1_add_listener(s.source, &kSourceListener, &s);
        for (const char* type : kTextTypes) zwlr_data_control_source_v1_offer(s.source, type);
        zwlr_data_control_source_v1_offer(s.source, own_type_.c_str());
        zwlr_data_control_device_v1_set_selection(s.device, s.source);
      }
    }
  }
}

}  // namespace vqr::platform
