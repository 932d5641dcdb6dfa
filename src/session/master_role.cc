/*
 * Hands the session master role to another participant. It looks the ID up in the participant
 * names, then checks that this participant is the master and that the target is someone else. It
 * sends YouAreMaster and waits for the acknowledgement, then shows the outcome as a message.
 */
#include "session/master_role.h"

#include "session/message_types.h"

namespace vqr::session {

bool SelectMaster(ParticipantParts& parts, int32_t id) {
  const SessionContext& context = parts.context;
  auto warn = [&](const char* key) {
    context.Message(context.texts.LookupText(key), app::Icon::kWarning, true);
  };
  const ParticipantTable names = parts.membership.names();
  const int index = names.IndexOf(id);
  if (index < 0) {
    // Nobody of that ID would ever answer: stop here rather than wait for him.
    warn("SELECTEDCLIENTNOTFOUND");
    return false;
  }
  const std::string name = names.UserNameAt(index);
  bool taken = false;
  if (!parts.own.is_master()) {
    warn("MASTERONLY");
  } else if (id == parts.membership.ids().participant_id) {
    warn("ALREADYMASTER");
  } else if (parts.sender.SendCommandTo(kYouAreMaster, id, CommandSender::kDefaultLimitMs)) {
    context.Message(context.texts.LookupText("MASTERSELECTED", name), app::Icon::kInformation,
                    true);
    // Only an acknowledged command drops the role; when the peer stays silent this participant
    // keeps being master.
    parts.own.set_master(false);
    taken = true;
  } else {
    warn("CLIENTNOREACT");
  }
  // Runs on every path past the name lookup, even when nothing was sent; the copy ApplyOwnRights
  // sends takes its master flag from is_master(), not from this stored field.
  parts.own.ClearOwnMasterFlag();
  parts.own.ApplyOwnRights();
  return taken;
}

}  // namespace vqr::session
