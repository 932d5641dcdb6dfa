// The windowed viewer of vqr_k's session, in two steps around making the session: AddTo puts the
// viewer, its view-information sink and the reception tick into the session's options; Bind
// connects the senders and the participant facts (SessionViewerBinding) once the session exists,
// before its network starts.
//
// Made and bound on the program's control thread; the window itself lives on the Qt thread.
#pragma once

#include <functional>
#include <memory>

#include "session/participant_views.h"
#include "session/session_subsystems.h"
#include "ui/viewer/qt_viewer_window.h"
#include "ui/viewer/session_viewer_binding.h"
#include "view/viewing/screen_viewing.h"

namespace vqr::ui {

class SessionViewer {
 public:
  // `viewing` must outlive this. `links` carries what the program knows at start (texts, title,
  // startzoom, exit, layout, status); Bind fills in the rest unless already set.
  SessionViewer(view::viewing::ScreenViewing& viewing, ViewerLinks links);

  void AddTo(session::SessionSubsystemsOptions& options);
  // `session` must outlive this object's use of it (destroy the session after the viewer closed).
  void Bind(session::SessionSubsystems& session);

  QtViewerWindow& window() { return viewer_; }

  // Also told when a participant joined or left or the names changed (on the event poll's
  // thread); set before Bind.
  void AlsoOnParticipantChange(std::function<void()> changed) {
    changes_.also = std::move(changed);
  }

  // Ends the senders' own thread (screen-lock commands waiting for their answers); call it before
  // the session goes.
  void Unbind() { binding_.Unbind(); }

 private:
  // A participant joined or left: the window starts again and tells what it shows.
  class ParticipantChanges final : public session::ParticipantViews {
   public:
    explicit ParticipantChanges(ViewerHandle& handle) : handle_(handle) {}
    void ParticipantJoined(int32_t) override { Changed(); }
    void ParticipantLeft(int32_t) override { Changed(); }
    // The names changed (the markers carry them).
    void RefreshParticipantWindow() override {
      if (also) also();
    }
    void UpdateToolbar() override {}
    void FileboardChanged() override {}

    std::function<void()> also;

   private:
    void Changed() {
      handle_.ParticipantsChanged();
      if (also) also();
    }
    ViewerHandle& handle_;
  };

  QtViewerWindow viewer_;
  ParticipantChanges changes_{viewer_.handle()};
  SessionViewerBinding binding_;
};

}  // namespace vqr::ui
