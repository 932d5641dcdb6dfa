#include "app/session_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace vqr::app {
namespace {

// Runs a side loop on its own thread that takes `count` requests, recording each.
class SideLoop {
 public:
  SideLoop(Side& side, int count) : side_(side) {
    side_.set_state(SideState::kRunning);
    thread_ = std::thread([this, count] {
      for (int i = 0; i < count; ++i) {
        TerminationRequest r;
        while ((r = side_.TakeRequest()) == TerminationRequest::kNone) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        taken.push_back(r);
        side_.AcknowledgeRequest();
      }
      side_.set_state(SideState::kIdle);
    });
  }
  ~SideLoop() { thread_.join(); }
  std::vector<TerminationRequest> taken;

 private:
  Side& side_;
  std::thread thread_;
};

TEST(SessionState, RequestsAreIgnoredUnlessTheSideRuns) {
  SessionState state;
  EXPECT_FALSE(state.RequestTermination(TerminationRequest::kShutDown));  // no direction yet
  state.SetDirection(SessionDirection::kShowing);
  EXPECT_TRUE(state.direction_event.Wait(std::chrono::milliseconds(0)));
  for (SideState s : {SideState::kIdle, SideState::kStarting, SideState::kShuttingDown,
                      SideState::kChangingDirection}) {
    state.showing().set_state(s);
    EXPECT_FALSE(state.RequestTermination(TerminationRequest::kChangeDirection));
    EXPECT_EQ(state.showing().TakeRequest(), TerminationRequest::kNone);
  }
}

TEST(SessionState, EveryRequesterIsServedInTurnAndWaitsForTheSide) {
  SessionState state;
  state.SetDirection(SessionDirection::kViewing);
  std::vector<TerminationRequest> taken;
  {
    SideLoop loop(state.viewing(), 3);
    std::vector<std::thread> requesters;
    for (auto r : {TerminationRequest::kShutDown, TerminationRequest::kChangeDirection,
                   TerminationRequest::kTerminate}) {
      requesters.emplace_back([&state, r] { EXPECT_TRUE(state.RequestTermination(r)); });
    }
    for (auto& t : requesters) t.join();
    taken = loop.taken;
  }
  ASSERT_EQ(taken.size(), 3u);  // none overwrote another
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken[0], TerminationRequest::kShutDown);
  EXPECT_EQ(taken[1], TerminationRequest::kChangeDirection);
  EXPECT_EQ(taken[2], TerminationRequest::kTerminate);
}

TEST(SessionState, EndSessionCollectsReasonsAndShutsTheRunningSideDown) {
  SessionState state;
  state.EndSession(kEndedPacketsLost);  // nothing runs: only the flag
  EXPECT_TRUE(state.session_ended());
  state.SetDirection(SessionDirection::kShowing);
  std::vector<TerminationRequest> taken;
  {
    SideLoop loop(state.showing(), 1);
    state.EndSession(kEndedRelayClosed);
    taken = loop.taken;
  }
  EXPECT_EQ(state.ended_reasons(), kEndedPacketsLost | kEndedRelayClosed);
  EXPECT_EQ(taken, std::vector<TerminationRequest>{TerminationRequest::kShutDown});
}

TEST(SessionState, ARequestIsWithdrawnWhenTheSideStopsWithoutTakingIt) {
  SessionState state;
  state.SetDirection(SessionDirection::kShowing);
  state.showing().set_state(SideState::kRunning);
  std::thread stopper([&state] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state.showing().set_state(SideState::kIdle);
  });
  EXPECT_FALSE(state.RequestTermination(TerminationRequest::kShutDown));
  stopper.join();
  EXPECT_EQ(state.showing().TakeRequest(), TerminationRequest::kNone);
}

}  // namespace
}  // namespace vqr::app
