#include "app/thread_checker.h"

#include <gtest/gtest.h>

#include <thread>

namespace vqr::app {
namespace {

// The answer of `checker.OnBoundThread()` on a thread of its own.
bool OnBoundThreadElsewhere(const ThreadChecker& checker) {
  bool bound = false;
  std::thread([&] { bound = checker.OnBoundThread(); }).join();
  return bound;
}

TEST(ThreadCheckerTest, BindsToItsMakerOrItsFirstCheckAndAgainAfterDetach) {
  if (!kThreadChecks) GTEST_SKIP() << "thread checks are off in release builds";
  const ThreadChecker maker;
  EXPECT_TRUE(maker.OnBoundThread());
  EXPECT_FALSE(OnBoundThreadElsewhere(maker));

  // Made here, bound to the first thread that checks: here it is then the wrong one.
  ThreadChecker handed_on(ThreadChecker::Binding::kFirstCheck);
  EXPECT_TRUE(OnBoundThreadElsewhere(handed_on));
  EXPECT_FALSE(handed_on.OnBoundThread());
  handed_on.Detach();
  EXPECT_TRUE(handed_on.OnBoundThread());
  EXPECT_FALSE(OnBoundThreadElsewhere(handed_on));
}

TEST(ThreadCheckerDeathTest, ACallOnTheWrongThreadEndsTheProcessWithItsPlace) {
  if (!kThreadChecks) GTEST_SKIP() << "thread checks are off in release builds";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ThreadChecker checker(ThreadChecker::Binding::kMaker, "Window");
  checker.Check();  // the bound thread passes
  EXPECT_DEATH(std::thread([&] { checker.Check(); }).join(),
               "thread_checker_test.cc:[0-9]+: .*Window called on the wrong thread");
}

TEST(ThreadCheckerTest, ReleaseBuildsCheckNothingAndStoreNothing) {
  if (kThreadChecks) GTEST_SKIP() << "thread checks are on in debug builds";
  const ThreadChecker checker;
  EXPECT_TRUE(OnBoundThreadElsewhere(checker));
  struct Holder {
    int value;
    [[no_unique_address]] ThreadChecker checker;
  };
  EXPECT_EQ(sizeof(Holder), sizeof(int));
}

}  // namespace
}  // namespace vqr::app
