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
  enum Argument { kNone, kParticipant, kDepth, kText } argument;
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
        if (rest.empty() || rest.size() > 31) {
          parsed.error = "password needs 1 to 31 characters";
          return parsed;
        }
        command.text = std::string(rest);
        break;
    }
    parsed.command = command;
    return parsed;
  }
  parsed.error = "unknown command \"" + std::string(word) + "\"";
  return parsed;
}

}  // namespace vqr::master
