/*
 * Checks the queue's step rounding and shrinking with fixed numbers. It also compares the contents
 * against a std::string under seeded random appends and removals, and checks that appends from
 * several threads all land.
 */
#include "app/byte_queue.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vqr::app {
namespace {

TEST(ByteQueue, GrowsInStepsAndShrinksBackWhenEmptied) {
  ByteQueue queue(16, 100);
  EXPECT_EQ(queue.capacity(), 16u);
  queue.Append(std::string(20, 'a'));
  EXPECT_EQ(queue.capacity(), 100u);  // next multiple of the step above 20
  queue.Append(std::string(90, 'b'));
  // 110 bytes are needed and 1.5 × 100 = 150 is more, so wanted is 150, rounded up to 200.
  EXPECT_EQ(queue.capacity(), 200u);
  EXPECT_EQ(queue.Contents(), std::string(20, 'a') + std::string(90, 'b'));

  EXPECT_FALSE(queue.RemoveFront(111));  // more than is used: nothing happens
  EXPECT_EQ(queue.size(), 110u);
  EXPECT_TRUE(queue.RemoveFront(20));
  EXPECT_EQ(queue.Contents(), std::string(90, 'b'));
  EXPECT_TRUE(queue.RemoveFront(90));
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.capacity(), 16u);

  queue.Append("xyz");
  // 150 rounds up to the next step, 200, and the three bytes are copied over.
  queue.Reserve(150);
  EXPECT_EQ(queue.capacity(), 200u);
  EXPECT_EQ(queue.Contents(), "xyz");
  queue.Reserve(10);  // never shrinks
  EXPECT_EQ(queue.capacity(), 200u);
  queue.Assign("hello");
  EXPECT_EQ(queue.Contents(), "hello");
  queue.Reset();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.capacity(), 16u);
}

TEST(ByteQueue, MatchesAPlainStringUnderRandomAppendsAndRemovals) {
  const unsigned seed = 20240611;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // With initial capacity 0 and step 7, every capacity reached, 0 included, is a multiple of 7,
  // which the loop checks.
  ByteQueue queue(0, 7);
  std::string model;
  for (int step = 0; step < 5000; ++step) {
    if (rng() % 3 != 0) {
      std::string chunk(rng() % 300, '\0');
      for (char& c : chunk) c = static_cast<char>(rng());
      queue.Append(chunk);
      model += chunk;
    } else {
      // Removes anything from nothing up to the whole model, so both RemoveFront(0) and full
      // emptying, with its shrink, get exercised.
      size_t n = model.empty() ? 0 : rng() % (model.size() + 1);
      ASSERT_TRUE(queue.RemoveFront(n));
      model.erase(0, n);
    }
    ASSERT_EQ(queue.Contents(), model);
    ASSERT_EQ(queue.capacity() % 7, 0u);
  }
}

TEST(ByteQueue, ConcurrentAppendsLoseNothing) {
  ByteQueue queue(0, 64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&queue, t] {
      for (int i = 0; i < 1000; ++i) queue.Append(std::string(3, static_cast<char>('a' + t)));
    });
  }
  for (auto& thread : threads) thread.join();
  size_t counts[4] = {};
  queue.Read([&](std::string_view bytes) {
    for (char c : bytes) ++counts[c - 'a'];
    return 0;
  });
  // Each of the four threads appended 1000 pieces of three bytes of its own letter.
  for (size_t count : counts) EXPECT_EQ(count, 3000u);
}

}  // namespace
}  // namespace vqr::app
