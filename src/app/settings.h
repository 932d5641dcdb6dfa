// The branding and default-behaviour settings carried inside the program file, and their hand-over
// to a newer version of the program started by this one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/program_version.h"

namespace vqr::platform {
class Environment;
class SharedMemory;
}  // namespace vqr::platform

namespace vqr::app {

// The built-in brand and defaults of an unbranded copy.
inline constexpr char kBrandName[] = "Velquor";
// The maker's web address: written without a scheme, since a settings value cannot hold "//".
inline constexpr char kMakerWebAddress[] = "www.velquor.example";
// The fixed product name shown by the session-ended window.
inline constexpr char kProductName[] = "Sightmere";
// Relay hosts used while `servername1` is "standard": a relay on this machine, so that an unbranded
// copy never reaches out.
inline constexpr char kDefaultRelayHost1[] = "127.0.0.1";
inline constexpr char kDefaultRelayHost2[] = "127.0.0.1";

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
  std::string appname = kBrandName;
  std::string application_title;  // appname, a blank and ProgramVersion(), cut to 64 characters
  std::string endmsg;
  uint32_t frcolor = 0;
  int hsvoffset_h = 0;
  int hsvoffset_s = -34;
  int hsvoffset_v = 20;
  std::string url = kMakerWebAddress;
  std::string desktopwarningtext;
  std::string starttext;
  std::string servername1 = "standard";  // lower-cased
  int smallbitmapset = 1;
  int captureblt = 0;
  std::string username;
  int startzoom = 0;
  int disableshowcursor = 0;
  int clickshowcursor = 0;
  std::string appfilterlist;  // empty, or lower-cased and ending in ";"
  int appfilterallow = 0;
  uint32_t showcursorcolor = 0xFFFFFFFF;

  // Relay host choice: the server list is used only when servername1 is "standard".
  bool use_server_list = true;
  std::string relay_host1;
  std::string relay_host2;
};

// Returns the value of `key` (given in lower case) in `text`, or `default_value`. The text's last
// line is never looked at; "//" starts a comment; the first line with the key wins; keys are
// compared without regard to case; "$CR" in a value becomes CR LF; an empty value gives
// `default_value`.
std::string FindSetting(std::string_view text, std::string_view key,
                        std::string_view default_value);

// Fills a `Settings` record from a settings text: every key looked up with FindSetting and
// converted, then the relay host choice. `env` gives the default user name (USER, else LOGNAME).
Settings ParseSettings(std::string_view text, const platform::Environment& env);

// The leading decimal number of `text` with an optional sign; 0 when there is none. Saturates at
// the limits of int.
int SettingNumber(std::string_view text);
// A colour written in hexadecimal, any leading "#" characters ignored; 0 when there are no digits.
// Saturates at 0xFFFFFFFF.
uint32_t SettingColour(std::string_view text);

// `appname`, a blank and the program version, cut to 64 characters.
std::string ApplicationTitle(std::string_view appname);

}  // namespace vqr::app
