/*
 * Turns one input line into a MasterCommand. The first blank-separated word is looked up,
 * case-sensitively, in the kVerbs table, and that entry's reader checks the rest of the line and
 * fills only the fields its verb uses. The readers share small helpers: Trim and Words split text,
 * Number and NumberIn parse whole decimal strings against bounds, ReadPoint fills x and y, and
 * PercentDecode undoes the %XX escapes that event lines write. A reader returns an error text or
 * nothing, and ParseMasterCommand turns that into a ParsedCommand holding either the command or
 * the error.
 */
#include "master/master_command.h"

#include <charconv>
#include <utility>
#include <vector>

#include "app/text_helpers.h"

namespace vqr::master {
namespace {

using Verb = MasterCommand::Verb;

// Blanks and tabs at the start; at the end also the CR of a CR LF line.
std::string_view Trim(std::string_view s) { return app::TrimRight(app::TrimLeft(s), " \t\r"); }

// Parses all of `text` as a decimal int32_t or gives nullopt. A leading "-" is accepted; a "+", a
// blank, any trailing character or a value beyond the int32_t range is refused. For example, "12"
// is 12, while "12a" and "" are nullopt.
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
  // Trimming before each test skips the blanks in front of the next word and also ends the loop on
  // trailing blanks. So "  a  b " yields "a" and "b", and an all-blank text yields no words.
  while (!(text = Trim(text)).empty()) {
    const size_t blank = text.find_first_of(" \t");
    words.push_back(text.substr(0, blank));
    // Without this break the last word would be followed by remove_prefix(npos), which goes past
    // the end of the view.
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank);
  }
  return words;
}

// Both bounds are inclusive: NumberIn("15", 0, 15) is 15, while "16" and "-1" give nullopt.
std::optional<int32_t> NumberIn(std::string_view text, int32_t low, int32_t high) {
  std::optional<int32_t> n = Number(text);
  if (!n || *n < low || *n > high) return std::nullopt;
  return n;
}

// The largest X or Y that move and click accept.
constexpr int32_t kMaxCoordinate = 32767;

// "X Y" and what follows it.
bool ReadPoint(const std::vector<std::string_view>& words, MasterCommand& command) {
  // Only the first two words are read. Callers check the word count themselves: Point needs
  // exactly two words, Click two or three.
  if (words.size() < 2) return false;
  std::optional<int32_t> x = NumberIn(words[0], 0, kMaxCoordinate);
  std::optional<int32_t> y = NumberIn(words[1], 0, kMaxCoordinate);
  if (!x || !y) return false;
  // X goes into `number`, the field other verbs use for IDs, depths, seconds or keys.
  command.number = *x;
  command.y = *y;
  return true;
}

// Each reader takes the words after the verb, fills its part of `command` and returns the error
// text when the argument does not fit (nothing when it does).
using Error = std::optional<std::string>;
using ArgumentReader = Error (*)(std::string_view verb, std::string_view rest,
                                 MasterCommand& command);

// Verbs without an argument refuse any trailing text, e.g. "refresh now" or "lock 2".
Error NoArgument(std::string_view verb, std::string_view rest, MasterCommand&) {
  if (!rest.empty()) return std::string(verb) + " takes no argument";
  return std::nullopt;
}

// The whole rest must be one number from 0 to 15, so "remove 1 2" and "remove two" are refused.
Error Participant(std::string_view verb, std::string_view rest, MasterCommand& command) {
  std::optional<int32_t> id = NumberIn(rest, 0, 15);
  if (!id) return std::string(verb) + " needs a participant ID from 0 to 15";
  command.number = *id;
  return std::nullopt;
}

// Uses Number without bounds and then allows only 4, 8 or 16, so "depth 12" is refused.
Error Depth(std::string_view, std::string_view rest, MasterCommand& command) {
  std::optional<int32_t> depth = Number(rest);
  if (!depth || (*depth != 4 && *depth != 8 && *depth != 16)) return "depth needs 4, 8 or 16";
  command.number = *depth;
  return std::nullopt;
}

// The password is the whole trimmed rest, inner blanks included ("two words" stays as it is), and
// it may be at most 31 bytes long.
Error Password(std::string_view, std::string_view rest, MasterCommand& command) {
  if (rest.empty() || rest.size() > 31) return "password needs 1 to 31 characters";
  command.text = std::string(rest);
  return std::nullopt;
}

// Text and File keep the whole rest unchanged, inner blanks included, so a file name may contain
// blanks.
Error Text(std::string_view verb, std::string_view rest, MasterCommand& command) {
  if (rest.empty()) return std::string(verb) + " needs a text";
  command.text = std::string(rest);
  return std::nullopt;
}

Error File(std::string_view verb, std::string_view rest, MasterCommand& command) {
  if (rest.empty()) return std::string(verb) + " needs a file name";
  command.text = std::string(rest);
  return std::nullopt;
}

// Never refuses; a bare "ls" stores an empty text.
Error OptionalText(std::string_view, std::string_view rest, MasterCommand& command) {
  command.text = std::string(rest);
  return std::nullopt;
}

// Only checks that there are at least two words; the raw rest is stored, not the split words.
Error TwoOrMorePaths(std::string_view verb, std::string_view rest, MasterCommand& command) {
  if (Words(rest).size() < 2) return std::string(verb) + " needs the items and a folder";
  command.text = std::string(rest);
  return std::nullopt;
}

// Accepts 0 to 3600 seconds, both bounds included.
Error Seconds(std::string_view verb, std::string_view rest, MasterCommand& command) {
  std::optional<int32_t> seconds = NumberIn(rest, 0, 3600);
  if (!seconds) return std::string(verb) + " needs seconds from 0 to 3600";
  command.number = *seconds;
  return std::nullopt;
}

Error Point(std::string_view verb, std::string_view rest, MasterCommand& command) {
  const std::vector<std::string_view> words = Words(rest);
  // Requires exactly two words, so "move 10 20 30" is refused even though ReadPoint would accept
  // its first two.
  if (words.size() != 2 || !ReadPoint(words, command)) {
    return std::string(verb) + " needs X Y, each from 0 to 32767";
  }
  return std::nullopt;
}

Error Click(std::string_view, std::string_view rest, MasterCommand& command) {
  const std::vector<std::string_view> words = Words(rest);
  // The button word is chosen before the count check. With two words it defaults to "left", so
  // "click 5 6" is a left click; "click 5 6 double" is refused.
  const std::string_view button = words.size() == 3 ? words[2] : "left";
  if (words.size() < 2 || words.size() > 3 || !ReadPoint(words, command) ||
      (button != "left" && button != "right" && button != "middle")) {
    return "click needs X Y [left|right|middle], X and Y from 0 to 32767";
  }
  command.button = button == "left"    ? MasterCommand::Button::kLeft
                   : button == "right" ? MasterCommand::Button::kRight
                                       : MasterCommand::Button::kMiddle;
  return std::nullopt;
}

Error Key(std::string_view, std::string_view rest, MasterCommand& command) {
  const std::vector<std::string_view> words = Words(rest);
  // The key is the first word, from 1 to 255. An empty word list is guarded before words[0] is
  // read.
  std::optional<int32_t> key = words.empty() ? std::nullopt : NumberIn(words[0], 1, 255);
  const std::string_view stroke = words.size() == 2 ? words[1] : "";
  if (!key || words.size() > 2 || (words.size() == 2 && stroke != "up" && stroke != "down")) {
    return "key needs a virtual key from 1 to 255 and optionally up or down";
  }
  command.number = *key;
  // With no stroke word the stroke stays "" and becomes kDownUp (press and release); "up" or
  // "down" sends only that half.
  command.stroke = stroke == "up"     ? MasterCommand::Stroke::kUp
                   : stroke == "down" ? MasterCommand::Stroke::kDown
                                      : MasterCommand::Stroke::kDownUp;
  return std::nullopt;
}

Error EscapedText(std::string_view verb, std::string_view rest, MasterCommand& command) {
  // Decoding runs before the empty check. An empty rest decodes to "" but is still refused, and
  // any malformed escape such as "100%", "%4" or "%zz" refuses the line.
  std::optional<std::string> text = PercentDecode(rest);
  if (rest.empty() || !text) return std::string(verb) + " needs a text (%XX escapes allowed)";
  command.text = std::move(*text);
  return std::nullopt;
}

Error BoardName(std::string_view verb, std::string_view rest, MasterCommand& command) {
  std::optional<std::string> name = PercentDecode(rest);
  // The name is decoded, so a board name printed with escapes (such as "my%20file.txt") can be
  // passed back as it was printed.
  if (rest.empty() || !name || name->empty()) return std::string(verb) + " needs a board name";
  command.text = std::move(*name);
  return std::nullopt;
}

Error BoardGet(std::string_view, std::string_view rest, MasterCommand& command) {
  // The name is only the first word and is percent-decoded; the file is the trimmed remainder and
  // may contain blanks. For example, "board-get a%20b.pdf /tmp/x y.pdf" gives name "a b.pdf" and
  // file "/tmp/x y.pdf". A lone name leaves the file empty and is refused.
  const size_t blank = rest.find_first_of(" \t");
  std::optional<std::string> name = PercentDecode(rest.substr(0, blank));
  const std::string_view file =
      blank == std::string_view::npos ? std::string_view() : Trim(rest.substr(blank));
  if (!name || name->empty() || file.empty()) return "board-get needs NAME FILE";
  command.name = std::move(*name);
  command.text = std::string(file);
  return std::nullopt;
}

// One row of the verb table: the command word, its Verb, and the reader that checks and stores its
// argument.
struct VerbEntry {
  std::string_view word;
  Verb verb;
  ArgumentReader read_argument;
};

// Searched linearly with exact, case-sensitive comparison, so "Quit" is unknown. No word appears
// twice, so the order of rows does not change any result.
constexpr VerbEntry kVerbs[] = {
    {"support", Verb::kSupport, NoArgument},
    {"present", Verb::kPresent, NoArgument},
    {"master", Verb::kMaster, Participant},
    {"remove", Verb::kRemove, Participant},
    {"swap", Verb::kSwap, Participant},
    {"chat", Verb::kChat, Participant},
    {"upload", Verb::kUpload, Participant},
    {"password", Verb::kPassword, Password},
    {"refresh", Verb::kRefresh, NoArgument},
    {"depth", Verb::kDepth, Depth},
    {"names", Verb::kNames, NoArgument},
    {"snapshot", Verb::kSnapshot, File},
    {"wait-screen", Verb::kWaitScreen, Seconds},
    {"move", Verb::kMove, Point},
    {"click", Verb::kClick, Click},
    {"key", Verb::kKey, Key},
    {"type", Verb::kType, Text},
    {"lock", Verb::kLock, NoArgument},
    {"unlock", Verb::kUnlock, NoArgument},
    {"files", Verb::kFiles, Participant},
    {"ls", Verb::kList, OptionalText},
    {"get", Verb::kGet, TwoOrMorePaths},
    {"put", Verb::kPut, TwoOrMorePaths},
    {"mkdir", Verb::kMakeFolder, Text},
    {"overwrite", Verb::kOverwrite, Text},
    {"overwrite-reply", Verb::kOverwriteReply, Text},
    {"cancel-transfer", Verb::kCancelTransfer, NoArgument},
    {"say", Verb::kSay, Text},
    {"clip", Verb::kClip, EscapedText},
    {"board-ls", Verb::kBoardList, NoArgument},
    {"board-put", Verb::kBoardPut, File},
    {"board-get", Verb::kBoardGet, BoardGet},
    {"board-rm", Verb::kBoardRemove, BoardName},
    {"record", Verb::kRecord, File},
    {"stop-record", Verb::kStopRecord, NoArgument},
    {"quit", Verb::kQuit, NoArgument},
};

}  // namespace

ParsedCommand ParseMasterCommand(std::string_view line) {
  ParsedCommand parsed;
  line = Trim(line);
  // An empty or all-blank line returns no command and an empty error. It is the only result that
  // carries no error text.
  if (line.empty()) return parsed;
  const size_t blank = line.find_first_of(" \t");
  const std::string_view word = line.substr(0, blank);
  // The command word ends at the first blank or tab. The rest is trimmed at both ends but keeps
  // inner blanks, so "say hello  there " has the rest "hello  there".
  const std::string_view rest = blank == std::string_view::npos ? "" : Trim(line.substr(blank));
  for (const VerbEntry& entry : kVerbs) {
    if (entry.word != word) continue;
    MasterCommand command;
    command.verb = entry.verb;
    // The reader gets the word so its message can name the verb. The command is stored only when
    // no error came back, so a partly filled command is never returned.
    if (Error error = entry.read_argument(word, rest, command)) {
      parsed.error = std::move(*error);
    } else {
      parsed.command = command;
    }
    return parsed;
  }
  // Reached only when no table word matched the command word exactly.
  parsed.error = "unknown command \"" + std::string(word) + "\"";
  return parsed;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  // Accepts hex digits in upper and lower case; any other character gives -1.
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // There must be two more characters after the "%". For a trailing "%4", i + 2 equals the size,
    // so the text is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex(text[i + 1]), low = hex(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // The two digits form one byte: "%0A" is 0*16+10, a line end, and "%25" gives "%". The loop
    // then skips both digits, so a decoded "%" is never read as the start of a new escape.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace vqr::master
