/*
 * Turns one command into the input records the viewer would send for it: a switch on the verb
 * builds mouse records at the absolute point (command.number, command.y), key records through Key,
 * or the key strokes of the text from KeyStrokesForText on the given layout.
 */
#include "master/remote_input_commands.h"

#include "view/input/text_key_strokes.h"

namespace vqr::master {
namespace {

using Verb = MasterCommand::Verb;
using view::KeyInput;
using view::MouseInput;

constexpr uint32_t kMoveAbsolute = view::kMouseMove | view::kMouseAbsolute;
constexpr uint16_t kPacketKey = 255;  // carries a scan code, not a key

// A release gets kKeyUp, and only the value kPacketKey also gets kKeyScanCode, so one helper
// builds both kinds of key record.
view::KeyInput Key(uint16_t virtual_key, bool up) {
  KeyInput k;
  k.virtual_key = virtual_key;
  k.flags = (up ? view::kKeyUp : 0u) | (virtual_key == kPacketKey ? view::kKeyScanCode : 0u);
  return k;
}

}  // namespace

std::vector<view::RemoteInput> RemoteInputFor(const MasterCommand& command,
                                              std::string_view layout) {
  std::vector<view::RemoteInput> records;
  switch (command.verb) {
    case Verb::kMove:
      records.push_back(MouseInput{command.number, command.y, 0, kMoveAbsolute});
      break;
    case Verb::kClick: {
      // Left and right are matched by name; any other button gets the middle pair.
      const auto [down, up] = command.button == MasterCommand::Button::kLeft
                                  ? std::pair{view::kMouseLeftDown, view::kMouseLeftUp}
                              : command.button == MasterCommand::Button::kRight
                                  ? std::pair{view::kMouseRightDown, view::kMouseRightUp}
                                  : std::pair{view::kMouseMiddleDown, view::kMouseMiddleUp};
      // Each record carries the absolute move together with its button flag, so the press and the
      // release both happen at X Y.
      records.push_back(MouseInput{command.number, command.y, 0, kMoveAbsolute | down});
      records.push_back(MouseInput{command.number, command.y, 0, kMoveAbsolute | up});
      break;
    }
    case Verb::kKey: {
      const auto vk = static_cast<uint16_t>(command.number);
      // Pressing the Windows keys remotely would open the remote start menu under the person
      // sitting there; only their release goes out, as from the viewer window.
      const bool press_allowed = vk < 91 || vk > 93;
      // kUp sends only the release and kDown only the press; any other stroke sends the press,
      // then the release.
      if (command.stroke != MasterCommand::Stroke::kUp && press_allowed) {
        records.push_back(Key(vk, false));
      }
      if (command.stroke != MasterCommand::Stroke::kDown) records.push_back(Key(vk, true));
      break;
    }
    case Verb::kType:
      for (const KeyInput& k : view::KeyStrokesForText(command.text, layout)) records.push_back(k);
      break;
    default:
      break;
  }
  return records;
}

}  // namespace vqr::master
