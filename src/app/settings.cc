/*
 * Turns the settings text into a `Settings` record. `FindSetting` scans the CR LF lines for one
 * key, while `SettingNumber` and `SettingColour` convert a value and saturate on overflow. The
 * local `Reader` binds one text so that `ParseSettings` can look up each key with its default and
 * length limit. After the lookups, `ParseSettings` derives the title, the user-name fallback from
 * the environment, the normalized application filter list and the relay hosts.
 */
#include "app/settings.h"

#include <climits>
#include <cstddef>

#include "app/text_helpers.h"
#include "platform/environment.h"

namespace vqr::app {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Copies the text between matches and puts `to` in place of each match; for example, "a$CRb" with
// "$CR" replaced by CR LF gives "a", CR LF, "b".
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// Truncates to `limit` bytes; a shorter string is returned unchanged.
std::string Cut(std::string s, size_t limit) {
  if (s.size() > limit) s.resize(limit);
  return s;
}

// Reads the settings keys of one text, in the order of the block.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  int Number(std::string_view key, int default_value) const {
    // The default is passed as text, so a missing key and a written value go through the same
    // conversion: "hsvoffset_s" with default -34 is looked up with "-34" and converted back to
    // -34.
    return SettingNumber(FindSetting(text_, key, std::to_string(default_value)));
  }
  uint32_t Colour(std::string_view key, std::string_view default_value) const {
    return SettingColour(FindSetting(text_, key, default_value));
  }
  std::string Text(std::string_view key, std::string_view default_value, size_t limit) const {
    return Cut(FindSetting(text_, key, default_value), limit);
  }

 private:
  std::string_view text_;
};

}  // namespace

std::string FindSetting(std::string_view text, std::string_view key,
                        std::string_view default_value) {
  std::string value;
  std::string_view rest = text;
  while (true) {
    size_t end = rest.find(kLineEnd);
    // Text after the final CR LF is never examined.
    if (end == std::string_view::npos) break;  // the last line is never looked at
    std::string_view line = rest.substr(0, end);
    rest = rest.substr(end + kLineEnd.size());
    // A line whose CR LF ends the text is also treated as the last line and skipped: in "a=1"
    // followed by CR LF, nothing is found.
    if (rest.empty()) break;
    // The comment is cut before trimming, so a value can never contain "//".
    if (size_t comment = line.find("//"); comment != std::string_view::npos) {
      line = line.substr(0, comment);
    }
    line = Trim(line);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Only the key written in the line is lower-cased, so "AppName = x" matches "appname", but a
    // caller's key must already be lower case.
    if (AsciiLower(Trim(line.substr(0, eq))) != key) continue;
    value = ReplaceAll(Trim(line.substr(eq + 1)), "$CR", kLineEnd);
    break;
  }
  // A key that is present but holds only blanks gives the default, so a key with a non-empty
  // default cannot be set to empty.
  if (value.empty()) return std::string(default_value);
  return value;
}

// Reads an optional sign and then digits up to the first non-digit: "-12abc" gives -12, and "abc"
// or "+" give 0.
int SettingNumber(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping at INT_MAX + 1 while accumulating keeps long digit strings from overflowing, and
    // still lets "-2147483648" reach INT_MIN exactly.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

uint32_t SettingColour(std::string_view text) {
  size_t i = text.find_first_not_of('#');
  // An empty text, or one made only of "#", has no digits and gives 0.
  if (i == std::string_view::npos) return 0;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      // Stops at the first character that is not a hex digit: "FF00zz" gives 0xFF00.
      break;
    }
    value = value * 16 + static_cast<uint64_t>(digit);
    // Nine "F" digits saturate at 0xFFFFFFFF instead of wrapping.
    if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(value);
}

std::string ApplicationTitle(std::string_view appname) {
  std::string title(appname);
  title += ' ';
  title += ProgramVersion();
  // The limit is in bytes, applied after the version is appended.
  return Cut(std::move(title), 64);
}

Settings ParseSettings(std::string_view text, const platform::Environment& env) {
  // Each lookup rescans the whole text; the first matching line wins.
  Reader r(text);
  Settings s;
  s.c_allowcontrol = r.Number("c_allowcontrol", 1);
  s.c_startcontrol = r.Number("c_startcontrol", 1);
  s.c_filetransfer = r.Number("c_filetransfer", 0);
  s.c_allowswitchtopres = r.Number("c_allowswitchtopres", 0);
  s.c_allowswitchtonorm = r.Number("c_allowswitchtonorm", 0);
  s.c_ftranwarning = r.Number("c_ftranwarning", 1);
  s.c_desktopwarning = r.Number("c_desktopwarning", 1);
  s.c_allowchat = r.Number("c_allowchat", 1);
  s.c_allowfbupload = r.Number("c_allowfbupload", 0);
  s.m_filetransfer = r.Number("m_filetransfer", 1);
  s.m_allowswitchtopres = r.Number("m_allowswitchtopres", 1);
  s.m_allowswitchtonorm = r.Number("m_allowswitchtonorm", 1);
  s.m_allowcontrol = r.Number("m_allowcontrol", 1);
  s.m_startcontrol = r.Number("m_startcontrol", 0);
  s.m_desktopwarning = r.Number("m_desktopwarning", 1);
  s.m_ftranwarning = r.Number("m_ftranwarning", 0);
  s.s_initmasked = r.Number("s_initmasked", 1);
  s.m_allowchangerights = r.Number("m_allowchangerights", 1);
  s.m_startmode = r.Number("m_startmode", 0);
  s.appname = r.Text("appname", kBrandName, 64);
  s.application_title = ApplicationTitle(s.appname);
  s.endmsg = r.Text("endmsg", "", 256);
  s.frcolor = r.Colour("frcolor", "000000");
  s.hsvoffset_h = r.Number("hsvoffset_h", 0);
  s.hsvoffset_s = r.Number("hsvoffset_s", -34);
  s.hsvoffset_v = r.Number("hsvoffset_v", 20);
  s.url = r.Text("url", kMakerWebAddress, 64);
  s.desktopwarningtext = r.Text("desktopwarningtext", "", 500);
  s.starttext = r.Text("starttext", "", 256);
  s.servername1 = AsciiLower(r.Text("servername1", "standard", 64));
  // The setting is read, but the small set is always what the toolbar uses.
  r.Number("smallbitmapset", 1);
  s.smallbitmapset = 1;
  s.captureblt = r.Number("captureblt", 0);
  // USER is used first, and LOGNAME when USER is unset or empty.
  std::string login_name = env.Get("USER").value_or("");
  if (login_name.empty()) login_name = env.Get("LOGNAME").value_or("");
  // The login name is the default, so it is also used when the key is present but blank; either
  // result is cut to 32 bytes.
  s.username = r.Text("username", login_name, 32);
  if (s.username.empty()) s.username = Cut(login_name, 32);
  s.startzoom = r.Number("startzoom", 0);
  s.disableshowcursor = r.Number("disableshowcursor", 0);
  s.clickshowcursor = r.Number("clickshowcursor", 0);
  // The value is trimmed after being cut to 1024 bytes, so the ";" added below may make it one
  // byte longer.
  s.appfilterlist = std::string(Trim(r.Text("appfilterlist", "", 1024)));
  if (!s.appfilterlist.empty()) {
    s.appfilterlist = AsciiLower(s.appfilterlist);
    // An empty entry would stand for every application; end the list with exactly one ";".
    if (s.appfilterlist.back() != ';') s.appfilterlist += ';';
  }
  s.appfilterallow = r.Number("appfilterallow", 0);
  s.showcursorcolor = r.Colour("showcursorcolor", "FFFFFFFF");

  // The comparison sees the lower-cased value, so "Standard" also selects the built-in hosts; any
  // other name becomes both relay hosts.
  if (s.servername1 == "standard") {
    s.use_server_list = true;
    s.relay_host1 = kDefaultRelayHost1;
    s.relay_host2 = kDefaultRelayHost2;
  } else {
    s.use_server_list = false;
    s.relay_host1 = s.servername1;
    s.relay_host2 = s.servername1;
  }
  return s;
}

}  // namespace vqr::app
