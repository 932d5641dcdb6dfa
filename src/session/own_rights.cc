/*
 * Keeps this participant's row of the rights table in step with its settings and role.
 * InitOwnRights fills the row when a side starts and picks the toolbar buttons, and ApplyOwnRights
 * shows the row in the windows and broadcasts it. The master hand-over calls BecomeMaster or
 * ClearOwnMasterFlag. The rights_given_ flag keeps the chat and upload values the master sent
 * until BecomeMaster resets it.
 */
#include "session/own_rights.h"

#include "session/message_types.h"

namespace vqr::session {

OwnRights::OwnRights(const app::Settings& settings, const app::StartupOptions& options,
                     const app::SessionState& state, RightsTable& table,
                     SessionMembership& membership, PacketLink& packets, RightsView* view)
    : settings_(settings),
      options_(options),
      state_(state),
      table_(table),
      membership_(membership),
      packets_(packets),
      view_(view) {}

SideButtons OwnRights::InitOwnRights() {
  SideButtons buttons;
  // Set before the presentation check, so a presentation viewer still learns it is in playback
  // mode.
  buttons.playback_only = options_.mode == app::StartMode::kPlayback;
  // A presentation viewer gets the default buttons and an untouched row.
  if (presentation()) return buttons;
  const bool master = is_master();
  const bool showing = state_.direction() == app::SessionDirection::kShowing;
  const app::Settings& s = settings_;
  const int32_t id = own_id();
  // In place: a row that the master sends meanwhile is not overwritten by an older copy.
  table_.UpdateRow(id, [&](RightsRecord& row) {
    row.kind = RightsRecord::kKind;
    row.participant_id = id;
    if (master) {
      row.may_swap_direction = showing ? s.m_allowswitchtonorm : s.m_allowswitchtopres;
      row.may_chat = 1;
      row.may_upload = 1;
      // A master's stored row always carries -1 as its master flag.
      row.master = -1;
    } else {
      row.may_swap_direction = showing ? s.c_allowswitchtonorm : s.c_allowswitchtopres;
      if (!rights_given_.load()) {
        row.may_chat = s.c_allowchat;
        row.may_upload = s.c_allowfbupload;
      }
    }
  });
  if (showing) {
    const int start_control = master ? s.m_startcontrol : s.c_startcontrol;
    // Only a showing side gets a control holder here; any non-zero start setting opens control to
    // everyone, 0 to nobody.
    set_control_holder(start_control != 0 ? kControlEveryone : kControlNobody);
  }
  buttons.control_button = s.m_allowcontrol != 0;
  buttons.file_transfer_button =
      master ? s.m_filetransfer != 0 : !(options_.service_client && s.c_filetransfer == 0);
  return buttons;
}

void OwnRights::ApplyOwnRights() {
  const int32_t id = own_id();
  RightsRecord row = table_.Row(id);
  if (view_) {
    const app::SessionDirection direction = state_.direction();
    // With no direction the direction button is left as it is.
    if (direction != app::SessionDirection::kNone) {
      view_->SetDirectionButton(direction, row.may_swap_direction != 0);
    }
    view_->EnableChat(row.may_chat != 0);
    view_->EnableFileboardUpload(row.may_upload != 0);
    view_->EnableMasterControls(is_master());
  }
  // Playback updates the windows but sends nothing.
  if (options_.mode == app::StartMode::kPlayback) return;
  row.kind = RightsRecord::kKind;
  row.participant_id = id;
  // The flag that is sent comes from is_master(), whatever the stored row holds.
  row.master = is_master() ? -1 : 0;
  packets_.SendSessionMessage(kRightsMessage, row.Encode(), 0);
}

void OwnRights::BecomeMaster() {
  set_master(true);
  // Rights received earlier stop sticking once this participant has been master.
  rights_given_.store(false);
  ApplyOwnRights();
}

void OwnRights::ClearOwnMasterFlag() {
  const int32_t id = own_id();
  RightsRecord row = table_.Row(id);
  row.master = 0;
  table_.SetRow(id, row);
}

}  // namespace vqr::session
