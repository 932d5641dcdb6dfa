/*
 * Builds and checks the clipboard payload and moves texts between the local clipboard and the
 * session. A local copy must pass LocalCopy's filters before it is broadcast to destination 0. A
 * received payload must pass DecodeClipboardMessage before it goes onto the clipboard. Both
 * directions record the text in last_, which is how an echo or a repeated copy is recognised.
 */
#include "collab/clipboard_sharing.h"

#include "app/le_bytes.h"
#include "session/message_types.h"

namespace vqr::collab {

std::string EncodeClipboardMessage(std::string_view text) {
  // The header starts zero-filled; the kind goes at offset 0 and the length at offset 4, so "abc"
  // becomes 11 bytes with a length of 3.
  std::string out(kClipboardHeaderSize, '\0');
  StoreU32(out, 0, kClipboardKindText);
  StoreU32(out, 4, static_cast<uint32_t>(text.size()));
  out.append(text);
  return out;
}

std::optional<std::string> DecodeClipboardMessage(std::string_view payload, size_t max_bytes) {
  if (payload.size() < kClipboardHeaderSize) return std::nullopt;
  // The length is taken from the payload size, so a length field that differs from it by even one
  // byte rejects the message.
  const size_t length = payload.size() - kClipboardHeaderSize;
  if (LoadU32(payload, 0) != kClipboardKindText || LoadU32(payload, 4) != length ||
      length > max_bytes) {
    return std::nullopt;
  }
  return std::string(payload.substr(kClipboardHeaderSize));
}

ClipboardSharing::ClipboardSharing(session::PacketLink& packets,
                                   const session::SessionMembership& membership,
                                   platform::Clipboard* clipboard, Consent consent,
                                   Received received, uint64_t consent_bytes)
    : packets_(packets),
      membership_(membership),
      clipboard_(clipboard),
      consent_(std::move(consent)),
      received_(std::move(received)),
      consent_bytes_(consent_bytes) {}

ClipboardSharing::~ClipboardSharing() { StopClipboardSharing(); }

bool ClipboardSharing::StartClipboardSharing() {
  {
    std::lock_guard lock(mu_);
    // Cleared even when already watching, so the first copy after a restart is sent even if it
    // equals an earlier text.
    last_.clear();
  }
  if (!clipboard_ || watching_) return watching_;
  watching_ = clipboard_->Start(kMaxClipboardText,
                                [this](const platform::CopiedText& copied) { LocalCopy(copied); });
  return watching_;
}

void ClipboardSharing::StopClipboardSharing() {
  if (clipboard_ && watching_) clipboard_->Stop();
  watching_ = false;
  std::lock_guard lock(mu_);
  last_.clear();
}

bool ClipboardSharing::LocalCopy(const platform::CopiedText& copied) {
  const std::string& text = copied.utf8;
  // A secret is not even remembered: the next copy of it must not slip through either.
  if (copied.secret || text.empty()) return false;
  {
    std::lock_guard lock(mu_);
    if (text == last_) return false;
  }
  bool send = text.size() <= kMaxClipboardText;
  // Only copies above consent_bytes_ ask first. With a threshold of 10, a 10-byte copy goes
  // without asking and an 11-byte copy asks. A missing Consent counts as a refusal.
  if (send && text.size() > consent_bytes_) send = consent_ && consent_(text.size());
  bool sent = false;
  if (send && membership_.ListCount() >= 2) {
    sent = packets_.SendSessionMessage(session::kClipboardMessage, EncodeClipboardMessage(text), 0);
  }
  std::lock_guard lock(mu_);
  // Recorded whether or not it was sent, so copying a refused or lonely text again does not try it
  // again.
  last_ = text;
  return sent;
}

void ClipboardSharing::HandleMessage(std::string_view message, uint8_t /*sender*/) {
  std::optional<std::string> text = DecodeClipboardMessage(message);
  if (!text) return;
  // If a watched clipboard refuses the text, the text is dropped unrecorded and unreported.
  // Without a clipboard, or while not watching, the text is only recorded and reported.
  if (clipboard_ && watching_ && !clipboard_->SetText(*text)) return;
  {
    std::lock_guard lock(mu_);
    last_ = *text;
  }
  if (received_) received_(*text);
}

std::string ClipboardSharing::LastClipboardText() const {
  std::lock_guard lock(mu_);
  return last_;
}

}  // namespace vqr::collab
