// The branding and default-behaviour settings carried inside the program file, and their hand-over
// to a newer version of the program started by this one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vqr::platform {
class SharedMemory;
}

namespace vqr::app {

inline constexpr char kProgramVersion[] = "2.23";

// The values of the settings text, converted. Read-only after start-up. Texts are code page 1252.
struct Settings {
  int c_allowcontrol = 1;
  int c_startcontrol = 1;
  int c_filetransfer = 0;
  int c_allowswitchtopres = 0;
  int c_allowswitchtonorm = 0;
  int c_ftranwarning = 1;
  int c_desktopwarning = 1;
  int c_allowchat = 1;
  int c_allowfbupload = 0;
  int m_filetransfer = 1;
  int m_allowswitchtopres = 1;
  int m_allowswitchtonorm = 1;
  int m_allowcontrol = 1;
  int m_startcontrol = 0;
  int m_desktopwarning = 1;
  int m_ftranwarning = 0;
  int s_initmasked = 1;
  int m_allowchangerights = 1;
  int m_startmode = 0;
  std::string appname;
  std::string application_title;  // appname, a blank and kProgramVersion, cut to 64 characters
  std::string endmsg;
  uint32_t frcolor = 0;
  int hsvoffset_h = 0;
  int hsvoffset_s = -34;
  int hsvoffset_v = 20;
  std::string url;
  std::string desktopwarningtext;
  std::string starttext;
  std::string servername1;  // lower-cased
  int smallbitmapset = 1;
  int captureblt = 0;
  std::string username;
  int startzoom = 0;
  int disableshowcursor = 0;
  int clickshowcursor = 0;
  std::string appfilterlist;
  int appfilterallow = 0;
  uint32_t showcursorcolor = 0xFFFFFFFF;

  // Relay host choice: the server list is used only when servername1 is "standard".
  bool use_server_list = true;
  std::string relay_host1;
  std::string relay_host2;
};

// Returns the value of `key` (given in lower case) in `text`, or `default_value`.
std::string FindSetting(std::string_view text, std::string_view key, std::string_view default_value);

}  // namespace vqr::app
