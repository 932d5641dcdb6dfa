// Where the screen cast's restore token is kept between runs, so that the customer approves the
// screen sharing once per computer: a file readable by its user alone in the user's state folder
// ($XDG_STATE_HOME/velquor, else ~/.local/state/velquor).
#pragma once

#include <optional>
#include <string>

namespace vqr::platform {

class RestoreTokenStore {
 public:
  // `folder` empty: the user's state folder as above (nothing is kept when neither variable is
  // set).
  explicit RestoreTokenStore(std::string folder = "");

  // The kept token; empty when there is none or it cannot be read.
  std::string Load() const;
  // Keeps `token` (replacing the one before) with mode 0600, creating the folder with mode 0700;
  // an empty token forgets it. False when it could not be written.
  bool Save(const std::string& token) const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;  // empty: nowhere to keep it
};

// The state folder of this program for the user: $XDG_STATE_HOME/velquor when that is an absolute
// path, else $HOME/.local/state/velquor; empty when neither is known.
std::string UserStateFolder();

}  // namespace vqr::platform
