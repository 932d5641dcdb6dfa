// The windows that show the participants (the participant window of the attached bar, the users
// list, the session toolbar) and the fileboard list, told when what they show has changed.
// Implemented by the windows (and by vqr-master's event printer); called from the session's
// worker threads.
#pragma once

#include <cstdint>
#include <string_view>

namespace vqr::session {

class ParticipantViews {
 public:
  virtual ~ParticipantViews() = default;
  // A participant joined or left (its ID).
  virtual void ParticipantJoined(int32_t id) = 0;
  virtual void ParticipantLeft(int32_t id) = 0;
  // The participant window is refilled from the participant names.
  virtual void RefreshParticipantWindow() = 0;
  virtual void UpdateToolbar() = 0;
  // The fileboard's file list changed at the relay.
  virtual void FileboardChanged() = 0;
  // Someone at `address` failed to join the session (told to the session master only). Windows
  // that do not show it need not override this.
  virtual void JoinFailed(std::string_view /*address*/) {}
};

}  // namespace vqr::session
