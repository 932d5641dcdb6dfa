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
    kSnapshot,
    kWaitScreen,
    kMove,
    kClick,
    kKey,
    kType,
    kLock,
    kUnlock,
    kFiles,
    kList,
    kGet,
    kPut,
    kMakeFolder,
    kOverwrite,
    kOverwriteReply,
    kCancelTransfer,
    kSay,
    kClip,
    kBoardList,
    kBoardPut,
    kBoardGet,
    kBoardRemove,
    kRecord,
    kStopRecord,
    kQuit,
  };
  enum class Button { kLeft, kRight, kMiddle };
  // What `key` sends: a press and a release, or only one of them.
  enum class Stroke { kDownUp, kDown, kUp };

  Verb verb = Verb::kQuit;
  // The participant ID (master, remove, swap, chat, upload), the depth, the seconds (wait-screen),
  // x (move, click) or the virtual key (key).
  int32_t number = 0;
  int32_t y = 0;  // move, click
  Button button = Button::kLeft;
  Stroke stroke = Stroke::kDownUp;
  // The password, the snapshot's file name, the text to type, say or copy (clip), the local file
  // of board-put and board-get, the board name of board-rm, or the file transfer's folder, paths
  // or overwrite mode.
  std::string text;
  std::string name;  // the board name of board-get
};

struct ParsedCommand {
  std::optional<MasterCommand> command;  // nullopt: an empty line, or refused (see error)
  std::string error;
};

// Reads one line: words separated by blanks; the password, the file name and the typed or said
// text are the rest of the line after the command word. The text of clip and the board names of
// board-get and board-rm may carry %XX escapes (as the events print them): "%0A" is a line end,
// "%20" a blank, "%25" a percent sign. Participant IDs are 0 to 15, depths 4, 8 or 16,
// wait-screen seconds 0 to 3600, coordinates 0 to 32767, virtual keys 1 to 255.
ParsedCommand ParseMasterCommand(std::string_view line);

// `text` with every %XX (two hex digits) made the byte it names; nullopt for a "%" not followed
// by two hex digits.
std::optional<std::string> PercentDecode(std::string_view text);

}  // namespace vqr::master
