/*
 * Reads vqr-master's command line into MasterOptions, fetches the password from whichever source
 * the options name, hides a password given on the command line, and supplies the help text.
 * ParseMasterOptions checks only syntax and limits and opens no file, descriptor or environment
 * variable. ReadMasterPassword does that work afterwards and relies on the parse having allowed at
 * most one password source. ScrubPasswordArgument works on the raw argv independently of both. The
 * option names, limits and messages match the usage text that MasterUsage returns.
 */
#include "master/master_options.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "app/command_line.h"
#include "protocol/computer_records.h"
#include "transport/tls/tls_trust.h"

namespace vqr::master {

// Walks the arguments once and returns at the first error or at --help. The checks after the loop
// then report only the first rule that fails.
ParsedMasterOptions ParseMasterOptions(const std::vector<std::string>& args) {
  ParsedMasterOptions parsed;
  MasterOptions& o = parsed.options;
  std::string connect;
  // Records that --connect appeared at all, so an empty value such as "--connect=" is checked and
  // refused rather than skipped.
  bool connect_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool has_value = false;
    // Only arguments starting with "--" are split, and at the first "=". So "--password=a=b" gives
    // the name "--password" and the value "a=b"; "-h" is never split.
    if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    // --help returns at once and later arguments are not examined, so "--help --bogus" shows the
    // help. An error found earlier in the list returns before it is reached.
    if (name == "--help" || name == "-h") {
      parsed.help = true;
      return parsed;
    }
    // These two flags take no value: "--gui=1" is refused, and the next argument is parsed as an
    // option of its own, so "--gui --relay h" sets both.
    if (name == "--gui" || name == "--keep-screen-unlocked") {
      if (has_value) {
        parsed.error = name + " takes no value";
        return parsed;
      }
      (name == "--gui" ? o.gui : o.keep_screen_unlocked) = true;
      continue;
    }
    // Maps each option that takes a value to the field it sets. --connect first goes into a local
    // string because it is checked as a number after the loop.
    std::string* target = name == "--relay"           ? &o.relay
                          : name == "--relay-pin"     ? &o.relay_pin
                          : name == "--password"      ? &o.password
                          : name == "--password-fd"   ? &o.password_fd
                          : name == "--password-file" ? &o.password_file
                          : name == "--password-env"  ? &o.password_env
                          : name == "--name"          ? &o.name
                          : name == "--keyboard"      ? &o.keyboard
                          : name == "--connect"       ? &connect
                                                      : nullptr;
    if (!target) {
      parsed.error = "unknown option \"" + name + "\"";
      return parsed;
    }
    // Without "=", the next argument is taken as the value whatever it looks like, so "--relay
    // --gui" sets the relay to "--gui". An option at the end with no value is refused.
    if (!has_value) {
      if (i + 1 >= args.size()) {
        parsed.error = name + " needs a value";
        return parsed;
      }
      value = args[++i];
    }
    *target = value;
    // A repeated option keeps its last value, and connect_given stays true once --connect has been
    // seen.
    connect_given |= target == &connect;
  }
  if (connect_given) {
    // The whole text must be a number from 1 to kMaxComputerId. A sign, a trailing character,
    // zero, or a value too large for o.connect's type is refused.
    const auto [end, ec] =
        std::from_chars(connect.data(), connect.data() + connect.size(), o.connect);
    if (ec != std::errc() || end != connect.data() + connect.size() || o.connect == 0 ||
        o.connect > protocol::kMaxComputerId) {
      parsed.error = "--connect needs a computer ID from 1 to 999999999";
      return parsed;
    }
  }
  // Counts the password sources by adding the bools, so --password together with --password-file
  // counts 2 and is refused.
  const int sources = !o.password.empty() + !o.password_fd.empty() + !o.password_file.empty() +
                      !o.password_env.empty();
  // Rules are checked in this order and only the first failure is reported; for example, a missing
  // --relay is reported even when the name is also empty.
  if (o.relay.empty()) {
    parsed.error = "--relay is required";
  } else if (sources > 1) {
    parsed.error = "give the password one way only";
  } else if (o.password.size() > app::kMaxPassword - 1) {
    // Only --password's own value is limited here; a password from a descriptor, file or variable
    // is limited by ReadMasterPassword once it has been read.
    parsed.error = "the password may have at most 31 characters";
  } else if (o.name.empty() || o.name.size() > app::kMaxUserName - 1) {
    // An explicit empty name such as "--name=" is refused; the upper bound is one less than
    // kMaxUserName.
    parsed.error = "the name must have 1 to 31 characters";
  } else if (o.keyboard != "us" && o.keyboard != "de") {
    parsed.error = "--keyboard must be us or de";
  } else if (!o.relay_pin.empty() && !transport::tls::ParseKeyPin(o.relay_pin)) {
    // An empty pin means none was given; a given pin is only checked for its form here.
    parsed.error = "--relay-pin must be 64 hexadecimal digits";
  }
  return parsed;
}

// Fills o.password from --password-fd, --password-file or --password-env, tried in that order.
// With none of them set it returns true and leaves o.password as parsed. On failure it stores the
// reason in *error and returns false, leaving o.password unchanged.
bool ReadMasterPassword(MasterOptions& o, std::string* error) {
  std::string text;
  if (!o.password_fd.empty()) {
    int fd = -1;
    const char* end = o.password_fd.data() + o.password_fd.size();
    // The whole text must be a number of at least 0: "3x" and "-1" are refused.
    if (std::from_chars(o.password_fd.data(), end, fd).ptr != end || fd < 0) {
      *error = "--password-fd needs a descriptor number";
      return false;
    }
    char buffer[256];
    for (;;) {
      // Reads until end of input, a line end, or more than four times kMaxPassword bytes, so a
      // descriptor that never ends is not read forever. A read interrupted by a signal (EINTR) is
      // retried.
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = "cannot read the password from descriptor " + o.password_fd;
        return false;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<size_t>(n));
      if (text.find('\n') != std::string::npos || text.size() > app::kMaxPassword * 4) break;
    }
    ::close(fd);
  } else if (!o.password_file.empty()) {
    // Only the first line of the file is kept; an empty file gives an empty password.
    std::ifstream in(o.password_file);
    if (!in) {
      *error = "cannot read the password file " + o.password_file;
      return false;
    }
    std::getline(in, text);
  } else if (!o.password_env.empty()) {
    const char* value = std::getenv(o.password_env.c_str());
    if (!value) {
      *error = "the environment variable " + o.password_env + " is not set";
      return false;
    }
    // The value is copied before unsetenv, because the pointer returned by getenv may no longer be
    // valid once the variable is removed.
    text = value;
    // Programs started later need not see it.
    ::unsetenv(o.password_env.c_str());
  } else {
    return true;
  }
  // Whatever the source, only the first line counts and the CR of a CR LF ending is dropped, so
  // "pw\r\nrest" gives "pw". The result is then held to the same length limit as --password.
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.size() > app::kMaxPassword - 1) {
    *error = "the password may have at most 31 characters";
    return false;
  }
  o.password = std::move(text);
  return true;
}

// Overwrites the value of --password in place in argv with the same number of 'x' characters, so
// the process's visible argument list no longer shows it. Both "--password PW" and "--password=PW"
// are handled.
void ScrubPasswordArgument(int argc, char** argv) {
  constexpr std::string_view kOption = "--password";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An exact match, so --password-fd and the other --password- options are left alone. A
    // trailing "--password" with no value changes nothing.
    if (arg == kOption && i + 1 < argc) {
      std::memset(argv[i + 1], 'x', std::strlen(argv[i + 1]));
      // Skips the value just overwritten so it is not tested as an option itself.
      ++i;
    } else if (arg.size() > kOption.size() && arg.substr(0, kOption.size() + 1) == "--password=") {
      // "--password=" is one character longer than kOption, and the 'x's start just after the "=",
      // so "--password=pw" becomes "--password=xx". A bare "--password=" (11 characters, more than
      // 10) overwrites nothing.
      std::memset(argv[i] + kOption.size() + 1, 'x', arg.size() - kOption.size() - 1);
    }
  }
}

// The help text that main prints for --help. It also documents the command grammar and every event
// line the program prints.
std::string MasterUsage() {
  return R"(Usage: vqr-master --relay [tls:]HOST[:DIRECT[:HTTP]] [--relay-pin SHA256]
                  [--password-fd N | --password-file FILE |
                  --password-env VAR | --password PW] [--name NAME]
                  [--keyboard us|de] [--gui] [--connect COMPUTER [--keep-screen-unlocked]]

Creates a support session at the relay, prints "session <ID>" and steers the session with
commands read from standard input, one per line. Every event is printed as one line.

Options:
  --relay [tls:]HOST[:DIRECT[:HTTP]]
                                the relay (ports default to 5000 and 80); "tls:" for a relay
                                that speaks TLS (HTTPS port 443 unless given): its certificate
                                must come from an authority the system trusts (or one in the
                                file named by $VQR_TEST_CA_FILE) and name HOST
  --relay-pin SHA256            accept only a TLS relay whose public key has this SHA-256
                                (64 hexadecimal digits)
  --password PW                 the session password (customers cannot join without one;
                                the "password" command sets it later). Other users of this
                                computer may see a command line: prefer one of these three
  --password-fd N               read the password from descriptor N (its first line)
  --password-file FILE          read the password from the first line of FILE
  --password-env VAR            take the password from the environment variable VAR
  --connect COMPUTER            open the session with the unattended computer of this ID
                                instead of creating an empty one; the password is the
                                computer's access password; with --gui the viewer locks
                                the computer's screen when it first shows it
  --keep-screen-unlocked        with --connect: leave the computer's screen unlocked
  --name NAME                   the name the customers see (default "Supporter")
  --keyboard us|de              the keyboard layout "type" types with (default us)
  --gui                         open the session window on $DISPLAY (the session ID, relay,
                                password, participants, joins and departures, and buttons
                                for the commands) and show each screen viewed in the viewer
                                window with its toolbar, with remote control (mouse and
                                keyboard) once "support" was given; the commands keep
                                working, the end of the input no longer ends the session;
                                closing the session window ends it like "quit", and the
                                windows close when the session ends
  --help                        show this text

Commands:
  support           the customers show their screens (YouShow); their pictures are kept
  present           the customers view this computer's screen (YouViewPresentation); this
                    program then shares $DISPLAY
  master ID         hand the master role to participant ID
  remove ID         take participant ID out of the session
  swap ID           swap the direction of participant ID
  chat ID           allow or forbid chatting for participant ID
  upload ID         allow or forbid fileboard uploads for participant ID
  password PW       set the session password
  refresh           ask the showing customers for their whole screen
  depth 4|8|16      set the colour depth of the showing customers
  names             print the participants
  wait-screen SECONDS  wait until the screen viewed has arrived and taken at least one update
  snapshot FILE.png    write the screen viewed as a PNG file (24-bit RGB), as far as it arrived
  move X Y          move the remote pointer to X Y (pixels of the screen viewed)
  click X Y [left|right|middle]   press and release a mouse button at X Y (default left)
  key VK [up|down]  press and release a Windows virtual key (1 to 255), or only one of them;
                    the Windows keys 91 to 93 are only ever released
  type TEXT         type TEXT (without the blanks at its ends) as the --keyboard layout would
  lock / unlock     lock the showing customers' screens (acknowledged once the desktop locked),
                    or send the unlock command, as the viewer's lock button does
  files ID          browse the files of participant ID (its user is asked once for consent)
  ls [FOLDER]       list a folder of that participant; without FOLDER its drives and places
  get REMOTE... LOCALFOLDER   copy files and folders (from one remote folder) into LOCALFOLDER
  put LOCAL... REMOTEFOLDER   copy files and folders (from one local folder) into REMOTEFOLDER
  mkdir REMOTEFOLDER          create a folder (and the folders on its way) on that participant
  overwrite all|none|ask      whether existing files are overwritten (default all); with ask
                              each one is asked: "overwrite-ask PATH remote|local", answered by
                              overwrite-reply (with --gui, the file transfer window asks while
                              it is open)
  overwrite-reply yes|no|all|cancel   answer the waiting overwrite-ask (all: yes to the rest)
  cancel-transfer   stop the running transfer on both sides
                    (paths are POSIX paths without blanks)
  say TEXT          send TEXT (UTF-8, at most 511 bytes, cut at a character) as a chat line
                    to everyone
  clip TEXT         share TEXT as if it was copied on this computer (%XX escapes allowed,
                    %0A for a line end); not sent again while it is the last text shared
  board-ls          print the fileboard's list
  board-put FILE    upload FILE to the fileboard (under its name, made unique); board-done or
                    board-error follows
  board-get NAME FILE   download the fileboard's NAME (as the board event prints it) to FILE
  board-rm NAME     remove NAME from the fileboard (the session master only)
  record FILE       record the screens viewed (and this screen while presenting) into FILE:
                    a plain recording when FILE ends in .vq2, else a self-playing copy of the
                    vqr_k beside this program
  stop-record       end the recording
  quit              end the session for everyone (ShutDownCommand, then close); also at the
                    end of the input and on SIGINT, SIGTERM or SIGHUP
The screen viewed is the one described last. Remote input (move, click, key, type) goes to the
participant whose screen is viewed, to everyone when none is.

Events (names and texts are %-encoded: blanks, "%" and control characters as %XX):
  session ID                  the session was created
  joined ID NAME              a participant joined
  left ID                     a participant left
  joinfail ADDRESS            a join into this session from ADDRESS failed (a wrong password,
                              or joins held back after too many of them)
  names ID:NAME:DIR:HOLDER .. the participants (DIR showing or viewing; HOLDER who controls)
  ack CODE ID / noack CODE ID participant ID acknowledged command CODE, or did not in time
  command CODE ID             participant ID sent command CODE
  rights ID MASTER SWAP CHAT UPLOAD   a participant's rights (1 or 0)
  password set                the session password was set
  status TEXT / message KIND TEXT     what the program would show in a window
  screen INDEX WxH depth D    participant INDEX described its screen (size, colour depth)
  update BYTES                a screen update of BYTES bytes arrived
  cursor X Y                  the pointer of the screen viewed moved to X Y (its pixels)
  cursor-repeat X Y           that pointer rests at X Y: the showing side sent its position
                              again (every 5 s while it rests)
  connection broken / connection normal   nothing arrived for 13 s while viewing (the
                              viewer's "Connection broken"), and the next reception
  shape standard ID           that pointer took a standard shape (32512 arrow, 32513 text,
                              32648 prohibited over areas not shared, ...)
  shape image WxH HOTX,HOTY   that pointer took a shape of its own (a picture, hot spot)
  wait-screen ready INDEX / wait-screen timeout   the outcome of "wait-screen"
  snapshot FILE WxH           the snapshot was written
  recording on / recording off   a recording started or ended
  showing / showing failed    after "present": this display is shared, or cannot be opened
  entry NAME SIZE CODE        one item of a listing (CODE: 16 a folder; in the drive list
                              3 fixed, 2 removable, 4 network, 5 optical, 1000 Desktop,
                              1005 Documents); then listed FOLDER COUNT ("-": the drive list)
  list-error TEXT             the listing failed or was refused
  progress PCT PATH           a file transfer's progress; transfer-done at its end
  transfer-error TEXT         a file transfer failed or was stopped
  overwrite PATH remote|local yes|no   an existing file was overwritten or kept
  overwrite-ask PATH remote|local     with "overwrite ask": the copy waits for overwrite-reply
  folder-created PATH / mkdir-error TEXT   the outcome of "mkdir"
  chat ID NAME TEXT           participant ID (named NAME) wrote TEXT; ID -1 and NAME "-" for
                              a notice such as a new fileboard file. TEXT is the rest of the
                              line, UTF-8 with "%", control characters and bytes that are
                              not UTF-8 as %XX (blanks stay)
  clipboard BYTES TEXT        a participant copied TEXT (BYTES long; encoded as chat's TEXT)
  fileboard                   the fileboard changed; its list follows:
  board-list COUNT            the fileboard's list, COUNT lines of
  board NAME SIZE [incomplete]   a file (SIZE bytes; incomplete while its upload runs)
  board-done / board-error TEXT  a board-put, board-get or board-rm finished, or failed
  error TEXT                  a command or the session could not be carried out
  ended REASON                the session is over: 0 quit, 1 the relay ended it, 2 too many
                              packets were lost (3 both), 4 the last other participant left
)";
}

}  // namespace vqr::master
