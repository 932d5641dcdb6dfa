// This participant's own state and rights: whether it is the session master, who may control its
// screen while it shows (the control holder), whether it views a presentation, and its row of the
// rights table, which it shows in its windows and sends to everyone. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/session_state.h"
#include "app/settings.h"
#include "app/startup_options.h"
#include "session/packet_link.h"
#include "session/rights_table.h"
#include "session/rights_view.h"
#include "session/session_membership.h"

namespace vqr::session {

// Control holder values: nobody, everyone, or a participant ID.
inline constexpr int32_t kControlNobody = 0;
inline constexpr int32_t kControlEveryone = -1;

// What a starting side's toolbar shows.
struct SideButtons {
  bool control_button = true;        // the remote control button
  bool file_transfer_button = true;  // the file transfer button
  bool playback_only = false;        // the viewer offers only the playback buttons
};

class OwnRights {
 public:
  // All must outlive this object. `view` may be null (no windows).
  OwnRights(const app::Settings& settings, const app::StartupOptions& options,
            const app::SessionState& state, RightsTable& table, SessionMembership& membership,
            PacketLink& packets, RightsView* view);

  bool is_master() const { return is_master_.load(); }
  void set_master(bool master) { is_master_.store(master); }
  int32_t control_holder() const { return control_holder_.load(); }
  void set_control_holder(int32_t holder) { control_holder_.store(holder); }
  bool presentation() const { return presentation_.load(); }
  void set_presentation(bool on) { presentation_.store(on); }

  // A side starts: fills the own row from the settings for the current direction and, when
  // showing, sets the control holder. Does nothing while a presentation is viewed. The chat and
  // upload rights that the session master gave this participant (RightsGiven) stay as given: a
  // change of direction does not undo them.
  SideButtons InitOwnRights();
  // Another participant sent this participant's row: its chat and upload rights are kept from now
  // on, until this participant becomes the master itself.
  void RightsGiven() { rights_given_.store(true); }
  // Shows the own row in the windows and, unless playing back, sends it to all participants.
  void ApplyOwnRights();
  // YouAreMaster arrived.
  void BecomeMaster();
  // Clears the master flag of the own row (the role was handed over, or could not be).
  void ClearOwnMasterFlag();

 private:
  int32_t own_id() const { return membership_.ids().participant_id; }

  const app::Settings& settings_;
  const app::StartupOptions& options_;
  const app::SessionState& state_;
  RightsTable& table_;
  SessionMembership& membership_;
  PacketLink& packets_;
  RightsView* const view_;
  std::atomic<bool> is_master_{false};
  std::atomic<int32_t> control_holder_{kControlNobody};
  std::atomic<bool> presentation_{false};
  std::atomic<bool> rights_given_{false};
};

}  // namespace vqr::session
