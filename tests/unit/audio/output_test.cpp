// The output operations: how frames land in the rings, how room is counted,
// and what each reset leaves behind.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "stream_fixture.h"

namespace orvanta {
namespace {

using streamtest::Frames;
using streamtest::LeftOf;
using streamtest::PutFrame;
using streamtest::RightOf;

class OutputTest : public streamtest::StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    fake::Fake().tick = 1000;  // a running clock that never moves by itself
    AllocateRings();
    ASSERT_EQ(Open(44100, 2, 16, 2000, 500), 256);
  }

  int32_t WriteFrames(uint32_t first, uint32_t count) {
    std::vector<char> buf = Frames(first, count);
    return Write(buf.data(), static_cast<int32_t>(buf.size()));
  }

  int32_t Queued() const { return RingSamples - FreeSamples.load(); }
};

struct MixCase {
  int16_t left, right, mixed;
};

TEST_F(OutputTest, MonoMixTruncatesTowardZeroAndKeepsRight) {
  const MixCase cases[] = {
      {-3, 0, -1},           {-1, 0, 0},         {3, 0, 1}, {-32768, -32768, -32768},
      {32767, 32767, 32767}, {-32768, 32767, 0}, {1, 0, 0}, {100, -301, -100},
  };
  constexpr size_t N = sizeof cases / sizeof cases[0];
  for (bool mono : {true, false}) {
    SCOPED_TRACE(mono ? "DownMono on" : "DownMono off");
    DownMono = mono;  // read at every write
    // The table three times and a bit in one buffer, then each case alone.
    std::vector<char> all;
    const size_t together = 3 * N + 3;
    for (size_t i = 0; i < together; ++i) PutFrame(all, cases[i % N].left, cases[i % N].right);
    Flush(0);
    ASSERT_EQ(Write(all.data(), static_cast<int32_t>(all.size())), 0);
    for (size_t i = 0; i < N; ++i) {
      std::vector<char> one;
      PutFrame(one, cases[i].left, cases[i].right);
      ASSERT_EQ(Write(one.data(), 4), 0);
    }
    for (size_t slot = 0; slot < together + N; ++slot) {
      const MixCase& c = cases[(slot < together ? slot : slot - together) % N];
      EXPECT_EQ(LeftRing[slot], mono ? c.mixed : c.left) << c.left << ", " << c.right;
      EXPECT_EQ(RightRing[slot], c.right) << c.left << ", " << c.right;
    }
  }
}

TEST_F(OutputTest, ReadsLittleEndianInterleavedStereo) {
  const char bytes[] = {0x34, 0x12, static_cast<char>(0xCD), static_cast<char>(0xAB)};
  ASSERT_EQ(Write(bytes, 4), 0);
  EXPECT_EQ(LeftRing[0], 0x1234);
  EXPECT_EQ(RightRing[0], static_cast<int16_t>(0xABCD));
}

struct WrapCase {
  int32_t start;  // WriteIndex before the write
  int32_t frames;
  int32_t after;  // WriteIndex after it
};

TEST_F(OutputTest, FramesWrapFromSlot131071ToSlot0) {
  const WrapCase cases[] = {
      {131071, 1, 0},                       // the last slot, then back to the first
      {131071, 2, 1},                       // the frame after slot 131071 goes to slot 0
      {131070, 2, 0}, {130000, 2000, 928},  // one buffer split across the end
      {0, 131072, 0},                       // the whole ring in one write
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.start);
    Flush(0);
    // An empty ring whose next block starts at c.start.
    WriteIndex = c.start;
    StreamPos = static_cast<uint32_t>(c.start);
    ASSERT_EQ(WriteFrames(0, static_cast<uint32_t>(c.frames)), 0);
    EXPECT_EQ(WriteIndex, c.after);
    EXPECT_EQ(Queued(), c.frames);
    for (int32_t i = 0; i < c.frames; ++i) {
      int32_t slot = (c.start + i) % RingSamples;
      ASSERT_EQ(LeftRing[slot], LeftOf(i)) << "frame " << i;
      ASSERT_EQ(RightRing[slot], RightOf(i)) << "frame " << i;
    }
    if (c.frames < RingSamples) {
      EXPECT_EQ(LeftRing[c.after], 0) << "the slot after the last frame is untouched";
    }
  }
}

struct LengthCase {
  int32_t length;
  int32_t stored;  // frames
};

TEST_F(OutputTest, LengthsThatAreNotWholeFramesOrNegative) {
  const LengthCase cases[] = {
      {19, 4}, {0, 0},  {1, 0},  {3, 0},   {4, 1},         {7, 1},
      {8, 2},  {-1, 0}, {-4, 0}, {-19, 0}, {INT32_MIN, 0},
  };
  std::vector<char> buf = Frames(0, 8);
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.length);
    Flush(0);
    EXPECT_EQ(Write(buf.data(), c.length), 0);
    EXPECT_EQ(WriteIndex, c.stored);
    EXPECT_EQ(Queued(), c.stored);
    for (int32_t i = 0; i < c.stored; ++i) EXPECT_EQ(LeftRing[i], LeftOf(i));
    EXPECT_EQ(LeftRing[c.stored], 0) << "no part of a frame is stored";
    EXPECT_EQ(RightRing[c.stored], 0);
  }
}

TEST_F(OutputTest, EndOfStreamNullWriteStoresNothing) {
  ASSERT_EQ(WriteFrames(0, 10), 0);
  EXPECT_EQ(Write(nullptr, 0), 0);
  EXPECT_EQ(WriteIndex, 10);
  EXPECT_EQ(Queued(), 10);
  // Also before any stream is open, when there is no room at all.
  streamtest::ResetStreamState();
  AllocateRings();
  EXPECT_EQ(Write(nullptr, 0), 0);
  EXPECT_EQ(FreeSamples.load(), 0);
  EXPECT_EQ(WriteIndex, 0);
}

struct RoomCase {
  int32_t freeBefore;
  int32_t freeAfter;
  int64_t dropped;
};

// Players write without asking first, or more than they asked for: every
// Write is taken, into the headroom too, and only what finds no slot at all
// is dropped, counted, never written over queued audio.
TEST_F(OutputTest, EveryWriteIsTakenAndOnlyWhatFindsNoSlotIsDropped) {
  const RoomCase cases[] = {
      {HeadroomSamples + 2048, HeadroomSamples, 0},  // within CanWrite's answer
      {HeadroomSamples, HeadroomSamples - 2048, 0},  // CanWrite said 0: the headroom
      {2048, 0, 0},                                  // exactly the last slots
      {2047, 0, 1},                                  // one frame short: it alone is dropped
      {0, 0, 2048},
      {131072, 129024, 0},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.freeBefore);
    Flush(0);
    DroppedFrames.store(0);
    // Fill the ring until c.freeBefore slots are left, through Write itself.
    ASSERT_EQ(WriteFrames(0, static_cast<uint32_t>(RingSamples - c.freeBefore)), 0);
    ASSERT_EQ(FreeSamples.load(), c.freeBefore);
    int32_t indexBefore = WriteIndex;
    int16_t queuedSlot = LeftRing[(indexBefore + RingSamples - 1) % RingSamples];

    EXPECT_EQ(WriteFrames(500000, 2048), 0);  // 8192 bytes, always taken
    EXPECT_EQ(FreeSamples.load(), c.freeAfter);
    EXPECT_EQ(DroppedFrames.load(), c.dropped);
    if (c.freeBefore > 0) {
      EXPECT_EQ(LeftRing[indexBefore], LeftOf(500000));
    }
    EXPECT_EQ(WriteIndex, (indexBefore + 2048 - c.dropped) % RingSamples);
    EXPECT_EQ(LeftRing[(indexBefore + RingSamples - 1) % RingSamples], queuedSlot)
        << "queued audio is never written over";
    EXPECT_EQ(CanWrite(), std::max(0, c.freeAfter - HeadroomSamples) * 4);
  }
}

TEST_F(OutputTest, NoWriteIsTakenBeforeTheFirstOpen) {
  streamtest::ResetStreamState();
  AllocateRings();
  EXPECT_EQ(WriteFrames(0, 1), 0);  // taken, and kept nowhere
  EXPECT_EQ(CanWrite(), 0);
  EXPECT_EQ(LeftRing[0], 0);
}

TEST_F(OutputTest, CanWriteCountsTheFreeRoom) {
  ASSERT_EQ(WriteFrames(0, 1000), 0);
  EXPECT_EQ(CanWrite(), (RingSamples - HeadroomSamples - 1000) * 4);
}

struct PlayingCase {
  uint32_t queued;
  int32_t playing;
};

// A whole block still queued keeps the stream playing; the last, incomplete
// block does not.
TEST_F(OutputTest, IsPlayingWhileAWholeBlockIsQueued) {
  const PlayingCase cases[] = {{0, 0}, {1, 0}, {2047, 0}, {2048, 1}, {5000, 1}, {131072, 1}};
  for (const PlayingCase& c : cases) {
    SCOPED_TRACE(c.queued);
    Flush(0);
    if (c.queued > 0) {
      ASSERT_EQ(WriteFrames(0, c.queued), 0);
    }
    EXPECT_EQ(IsPlaying(), c.playing);
  }
}

TEST_F(OutputTest, NothingPlaysBeforeTheFirstOpenOrAfterClose) {
  streamtest::ResetStreamState();
  AllocateRings();
  EXPECT_EQ(IsPlaying(), 0) << "before the first Open";
  ASSERT_EQ(Open(44100, 2, 16, 2000, 500), 256);
  ASSERT_EQ(WriteFrames(0, 8192), 0);
  Close();
  EXPECT_EQ(IsPlaying(), 0) << "after Close";
}

// A player that has written its last buffer calls Write(NULL, 0) and then
// only IsPlaying, with a sleep between calls, until it answers 0: the queued
// blocks leave at the paced rate meanwhile, every one of them, and the
// last, incomplete block stays behind.
TEST_F(OutputTest, TheQueuedBlocksLeaveWhileThePlayerWaitsOnIsPlaying) {
  StoreClient({0x7F000001, 5000});
  ASSERT_EQ(WriteFrames(0, RingSamples - 1000), 0);  // starts the clock at 1000
  ASSERT_EQ(Write(nullptr, 0), 0);
  fake::Fake().datagrams.clear();
  uint32_t tick = 1000;
  int calls = 0;
  while (IsPlaying() != 0) {
    fake::Fake().tick = (tick += 10);
    ASSERT_LT(++calls, 1000) << "the stream never drained";
    // Never ahead of real time.
    ASSERT_LE(StreamPos, static_cast<uint32_t>((tick - 1000) * 441 / 10));
  }
  const uint32_t blocks = (RingSamples - 1000) / BlockSamples;
  EXPECT_EQ(StreamPos, blocks * BlockSamples);
  EXPECT_EQ(Queued(), static_cast<int32_t>(RingSamples - 1000 - blocks * BlockSamples));
  size_t audio = 0;
  for (const auto& d : fake::Fake().datagrams)
    if (KindOf(d.bytes.data(), d.bytes.size()) == DatagramKind::Audio) ++audio;
  EXPECT_EQ(audio, 2u * blocks);
  EXPECT_GE(tick - 1000, blocks * BlockSamples * 10 / 441) << "paced, not in a burst";
}

struct OpenCase {
  int32_t rate, channels, bits;
  int32_t is16;
};

// Every stream the rings take reaches them as 16 bits a sample: Is16Bit
// (which the status datagram shows as playing) is set for all of them, and
// clear for a format Open refuses.
TEST_F(OutputTest, OpenResetsThePositionsAndSetsIs16BitForEveryFormatItTakes) {
  const OpenCase cases[] = {
      {44100, 2, 16, 1}, {22050, 1, 8, 1},  {48000, 2, 8, 1}, {8000, 1, 16, 1},  {96000, 6, 24, 1},
      {44100, 2, 32, 1}, {44100, 2, 12, 0}, {4000, 2, 16, 0}, {44100, 0, 16, 0},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.rate << " Hz, " << c.channels << " ch, " << c.bits << " bit");
    ASSERT_EQ(WriteFrames(40, 2), 0);
    EXPECT_EQ(Open(c.rate, c.channels, c.bits, 2000, 500), c.is16 ? 256 : -1);
    EXPECT_EQ(Is16Bit.load(), c.is16);
    EXPECT_EQ(WriteIndex, 0);
    EXPECT_EQ(StreamPos, 0u);
    EXPECT_EQ(FreeSamples.load(), RingSamples);
  }
}

TEST_F(OutputTest, PauseAnswersTheStoredPreviousValue) {
  Close();
  struct {
    int32_t value, previous;
  } const steps[] = {{1, 0}, {0, 1}, {7, 0}, {-2, 7}, {0, -2}, {0, 0}};
  for (const auto& s : steps) {
    EXPECT_EQ(Pause(s.value), s.previous) << "Pause(" << s.value << ")";
    EXPECT_EQ(Paused.load(), s.value) << "stored unchanged";
  }
}

TEST_F(OutputTest, PausedWritesStillFillTheRing) {
  CanWrite();  // starts the clock
  Pause(1);
  fake::Fake().tick += 60000;  // would owe the whole ring if not paused
  ASSERT_EQ(WriteFrames(0, RingSamples - HeadroomSamples), 0);
  EXPECT_EQ(CanWrite(), 0);
  EXPECT_EQ(WriteFrames(0, 1), 0);
  EXPECT_EQ(FreeSamples.load(), HeadroomSamples - 1) << "the headroom took it";
}

TEST_F(OutputTest, FlushEmptiesTheRingsAndKeepsPauseFormatAndClock) {
  KnowClient();
  fake::Fake().tick = 1100;
  ASSERT_EQ(WriteFrames(0, 3000), 0);  // starts the clock at 1100
  Pause(5);
  SampleCarry = 123;
  TenthsCarry = 4;
  ASSERT_EQ(PumpTick, 1100u);
  fake::Fake().datagrams.clear();

  Flush(9);

  EXPECT_EQ(WriteIndex, 0);
  EXPECT_EQ(StreamPos, 0u);
  EXPECT_EQ(FreeSamples.load(), RingSamples);
  for (int32_t i = 0; i < 3000; ++i) {
    ASSERT_EQ(LeftRing[i], 0);
    ASSERT_EQ(RightRing[i], 0);
  }
  EXPECT_EQ(Paused.load(), 5);
  EXPECT_EQ(Is16Bit.load(), 1);
  EXPECT_EQ(PumpTick, 1100u);
  EXPECT_EQ(SampleCarry, 123);
  EXPECT_EQ(TenthsCarry, 4);
  EXPECT_TRUE(fake::Fake().datagrams.empty()) << "Flush tells the client nothing";
}

TEST_F(OutputTest, CloseResetsEverythingAndTellsTheClientAtOnce) {
  KnowClient();
  fake::Fake().tick = 1100;
  ASSERT_EQ(WriteFrames(0, 5000), 0);
  StreamPos = 2048;  // as if a block had left
  SampleCarry = 77;
  TenthsCarry = 3;
  ASSERT_NE(PumpTick, 0u);
  ASSERT_EQ(Is16Bit.load(), 1);
  fake::Fake().datagrams.clear();

  Close();

  EXPECT_EQ(WriteIndex, 0);
  EXPECT_EQ(StreamPos, 0u);
  EXPECT_EQ(FreeSamples.load(), RingSamples);
  EXPECT_EQ(Is16Bit.load(), 0);
  EXPECT_EQ(Paused.load(), 0);
  EXPECT_EQ(PumpTick, 0u);
  EXPECT_EQ(SampleCarry, 0);
  EXPECT_EQ(TenthsCarry, 0);
  for (int32_t i = 0; i < 5000; ++i) {
    ASSERT_EQ(LeftRing[i], 0);
    ASSERT_EQ(RightRing[i], 0);
  }
  // A status datagram and a folder datagram, the status already idle.
  const auto& sent = fake::Fake().datagrams;
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(KindOf(sent[0].bytes.data(), sent[0].bytes.size()), DatagramKind::Status);
  EXPECT_EQ(KindOf(sent[1].bytes.data(), sent[1].bytes.size()), DatagramKind::Folder);
  EXPECT_NE(sent[0].bytes[StatusFlagsOffset] & StatusIdleFlag, 0);
  EXPECT_EQ(sent[0].ipv4, ClientIp);
  EXPECT_EQ(sent[0].port, ClientPort);
}

TEST_F(OutputTest, ClosingAPausedStreamReportsItUnpaused) {
  KnowClient();
  Pause(1);
  Close();
  EXPECT_EQ(Paused.load(), 0);
  EXPECT_EQ(Pause(1), 0) << "the first Pause after Close answers 0";
}

TEST_F(OutputTest, WriteRunsOnePumpStepFirst) {
  int drains = fake::Fake().drains;
  ASSERT_EQ(WriteFrames(0, 1), 0);
  EXPECT_EQ(fake::Fake().drains, drains + 1);
  CanWrite();
  EXPECT_EQ(fake::Fake().drains, drains + 2);
  // A write beyond the room still runs its step first.
  ASSERT_EQ(WriteFrames(0, RingSamples + 1), 0);
  EXPECT_EQ(fake::Fake().drains, drains + 3);
}

}  // namespace
}  // namespace orvanta
