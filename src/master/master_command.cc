#include "master/master_command.h"

#include <charconv>
#include <utility>
#include <vector>

namespace vqr::master {
namespace {

using Verb = MasterCommand::Verb;

struct VerbName {
  std::string_view word;
  Verb verb;
  enum Argument {
    kNone,
    kParticipant,
    kDepth,
    kText,
    kFile,
    kSeconds,
    kPoint,
    kClick,
    kKey
  } argument;
};

constexpr VerbName kVerbs[] = {
    {"support", Verb::kSupport, VerbName::kNone},
    {"present", Verb::kPresent, VerbName::kNone},
    {"master", Verb::kMaster, VerbName::kParticipant},
    {"remove", Verb::kRemove, VerbName::kParticipant},
    {"swap", Verb::kSwap, VerbName::kParticipant},
    {"chat", Verb::kChat, VerbName::kParticipant},
    {"upload", Verb::kUpload, VerbName::kParticipant},
    {"password", Verb::kPassword, VerbName::kText},
    {"refresh", Verb::kRefresh, VerbName::kNone},
    {"depth", Verb::kDepth, VerbName::kDepth},
    {"names", Verb::kNames, VerbName::kNone},
    {"snapshot", Verb::kSnapshot, VerbName::kFile},
    {"wait-screen", Verb::kWaitScreen, VerbName::kSeconds},
    {"move", Verb::kMove, VerbName::kPoint},
    {"click", Verb::kClick, VerbName::kClick},
    {"key", Verb::kKey, VerbName::kKey},
    {"type", Verb::kType, VerbName::kText},
    {"lock", Verb::kLock, VerbName::kNone},
    {"unlock", Verb::kUnlock, VerbName::kNone},
    {"quit", Verb::kQuit, VerbName::kNone},
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

std::optional<int32_t> Number(std::string_view text) {
  int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// The blank-separated words of `text`.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  while (!(text = Trim(text)).empty()) {
    const size_t blank = text.find_first_of(" \t");
    words.push_back(text.substr(0, blank));
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank);
  }
  return words;
}

std::optional<int32_t> NumberIn(std::string_view text, int32_t low, int32_t high) {
  std::optional<int32_t> n = Number(text);
  if (!n || *n < low || *n > high) return std::nullopt;
  return n;
}

constexpr int32_t kMaxCoordinate = 32767;

// "X Y" and what follows it.
bool ReadPoint(const std::vector<std::string_view>& words, MasterCommand& command) {
  if (words.size() < 2) return false;
  std::optional<int32_t> x = NumberIn(words[0], 0, kMaxCoordinate);
  std::optional<int32_t> y = NumberIn(words[1], 0, kMaxCoordinate);
  if (!x || !y) return false;
  command.number = *x;
  command.y = *y;
  return true;
}

}  // namespace

ParsedCommand ParseMasterCommand(std::string_view line) {
  ParsedCommand parsed;
  line = Trim(line);
  if (line.empty()) return parsed;
  const size_t blank = line.find_first_of(" \t");
  const std::string_view word = line.substr(0, blank);
  const std::string_view rest = blank == std::string_view::npos ? "" : Trim(line.substr(blank));
  for (const VerbName& v : kVerbs) {
    if (v.word != word) continue;
    MasterCommand command;
    command.verb = v.verb;
    switch (v.argument) {
      case VerbName::kNone:
        if (!rest.empty()) {
          parsed.error = std::string(word) + " takes no argument";
          return parsed;
        }
        break;
      case VerbName::kParticipant: {
        std::optional<int32_t> id = Number(rest);
        if (!id || *id < 0 || *id > 15) {
          parsed.error = std::string(word) + " needs a participant ID from 0 to 15";
          return parsed;
        }
        command.number = *id;
        break;
      }
      case VerbName::kDepth: {
        std::optional<int32_t> depth = Number(rest);
        if (!depth || (*depth != 4 && *depth != 8 && *depth != 16)) {
          parsed.error = "depth needs 4, 8 or 16";
          return parsed;
        }
        command.number = *depth;
        break;
      }
      case VerbName::kText:
        if (v.verb == Verb::kPassword && (rest.empty() || rest.size() > 31)) {
          parsed.error = "password needs 1 to 31 characters";
          return parsed;
        }
        if (rest.empty()) {
          parsed.error = std::string(word) + " needs a text";
          return parsed;
        }
        command.text = std::string(rest);
        break;
      case VerbName::kFile:
        if (rest.empty()) {
          parsed.error = std::string(word) + " needs a file name";
          return parsed;
        }
        command.text = std::string(rest);
        break;
      case VerbName::kSeconds: {
        std::optional<int32_t> seconds = NumberIn(rest, 0, 3600);
        if (!seconds) {
          parsed.error = std::string(word) + " needs seconds from 0 to 3600";
          return parsed;
        }
        command.number = *seconds;
        break;
      }
      case VerbName::kPoint: {
        const std::vector<std::string_view> words = Words(rest);
        if (words.size() != 2 || !ReadPoint(words, command)) {
          parsed.error = std::string(word) + " needs X Y, each from 0 to 32767";
          return parsed;
        }
        break;
      }
      case VerbName::kClick: {
        const std::vector<std::string_view> words = Words(rest);
        const std::string_view button = words.size() == 3 ? words[2] : "left";
        if (words.size() < 2 || words.size() > 3 || !ReadPoint(words, command) ||
            (button != "left" && button != "right" && button != "middle")) {
          parsed.error = "click needs X Y [left|right|middle], X and Y from 0 to 32767";
          return parsed;
        }
        command.button = button == "left"    ? MasterCommand::Button::kLeft
                         : button == "right" ? MasterCommand::Button::kRight
                                             : MasterCommand::Button::kMiddle;
        break;
      }
      case VerbName::kKey: {
        const std::vector<std::string_view> words = Words(rest);
        std::optional<int32_t> key = words.empty() ? std::nullopt : NumberIn(words[0], 1, 255);
        const std::string_view stroke = words.size() == 2 ? words[1] : "";
        if (!key || words.size() > 2 || (words.size() == 2 && stroke != "up" && stroke != "down")) {
          parsed.error = "key needs a virtual key from 1 to 255 and optionally up or down";
          return parsed;
        }
        command.number = *key;
        command.stroke = stroke == "up"     ? MasterCommand::Stroke::kUp
                         : stroke == "down" ? MasterCommand::Stroke::kDown
                                            : MasterCommand::Stroke::kDownUp;
        break;
      }
    }
    parsed.command = command;
    return parsed;
  }
  parsed.error = "unknown command \"" + std::string(word) + "\"";
  return parsed;
}

}  // namespace vqr::master
