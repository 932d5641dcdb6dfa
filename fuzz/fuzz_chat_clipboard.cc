// Chat lines and clipboard texts as a participant receives them from anyone: each chunk of the
// input is one message of type 32 or 64 with a random sender, handed to the chat and to the
// clipboard sharing over recording fakes, with local copies in between.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "collab/chat.h"
#include "collab/chat_message.h"
#include "collab/clipboard_sharing.h"
#include "platform/fake/fake_clipboard.h"
#include "session/testing/session_fakes.h"

namespace {

class Display final : public vqr::collab::ChatDisplay {
 public:
  void ChatLineArrived(const vqr::collab::ShownChatLine& line) override {
    if (line.text.size() > 511) __builtin_trap();
    shown += line.text.size() + line.name.size();
  }
  size_t shown = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vqr::session::ParticipantTable;
  vqr::session::testing::FakePacketLink packets;
  vqr::session::SessionMembership membership;
  membership.SetIds({12345, 1, 1});
  membership.SetList(vqr::session::testing::Table(ParticipantTable::Kind::kList, {1, 2, 3}));
  membership.SetNames(vqr::session::testing::Table(ParticipantTable::Kind::kNames, {1, 2, 3}));
  Display display;
  vqr::collab::Chat chat(packets, membership, &display);
  vqr::platform::FakeClipboard clipboard;
  vqr::collab::ClipboardSharing sharing(
      packets, membership, &clipboard, [](uint64_t) { return true; }, nullptr, 64);
  sharing.StartClipboardSharing();
  // Each chunk: a head byte (kind, sender) and a 16-bit length, then the bytes.
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t head = data[at];
    const size_t length = static_cast<size_t>(data[at + 1]) | static_cast<size_t>(data[at + 2])
                                                                  << 8;
    at += 3;
    const size_t take = length < size - at ? length : size - at;
    const std::string_view bytes(reinterpret_cast<const char*>(data + at), take);
    at += take;
    const uint8_t sender = head & 0x0F;
    switch (head >> 6) {
      case 0:
        chat.HandleMessage(bytes, sender);
        break;
      case 1:
        sharing.HandleMessage(bytes, sender);
        break;
      case 2:
        sharing.LocalCopy({std::string(bytes), (head & 0x10) != 0});
        break;
      default:
        chat.Say(bytes);
        break;
    }
  }
  // Whatever went out must read back as what it is.
  for (const auto& sent : packets.sent()) {
    if (sent.type == 32 && !vqr::collab::DecodeChatMessage(sent.message)) __builtin_trap();
    if (sent.type == 64 && !vqr::collab::DecodeClipboardMessage(sent.message)) __builtin_trap();
  }
  return 0;
}
