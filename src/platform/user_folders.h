// The places this program keeps files in.
//
// Threads: any thread, also at once. The answers read the environment each time (see
// environment.h); StateFolder may create the folder on the way.
#pragma once

#include <string>

namespace vqr::platform {

class UserFolders {
 public:
  virtual ~UserFolders() = default;
  // The program's state folder ($XDG_STATE_HOME/velquor, else ~/.local/state/velquor), created on
  // demand. Stands in for the root of the system drive. Ends with "/"; empty when unusable.
  virtual std::string StateFolder() = 0;
  // $TMPDIR, else /tmp; ends with "/".
  virtual std::string TempFolder() const = 0;
  // The user's home, Desktop and Documents folders (XDG user dirs); each ends with "/".
  virtual std::string HomeFolder() const = 0;
  virtual std::string DesktopFolder() const = 0;
  virtual std::string DocumentsFolder() const = 0;
};

}  // namespace vqr::platform
