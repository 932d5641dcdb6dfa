// Finds the Firefox profile in use under a Firefox folder (~/.mozilla/firefox).
#pragma once

#include <optional>
#include <string>

namespace vqr::transport::proxy {

// The folder of the default profile under `firefox_folder`, chosen from profiles.ini in this order:
// the profile named by an [Install...] section's Default= (what current Firefox starts with), the
// [Profile...] section marked Default=1, the first [Profile...] section. Paths are relative to
// `firefox_folder` unless IsRelative=0 says otherwise (an [Install...] path counts as absolute when
// it starts with "/"). Without a usable profiles.ini: the first subfolder, in name order, whose
// lower-cased name ends in ".default" or ".default-release". nullopt when nothing is found or the
// chosen folder does not exist.
std::optional<std::string> FindFirefoxProfile(const std::string& firefox_folder);

}  // namespace vqr::transport::proxy
