#include "listen/pcm_gatherer.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvanta::desktop {
namespace {

struct Block {
  uint32_t position;
  bool mono;
  std::vector<int16_t> left, right;
};

// The samples of the block at position: different in every block and channel.
int16_t Sample(uint32_t position, int i, bool right) {
  return static_cast<int16_t>((position / BlockSamples) * 997 + i * (right ? 7 : 3));
}

std::vector<uint8_t> Part(uint32_t position, int part, bool mono) {
  std::vector<int16_t> left(BlockSamples), right(BlockSamples);
  for (int i = 0; i < BlockSamples; ++i) {
    left[i] = Sample(position, i, false);
    right[i] = Sample(position, i, true);
  }
  std::vector<uint8_t> d(PcmDatagramBytes);
  PutPcmPart(d.data(), position, part, left.data(), mono ? nullptr : right.data());
  return d;
}

struct Harness {
  std::vector<Block> blocks;
  PcmGatherer gatherer{[this](uint32_t position, const int16_t* left, const int16_t* right) {
    blocks.push_back(
        {position, right == nullptr, std::vector<int16_t>(left, left + BlockSamples),
         right ? std::vector<int16_t>(right, right + BlockSamples) : std::vector<int16_t>()});
  }};
  void Take(uint32_t position, int part, bool mono = false) {
    std::vector<uint8_t> d = Part(position, part, mono);
    PcmView v{};
    ASSERT_TRUE(ReadPcm(d.data(), d.size(), v));
    gatherer.Take(v);
  }
};

void ExpectWhole(const Block& b) {
  for (int i = 0; i < BlockSamples; ++i) {
    ASSERT_EQ(b.left[i], Sample(b.position, i, false)) << i;
    if (!b.mono) {
      ASSERT_EQ(b.right[i], Sample(b.position, i, true)) << i;
    }
  }
}

constexpr uint32_t B = BlockSamples;

TEST(PcmGatherer, ABlockIsPassedOnOnceAllItsPartsCameInAnyOrder) {
  Harness h;
  h.Take(0, 0);
  EXPECT_TRUE(h.blocks.empty());
  h.Take(B, 1);  // the next block's second half before the first block's
  h.Take(0, 1);
  h.Take(0, 1);  // a duplicate
  h.Take(B, 0);
  h.Take(2 * B, 0, true);  // mono: one part is the whole block
  ASSERT_EQ(h.blocks.size(), 3u);
  EXPECT_EQ(h.blocks[0].position, 0u);
  EXPECT_EQ(h.blocks[1].position, B);
  EXPECT_EQ(h.blocks[2].position, 2 * B);
  EXPECT_TRUE(h.blocks[2].mono);
  for (const Block& b : h.blocks) ExpectWhole(b);
  EXPECT_EQ(h.gatherer.dropped(), 0u);
}

TEST(PcmGatherer, ABlockMissingAPartIsDroppedWholeNeverPlayedWithAHole) {
  Harness h;
  h.Take(0, 0);  // its second half is lost
  for (uint32_t n = 1; n < PcmGatherer::HeldBlocks; ++n) h.Take(n * B, 0);
  EXPECT_EQ(h.gatherer.dropped(), 0u) << "still waiting, within the window";
  h.Take(PcmGatherer::HeldBlocks * B, 0);
  EXPECT_EQ(h.gatherer.dropped(), 1u) << "the oldest gives way";
  for (uint32_t n = 1; n <= PcmGatherer::HeldBlocks; ++n) h.Take(n * B, 1);
  ASSERT_EQ(h.blocks.size(), PcmGatherer::HeldBlocks);
  for (const Block& b : h.blocks) {
    EXPECT_NE(b.position, 0u);
    ExpectWhole(b);
  }
  h.Take(20 * B, 0);
  h.gatherer.Finish();
  EXPECT_EQ(h.gatherer.dropped(), 2u);
  EXPECT_EQ(h.blocks.size(), PcmGatherer::HeldBlocks);
}

}  // namespace
}  // namespace orvanta::desktop
