#pragma once

#include "platform/environment.h"
#include "platform/user_folders.h"

namespace vqr::platform {

// Reads the XDG variables from `env`, which must outlive this object.
class UserFoldersPosix : public UserFolders {
 public:
  explicit UserFoldersPosix(const Environment& env) : env_(env) {}
  std::string StateFolder() override;
  std::string TempFolder() const override;
  std::string HomeFolder() const override;
  std::string DesktopFolder() const override;
  std::string DocumentsFolder() const override;

 private:
  // One entry of ~/.config/user-dirs.dirs ("XDG_DESKTOP_DIR"), else home + `fallback`.
  std::string UserDir(const std::string& key, const std::string& fallback) const;
  const Environment& env_;
};

}  // namespace vqr::platform
