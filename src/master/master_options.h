// vqr-master's command line.
#pragma once

#include <string>
#include <vector>

namespace vqr::master {

struct MasterOptions {
  std::string relay;  // "host", "host:direct" or "host:direct:http", "tls:" in front for TLS
  // The relay's pinned key (SHA-256 of its public key, 64 hexadecimal digits); empty: no pin.
  std::string relay_pin;
  std::string password;  // the session password; empty: none until `password` sets one
  // Not 0: the session is opened with this unattended computer; `password` is its access password.
  uint32_t connect = 0;
  // Where the password is read from instead of the command line, which every user can read: a
  // descriptor number, a file or an environment variable (at most one of them; empty: not used).
  // ReadMasterPassword() reads it into `password`.
  std::string password_fd;
  std::string password_file;
  std::string password_env;
  std::string name = "Supporter";
  std::string keyboard = "us";  // the layout `type` types with: "us" or "de"
  // Shows the viewed screen in a window with remote control; the input's end does not end the
  // session then, closing the window does.
  bool gui = false;
  // With `connect`: the viewer leaves the unattended computer's screen unlocked (by default it
  // locks it when it first paints).
  bool keep_screen_unlocked = false;
};

struct ParsedMasterOptions {
  MasterOptions options;
  bool help = false;
  std::string error;  // not empty: the command line was refused, for this reason
};

// Reads the arguments after the program name: "--relay", "--relay-pin", "--password",
// "--password-fd",
// "--password-file", "--password-env", "--name", "--keyboard", "--connect" (each with its value as
// the next argument or after "="), "--gui", "--keep-screen-unlocked", "--help".
ParsedMasterOptions ParseMasterOptions(const std::vector<std::string>& args);

// Reads the password from the descriptor, file or environment variable the options name (the
// first line, without its line end); the descriptor is closed and the variable removed from the
// environment after reading. False with `error` set when it cannot be read or is too long.
bool ReadMasterPassword(MasterOptions& options, std::string* error);

// Overwrites the value of --password in the process's own argument memory (ps,
// /proc/PID/cmdline). Call it once the arguments were copied.
void ScrubPasswordArgument(int argc, char** argv);

// The --help text: the options, the commands read from standard input and the event lines.
std::string MasterUsage();

}  // namespace vqr::master
