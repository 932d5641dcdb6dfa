/*
 * Starts and stops services by running systemctl through the injected Processes. It reads, writes
 * and removes XDG autostart desktop entries through the injected FileSystem. Every entry sits in
 * the configured folder under the name plus ".desktop".
 */
#include "platform/posix/system_service_posix.h"

#include <sstream>

namespace vqr::platform {

bool SystemServicePosix::StopService(const std::string& name) {
  // Success requires exit status 0; for "vqr" this runs "systemctl stop vqr.service".
  return processes_.Run({"systemctl", "stop", name + ".service"}) == 0;
}

bool SystemServicePosix::StartService(const std::string& name) {
  return processes_.Run({"systemctl", "start", name + ".service"}) == 0;
}

std::string SystemServicePosix::EntryPath(const std::string& name) const {
  std::string dir = folder_;
  // With folder "/etc/xdg/autostart" and name "vqr" the path is "/etc/xdg/autostart/vqr.desktop";
  // an empty folder yields a bare relative file name.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + name + ".desktop";
}

std::string SystemServicePosix::ReadAutostart(const std::string& name) const {
  std::optional<std::string> text = files_.ReadFile(EntryPath(name));
  if (!text) return {};
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    // The first line starting with "Exec=" wins; 5 skips that prefix.
    if (line.rfind("Exec=", 0) == 0) return line.substr(5);
  }
  return {};
}

bool SystemServicePosix::WriteAutostart(const std::string& name, const std::string& command_line) {
  // The whole file is rewritten; the command line is inserted verbatim.
  std::string entry =
      "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + command_line +
      "\nX-GNOME-Autostart-enabled=true\n";
  return files_.WriteFile(EntryPath(name), entry);
}

bool SystemServicePosix::RemoveAutostart(const std::string& name) {
  return files_.RemoveFile(EntryPath(name));
}

}  // namespace vqr::platform
