/*
 * Runs one capture at a time over a freshly opened display. StartCapture builds a Run and
 * publishes it in run_ under mu_. StopCapture takes the Run out under the lock and stops it
 * outside the lock. Other threads use the capture through a copy of the shared_ptr, so a Run lives
 * until its last user finishes. Depth commands that arrive while nothing runs are folded into
 * kept_depth_ and applied at the next start.
 */
#include "screen/sharing/showing_side.h"

#include <utility>

#include "screen/app_filter/app_filter_masker.h"
#include "screen/cursor/cursor_sender.h"

namespace vqr::screen::sharing {

// One capture run over the screen it opened; the pointer thread and the capture are destroyed
// before the screen.
struct ShowingSide::Run {
  platform::DisplayBundle screen;
  // Refers to the display's app windows. Declared after screen, so it is destroyed first.
  std::unique_ptr<AppFilterMasker> masker;  // null without a filter
  std::unique_ptr<Capture> capture;
  std::unique_ptr<CursorSender> cursor;  // null when the pointer is not shown
};

ShowingSide::ShowingSide(ShowingSideDeps deps) : deps_(std::move(deps)) {}

ShowingSide::~ShowingSide() { StopCapture(); }

bool ShowingSide::StartCapture() {
  thread_checker_.Check();
  // A second start first ends the previous run, so at most one capture exists.
  StopCapture();
  if (deps_.on_start) deps_.on_start();
  auto run = std::make_shared<Run>();
  if (!deps_.open_display || !deps_.open_display(platform::DisplayUse::kCapture, &run->screen) ||
      !run->screen.source || !run->screen.windows) {
    // Returning drops the Run that was never published, so run_ stays empty.
    return false;
  }
  if (deps_.app_filter != nullptr) {
    if (!run->screen.app_windows) return false;
    run->masker = std::make_unique<AppFilterMasker>(*deps_.app_filter, *run->screen.app_windows);
  }
  CaptureOptions options = deps_.capture_options ? deps_.capture_options() : CaptureOptions{};
  int32_t kept;
  {
    std::lock_guard lock(mu_);
    kept = std::exchange(kept_depth_, 0);
  }
  if (kept == kToggle) {
    options.start_depth = options.is_session_master ? 8 : 16;
  } else if (kept != 0) {
    options.start_depth = kept;
  }
  CaptureDeps capture_deps;
  capture_deps.screen = run->screen.source.get();
  capture_deps.windows = run->screen.windows.get();
  capture_deps.lock_state = run->screen.lock_state.get();
  capture_deps.change_hints = run->screen.change_hints.get();
  capture_deps.sender = deps_.sender;
  capture_deps.pacing = deps_.pacing;
  capture_deps.block_codec = &block_codec_;
  capture_deps.masker = run->masker.get();
  run->capture = std::make_unique<Capture>(capture_deps, std::move(options));
  run->capture->set_reference_viewers(deps_.reference_viewers);
  run->capture->StartCapture();
  if (deps_.on_capture_started) deps_.on_capture_started(*run->capture);
  Capture* capture = run->capture.get();
  if (deps_.cursor_sender != nullptr && run->screen.pointer) {
    CursorSenderDeps cursor;
    cursor.pointer = run->screen.pointer.get();
    cursor.sender = deps_.cursor_sender;
    cursor.pacing = deps_.pacing;
    // Holds the raw capture pointer. The cursor sender is stopped first in StopCapture, and since
    // it is declared after capture in Run, it is destroyed before it.
    cursor.running_origin = [capture]() -> std::optional<platform::Point> {
      if (capture->state() != CaptureState::kRunning) return std::nullopt;
      return capture->origin();
    };
    if (deps_.pointer_hidden) {
      cursor.hidden = [hidden = deps_.pointer_hidden, windows = run->screen.windows.get()](
                          platform::Point p) { return hidden(*windows, p); };
    }
    run->cursor = std::make_unique<CursorSender>(std::move(cursor));
    run->cursor->Start();
  }
  {
    std::lock_guard lock(mu_);
    run_ = std::move(run);
    // Read again after run_ is published. A ChangeDepth between the first exchange and here found
    // no run and stored its depth; later ones go straight to the capture.
    kept = std::exchange(kept_depth_, 0);
  }
  // A depth that came while this run was being set up.
  if (kept != 0) capture->SetDepth(kept == kToggle ? 0 : kept);
  return true;
}

void ShowingSide::StopCapture() {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(mu_);
    // Moving run_ out makes every later Current() see no run, while the stop itself runs outside
    // the lock.
    run = std::move(run_);
  }
  if (!run) return;
  // The pointer sender reads the capture's state and origin, so it stops before the capture does.
  if (run->cursor) run->cursor->Stop();
  if (deps_.on_capture_stopping) deps_.on_capture_stopping(*run->capture);
  run->capture->StopCapture();
  // Whoever still holds the run (a WithCapture call in progress) destroys it when done.
}

std::shared_ptr<ShowingSide::Run> ShowingSide::Current() {
  std::lock_guard lock(mu_);
  return run_;
}

void ShowingSide::FullRefresh() {
  WithCapture([](Capture& c) { c.FullRefresh(); });
}

void ShowingSide::SetDepth(int bits) {
  if (bits != 4 && bits != 8 && bits != 16) return;
  ChangeDepth(bits);
}

void ShowingSide::ToggleDepth() { ChangeDepth(0); }

void ShowingSide::ChangeDepth(int32_t depth) {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(mu_);
    run = run_;
    if (!run) {
      // While nothing runs, commands fold into one pending value. An explicit depth replaces it,
      // and two toggles cancel. A toggle after 16 gives 8, and after 4 or 8 gives 16.
      if (depth != 0) {
        kept_depth_ = depth;
      } else if (kept_depth_ == 0) {
        kept_depth_ = kToggle;
      } else if (kept_depth_ == kToggle) {
        kept_depth_ = 0;
      } else {
        kept_depth_ = kept_depth_ == 16 ? 8 : 16;
      }
      return;
    }
  }
  // Called outside mu_ on the copied run, so the capture stays alive during the call.
  run->capture->SetDepth(depth);
}

bool ShowingSide::WithCapture(const std::function<void(Capture&)>& use) {
  std::shared_ptr<Run> run = Current();
  if (!run) return false;
  use(*run->capture);
  return true;
}

bool ShowingSide::running() { return Current() != nullptr; }

}  // namespace vqr::screen::sharing
