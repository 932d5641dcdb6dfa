// The shared clipboard text: what the local user copies goes to every participant (message type
// 64), and a text that arrives is put on the local clipboard.
//
// The payload, little-endian: 0 kind (1 = text, the only kind), 4 the length n, 8 the n bytes of
// UTF-8 text without a terminating zero.
//
// LastClipboardText (the text last sent or received) keeps a received text from going back out
// when the clipboard reports it as a new copy, and a text copied twice from going out twice. It is
// recorded even when nothing was sent (alone in the session, consent refused).
//
// Beyond the plain rules: a copy that its owner marks as secret (a password manager) is never
// sent, and neither side handles a text above kMaxClipboardText: a larger received text is dropped
// before anything is stored, a larger copy is not sent.
//
// Threads: LocalCopy on the clipboard's watching thread (or the supporter's command thread);
// HandleMessage on the packet layer's receiving thread, which it never holds up (the clipboard
// takes the text without waiting). `mu_` guards the last text and is never held while sending,
// asking or touching the clipboard.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard.h"
#include "session/message_sink.h"
#include "session/packet_link.h"
#include "session/session_membership.h"

namespace vqr::collab {

inline constexpr uint32_t kClipboardKindText = 1;
inline constexpr size_t kClipboardHeaderSize = 8;
// The largest text shared either way: 16 MiB.
inline constexpr size_t kMaxClipboardText = 16u << 20;
// Copies above this many bytes are sent only when the user agrees. Above kMaxClipboardText no
// copy is sent at all, so with these two figures the question is never asked; it stays for a
// smaller threshold given to the constructor.
inline constexpr uint64_t kClipboardConsentBytes = 1000000000;

std::string EncodeClipboardMessage(std::string_view text);
// The text of a well-formed message: kind 1 and a length field equal to the bytes that follow.
// nullopt otherwise, and for texts above `max_bytes`.
std::optional<std::string> DecodeClipboardMessage(std::string_view payload,
                                                  size_t max_bytes = kMaxClipboardText);

class ClipboardSharing final : public session::MessageSink {
 public:
  // Asked (any thread, may block) whether a copy of `bytes` bytes may be sent.
  using Consent = std::function<bool(uint64_t bytes)>;
  // Told of every text taken from a participant (after it went to the clipboard).
  using Received = std::function<void(std::string_view text)>;

  // `packets` and `membership` must outlive this object; `clipboard` may be null (received texts
  // are then only reported), and outlives it when given.
  ClipboardSharing(session::PacketLink& packets, const session::SessionMembership& membership,
                   platform::Clipboard* clipboard, Consent consent, Received received = nullptr,
                   uint64_t consent_bytes = kClipboardConsentBytes);
  ~ClipboardSharing() override;

  // Clears the last text and watches the clipboard. False when the clipboard cannot be watched
  // (received texts are still reported).
  bool StartClipboardSharing();
  void StopClipboardSharing();

  // The local user copied `copied`: sent to all unless secret, empty, the same as the last text,
  // refused or too large, or this participant is alone. True when it was sent.
  bool LocalCopy(const platform::CopiedText& copied);

  // session::MessageSink: a clipboard message from a participant.
  void HandleMessage(std::string_view message, uint8_t sender) override;

  std::string LastClipboardText() const;

 private:
  session::PacketLink& packets_;
  const session::SessionMembership& membership_;
  platform::Clipboard* const clipboard_;
  const Consent consent_;
  const Received received_;
  const uint64_t consent_bytes_;
  mutable std::mutex mu_;  // ClipboardLock: guards last_
  std::string last_;
  std::atomic<bool> watching_{false};  // set by Start/Stop, read on receipt
};

}  // namespace vqr::collab
