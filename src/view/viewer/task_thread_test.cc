#include "view/viewer/task_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace vqr::view {
namespace {

TEST(TaskThreadTest, RunsInOrderOffTheCallersThreadAndFinishesTheQueueOnStop) {
  TaskThread tasks;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::string> ran;  // written by the task thread only until Stop returns
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = true;
  // The first task blocks: Post must not wait for it.
  tasks.Post([&, released] {
    released.wait();
    elsewhere = std::this_thread::get_id() != caller;
    ran.push_back("first");
  });
  tasks.Post([&] { ran.push_back("second"); });
  tasks.Post([&] { ran.push_back("third"); });
  release.set_value();
  tasks.Stop();
  EXPECT_TRUE(elsewhere);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
  tasks.Post([&] { ran.push_back("late"); });  // dropped after Stop
  tasks.Stop();
  EXPECT_EQ(ran.size(), 3u);
}

}  // namespace
}  // namespace vqr::view
