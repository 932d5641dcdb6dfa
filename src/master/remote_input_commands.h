// The remote input records (message type 4) that vqr-master's move, click, key and type commands
// send, as the viewer window sends them for the same actions with the mouse and keyboard.
#pragma once

#include <string_view>
#include <vector>

#include "master/master_command.h"
#include "view/remote_input_record.h"

namespace vqr::master {

// move: one absolute move to X Y. click: the button's press at X Y, then its release there.
// key: the press and release of the virtual key, or only one of them; a press of the Windows and
// application keys (91, 92, 93) is never sent, their release is. type: the key strokes of the text
// on a `layout` keyboard ("us" or "de"). Any other command: none.
std::vector<view::RemoteInput> RemoteInputFor(const MasterCommand& command,
                                              std::string_view layout);

}  // namespace vqr::master
