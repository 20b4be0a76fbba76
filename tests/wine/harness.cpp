#include "harness.h"

#include <gtest/gtest.h>

namespace wt {

namespace {

class WinsockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(StartWinsock()); }
};
const auto* const Winsock = ::testing::AddGlobalTestEnvironment(new WinsockEnvironment);

}  // namespace

void ExpectAudioInOrder(const std::vector<Datagram>& got, size_t minBlocks) {
  std::vector<orvanta::AudioView> audio;
  for (const auto& d : got) {
    orvanta::AudioView view;
    if (d.Read(view)) audio.push_back(view);
  }
  ASSERT_GE(audio.size(), 2 * minBlocks);
  for (size_t i = 0; i + 1 < audio.size(); i += 2) {
    const orvanta::AudioView& l = audio[i];
    const orvanta::AudioView& r = audio[i + 1];
    uint32_t pos = static_cast<uint32_t>(i / 2) * orvanta::BlockSamples;
    SCOPED_TRACE(::testing::Message() << "block at " << pos);
    ASSERT_TRUE(l.firstChannel);
    ASSERT_FALSE(r.firstChannel);
    ASSERT_EQ(l.position, pos);
    ASSERT_EQ(r.position, pos);
    orvanta::AdpcmState left = orvanta::StateFromHeader(l.header);
    orvanta::AdpcmState right = orvanta::StateFromHeader(r.header);
    EXPECT_EQ(left.predictor, Left(pos));
    EXPECT_EQ(right.predictor, Right(pos));
    EXPECT_LE(left.index, 88u);
    EXPECT_LE(right.index, 88u);
  }
}

}  // namespace wt
