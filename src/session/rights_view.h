// How this participant's rights show in its windows: the direction buttons of the session toolbar
// and the viewer, the chat input, the fileboard buttons and the collaboration window's controls
// that only the session master may use. Implemented by the windows; called from any thread.
#pragma once

#include "app/session_state.h"

namespace vqr::session {

class RightsView {
 public:
  virtual ~RightsView() = default;
  // The change-direction button of the side that runs for `direction`.
  virtual void SetDirectionButton(app::SessionDirection direction, bool allowed) = 0;
  virtual void EnableChat(bool allowed) = 0;
  virtual void EnableFileboardUpload(bool allowed) = 0;
  // The fileboard's remove button and the collaboration window's master-only control.
  virtual void EnableMasterControls(bool master) = 0;
};

}  // namespace vqr::session
