// Puts a downloaded program where only this user can reach it: a new folder (mode 0700) made under
// the user's runtime folder ($XDG_RUNTIME_DIR when it is a private folder of this user) or else
// the temporary folder, holding the file "vqr_k[NNNN]" (NNNN from 1000 to 8999). Neither the folder
// nor the file is reached through a symbolic link; both are made new (never an existing one taken
// over). The file is made with mode 0600 and marked executable (0700) only once it is written
// whole, which the caller does only after the program passed its checks.
//
// Any thread.
#pragma once

#include <string>
#include <string_view>

namespace vqr::platform {
class Environment;
class UserFolders;
}  // namespace vqr::platform

namespace vqr::update {

// The folder under which the private folder is made; ends with "/".
std::string PrivateFolderBase(const platform::Environment& env,
                              const platform::UserFolders& folders);

struct WrittenProgram {
  std::string path;   // the executable file; empty on failure
  std::string error;  // why it failed (English); empty on success
};

// Writes `program` as "vqr_k[`number`]" into a new private folder under `base`.
WrittenProgram WritePrivateProgram(const std::string& base, std::string_view program, int number);

}  // namespace vqr::update
