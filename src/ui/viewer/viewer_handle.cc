/*
 * Carries calls from other threads to the ViewerWindow on the Qt thread by posting lambdas with
 * QMetaObject::invokeMethod on a queued connection, using the window as context object. One mutex
 * guards the attached window pointer and the coalescing state. Repaint areas collect per screen
 * index in pending_ until TakePending drains them. posted_ and tick_posted_ allow only one drain
 * and one tick to be queued at a time. Attach must come first; after Detach every forwarding call
 * returns without posting.
 */
#include "ui/viewer/viewer_handle.h"

#include <QMetaObject>
#include <algorithm>
#include <vector>

#include "ui/viewer/viewer_window.h"

namespace vqr::ui {

// Starts clean for the new window: a posted_ flag left true from an earlier window would block
// every later post, and old areas would repaint content that no longer applies.
void ViewerHandle::Attach(ViewerWindow* window) {
  thread_checker_.Check();
  std::lock_guard lock(mu_);
  window_ = window;
  pending_.clear();
  posted_ = false;
  tick_posted_ = false;
}

// The window pointer is cleared first, so calls from other threads drop their events from here on.
void ViewerHandle::Detach() {
  thread_checker_.Check();
  std::lock_guard lock(mu_);
  window_ = nullptr;
  pending_.clear();
}

void ViewerHandle::ScreenUpdated(int32_t index, const platform::Rect& area) {
  std::lock_guard lock(mu_);
  if (window_ == nullptr) return;
  // Empty or inverted areas are dropped (left 10, right 10 has no width), so they never widen a
  // pending union.
  if (area.left >= area.right || area.top >= area.bottom) return;
  // The first area for an index is stored as it is; a later one widens it to the bounding box,
  // e.g. (0,0,10,10) then (20,5,30,8) gives (0,0,30,10).
  auto [it, fresh] = pending_.emplace(index, area);
  if (!fresh) {
    platform::Rect& r = it->second;
    r = {std::min(r.left, area.left), std::min(r.top, area.top), std::max(r.right, area.right),
         std::max(r.bottom, area.bottom)};
  }
  // Only the first area after a drain posts; later ones join pending_ and are picked up by the
  // TakePending already queued.
  if (posted_) return;
  posted_ = true;
  // Queued with the window as context: dropped by Qt should the window go first.
  QMetaObject::invokeMethod(
      window_, [this] { TakePending(); }, Qt::QueuedConnection);
}

void ViewerHandle::TakePending() {
  thread_checker_.Check();
  std::map<int32_t, platform::Rect> taken;
  ViewerWindow* window;
  {
    std::lock_guard lock(mu_);
    // The swap empties pending_ and clears posted_ under the lock, so ApplyUpdate runs without the
    // mutex; areas that arrive meanwhile set posted_ again and queue a new drain.
    taken.swap(pending_);
    posted_ = false;
    window = window_;
  }
  if (window == nullptr) return;
  // Applied in ascending screen index, the map's order.
  for (const auto& [index, area] : taken) window->ApplyUpdate(index, area);
}

void ViewerHandle::ScreensChanged(int32_t selected) {
  std::lock_guard lock(mu_);
  if (window_ == nullptr) return;
  ViewerWindow* w = window_;
  QMetaObject::invokeMethod(
      w, [w, selected] { w->RebuildScreens(selected); }, Qt::QueuedConnection);
}

void ViewerHandle::PointerMoved(int32_t index, platform::Point p) {
  std::lock_guard lock(mu_);
  if (window_ == nullptr) return;
  ViewerWindow* w = window_;
  QMetaObject::invokeMethod(
      w, [w, index, p] { w->RemotePointerMoved(index, p); }, Qt::QueuedConnection);
}

void ViewerHandle::ShapeChanged(int32_t index, const view::viewing::RemoteShape& shape) {
  std::lock_guard lock(mu_);
  if (window_ == nullptr) return;
  ViewerWindow* w = window_;
  QMetaObject::invokeMethod(
      w, [w, index, shape] { w->RemoteShapeChanged(index, shape); }, Qt::QueuedConnection);
}

void ViewerHandle::ReceptionTick() {
  std::lock_guard lock(mu_);
  // Receptions that arrive while a tick is queued fold into it; the lambda clears the flag before
  // calling Received, so a reception during Received posts a new tick.
  if (window_ == nullptr || tick_posted_) return;
  tick_posted_ = true;
  ViewerWindow* w = window_;
  QMetaObject::invokeMethod(
      w,
      [this, w] {
        {
          std::lock_guard taken(mu_);
          tick_posted_ = false;
        }
        w->Received();
      },
      Qt::QueuedConnection);
}

void ViewerHandle::HandleViewMessage(std::span<const uint8_t> message, int32_t sender) {
  std::lock_guard lock(mu_);
  if (window_ == nullptr) return;
  ViewerWindow* w = window_;
  // The span only refers to the caller's bytes, which need not exist when the Qt thread runs; the
  // copy moves into the lambda.
  std::vector<uint8_t> copy(message.begin(), message.end());
  QMetaObject::invokeMethod(
      w, [w, copy = std::move(copy), sender] { w->ViewMessage(copy, sender); },
      Qt::QueuedConnection);
}

void ViewerHandle::ForceViewMode(view::ForcedMode mode) {
  // kNoChange is dropped before taking the lock; kZoom maps to zoom mode and any other forced mode
  // to scroll.
  if (mode == view::ForcedMode::kNoChange) return;
  std::lock_guard lock(mu_);
  if (window_ == nullptr) return;
  ViewerWindow* w = window_;
  const view::ViewMode to =
      mode == view::ForcedMode::kZoom ? view::ViewMode::kZoom : view::ViewMode::kScroll;
  QMetaObject::invokeMethod(
      w, [w, to] { w->SetViewMode(to); }, Qt::QueuedConnection);
}

void ViewerHandle::ParticipantsChanged() {
  std::lock_guard lock(mu_);
  if (window_ == nullptr) return;
  ViewerWindow* w = window_;
  QMetaObject::invokeMethod(
      w, [w] { w->ParticipantsChanged(); }, Qt::QueuedConnection);
}

void ViewerHandle::ShowNoScreen() {
  std::lock_guard lock(mu_);
  if (window_ == nullptr) return;
  ViewerWindow* w = window_;
  // SelectScreen treats -1 as no valid screen: input goes to all participants and the view turns
  // grey.
  QMetaObject::invokeMethod(
      w, [w] { w->SelectScreen(-1); }, Qt::QueuedConnection);
}

}  // namespace vqr::ui
