#include "master/master_options.h"

#include "app/command_line.h"

namespace vqr::master {

ParsedMasterOptions ParseMasterOptions(const std::vector<std::string>& args) {
  ParsedMasterOptions parsed;
  MasterOptions& o = parsed.options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool has_value = false;
    if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (name == "--help" || name == "-h") {
      parsed.help = true;
      return parsed;
    }
    if (name == "--gui") {
      if (has_value) {
        parsed.error = "--gui takes no value";
        return parsed;
      }
      o.gui = true;
      continue;
    }
    std::string* target = name == "--relay"      ? &o.relay
                          : name == "--password" ? &o.password
                          : name == "--name"     ? &o.name
                          : name == "--keyboard" ? &o.keyboard
                                                 : nullptr;
    if (!target) {
      parsed.error = "unknown option \"" + name + "\"";
      return parsed;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        parsed.error = name + " needs a value";
        return parsed;
      }
      value = args[++i];
    }
    *target = value;
  }
  if (o.relay.empty()) {
    parsed.error = "--relay is required";
  } else if (o.password.size() > app::kMaxPassword - 1) {
    parsed.error = "the password may have at most 31 characters";
  } else if (o.name.empty() || o.name.size() > app::kMaxUserName - 1) {
    parsed.error = "the name must have 1 to 31 characters";
  } else if (o.keyboard != "us" && o.keyboard != "de") {
    parsed.error = "--keyboard must be us or de";
  }
  return parsed;
}

std::string MasterUsage() {
  return R"(Usage: vqr-master --relay HOST[:DIRECT[:HTTP]] [--password PW] [--name NAME]
                  [--keyboard us|de] [--gui]

Creates a support session at the relay, prints "session <ID>" and steers the session with
commands read from standard input, one per line. Every event is printed as one line.

Options:
  --relay HOST[:DIRECT[:HTTP]]  the relay (ports default to 5000 and 80)
  --password PW                 the session password (customers cannot join without one;
                                the "password" command sets it later)
  --name NAME                   the name the customers see (default "Supporter")
  --keyboard us|de              the keyboard layout "type" types with (default us)
  --gui                         show the screen viewed in a window on $DISPLAY, with remote
                                control (mouse and keyboard) once "support" was given; the
                                commands keep working, the end of the input no longer ends
                                the session; closing the window ends it like "quit", and the
                                window closes when the session ends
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
  quit              end the session for everyone (ShutDownCommand, then close); also at the
                    end of the input and on SIGINT, SIGTERM or SIGHUP
The screen viewed is the one described last. Remote input (move, click, key, type) goes to the
participant whose screen is viewed, to everyone when none is.

Events (names and texts are %-encoded: blanks, "%" and control characters as %XX):
  session ID                  the session was created
  joined ID NAME              a participant joined
  left ID                     a participant left
  names ID:NAME:DIR:HOLDER .. the participants (DIR showing or viewing; HOLDER who controls)
  ack CODE ID / noack CODE ID participant ID acknowledged command CODE, or did not in time
  command CODE ID             participant ID sent command CODE
  rights ID MASTER SWAP CHAT UPLOAD   a participant's rights (1 or 0)
  password set                the session password was set
  status TEXT / message KIND TEXT     what the program would show in a window
  screen INDEX WxH depth D    participant INDEX described its screen (size, colour depth)
  update BYTES                a screen update of BYTES bytes arrived
  wait-screen ready INDEX / wait-screen timeout   the outcome of "wait-screen"
  snapshot FILE WxH           the snapshot was written
  showing / showing failed    after "present": this display is shared, or cannot be opened
  error TEXT                  a command or the session could not be carried out
  ended REASON                the session is over: 0 quit, 1 the relay ended it, 2 too many
                              packets were lost (3 both), 4 the last other participant left
)";
}

}  // namespace vqr::master
