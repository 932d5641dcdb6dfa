// vqr-master's command line.
#pragma once

#include <string>
#include <vector>

namespace vqr::master {

struct MasterOptions {
  std::string relay;     // "host", "host:direct" or "host:direct:http"
  std::string password;  // the session password; empty: none until `password` sets one
  std::string name = "Supporter";
  std::string keyboard = "us";  // the layout `type` types with: "us" or "de"
  // Shows the viewed screen in a window with remote control; the input's end does not end the
  // session then, closing the window does.
  bool gui = false;
};

struct ParsedMasterOptions {
  MasterOptions options;
  bool help = false;
  std::string error;  // not empty: the command line was refused, for this reason
};

// Reads the arguments after the program name: "--relay", "--password", "--name", "--keyboard"
// (each with its value as the next argument or after "="), "--gui", "--help".
ParsedMasterOptions ParseMasterOptions(const std::vector<std::string>& args);

// The --help text: the options, the commands read from standard input and the event lines.
std::string MasterUsage();

}  // namespace vqr::master
