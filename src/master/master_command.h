// One line of vqr-master's input: a command word and its argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::master {

struct MasterCommand {
  enum class Verb {
    kSupport,
    kPresent,
    kMaster,
    kRemove,
    kSwap,
    kChat,
    kUpload,
    kPassword,
    kRefresh,
    kDepth,
    kNames,
    kQuit,
  };
  Verb verb = Verb::kQuit;
  int32_t number = 0;  // the participant ID (master, remove, swap, chat, upload) or the depth
  std::string text;    // the password
};

struct ParsedCommand {
  std::optional<MasterCommand> command;  // nullopt: an empty line, or refused (see error)
  std::string error;
};

// Reads one line: words separated by blanks; the password is the rest of the line after one
// blank. Participant IDs are 0 to 15, depths 4, 8 or 16.
ParsedCommand ParseMasterCommand(std::string_view line);

}  // namespace vqr::master
