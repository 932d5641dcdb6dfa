// Messages of type 8 as the file transfer engine receives them from any participant: the first byte
// picks the sender, the rest is the message. The engine has chosen participant 2 as its peer and
// its user refuses every access, so nothing reaches the file system whatever arrives.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filetransfer/file_transfer.h"

namespace {

class NoLink final : public vqr::filetransfer::TransferLink {
 public:
  bool Send(std::string_view, uint8_t) override { return true; }
  void Pace() override {}
  bool Drain() override { return true; }
  void AcknowledgeSoon(uint8_t) override {}
};

class RefusingUser final : public vqr::filetransfer::TransferUser {
 public:
  vqr::filetransfer::ConsentReply AskFileAccess() override { return {false, false}; }
  vqr::filetransfer::OverwriteChoice AskOverwrite(const std::string&, bool) override {
    return vqr::filetransfer::OverwriteChoice::kCancel;
  }
  void Notify(const vqr::filetransfer::TransferNotice&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NoLink link;
  static RefusingUser user;
  static vqr::filetransfer::FileTransfer* engine = [] {
    auto* e = new vqr::filetransfer::FileTransfer(link, user);
    e->OpenPeer(2);
    return e;
  }();
  if (size < 1) return 0;
  engine->HandleMessage(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1),
                        static_cast<uint8_t>(data[0] & 15));
  return 0;
}
