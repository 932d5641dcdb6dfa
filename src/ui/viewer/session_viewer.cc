#include "ui/viewer/session_viewer.h"

namespace vqr::ui {

SessionViewer::SessionViewer(view::viewing::ScreenViewing& viewing, ViewerLinks links)
    : viewer_(viewing, std::move(links)) {}

void SessionViewer::AddTo(session::SessionSubsystemsOptions& options) {
  options.viewer = &viewer_;
  // The participant views of a program without other windows that show the participants.
  if (options.views == nullptr) options.views = &changes_;
  options.sinks.view_information = &viewer_.view_info_sink();
  QtViewerWindow* viewer = &viewer_;
  options.sinks.reception_tick = [viewer] { viewer->handle().ReceptionTick(); };
}

void SessionViewer::Bind(session::SessionSubsystems& session) {
  binding_.Bind(session, viewer_.links());
}

}  // namespace vqr::ui
