#include "client/client_fixture.h"

namespace orvanta::desktop {
namespace {

TEST(StreamAssembler, StereoPairsPlayInOrderWithEachChannelDecoded) {
  Harness h;
  for (uint32_t k = 0; k < 20; ++k) h.Pair(k * B);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 20u);
  for (uint32_t k = 0; k < 20; ++k) {
    EXPECT_EQ(h.played[k].position, k * B);
    EXPECT_EQ(h.played[k].shape, BlockShape::Stereo);
    EXPECT_EQ(h.played[k].left, Decoded(k * B, true)) << k;
    EXPECT_EQ(h.played[k].right, Decoded(k * B, false)) << k;
  }
  EXPECT_EQ(h.counts().blocks, 20u);
  // datagrams counts single channels and blocks counts slots that got audio, so 20 pairs give 40
  // and 20.
  EXPECT_EQ(h.counts().datagrams, 40u);
  EXPECT_EQ(h.counts().lost, 0u);
  EXPECT_EQ(h.counts().late, 0u);
  EXPECT_EQ(h.counts().segments, 1);
}

TEST(StreamAssembler, FlaggedDatagramsAloneAreMono) {
  Harness h;
  // The same flag marks the first channel of a stereo pair, so one such datagram can't show that
  // the stream is mono. That follows from no second channel coming near it.
  for (uint32_t k = 0; k < 12; ++k) h.Send(k * B, true);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 12u);
  for (const Played& p : h.played) {
    EXPECT_EQ(p.shape, BlockShape::Mono);
    EXPECT_EQ(p.left, p.right);
    EXPECT_EQ(p.left, Decoded(p.position, true));
  }
  EXPECT_EQ(h.counts().halves, 0u);
}

TEST(StreamAssembler, LostBlockIsPlayedAsSilenceInItsSlot) {
  Harness h;
  for (uint32_t k = 0; k < 16; ++k)
    if (k != 5) h.Pair(k * B);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 16u);
  EXPECT_EQ(h.played[5].position, 5 * B);
  EXPECT_EQ(h.played[5].shape, BlockShape::Missing);
  EXPECT_TRUE(Silent(h.played[5].left));
  EXPECT_TRUE(Silent(h.played[5].right));
  EXPECT_EQ(h.played[6].left, Decoded(6 * B, true));
  EXPECT_EQ(h.counts().lost, 1u);
  // The silent slot is in played but not in blocks: 16 played, 15 arrived, 1 lost.
  EXPECT_EQ(h.counts().blocks, 15u);
}

TEST(StreamAssembler, LostSecondChannelLeavesThatChannelSilent) {
  Harness h;
  for (uint32_t k = 0; k < 10; ++k) {
    h.Send(k * B, true);
    if (k != 4) h.Send(k * B, false);
  }
  h.Send(10 * B, false);  // first channel of the last block lost
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 11u);
  EXPECT_EQ(h.played[4].shape, BlockShape::MissingRight);
  EXPECT_EQ(h.played[4].left, Decoded(4 * B, true));
  EXPECT_TRUE(Silent(h.played[4].right));
  EXPECT_EQ(h.played[10].shape, BlockShape::MissingLeft);
  EXPECT_TRUE(Silent(h.played[10].left));
  EXPECT_EQ(h.played[10].right, Decoded(10 * B, false));
  // A block with one channel present counts under halves and not under lost. Blocks 4 and 10 make
  // the two.
  EXPECT_EQ(h.counts().halves, 2u);
  EXPECT_EQ(h.counts().lost, 0u);
}

TEST(StreamAssembler, StereoStreamCutBetweenTheTwoChannelsEndsOnTheLastWholeBlock) {
  Harness h;
  for (uint32_t k = 0; k < 5; ++k) h.Pair(k * B);
  // A lone first channel at the very end of a stereo stream is dropped, not played half silent, so
  // played stops at block 4 and halves stays 0. A lone second channel at the end is played, as the
  // test above shows with block 10.
  h.Send(5 * B, true);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 5u);
  EXPECT_EQ(h.played.back().shape, BlockShape::Stereo);
  EXPECT_EQ(h.counts().halves, 0u);

  Harness mono;  // in mono the last block is whole as it is
  for (uint32_t k = 0; k < 5; ++k) mono.Send(k * B, true);
  mono.assembler.Finish();
  EXPECT_EQ(mono.played.size(), 5u);
}

TEST(StreamAssembler, ReorderedBlocksWithinTheWindowFindTheirSlot) {
  Harness h;
  // Block 2 comes after 4, and 8, 7, 6 come reversed. Each is at most two blocks behind the
  // newest, so no slot may be given up before its block is there.
  const uint32_t order[] = {0, 1, 3, 4, 2, 5, 8, 7, 6, 9, 10, 11, 12};
  for (uint32_t k : order) h.Pair(k * B);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 13u);
  for (uint32_t k = 0; k < 13; ++k) {
    EXPECT_EQ(h.played[k].position, k * B);
    EXPECT_EQ(h.played[k].left, Decoded(k * B, true));
  }
  EXPECT_EQ(h.counts().lost, 0u);
  EXPECT_EQ(h.counts().late, 0u);
}

TEST(StreamAssembler, BlockAfterItsSlotWasPlayedIsLateAndDropped) {
  Harness h;
  for (uint32_t k = 0; k < 12; ++k)
    if (k != 2) h.Pair(k * B);
  h.Pair(2 * B);  // ten blocks on: its slot was played as silence
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 12u);
  EXPECT_EQ(h.played[2].shape, BlockShape::Missing);
  EXPECT_EQ(h.counts().lost, 1u);
  EXPECT_EQ(h.counts().late, 2u);  // both of its datagrams
  // Going back to an old position other than 0 is lateness and must not open a segment.
  EXPECT_EQ(h.counts().segments, 1);
}

TEST(StreamAssembler, PositionsRestartingAtZeroBeginANewSegment) {
  struct Case {
    const char* name;
    uint32_t firstBlocks;  // blocks of the first stream before the restart
  };
  // In the two short cases position 0 returns while it is still near enough to pass for a
  // reordered or repeated block. With one block, the stream is position 0 twice in a row, and it
  // still has to give 1 + 10 played blocks and no duplicates.
  const Case cases[] = {{"long stream", 30}, {"shorter than the window", 3}, {"one block", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    for (uint32_t k = 0; k < c.firstBlocks; ++k) h.Pair(k * B);
    for (uint32_t k = 0; k < 10; ++k) h.Pair(k * B);
    h.assembler.Finish();
    ASSERT_EQ(h.played.size(), c.firstBlocks + 10);
    EXPECT_EQ(h.counts().segments, 2);
    EXPECT_EQ(h.counts().lost, 0u);
    EXPECT_EQ(h.counts().late, 0u);
    EXPECT_EQ(h.counts().duplicates, 0u);
    // Played::segment counts from 0 while counts().segments is a total, so two segments carry the
    // numbers 0 and 1.
    EXPECT_EQ(h.played[c.firstBlocks - 1].segment, 0);
    EXPECT_EQ(h.played[c.firstBlocks].segment, 1);
    EXPECT_EQ(h.played[c.firstBlocks].position, 0u);
  }
}

TEST(StreamAssembler, StreamJoinedMidwayStartsWhereItIsWithoutLoss) {
  Harness h;
  // The first block heard sets the start of the stream. The 100 positions before it are neither
  // filled with silence nor counted lost.
  for (uint32_t k = 100; k < 110; ++k) h.Pair(k * B);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 10u);
  EXPECT_EQ(h.played[0].position, 100 * B);
  EXPECT_EQ(h.counts().lost, 0u);
}

TEST(StreamAssembler, ListeningThatBeginsBetweenTheChannelsStartsAtTheNextWholeBlock) {
  Harness h;
  // A lone second channel is dropped when it is the first thing heard, since its partner was sent
  // before listening began. Later in a stream the same datagram would be played as MissingLeft.
  h.Send(100 * B, false);
  for (uint32_t k = 101; k < 105; ++k) h.Pair(k * B);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 4u);
  EXPECT_EQ(h.played[0].position, 101 * B);
  EXPECT_EQ(h.played[0].shape, BlockShape::Stereo);
  EXPECT_EQ(h.counts().halves, 0u);
  EXPECT_EQ(h.counts().lost, 0u);
}

TEST(StreamAssembler, PositionsRunOnAcrossTheirModulus) {
  Harness h;
  // Block 3 lands on the modulus and so has position 0, and block 5 has 2 * B. Position 0 here
  // continues the stream, so it must not be read as a restart.
  const uint32_t start = AudioPositionModulus - 3 * B;
  for (uint32_t k = 0; k < 6; ++k) h.Pair((start + k * B) % AudioPositionModulus);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 6u);
  EXPECT_EQ(h.counts().segments, 1);
  EXPECT_EQ(h.played[3].position, 0u);
  EXPECT_EQ(h.played[5].position, 2 * B);
  EXPECT_EQ(h.counts().lost, 0u);
}

TEST(StreamAssembler, GapTooWideToFillStartsANewSegment) {
  Harness h;
  for (uint32_t k = 0; k < 4; ++k) h.Pair(k * B);
  // Blocks 0 to 3 arrive, so the slots from 4 up to far - 1 are empty: MaxFilledGapBlocks + 1 of
  // them, one more than may be filled. They are counted as skipped, and only the 8 real blocks are
  // played.
  const uint32_t far = 4 + StreamAssembler::MaxFilledGapBlocks + 1;
  for (uint32_t k = far; k < far + 4; ++k) h.Pair(k * B);
  h.assembler.Finish();
  EXPECT_EQ(h.played.size(), 8u);
  EXPECT_EQ(h.counts().segments, 2);
  EXPECT_EQ(h.counts().skipped, uint64_t(StreamAssembler::MaxFilledGapBlocks + 1));
  EXPECT_EQ(h.counts().lost, 0u);
}

TEST(StreamAssembler, GapWithinTheLimitIsFilledAndCountedLost) {
  Harness h;
  // The run before the gap has to be long, because silence is also limited by the audio that came.
  // Slots 60 to 109 are empty, 50 against 60 blocks received, which gives 60 + 50 + 4 = 114
  // played.
  for (uint32_t k = 0; k < 60; ++k) h.Pair(k * B);
  for (uint32_t k = 110; k < 114; ++k) h.Pair(k * B);
  h.assembler.Finish();
  EXPECT_EQ(h.played.size(), 114u);
  EXPECT_EQ(h.counts().segments, 1);
  EXPECT_EQ(h.counts().lost, 50u);
}

TEST(StreamAssembler, DuplicateAndMisalignedDatagramsAreCountedNotPlayed) {
  Harness h;
  h.Pair(0);
  h.Pair(B);
  h.Send(B, true);  // (position 0 again would be a new stream)
  // The position is 7 past a block boundary. ReadAudio accepts such a datagram, so it is the
  // assembler that has to turn it away.
  std::vector<uint8_t> odd = AudioDatagram(2 * B + 7, true);
  AudioView v{};
  ASSERT_TRUE(ReadAudio(odd.data(), odd.size(), v));
  h.assembler.Take(v);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 2u);
  EXPECT_EQ(h.played[1].left, Decoded(B, true));
  EXPECT_EQ(h.counts().duplicates, 1u);
  EXPECT_EQ(h.counts().segments, 1);
  EXPECT_EQ(h.counts().misaligned, 1u);
}

TEST(StreamAssembler, SwitchToMonoSettlesOnMonoWithoutLoss) {
  Harness h;
  for (uint32_t k = 0; k < 10; ++k) h.Pair(k * B);
  for (uint32_t k = 10; k < 40; ++k) h.Send(k * B, true);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 40u);
  // The last second channel came with block 9, 30 blocks before the end. That is too far back for
  // the final lone first channel to be dropped as a cut stereo pair, so all 40 blocks are played.
  EXPECT_EQ(h.played.back().shape, BlockShape::Mono);
  EXPECT_EQ(h.counts().lost, 0u);
  // Only the blocks right after the switch may look like a lost channel.
  EXPECT_LE(h.counts().halves, 8u);
}

TEST(StreamAssembler, ShapeOfEachBlockFollowsWhatArrivedAroundIt) {
  struct Case {
    const char* name;
    std::string sent;
    std::string shapes;  // S stereo, M mono, H second channel lost, h first channel lost
  };
  const Case cases[] = {
      {"DownMono on throughout", "LLLLLL", "MMMMMM"},
      // A mono stream turning stereo: its last mono blocks stay mono,
      // however near the first stereo ones come.
      {"DownMono turned off", std::string(10, 'L') + "SSSS", std::string(10, 'M') + "SSSS"},
      {"a stereo stream's first second channel lost", "LSSS", "HSSS"},
      {"a mono block lost entirely before the switch", std::string(9, 'L') + "-LLSS",
       std::string(9, 'M') + "-MMSS"},
      // A lone first channel within the reorder window (8 blocks) after a
      // second one reads as a stereo block that lost its second channel.
      {"DownMono turned on", "SS" + std::string(20, 'L'),
       "SS" + std::string(8, 'H') + std::string(12, 'M')},
      {"second channel lost", "SSSLSSS", "SSSHSSS"},
      {"first channel lost", "SSRSS", "SShSS"},
      // The last one is taken as cut off between its two datagrams.
      {"second channels lost at the end", "SSSSSSSLLL", "SSSSSSSHH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    Feed(c.sent, [&](const std::vector<uint8_t>& d) {
      AudioView v{};
      ASSERT_TRUE(ReadAudio(d.data(), d.size(), v));
      h.assembler.Take(v);
    });
    h.assembler.Finish();
    std::string shapes;
    for (const Played& p : h.played) shapes += ShapeLetter(p.shape);
    EXPECT_EQ(shapes, c.shapes);
    for (size_t k = 0; k < h.played.size(); ++k) {
      const Played& p = h.played[k];
      const uint32_t at = uint32_t(k) * B;
      const bool noLeft = p.shape == BlockShape::MissingLeft || p.shape == BlockShape::Missing;
      EXPECT_EQ(p.left, noLeft ? std::vector<int16_t>(B, 0) : Decoded(at, true)) << k;
      if (p.shape == BlockShape::Mono) {
        EXPECT_EQ(p.right, p.left) << k;
      }
    }
  }
}

TEST(StreamAssembler, OrdersGapsAndWrapsPlayEachBlockOnceInItsSlot) {
  struct Case {
    const char* name;
    uint32_t start;  // stream position of block 0
    std::vector<Dgram> sent;
    int blocks;  // played in all, one segment, each block with its own audio
    uint64_t lost;
  };
  auto pairs = [](int from, int to) {
    std::vector<Dgram> d;
    for (int k = from; k < to; ++k) d.insert(d.end(), {{k, 'L'}, {k, 'R'}});
    return d;
  };
  auto join = [](std::vector<Dgram> a, const std::vector<Dgram>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const uint32_t wrap = AudioPositionModulus - 3 * B;  // block 3 is position 0
  const Case cases[] = {
      {"second channel of position 0 after the next block", 0,
       join({{0, 'L'}, {1, 'L'}, {1, 'R'}, {0, 'R'}}, pairs(2, 12)), 12, 0},
      {"position 0 two blocks late", 0,
       join({{0, 'L'}, {1, 'L'}, {1, 'R'}, {2, 'L'}, {2, 'R'}, {0, 'R'}}, pairs(3, 12)), 12, 0},
      {"second channel of position 0 after the wrap, late", wrap,
       join(join(pairs(0, 3), {{3, 'L'}, {4, 'L'}, {4, 'R'}, {3, 'R'}}), pairs(5, 12)), 12, 0},
      {"first channel of position 0 after the wrap, late", wrap,
       join(join(pairs(0, 3), {{3, 'R'}, {4, 'L'}, {4, 'R'}, {3, 'L'}}), pairs(5, 12)), 12, 0},
      {"blocks swapped across the wrap", wrap,
       join(join(pairs(0, 2), join(pairs(3, 4), pairs(2, 3))), pairs(4, 12)), 12, 0},
      {"reversed within the window", 0,
       join(join(pairs(0, 2),
                 join(pairs(6, 7),
                      join(pairs(5, 6), join(pairs(4, 5), join(pairs(3, 4), pairs(2, 3)))))),
            pairs(7, 14)),
       14, 0},
      {"a gap of 10 after 40 blocks, filled", 0, join(pairs(0, 40), pairs(50, 60)), 60, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    for (const Dgram& d : c.sent)
      h.Send((c.start + uint32_t(d.block) * B) % AudioPositionModulus, d.channel == 'L');
    h.assembler.Finish();
    ASSERT_EQ(h.played.size(), size_t(c.blocks));
    EXPECT_EQ(h.counts().segments, 1);
    EXPECT_EQ(h.counts().lost, c.lost);
    EXPECT_EQ(h.counts().late, 0u);
    EXPECT_EQ(h.counts().duplicates, 0u);
    for (size_t k = 0; k < h.played.size(); ++k) {
      const uint32_t at = (c.start + uint32_t(k) * B) % AudioPositionModulus;
      ASSERT_EQ(h.played[k].position, at) << k;
      if (h.played[k].shape == BlockShape::Missing) continue;
      EXPECT_EQ(h.played[k].shape, BlockShape::Stereo) << k;
      EXPECT_EQ(h.played[k].left, Decoded(at, true)) << k;
      EXPECT_EQ(h.played[k].right, Decoded(at, false)) << k;
    }
  }
}

// Block numbers in equal steps: Every(13, 9, 100) is 13, 22, 31 and so on up to 904.
std::vector<int> Every(int from, int step, int count) {
  std::vector<int> v;
  for (int k = 0; k < count; ++k) v.push_back(from + k * step);
  return v;
}

TEST(StreamAssembler, WhatIsPlayedNeverOutgrowsWhatArrived) {
  struct Case {
    const char* name;
    int real;                 // blocks of a real stream first
    std::vector<int> forged;  // then single first-channel datagrams at these blocks
    uint64_t maxSilent;       // slots played as silence, at most
  };
  const Case cases[] = {
      // Each forged datagram far ahead of the last: no silence at all.
      {"leaps of 256 blocks", 4, {300, 556, 812, 1068, 1324, 1580, 1836, 2092}, 0},
      // Within the gap limit but beyond the audio that came: a new segment.
      {"leaps of 40 blocks after 4", 4, {44, 84, 124, 164}, 0},
      {"a leap of 20 after 30", 30, {50}, 20},
      // Each leap alone within both bounds; together far beyond the audio
      // (6400 and 800 slots of silence if each were filled).
      {"leaps of 65 after 64, a hundred times", 64, Every(128, 65, 100), 64},
      {"leaps of 9 after 4, within the reorder window", 4, Every(13, 9, 100), 104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    for (int k = 0; k < c.real; ++k) h.Pair(uint32_t(k) * B);
    for (int k : c.forged) h.Send(uint32_t(k) * B, true);
    h.assembler.Finish();
    EXPECT_LE(h.counts().lost, c.maxSilent);
    EXPECT_LE(h.played.size(), size_t(c.real) + c.forged.size() + c.maxSilent);
  }
}

TEST(StreamAssembler, PositionZeroWithItsChannelAlreadyTakenIsANewStream) {
  // A track of two blocks, then the next track from 0: its left channel of
  // position 0 was taken already, so it starts a segment, and its second
  // channel, coming before its first, is not taken for the old one's.
  Harness h;
  h.Pair(0);
  h.Pair(B);
  // In the table of orders above, a late channel of position 0 was still wanted by its slot. Here
  // both channels are taken, so this one opens the new segment and waits there for its first
  // channel.
  h.Send(0, false);
  h.Send(0, true);
  for (uint32_t k = 1; k < 10; ++k) h.Pair(k * B);
  h.assembler.Finish();
  // Two blocks of the old track and ten of the new, with the swapped pair at position 0 joined
  // into one stereo block.
  ASSERT_EQ(h.played.size(), 12u);
  EXPECT_EQ(h.counts().segments, 2);
  EXPECT_EQ(h.played[2].segment, 1);
  EXPECT_EQ(h.played[2].position, 0u);
  EXPECT_EQ(h.played[2].shape, BlockShape::Stereo);
  EXPECT_EQ(h.counts().late + h.counts().duplicates, 0u);
}

}  // namespace
}  // namespace orvanta::desktop
