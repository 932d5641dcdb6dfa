#include "screen/capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "app/trace.h"
#include "screen/screen_messages.h"

namespace vqr::screen {
namespace {

using platform::Point;
using platform::Rect;
using std::chrono::milliseconds;

constexpr int32_t kProbeStep = 64;
constexpr int kGrabAttempts = 5;
constexpr auto kIdleWait = milliseconds(15);
constexpr auto kPausedSleep = milliseconds(100);
constexpr auto kRequestTimeout = milliseconds(30000);

uint32_t GrabPixel(const ScreenRecord& r, int32_t x, int32_t y) {
  const uint8_t* p = r.grab.row(y) + 4 * static_cast<size_t>(x);
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16;
}

}  // namespace

Capture::Capture(CaptureDeps deps, CaptureOptions options)
    : deps_(deps),
      options_(std::move(options)),
      encoder_(&outbox_sender_, deps_.block_codec, deps_.pacing, deps_.masker, &screen_lock_,
               {options_.locked_text, options_.dots_per_inch}),
      record_(std::make_unique<ScreenRecord>()),
      random_(options_.probe_seed) {}

Capture::~Capture() { StopCapture(); }

bool Capture::StartCapture() {
  if (started_) return true;
  {
    std::scoped_lock lock(screen_lock_, grab_lock_);
    ScreenRecord& r = *record_;
    CreateShowingScreenRecord(&r, deps_.screen->Geometry(), options_.is_session_master);
    r.index = options_.participant_id;
    const int32_t d = options_.start_depth;
    if (r.has_screen_context && (d == 4 || d == 8 || d == 16)) r.depth = d;
    std::lock_guard geometry(geometry_lock_);
    origin_ = {r.origin_x, r.origin_y};
  }
  refresh_pending_ = false;
  state_ = CaptureState::kNotStarted;
  requested_ = 0;
  acknowledge_.Reset();
  wake_.Reset();
  thread_ended_ = false;
  started_ = true;
  thread_ = std::thread([this] { CaptureThread(); });
  return true;
}

void Capture::StopCapture() {
  if (!started_) return;
  // The thread no longer answers once it has ended (a failed announcement ends it early).
  while (!thread_ended_.load() && !RequestCaptureState(CaptureState::kStopped)) {
    std::this_thread::sleep_for(kPausedSleep);
  }
  thread_.join();
  int32_t index;
  {
    std::scoped_lock lock(screen_lock_, grab_lock_);
    auto dirty_lock = record_->dirty.Lock();
    index = record_->index;
    DestroyScreenRecord(record_.get());
    Post(BuildScreenClosed(index));
  }
  SendPosted();
  started_ = false;
}

bool Capture::RequestCaptureState(CaptureState s) {
  std::lock_guard lock(state_lock_);
  requested_ = static_cast<int>(s);
  // An idle capture may sleep until the display reports a change: it takes the request now.
  if (deps_.change_hints != nullptr) deps_.change_hints->Interrupt();
  const auto deadline = std::chrono::steady_clock::now() + kRequestTimeout;
  while (!acknowledge_.Wait(milliseconds(50))) {
    if (thread_ended_.load() || std::chrono::steady_clock::now() >= deadline) break;
  }
  return state_.load() == s;
}

void Capture::CaptureThread() {
  const app::TraceScope trace("Capture::CaptureThread");
  ScreenRecord& r = *record_;
  state_ = CaptureState::kStarting;
  {
    std::lock_guard lock(screen_lock_);
    ++picture_generation_;
    Post(BuildScreenDescription(r));
  }
  if (!SendPosted()) {
    thread_ended_ = true;
    acknowledge_.Signal();
    return;
  }
  capture_running_.Signal();
  MarkAllDirty();
  state_ = CaptureState::kRunning;
  // A refresh asked for while the description was on its way: the viewer that asked may have
  // missed it.
  if (refresh_pending_.exchange(false)) RefreshNow();

  // Everything is dirty: the first pass, a complete picture, runs at once, whether or not the
  // screen changes afterwards.
  bool look = false;
  bool work = true;
  // Start as "could be opened", so that a desktop that is already locked is noticed at once.
  bool could_open_before = true;
  for (;;) {
    // The lock state answers from what the display has already announced, so it is asked every
    // cycle.
    CheckWorkstation(&could_open_before);
    const int request = requested_.exchange(0);
    if (request == static_cast<int>(CaptureState::kStopped)) {
      state_ = CaptureState::kStopped;
      acknowledge_.Signal();
      break;
    }
    if (request == static_cast<int>(CaptureState::kRunning) ||
        request == static_cast<int>(CaptureState::kPaused)) {
      state_ = static_cast<CaptureState>(request);
    }
    if (request != 0) acknowledge_.Signal();

    if (state_.load() != CaptureState::kRunning) {
      std::this_thread::sleep_for(kPausedSleep);
      if (deps_.cycle_done) deps_.cycle_done();
      continue;
    }
    // The screen check reads from the display. Without complete change reports the probe reads
    // the screen every cycle anyway; with them, an idle cycle sends the display nothing, and the
    // screen is checked only after a grab failed: the reports keep coming while the screen's own
    // connection is gone, and the first change they report shows it. A display that goes away
    // takes the reports' connection too, and they then no longer claim to be complete.
    if (!EveryChangeReported() || std::exchange(grab_failed_, false)) CheckScreenContext();
    TakeChangeHints();
    if (look) work = FindWork();
    if (work) {
      const uint32_t generation = picture_generation_.load();
      work = encoder_.EncoderPass(
          r, [this](ScreenRecord& rec, const Rect& strip) { GrabStrip(rec, strip); },
          workstation_locked_.load());
      SendPosted();
      if (work) {
        delivered_generation_ = generation;
      } else if (delivered_generation_ != generation && forced_generation_ != generation) {
        // The complete picture found nothing that differs from black: the viewers would wait for
        // a picture that never comes. One unit is set apart so that the next pass sends it.
        forced_generation_ = generation;
        work = OweOneBlock();
      }
    }
    if (work) {
      look = true;
    } else if (deps_.pacing != nullptr && deps_.pacing->ThrottleSender(&wake_)) {
      look = false;
      work = true;
    } else if (EveryChangeReported() && !grab_failed_) {
      // Asleep until the display reports a change, a hint wakes the capture, or the limit
      // passes.
      if (!wake_.Wait(milliseconds(0))) {
        deps_.change_hints->WaitForChanges(std::max(options_.idle_wait_limit, milliseconds(1)));
      }
      work = wake_.Wait(milliseconds(0));
      if (!work) SettleChanges();
      look = !work;
    } else if (wake_.Wait(kIdleWait)) {
      look = false;
      work = true;
    } else {
      look = true;
      work = false;
    }
    if (deps_.cycle_done) deps_.cycle_done();
  }
  capture_running_.Reset();
  thread_ended_ = true;
}

void Capture::CheckWorkstation(bool* could_open_before) {
  const bool can_open = deps_.lock_state == nullptr || !deps_.lock_state->IsLocked();
  if (!can_open && *could_open_before) {
    workstation_locked_ = true;
    if (RecordActive()) MarkAllDirty();
  } else if (workstation_locked_.load() && can_open) {
    workstation_locked_ = false;
    if (RecordActive()) MarkAllDirty();
  }
  *could_open_before = can_open;
}

void Capture::CheckScreenContext() {
  if (workstation_locked_.load()) return;
  std::lock_guard lock(screen_lock_);
  if (!record_->has_screen_context) return;
  const Point probe{record_->origin_x + 1, record_->origin_y + 1};
  std::optional<uint32_t> pixel;
  deps_.screen->ReadPixels({&probe, 1}, {&pixel, 1});
  if (pixel || !deps_.screen->Reopen()) return;
  // The reports that came while the screen could not be read were taken, and the changes they
  // named were never sent; nothing else would find them.
  if (EveryChangeReported()) record_->dirty.MarkAllDirty();
}

bool Capture::TakeChangeHints() {
  if (deps_.change_hints == nullptr) return false;
  std::vector<Rect> areas;
  deps_.change_hints->TakeChangedAreas(&areas);
  // The reports use exclusive right and bottom edges, the dirty list inclusive ones.
  for (const Rect& a : areas) AddDirtyRect({a.left, a.top, a.right - 1, a.bottom - 1});
  return !areas.empty();
}

void Capture::SettleChanges() {
  const auto limit = std::chrono::steady_clock::now() + options_.settle_limit;
  while (TakeChangeHints()) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(limit - std::chrono::steady_clock::now());
    if (left <= milliseconds(0)) break;
    deps_.change_hints->WaitForChanges(std::min(left, options_.settle_quiet));
    if (wake_.Wait(milliseconds(0))) {  // a hint: encode now
      wake_.Signal();
      break;
    }
  }
}

void Capture::WakeCapture() {
  wake_.Signal();
  if (deps_.change_hints != nullptr) deps_.change_hints->Interrupt();
}

bool Capture::EveryChangeReported() const {
  return deps_.change_hints != nullptr && deps_.change_hints->ReportsEveryChange();
}

bool Capture::FindWork() {
  ScreenRecord& r = *record_;
  if (!r.dirty.empty()) return true;
  if (!EveryChangeReported()) ProbeScreen(r);
  return false;
}

void Capture::ProbeScreen(ScreenRecord& r) {
  auto dirty_lock = r.dirty.Lock();
  if (r.empty() || !r.has_screen_context) return;
  std::vector<Point> capture_points;
  int32_t x = probe_x_ % r.width;
  int32_t y = probe_y_;
  while (y < r.height) {
    capture_points.push_back({x, y});
    x += kProbeStep;
    if (x >= r.width) {
      x %= r.width;
      y += kProbeStep;
    }
  }
  std::vector<Point> screen_points(capture_points.size());
  for (size_t i = 0; i < capture_points.size(); ++i) {
    screen_points[i] = {capture_points[i].x + r.origin_x, capture_points[i].y + r.origin_y};
  }
  std::vector<std::optional<uint32_t>> pixels(screen_points.size());
  deps_.screen->ReadPixels(screen_points, pixels);
  for (size_t i = 0; i < capture_points.size(); ++i) {
    if (pixels[i] &&
        (*pixels[i] & 0xFFFFFF) != GrabPixel(r, capture_points[i].x, capture_points[i].y)) {
      MarkWindowAtPoint(screen_points[i]);
    }
  }
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  probe_x_ = static_cast<int32_t>(std::lround(probe_x_ + 40 * unit(random_))) % kProbeStep;
  probe_y_ = static_cast<int32_t>(std::lround(probe_y_ + 40 * unit(random_))) % kProbeStep;
}

void Capture::GrabStrip(ScreenRecord& r, const Rect& strip) {
  std::lock_guard lock(grab_lock_);
  const int32_t w = strip.right - strip.left + 1;
  const int32_t h = strip.bottom - strip.top + 1;
  uint8_t* dest = r.grab.row(strip.top) + 4 * static_cast<size_t>(strip.left);
  for (int attempt = 0; attempt < kGrabAttempts; ++attempt) {
    const auto result = deps_.screen->Grab(r.origin_x + strip.left, r.origin_y + strip.top, w, h,
                                           dest, r.grab.row_length());
    if (result == platform::ScreenSource::GrabResult::kFailed) grab_failed_ = true;
    if (result != platform::ScreenSource::GrabResult::kRetry) break;
    std::this_thread::sleep_for(milliseconds(1));
  }
  // A failed copy leaves the old content, which the coder then sees as unchanged.
  for (int32_t row = strip.top; row <= strip.bottom; ++row) {
    std::memcpy(r.true_colour.row(r.height - 1 - row) + 4 * static_cast<size_t>(strip.left),
                r.grab.row(row) + 4 * static_cast<size_t>(strip.left), 4 * static_cast<size_t>(w));
  }
}

void Capture::FullRefresh() {
  if (!started_) return;
  if (!RefreshNow()) {
    const CaptureState s = state_.load();
    if (s == CaptureState::kNotStarted || s == CaptureState::kStarting) {
      refresh_pending_ = true;
      // The capture thread may have passed its check meanwhile.
      if (state_.load() == CaptureState::kRunning && refresh_pending_.exchange(false)) {
        RefreshNow();
      }
    }
  }
  WakeCapture();
}

bool Capture::RefreshNow() {
  const CaptureState s = state_.load();
  if (s != CaptureState::kRunning && s != CaptureState::kPaused) return false;
  {
    std::lock_guard lock(screen_lock_);
    ScreenRecord& r = *record_;
    if (r.has_screen_context) {
      r.previous4.FillZero();
      r.previous8.FillZero();
      r.previous16.FillZero();
      ++picture_generation_;
      Post(BuildScreenDescription(r));
      r.dirty.MarkAllDirty();
    }
  }
  SendPosted();
  return true;
}

bool Capture::OweOneBlock() {
  std::lock_guard lock(screen_lock_);
  ScreenRecord& r = *record_;
  if (r.empty()) return false;
  for (DibBuffer* b : {&r.previous4, &r.previous8, &r.previous16}) {
    if (b->exists()) b->row(b->height() - 1)[0] ^= 0xFF;  // the top-left unit
  }
  // The viewers still hold black there: a reference update made against this would not match.
  encoder_.SkipReferenceOnce();
  r.dirty.MarkAllDirty();
  return true;
}

void Capture::Post(std::vector<uint8_t> message, std::vector<uint8_t> to) {
  std::lock_guard lock(outbox_lock_);
  outbox_.push_back({std::move(message), std::move(to)});
}

bool Capture::SendPosted() {
  std::lock_guard lock(send_lock_);
  bool all_sent = true;
  for (;;) {
    Posted posted;
    {
      std::lock_guard outbox(outbox_lock_);
      if (outbox_.empty()) break;
      posted = std::move(outbox_.front());
      outbox_.pop_front();
    }
    const bool sent = posted.to.empty()
                          ? deps_.sender->SendScreenMessage(std::move(posted.message))
                          : deps_.sender->SendScreenMessageTo(std::move(posted.message), posted.to);
    all_sent = sent && all_sent;
  }
  return all_sent;
}

platform::Point Capture::origin() const {
  std::lock_guard lock(geometry_lock_);
  return origin_;
}

void Capture::SetDepth(int32_t depth) {
  {
    std::lock_guard lock(screen_lock_);
    ScreenRecord& r = *record_;
    if (r.has_screen_context) {
      if (depth == 0) {
        r.depth = r.depth == 16 ? 8 : 16;
      } else {
        r.depth = depth;
      }
    }
  }
  FullRefresh();
}

int32_t Capture::depth() {
  std::lock_guard lock(screen_lock_);
  return record_->depth;
}

bool Capture::RecordActive() {
  std::lock_guard lock(screen_lock_);
  return record_->has_screen_context;
}

void Capture::AddDirtyRect(const Rect& r) { record_->dirty.AddDirtyRect(r); }

void Capture::MarkAllDirty() { record_->dirty.MarkAllDirty(); }

bool Capture::MarkWindowAtPoint(Point p) {
  const std::optional<platform::WindowInfo> window = deps_.windows->WindowAtPoint(p.x, p.y);
  if (!window) {
    MarkAllDirty();
    return false;
  }
  Rect area = window->bounds;
  if (const auto root = deps_.windows->TopLevelOf(window->id); root && root->id != window->id) {
    area = {std::min(area.left, root->bounds.left), std::min(area.top, root->bounds.top),
            std::max(area.right, root->bounds.right), std::max(area.bottom, root->bounds.bottom)};
  }
  AddDirtyRect(area);
  return true;
}

void Capture::MarkCaretArea() {
  const std::optional<platform::WindowInfo> focused = deps_.windows->FocusedWindow();
  if (!focused) return;
  AddDirtyRect(focused->bounds);
  WakeCapture();
}

bool Capture::PointChanged(int32_t x, int32_t y) {
  std::lock_guard lock(grab_lock_);
  ScreenRecord& r = *record_;
  auto dirty_lock = r.dirty.Lock();
  if (r.empty() || !r.has_screen_context) return false;
  const int32_t cx = x - r.origin_x;
  const int32_t cy = y - r.origin_y;
  if (r.dirty.Contains(cx, cy)) return false;
  if (cx < 0 || cy < 0 || cx >= r.width || cy >= r.height) return false;
  const Point p{x, y};
  std::optional<uint32_t> pixel;
  deps_.screen->ReadPixels({&p, 1}, {&pixel, 1});
  return pixel && (*pixel & 0xFFFFFF) != GrabPixel(r, cx, cy);
}

}  // namespace vqr::screen
