/*
 * Tests how requests reach a session side: a `SideLoop` runs the side's loop on its own thread,
 * taking requests with `TakeRequest` and releasing requesters with `AcknowledgeRequest`, while
 * test threads hand requests with `RequestTermination` (which waits) or post them with
 * `PostTermination` (which does not). The tests check that requests are refused unless a direction
 * is chosen and its side is in `kRunning`, that concurrent requesters never overwrite each other,
 * that `EndSession` collects reason bits and shuts the side down, that a request is withdrawn when
 * the side stops, and that among posted codes the strongest stays.
 */
#include "app/session_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vqr::app {
namespace {

// Runs a side loop on its own thread that takes `count` requests, recording each.
class SideLoop {
 public:
  // The state is set to kRunning before the thread starts, so requests made right after
  // construction are accepted; the thread sets kIdle again once it has taken `count` requests.
  SideLoop(Side& side, int count) : side_(side) {
    side_.set_state(SideState::kRunning);
    thread_ = std::thread([this, count] {
      for (int i = 0; i < count; ++i) {
        TerminationRequest r;
        // TakeRequest returns kNone while nothing is stored, so the loop polls every millisecond
        // instead of using WaitForRequest.
        while ((r = side_.TakeRequest()) == TerminationRequest::kNone) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        taken.push_back(r);
        // Recording before acknowledging means that once every requester has returned, all its
        // codes are already in `taken`, which the tests copy before the destructor joins.
        side_.AcknowledgeRequest();
      }
      side_.set_state(SideState::kIdle);
    });
  }
  // The thread ends only after `count` requests, so a test must hand at least that many or the
  // join never returns.
  ~SideLoop() { thread_.join(); }
  std::vector<TerminationRequest> taken;

 private:
  Side& side_;
  std::thread thread_;
};

TEST(SessionState, RequestsAreIgnoredUnlessTheSideRuns) {
  SessionState state;
  // With no direction, RunningSide is nullptr and nothing can be handed.
  EXPECT_FALSE(state.RequestTermination(TerminationRequest::kShutDown));  // no direction yet
  state.SetDirection(SessionDirection::kShowing);
  // A zero timeout only checks, without waiting, that SetDirection signalled the event.
  EXPECT_TRUE(state.direction_event.Wait(std::chrono::milliseconds(0)));
  // Each state other than kRunning refuses the request, and TakeRequest confirms that no code was
  // stored.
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
      // The three requesters race; the side's hand-over lock makes them store and wait one at a
      // time.
      requesters.emplace_back([&state, r] { EXPECT_TRUE(state.RequestTermination(r)); });
    }
    for (auto& t : requesters) t.join();
    taken = loop.taken;
  }
  // The order of arrival is not fixed, so the codes are sorted (3, 4, 5) before comparing.
  ASSERT_EQ(taken.size(), 3u);  // none overwrote another
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken[0], TerminationRequest::kShutDown);
  EXPECT_EQ(taken[1], TerminationRequest::kChangeDirection);
  EXPECT_EQ(taken[2], TerminationRequest::kTerminate);
}

TEST(SessionState, EndSessionCollectsReasonsAndShutsTheRunningSideDown) {
  SessionState state;
  // No direction is set, so only the flag and the reason bit change.
  state.EndSession(kEndedPacketsLost);  // nothing runs: only the flag
  EXPECT_TRUE(state.session_ended());
  state.SetDirection(SessionDirection::kShowing);
  std::vector<TerminationRequest> taken;
  {
    SideLoop loop(state.showing(), 1);
    // EndSession waits until the loop has taken ShutDown, so `taken` already holds it when copied
    // on the next line.
    state.EndSession(kEndedRelayClosed);
    taken = loop.taken;
  }
  // Both calls were OR-ed together: 2 | 1 gives 3.
  EXPECT_EQ(state.ended_reasons(), kEndedPacketsLost | kEndedRelayClosed);
  EXPECT_EQ(taken, std::vector<TerminationRequest>{TerminationRequest::kShutDown});
}

TEST(SessionState, ARequestIsWithdrawnWhenTheSideStopsWithoutTakingIt) {
  SessionState state;
  state.SetDirection(SessionDirection::kShowing);
  state.showing().set_state(SideState::kRunning);
  // Stops the side after 50 ms without it ever taking the request, so the waiting requester must
  // give up and return false.
  std::thread stopper([&state] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state.showing().set_state(SideState::kIdle);
  });
  EXPECT_FALSE(state.RequestTermination(TerminationRequest::kShutDown));
  stopper.join();
  EXPECT_EQ(state.showing().TakeRequest(), TerminationRequest::kNone);
}

TEST(SessionState, APostedRequestIsLeftWithoutWaitingAndTheStrongestStays) {
  SessionState state;
  EXPECT_FALSE(state.PostTermination(TerminationRequest::kTerminate));  // no direction yet
  state.SetDirection(SessionDirection::kViewing);
  EXPECT_FALSE(state.PostTermination(TerminationRequest::kTerminate));  // the side is idle
  Side& side = state.viewing();
  side.set_state(SideState::kRunning);
  EXPECT_TRUE(state.PostTermination(TerminationRequest::kChangeDirection));
  EXPECT_TRUE(state.PostTermination(TerminationRequest::kTerminate));
  EXPECT_TRUE(state.PostTermination(TerminationRequest::kShutDown));
  // ChangeDirection (4), Terminate (5) and ShutDown (3) were posted; only the strongest,
  // Terminate, stays, and taking it empties the slot.
  EXPECT_EQ(side.TakeRequest(), TerminationRequest::kTerminate);
  EXPECT_EQ(side.TakeRequest(), TerminationRequest::kNone);
  side.AcknowledgeRequest();  // nobody waits for a posted request

  // ... so a requester that waits is released only once the side has taken its own request.
  std::atomic<bool> returned{false};
  std::thread requester([&] {
    EXPECT_TRUE(state.RequestTermination(TerminationRequest::kShutDown));
    returned = true;
  });
  TerminationRequest r;
  while ((r = side.TakeRequest()) == TerminationRequest::kNone) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(r, TerminationRequest::kShutDown);
  // The requester cannot have returned yet, because the side has not acknowledged.
  EXPECT_FALSE(returned);
  side.AcknowledgeRequest();
  requester.join();

  // A window's stronger request wins over the one a worker waits for; the worker is released too.
  std::atomic<bool> worker_done{false};
  std::thread worker([&] {
    EXPECT_TRUE(state.RequestTermination(TerminationRequest::kChangeDirection));
    worker_done = true;
  });
  // The post comes before the loop below starts taking, so the first code taken is the stronger
  // Terminate, even if the worker's ChangeDirection is already stored.
  EXPECT_TRUE(state.PostTermination(TerminationRequest::kTerminate));
  std::vector<TerminationRequest> taken;
  while (!worker_done) {
    if (TerminationRequest t = side.TakeRequest(); t != TerminationRequest::kNone) {
      taken.push_back(t);
    }
    // Acknowledging on every round is what eventually releases the worker and ends the loop.
    side.AcknowledgeRequest();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(taken.front(), TerminationRequest::kTerminate);

  // A request posted too late for one run of the side is not taken by its next run.
  EXPECT_TRUE(state.PostTermination(TerminationRequest::kChangeDirection));
  side.set_state(SideState::kIdle);
  // Entering kStarting drops the ChangeDirection posted during the previous run.
  side.set_state(SideState::kStarting);
  side.set_state(SideState::kRunning);
  EXPECT_EQ(side.TakeRequest(), TerminationRequest::kNone);
}

}  // namespace
}  // namespace vqr::app
