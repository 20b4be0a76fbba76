// A day of playback against the fake clock, as a player drives the output:
// CanWrite, then Write of as much as it allows, every 16 or 10 ms. The
// stream must stay exactly on 44.1 samples per ms across the wrap of the
// tick count, audio positions must carry across 2^30 without ever looking
// like a control datagram, and a pause of more than 13 hours must resume
// cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "stream_fixture.h"

namespace orvanta {
namespace {

using streamtest::Frames;

constexpr uint64_t DayMs = 24ull * 3600 * 1000;
constexpr uint64_t HourMs = 3600ull * 1000;
// Half a day before the wrap, so that the tick count passes 2^32 in the
// middle of the run, and exactly through 0 for both step sizes.
constexpr uint32_t StartTick = static_cast<uint32_t>((1ull << 32) - DayMs / 2);
constexpr uint32_t PositionMask = AudioPositionModulus - 1;
constexpr int BlocksInRing = RingSamples / BlockSamples;

// Whole samples real time owes after ms milliseconds of running clock.
uint64_t OwedAfter(uint64_t ms) { return ms * 441 / 10; }

// When the stream position reaches a sample count: the elapsed ms.
uint64_t MsAtSample(uint64_t sample) { return sample * 10 / 441; }

class LongRun : public streamtest::StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    AllocateRings();
    ASSERT_EQ(Open(44100, 2, 16, 2000, 500), 256);
    fake::Fake().tick = StartTick;
    PumpAudio();  // the clock starts at StartTick
    hostBuffer_ = Frames(0, 4 * 1152);
  }

  // One host step: the clock moves on, then CanWrite and a Write of as much
  // as it allows (at most 1152 frames a call, as players write).
  void HostStep(uint32_t stepMs) {
    fake::Fake().tick += stepMs;
    int32_t room = CanWrite();
    ASSERT_GE(room, 0);
    int32_t bytes = room < static_cast<int32_t>(hostBuffer_.size())
                        ? room
                        : static_cast<int32_t>(hostBuffer_.size());
    bytes -= bytes % 4;
    if (bytes > 0) {
      ASSERT_EQ(Write(hostBuffer_.data(), bytes), 0);
    }
  }

  // The audio datagrams of the last steps: pairs (first channel flagged,
  // then the second) with positions following on from expected, modulo
  // 2^30, and never a control mark. Answers the position after them.
  uint64_t CheckAudio(uint64_t expected) {
    const auto& sent = fake::Fake().datagrams;
    for (size_t k = 0; k < sent.size(); ++k) {
      const std::vector<uint8_t>& d = sent[k].bytes;
      if (KindOf(d.data(), d.size()) != DatagramKind::Audio) {
        EXPECT_EQ(d[MarkByteOffset], ControlMark) << "a datagram of no kind";
        continue;
      }
      AudioView a;
      EXPECT_TRUE(ReadAudio(d.data(), d.size(), a));
      EXPECT_EQ(d[MarkByteOffset] & ControlMark, 0);
      EXPECT_EQ(d[7], 0) << "step index above 88";
      EXPECT_EQ(a.position, expected & PositionMask) << "at stream sample " << expected;
      const bool first = (d[MarkByteOffset] & FirstChannelFlag) != 0;
      EXPECT_EQ(first, pairOpen_ == false);
      if (!first) expected += BlockSamples;
      pairOpen_ = first;
    }
    fake::Fake().datagrams.clear();
    return expected;
  }

  // Runs for durationMs in steps of stepMs, with a client only within
  // 20 s of each of marks (elapsed ms since the clock started), checking
  // after every step that the stream has consumed exactly what 44.1
  // samples per ms owe, less what is still queued.
  void Run(uint64_t durationMs, uint32_t stepMs, const std::vector<uint64_t>& marks) {
    uint64_t elapsed = 0;
    uint64_t streamed = 0;  // samples consumed, not wrapped
    uint64_t expectedPos = 0;
    bool client = false;
    while (elapsed < durationMs) {
      bool near = false;
      for (uint64_t m : marks) near = near || (elapsed + 20000 >= m && elapsed <= m + 20000);
      if (near != client) {
        if (near) {
          KnowClient();
          expectedPos = streamed;
        } else {
          ForgetClient();
        }
        client = near;
        pairOpen_ = false;
      }
      const uint32_t before = StreamPos;
      HostStep(stepMs);
      elapsed += stepMs;
      streamed += static_cast<uint32_t>(StreamPos - before);
      ASSERT_GE(SampleCarry, 0);
      ASSERT_LT(SampleCarry, 2 * BlockSamples) << "the host keeps the ring full";
      // Owed = consumed + carried: not one sample gained or lost.
      ASSERT_EQ(streamed + static_cast<uint64_t>(SampleCarry), OwedAfter(elapsed))
          << "after " << elapsed << " ms in " << stepMs << " ms steps";
      ASSERT_EQ(StreamPos, static_cast<uint32_t>(streamed));
      if (client) {
        expectedPos = CheckAudio(expectedPos);
        ASSERT_FALSE(HasFailure());
      } else {
        fake::Fake().datagrams.clear();
      }
    }
  }

  std::vector<char> hostBuffer_;
  bool pairOpen_ = false;
};

// The tick count passes through 0 at every wrap: a step that reads it there
// must not take the clock for stopped, or the next step would start it
// afresh and the time between the two would never be owed.
TEST_F(LongRun, AStepAtTick0KeepsTheClockRunning) {
  Close();  // stops the clock
  ASSERT_EQ(Open(44100, 2, 16, 2000, 500), 256);
  fake::Fake().tick = 0xFFFFFFE0u;
  PumpAudio();  // starts it 32 ms before the wrap
  HostStep(16);
  HostStep(16);
  ASSERT_EQ(fake::Fake().tick, 0u);
  HostStep(16);
  EXPECT_EQ(StreamPos + static_cast<uint32_t>(SampleCarry), OwedAfter(48));
}

std::vector<uint64_t> DayMarks() {
  return {0,
          MsAtSample(1ull << 30),  // positions wrap on the wire
          DayMs / 2,               // the tick count wraps
          MsAtSample(1ull << 31),  // StreamPos's top bit
          MsAtSample(3ull << 30),  // the third lap of positions
          DayMs - 20000};
}

TEST_F(LongRun, ADayIn16msStepsStaysExactlyOn44Point1PerMs) {
  Run(DayMs, 16, DayMarks());
  EXPECT_EQ(static_cast<uint32_t>(fake::Fake().tick), static_cast<uint32_t>(StartTick + DayMs));
}

TEST_F(LongRun, ADayIn10msStepsStaysExactlyOn44Point1PerMs) { Run(DayMs, 10, DayMarks()); }

// A pause of 13 and of 14 hours (past 2^31 samples owed) in the middle of
// a stream, then the stream goes on: nothing overflows, the positions go on
// from where the pause left them, and no step ever sends more than what the
// ring holds. How the time paused is owed afterwards is the pump's pacing
// rule; what holds here holds whichever way it is paced.
TEST_F(LongRun, ALongPauseResumesWithoutOverflowOrBurstBeyondTheRing) {
  for (uint64_t pauseHours : {13, 14}) {
    SCOPED_TRACE(pauseHours);
    KnowClient();
    fake::Fake().datagrams.clear();
    pairOpen_ = false;
    const uint32_t playedFrom = StreamPos;
    for (int i = 0; i < 1000; ++i) HostStep(16);  // 16 s of playback
    const uint32_t pausedAt = StreamPos;
    EXPECT_EQ(static_cast<uint32_t>(CheckAudio(playedFrom)), pausedAt);
    Pause(1);
    const uint64_t pauseMs = pauseHours * HourMs;
    // The player keeps calling CanWrite while paused, every 10 ms, a
    // stretch of it here; the rest of the pause passes without a call.
    for (int i = 0; i < 500; ++i) HostStep(10);
    fake::Fake().tick += static_cast<uint32_t>(pauseMs - 5000);
    HostStep(0);
    EXPECT_EQ(StreamPos, pausedAt) << "nothing sent while paused";
    size_t audio = 0;
    for (const auto& d : fake::Fake().datagrams)
      if (KindOf(d.bytes.data(), d.bytes.size()) == DatagramKind::Audio) ++audio;
    EXPECT_EQ(audio, 0u);
    fake::Fake().datagrams.clear();

    Pause(0);
    uint64_t expected = pausedAt;
    pairOpen_ = false;
    for (int i = 0; i < 2000; ++i) {
      const uint32_t before = StreamPos;
      HostStep(16);
      const uint32_t sent = StreamPos - before;
      ASSERT_LE(sent, static_cast<uint32_t>(BlocksInRing * BlockSamples)) << "step " << i;
      ASSERT_GE(SampleCarry, 0);
      expected = CheckAudio(expected);
      ASSERT_EQ(static_cast<uint32_t>(expected), StreamPos);
      ASSERT_FALSE(HasFailure());
    }
    EXPECT_GT(static_cast<uint32_t>(StreamPos - pausedAt), 0u) << "the stream went on";
    ForgetClient();
  }
}

}  // namespace
}  // namespace orvanta
