#include "relay/value_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace vqr::relay {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ValueStoreTest, ValuesNotUsedForTheExpiryAreForgottenWithTheirFiles) {
  const fs::path folder = fs::path(::testing::TempDir()) / ("values_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  const ValueStore::Clock::time_point t0 = ValueStore::Clock::now();
  {
    ValueStore store(folder, 10, 24h * 30);
    ASSERT_TRUE(store.Load());
    ASSERT_EQ(store.Store("old", "1", true, nullptr, t0), ValueStore::StoreResult::kOk);
    ASSERT_EQ(store.Store("used", "2", true, nullptr, t0), ValueStore::StoreResult::kOk);
    ASSERT_TRUE(store.Fetch("used", t0 + 24h * 20));  // a fetch counts as use
    EXPECT_EQ(store.Expire(t0 + 24h * 29), 0u);
    EXPECT_EQ(store.Expire(t0 + 24h * 31), 1u);
    EXPECT_FALSE(store.Fetch("old", t0 + 24h * 31));
    EXPECT_TRUE(store.Fetch("used", t0 + 24h * 31));
  }
  // Gone from the disk too; what was kept is read again.
  ValueStore again(folder, 10, 24h * 30);
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.size(), 1u);
  EXPECT_TRUE(again.Fetch("used"));
  // A restart takes a file's time as its last use.
  EXPECT_EQ(again.Expire(ValueStore::Clock::now() + 24h * 31), 1u);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vqr::relay
