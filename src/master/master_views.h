// How vqr-master shows the participants: as event lines ("joined", "left", "names", "fileboard").
// Called from the event poll's thread and the command workers.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "master/event_printer.h"
#include "session/participant_views.h"
#include "session/rights_table.h"
#include "session/session_membership.h"

namespace vqr::master {

class MasterViews final : public session::ParticipantViews {
 public:
  // `changed` (may be empty) is told of every participant that joined or left, after the event
  // line, on the same thread.
  explicit MasterViews(EventPrinter& printer, std::function<void()> changed = nullptr)
      : printer_(printer), changed_(std::move(changed)) {}

  // The participant names and rights rows are read from these, once the session stack exists.
  void Attach(const session::SessionMembership* membership, const session::RightsTable* rights) {
    rights_ = rights;
    membership_ = membership;
  }

  void ParticipantJoined(int32_t id) override;
  void ParticipantLeft(int32_t id) override;
  // Prints the names when they differ from those printed last, and every rights row that changed
  // ("rights ID MASTER SWAP CHAT UPLOAD").
  void RefreshParticipantWindow() override;
  void UpdateToolbar() override {}
  void FileboardChanged() override { printer_.Line("fileboard"); }

  // Prints the names whether or not they changed.
  void PrintNames();

  // "names ID:NAME:DIR:HOLDER ..." for `names`.
  static std::string NamesLine(const session::ParticipantTable& names);

 private:
  EventPrinter& printer_;
  const std::function<void()> changed_;
  const session::RightsTable* rights_ = nullptr;  // set before membership_
  std::atomic<const session::SessionMembership*> membership_{nullptr};
  std::mutex mu_;  // guards last_names_ and last_rights_
  std::string last_names_;
  std::array<session::RightsRecord, session::kMaxParticipants> last_rights_{};
};

}  // namespace vqr::master
