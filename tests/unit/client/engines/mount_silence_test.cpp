#include "engines/mount_silence.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvanta::engines {
namespace {

constexpr double Block = MountSilence::BlockMs;

// A player that pauses: nothing for the first QuietMs, then silence that,
// however it is asked for, adds up to the quiet time since the last block;
// blocks that come again end it, and the next pause starts over.
TEST(MountSilence, FeedsTheQuietTimeAtTheStreamsPaceUntilBlocksComeAgain) {
  MountSilence s(0);
  s.Played(1000);
  EXPECT_EQ(s.Owed(1000 + MountSilence::QuietMs - 1), 0);

  int64_t total = 0;
  for (double t = 1000 + MountSilence::QuietMs; t <= 11000; t += 37) total += s.Owed(t);
  EXPECT_EQ(total, int64_t(10000 / Block));  // 10 s of silence, not more
  EXPECT_EQ(s.Owed(11000), 0);               // asked again at once: nothing more

  s.Played(11010);
  EXPECT_EQ(s.Owed(11500), 0);
  EXPECT_EQ(s.Owed(11010 + 2000), int64_t(2000 / Block));
}

TEST(MountSilence, APlayerThatNeverPlaysStillFeedsTheMount) {
  MountSilence s(500);
  EXPECT_EQ(s.Owed(500), 0);
  EXPECT_EQ(s.Owed(500 + 3000), int64_t(std::floor(3000 / Block)));
}

}  // namespace
}  // namespace orvanta::engines
