#include "app/subsystems.h"

namespace vqr::app {

// Points each null slot at this object and leaves set slots as they are, so every slot is non-null
// afterwards.
void AbsentSubsystems::FillGaps(Subsystems& s) {
  if (!s.network) s.network = this;
  if (!s.session) s.session = this;
  if (!s.screen) s.screen = this;
  if (!s.viewer) s.viewer = this;
  if (!s.recorder) s.recorder = this;
  if (!s.workers) s.workers = this;
  if (!s.service_panel) s.service_panel = this;
}

}  // namespace vqr::app
