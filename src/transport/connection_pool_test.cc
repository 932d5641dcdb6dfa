#include "transport/connection_pool.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "wire/testing/fake_clock.h"

namespace vqr::transport {
namespace {

using namespace std::chrono_literals;

class ConnectionPoolTest : public ::testing::Test {
 protected:
  // Gives `slot` an open (unconnected) socket, as a connect would.
  void Open(RelayConnection& slot) {
    auto socket = std::make_unique<boost::asio::ip::tcp::socket>(io_);
    socket->open(boost::asio::ip::tcp::v4());
    pool_.AttachSocket(slot, std::move(socket));
  }

  boost::asio::io_context io_;
  wire::FakeClock clock_;
  ConnectionPool pool_{clock_, 25s};
};

TEST_F(ConnectionPoolTest, ReusesConnectionsUntilTheyAreTooOld) {
  RelayConnection* a = pool_.AcquireConnection();
  RelayConnection* b = pool_.AcquireConnection();
  EXPECT_EQ(a->index, 0);
  EXPECT_EQ(b->index, 1);
  Open(*b);
  pool_.ReleaseConnection(a);  // without a connection: free
  pool_.ReleaseConnection(b);  // with one: idle
  EXPECT_EQ(a->state, SlotState::kFree);
  EXPECT_EQ(b->state, SlotState::kIdle);

  // An idle connection is preferred to the free slot before it.
  clock_.Advance(25s);
  RelayConnection* again = pool_.AcquireConnection();
  EXPECT_EQ(again, b);
  EXPECT_TRUE(again->has_connection());
  pool_.ReleaseConnection(again);

  // Older than the limit: closed, and the first free slot is taken instead.
  clock_.Advance(1ms);
  RelayConnection* fresh = pool_.AcquireConnection();
  EXPECT_EQ(fresh, a);
  EXPECT_FALSE(b->has_connection());
  EXPECT_EQ(b->state, SlotState::kFree);
  pool_.ReleaseConnection(fresh);
  EXPECT_EQ(pool_.in_use(), 0);
}

TEST_F(ConnectionPoolTest, SeventeenthCallerWaitsForARelease) {
  std::vector<RelayConnection*> held;
  for (int i = 0; i < ConnectionPool::kSlots; ++i) held.push_back(pool_.AcquireConnection());
  EXPECT_EQ(pool_.in_use(), 16);
  auto seventeenth = std::async(std::launch::async, [this] { return pool_.AcquireConnection(); });
  EXPECT_EQ(seventeenth.wait_for(200ms), std::future_status::timeout);
  pool_.ReleaseConnection(held[7]);
  ASSERT_EQ(seventeenth.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(seventeenth.get(), held[7]);
  EXPECT_EQ(pool_.in_use(), 16);
  for (RelayConnection* slot : held) pool_.ReleaseConnection(slot);
  EXPECT_EQ(pool_.in_use(), 0);
}

TEST_F(ConnectionPoolTest, CloseAllClosesIdleNowAndInUseOnRelease) {
  RelayConnection* idle = pool_.AcquireConnection();
  RelayConnection* busy = pool_.AcquireConnection();
  Open(*idle);
  Open(*busy);
  pool_.ReleaseConnection(idle);

  pool_.CloseAllConnections();
  EXPECT_FALSE(idle->has_connection());
  EXPECT_EQ(idle->state, SlotState::kFree);
  EXPECT_EQ(busy->state, SlotState::kInUse);  // its holder still owns it
  pool_.ReleaseConnection(busy);
  EXPECT_FALSE(busy->has_connection());
  EXPECT_EQ(busy->state, SlotState::kFree);

  // A holder that reconnects after the close keeps its new connection.
  RelayConnection* again = pool_.AcquireConnection();
  Open(*again);
  pool_.CloseAllConnections();
  Open(*again);
  pool_.ReleaseConnection(again);
  EXPECT_EQ(again->state, SlotState::kIdle);
  // Releasing twice changes nothing.
  pool_.ReleaseConnection(again);
  EXPECT_EQ(pool_.in_use(), 0);
}

}  // namespace
}  // namespace vqr::transport
