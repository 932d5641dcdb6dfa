// The program's command line: the arguments joined by single blanks. Each switch is found by a
// case-sensitive search anywhere in the whole line; only its first occurrence counts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup_options.h"

namespace vqr::platform {
class FileSystem;
}

namespace vqr::app {

inline constexpr size_t kMaxUserName = 32;
inline constexpr size_t kMaxPassword = 32;
inline constexpr size_t kMaxProxyCredentials = 1024;
inline constexpr size_t kMaxRelayServer = 256;
inline constexpr size_t kMaxPath = 260;

// Joins argv[1..] with single blanks, then appends the private arguments a parent handed over
// through the environment (see platform::Processes::Start). An argument "/name:value" whose value
// holds blanks goes in as QuotedSwitch, so that its value survives.
std::string JoinCommandLine(const std::vector<std::string>& args, std::string_view private_args);

// The value of a switch: from the character after it up to the next blank or the end of the line,
// or, when it begins with a double quote, the text up to the next double quote; nullopt when the
// switch is absent.
std::optional<std::string> SwitchValue(std::string_view line, std::string_view name);
// "NAME" and `value` as one switch of a command line: the value in double quotes when it holds a
// blank (and no double quote, which cannot be quoted), else as it is.
std::string QuotedSwitch(std::string_view name, std::string_view value);
bool HasSwitch(std::string_view line, std::string_view name);

// Overwrites with "x" the values of the switches that carry secrets (/pwd: and /httpauth:) in the
// process's own argument memory, which every user of the computer can read (ps,
// /proc/PID/cmdline). Call it at once after the arguments were copied; what was visible before
// stays so for that short while. Values end at a blank, as SwitchValue reads them.
void ScrubSecretArguments(int argc, char** argv);

// The leading decimal number of `text` (a sign is allowed); 0 when there is none or it overflows.
int32_t LeadingNumber(std::string_view text);

struct ParseResult {
  StartupOptions options;
  // Texts to show in a plain OK box titled with the application name, in order.
  std::vector<std::string> messages;
};

// Reads every switch of the table into `options` (which carries defaults such as the user name).
// `is_recording` tells whether a file is a recording; `program_folder` is the default log folder.
ParseResult ParseCommandLine(std::string_view line, StartupOptions options,
                             const platform::FileSystem& files, const std::string& program_folder,
                             const std::function<bool(const std::string&)>& is_recording);

// The detection of "/serviceupdate", "/pid:" and "/serviceclient", which start-up needs before the
// rest of the line is read.
void ParseEarlySwitches(std::string_view line, StartupOptions& options);

// A command line for starting this program again in the same session.
struct RelaunchCommand {
  std::vector<std::string> argv;          // program path first
  std::vector<std::string> private_args;  // secrets, handed over outside the argument list
  std::string Text() const;               // everything joined by blanks, as it will be parsed
};

RelaunchCommand BuildRestartCommand(const std::string& program_path, const StartupOptions& options);
// A newer version takes the session over: the path, "/sid:", "/httpauth:" and "/pwd:" (each when
// set; both private), "/pid:" with `own_pid` (when it is not 0: the settings were published),
// "/serviceclient" when that flag is on, and "/server:" when a relay was named on the command line.
RelaunchCommand BuildNewVersionCommand(const std::string& program_path,
                                       const StartupOptions& options, int own_pid);

}  // namespace vqr::app
