/*
 * Builds every session part in one constructor and wires them together by reference. Relay event
 * and join notices go to the relay event reaction, and a departing participant goes to the router.
 * The destructor and WaitForPacketSenders first release threads waiting in the dispatcher or the
 * sender.
 */
#include "session/session_stack.h"

#include "session/message_types.h"

namespace vqr::session {

// Members are built in declaration order, so rights_ and context_ exist before own_ uses them. The
// lambdas reach layer_, router_ and dispatcher_ through this, and router_ is built last, so none
// of the lambdas may run before the constructor ends.
SessionStack::SessionStack(SessionStackDeps deps)
    : context_(deps.context),
      membership_(deps.membership),
      packets_(deps.packets),
      own_(context_.settings, context_.options, context_.state, rights_, membership_, packets_,
           deps.rights_view),
      sender_(packets_, membership_, context_.state, context_.options),
      layer_(context_, membership_, deps.relay, deps.cipher, packets_, std::move(deps.hooks),
             deps.timings),
      parts_{context_,
             membership_,
             layer_.requests(),
             rights_,
             own_,
             sender_,
             packets_,
             deps.views,
             [this](uint32_t reasons) { layer_.EndSession(reasons); },
             [this](int32_t id) { router_.ParticipantLeft(id); }},
      reaction_(parts_),
      users_list_(parts_),
      dispatcher_(CommandDispatcher::Parts{context_.state, context_.settings, membership_, sender_,
                                           own_, deps.screen, deps.screen_locker},
                  std::move(deps.command_observer)),
      rights_receiver_(rights_, membership_, own_, deps.views,
                       [this](std::function<void()> task) { dispatcher_.Post(std::move(task)); }),
      router_(context_.state, dispatcher_, rights_receiver_) {
  router_.SetSinks(std::move(deps.sinks));
  layer_.SetRelayEventListener(
      [this](int32_t code, std::string_view text) { reaction_.OnRelayEvent(code, text); });
  layer_.SetJoinedListener([this](const ParticipantTable& list) { reaction_.Joined(list); });
}

SessionStack::~SessionStack() {
  // The dispatcher's waits end and the sender is aborted before the worker step, the same order
  // WaitForPacketSenders uses.
  dispatcher_.StopWaiting();
  sender_.Abort();
  layer_.WorkerStep();
}

bool SessionStack::CreateSession(std::string* error, uint32_t computer) {
  if (!layer_.CreateSession(error, computer)) return false;
  // The master flag is set only after the layer reports that the creation succeeded.
  own_.set_master(true);
  return true;
}

void SessionStack::ReportNameAndDirection(app::SessionDirection direction) {
  const bool viewing = direction == app::SessionDirection::kViewing;
  // A viewer reports code 1 with control holder 0; a showing side reports code 0 with its own
  // control holder.
  layer_.requests().ParticipantUpdate(context_.options.user_name, viewing ? 1 : 0,
                                      viewing ? 0 : own_.control_holder());
}

void SessionStack::WaitForPacketSenders(int timeout_ms) {
  dispatcher_.StopWaiting();
  sender_.Abort();
  dispatcher_.WaitForWorkers(std::chrono::milliseconds(timeout_ms));
}

}  // namespace vqr::session
