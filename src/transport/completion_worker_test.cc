#include "transport/completion_worker.h"

#include <gtest/gtest.h>

#include <future>

namespace vqr::transport {
namespace {

// The socket handlers of the direct channel check that they run on the worker; a handler run
// anywhere else ends the process in debug builds, also after the worker started anew.
TEST(CompletionWorkerDeathTest, WorkerOnlyCodeIsCaughtOnAnotherThread) {
  if (!app::kThreadChecks) GTEST_SKIP() << "thread checks are off in release builds";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CompletionWorker worker;
  auto run_on_worker = [&worker] {
    std::promise<void> ran;
    worker.Post([&] {
      worker.CheckOnWorker();
      ran.set_value();
    });
    ran.get_future().wait();
  };
  ASSERT_TRUE(worker.Start());
  run_on_worker();
  worker.Stop();
  ASSERT_TRUE(worker.Start());
  run_on_worker();
  EXPECT_DEATH(worker.CheckOnWorker(), "CompletionWorker called on the wrong thread");
  worker.Stop();
}

}  // namespace
}  // namespace vqr::transport
