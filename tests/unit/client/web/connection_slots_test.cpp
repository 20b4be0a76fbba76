// Which HTTP connections the bridge keeps when more come than it takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "connection_slots.h"

namespace orvanta::web {
namespace {

TEST(ConnectionSlots, ANewConnectionTakesTheSlotOfTheOldestThatSentNoWholeRequest) {
  ConnectionSlots slots(4, 3);
  std::vector<uint64_t> evict;
  const uint64_t a = slots.Open("10.0.0.1", evict), b = slots.Open("10.0.0.2", evict);
  const uint64_t c = slots.Open("10.0.0.3", evict), d = slots.Open("10.0.0.4", evict);
  EXPECT_TRUE(evict.empty());
  slots.Requested(a);  // busy with a request: never closed for another
  const uint64_t e = slots.Open("10.0.0.5", evict);
  EXPECT_NE(e, 0u);
  EXPECT_EQ(evict, std::vector<uint64_t>{b});
  EXPECT_EQ(slots.open(), 4u);
  slots.Requested(c);
  slots.Requested(d);
  slots.Requested(e);
  evict.clear();
  EXPECT_EQ(slots.Open("10.0.0.6", evict), 0u) << "every one busy: the new one is refused";
  EXPECT_TRUE(evict.empty());
  slots.Waiting(c);  // a kept connection waiting for its next request
  EXPECT_NE(slots.Open("10.0.0.6", evict), 0u);
  EXPECT_EQ(evict, std::vector<uint64_t>{c});
}

TEST(ConnectionSlots, OneAddressAtItsBoundGivesUpItsOwnOldestNotAnothers) {
  ConnectionSlots slots(100, 3);
  std::vector<uint64_t> evict;
  const uint64_t other = slots.Open("192.168.1.9", evict);
  std::vector<uint64_t> mine;
  for (int i = 0; i < 3; ++i) mine.push_back(slots.Open("192.168.1.5", evict));
  const uint64_t fourth = slots.Open("192.168.1.5", evict);
  EXPECT_NE(fourth, 0u);
  EXPECT_EQ(evict, std::vector<uint64_t>{mine[0]});
  EXPECT_EQ(slots.OpenFrom("192.168.1.5"), 3u);
  EXPECT_EQ(slots.OpenFrom("192.168.1.9"), 1u);
  slots.Closed(other);
  slots.Closed(fourth);
  EXPECT_EQ(slots.open(), 2u);
}

TEST(ConnectionSlots, ThreeHundredTricklingConnectionsLeaveRoomForEachNewOne) {
  ConnectionSlots slots(256, 32);
  std::vector<uint64_t> evict;
  for (int i = 0; i < 300; ++i) {
    // Half from one address, half from many: all trickling a request head.
    ASSERT_NE(slots.Open(i % 2 ? "127.0.0.1"
                               : "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                         evict),
              0u);
  }
  EXPECT_LE(slots.open(), 256u);
  EXPECT_EQ(slots.OpenFrom("127.0.0.1"), 32u);
  const uint64_t browser = slots.Open("127.0.0.1", evict);
  ASSERT_NE(browser, 0u);
  slots.Requested(browser);
  for (int i = 0; i < 300; ++i) slots.Open("127.0.0.1", evict);
  EXPECT_EQ(std::count(evict.begin(), evict.end(), browser), 0) << "a busy connection is kept";
}

}  // namespace
}  // namespace orvanta::web
