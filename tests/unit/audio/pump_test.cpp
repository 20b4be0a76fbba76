// The send pump against a fake clock: what each step owes, what it sends,
// in which order, and how the clock survives pauses, wraps and long runs.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "stream_fixture.h"

namespace orvanta {
namespace {

using streamtest::Frames;

constexpr uint32_t StartTick = 1000;

class PumpTest : public streamtest::StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    AllocateRings();
    ASSERT_EQ(Open(44100, 2, 16, 2000, 500), 256);
    fake::Fake().tick = StartTick;
    PumpAudio();  // starts the clock
    ASSERT_EQ(PumpTick, StartTick);
  }

  // Frames first .. first+count-1 of the test stream, through Write at the
  // current tick (the step Write runs owes nothing while the clock stands).
  void Queue(uint32_t count, uint32_t first = 0) {
    std::vector<char> buf = Frames(first, count);
    ASSERT_EQ(Write(buf.data(), static_cast<int32_t>(buf.size())), 0);
  }

  // Fills the ring's whole room, as a host that keeps it full does; written
  // counts the frames handed over so far.
  void TopUp(uint32_t& written) {
    int32_t room = FreeSamples.load();
    if (room <= 0) return;
    Queue(static_cast<uint32_t>(room), written);
    written += static_cast<uint32_t>(room);
  }

  void StepAt(uint32_t tick) {
    fake::Fake().tick = tick;
    PumpAudio();
  }

  static std::vector<fake::SentDatagram> Audio() {
    std::vector<fake::SentDatagram> out;
    for (const auto& d : fake::Fake().datagrams)
      if (KindOf(d.bytes.data(), d.bytes.size()) == DatagramKind::Audio) out.push_back(d);
    return out;
  }

  static size_t Controls() { return fake::Fake().datagrams.size() - Audio().size(); }

  // The datagram the pump must send for the block at position pos from ring.
  static std::vector<uint8_t> ExpectedAudio(const int16_t* ring, uint32_t pos, bool first) {
    std::vector<uint8_t> d(DatagramBytes, 0xEE);
    AdpcmHeader h = EncodeAdpcmBlock(ring + pos % RingSamples, BlockSamples,
                                     d.data() + AudioCodesOffset);
    PutAudioPrefix(d.data(), pos, first, h);
    return d;
  }

  int32_t Queued() const { return RingSamples - FreeSamples.load(); }
};

// Here the first step is the one Write runs before storing its frames.
TEST_F(PumpTest, TheFirstStepAfterLoadOrCloseOnlyStartsTheClock) {
  for (const char* when : {"load", "Close"}) {
    SCOPED_TRACE(when);
    if (std::strcmp(when, "load") == 0) {
      streamtest::ResetStreamState();
      AllocateRings();
    } else {
      Close();
    }
    Open(44100, 2, 16, 2000, 500);
    ASSERT_EQ(PumpTick, 0u);
    KnowClient();
    StatusTick = 0;  // a refresh would be long overdue
    SampleCarry = 0;
    fake::Fake().datagrams.clear();
    int drains = fake::Fake().drains;
    fake::Fake().tick = 50000;

    Queue(8192);

    EXPECT_EQ(PumpTick, 50000u);
    EXPECT_EQ(StatusTick.load(), 50000u);
    EXPECT_EQ(fake::Fake().drains, drains + 1);
    EXPECT_TRUE(fake::Fake().datagrams.empty()) << "not even a status datagram";
    EXPECT_EQ(Queued(), 8192);
    EXPECT_EQ(StreamPos, 0u);
    EXPECT_EQ(SampleCarry, 0);
  }
}

struct StepCase {
  const char* name;
  uint32_t ms;          // since the previous step
  int32_t carryBefore;  // SampleCarry before the step
  uint32_t queued;
  bool client;
  bool mono;
  int sendResult;  // 0: sends succeed
  uint32_t blocks;
  int32_t carry;
};

// A step sends a block only while a whole one is both owed and queued.
TEST_F(PumpTest, AStepSendsEveryBlockThatIsOwedAndQueued) {
  const StepCase cases[] = {
      // 100 ms owe 4410 samples.
      {"stereo", 100, 0, 8192, true, false, 0, 2, 314},
      {"3000 queued", 100, 0, 3000, true, false, 0, 1, 2362},
      {"no client", 100, 0, 8192, false, false, 0, 2, 314},
      {"mono", 100, 0, 8192, true, true, 0, 2, 314},
      {"sends fail", 100, 0, 8192, true, false, -1, 2, 314},
      // One sample short of a block queued, then exactly one.
      {"2047 queued", 100, 0, 2047, true, false, 0, 0, 4410},
      {"2048 queued", 100, 0, 2048, true, false, 0, 1, 2362},
      // 40 ms owe 1764 samples: with 284 carried, exactly one block is owed.
      {"2048 owed", 40, 284, 8192, true, false, 0, 1, 0},
      {"2047 owed", 40, 283, 8192, true, false, 0, 0, 2047},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();  // a fresh stream with the clock started at StartTick
    if (c.client) KnowClient();
    DownMono = c.mono;
    fake::Fake().sendResult = c.sendResult;
    SampleCarry = c.carryBefore;
    Queue(c.queued);
    fake::Fake().datagrams.clear();

    StepAt(StartTick + c.ms);

    EXPECT_EQ(StreamPos, c.blocks * BlockSamples);
    EXPECT_EQ(Queued(), static_cast<int32_t>(c.queued - c.blocks * BlockSamples));
    EXPECT_LE(FreeSamples.load(), RingSamples) << "never more room than the ring";
    EXPECT_EQ(SampleCarry, c.carry);
    EXPECT_EQ(PumpTick, StartTick + c.ms);

    const auto sent = Audio();
    size_t perBlock = c.mono ? 1 : 2;
    ASSERT_EQ(sent.size(), c.client ? c.blocks * perBlock : 0u);
    EXPECT_EQ(Controls(), 0u) << "no refresh is due 100 ms after the clock started";
    for (size_t i = 0; i < sent.size(); ++i) {
      uint32_t pos = static_cast<uint32_t>(i / perBlock) * BlockSamples;
      bool first = i % perBlock == 0;
      const int16_t* ring = first ? LeftRing : RightRing;
      EXPECT_EQ(sent[i].bytes, ExpectedAudio(ring, pos, c.mono || first)) << "datagram " << i;
      EXPECT_EQ(sent[i].ipv4, ClientIp);
      EXPECT_EQ(sent[i].port, ClientPort);
    }
  }
}

TEST_F(PumpTest, TheFirstPairAfterOpenFlushOrCloseCarriesPosition0) {
  const std::vector<uint8_t> prefixes[] = {
      {0x00, 0x00, 0x00, 0x80},
      {0x00, 0x00, 0x00, 0x00},
      {0x00, 0x08, 0x00, 0x80},
      {0x00, 0x08, 0x00, 0x00},
  };
  KnowClient();
  uint32_t tick = StartTick;
  for (const char* reset : {"Open", "Flush", "Close"}) {
    SCOPED_TRACE(reset);
    // Some stream first, so the reset has something to undo.
    Queue(6144);
    StepAt(tick += 100);
    ASSERT_GT(StreamPos, 0u);
    if (std::strcmp(reset, "Open") == 0) Open(44100, 2, 16, 2000, 500);
    if (std::strcmp(reset, "Flush") == 0) Flush(0);
    if (std::strcmp(reset, "Close") == 0) {
      Close();
      Open(44100, 2, 16, 2000, 500);
      StepAt(tick += 10);  // restarts the clock
    }
    SampleCarry = 0;
    Queue(4096);
    fake::Fake().datagrams.clear();
    StepAt(tick += 100);
    const auto sent = Audio();
    ASSERT_EQ(sent.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      std::vector<uint8_t> head(sent[i].bytes.begin(), sent[i].bytes.begin() + 4);
      EXPECT_EQ(head, prefixes[i]) << "datagram " << i;
    }
    Flush(0);
  }
}

struct DueCase {
  uint32_t from, to;
  int32_t owed;
  int32_t tenths;
};

TEST_F(PumpTest, EachStepOwesExactly441TenthsPerMs) {
  const DueCase cases[] = {
      {1000, 1100, 4410, 0},       // 100 ms
      {4294967280u, 16, 1411, 2},  // the tick wraps: 32 ms
      {1000, 1099, 4365, 9},       // 99 ms
      {1000, 1016, 705, 6},        // one 16 ms tick: 705.6
      {1000, 1090, 3969, 0},       // exact, with no floating-point shortfall
      {1000, 1001, 44, 1},        {1000, 1000, 0, 0},
  };
  for (const DueCase& c : cases) {
    SCOPED_TRACE(c.to);
    PumpTick = c.from;
    SampleCarry = 0;
    TenthsCarry = 0;
    StepAt(c.to);  // nothing queued, so everything owed is carried
    EXPECT_EQ(SampleCarry, c.owed);
    EXPECT_EQ(TenthsCarry, c.tenths);
    EXPECT_EQ(PumpTick, c.to);
  }
}

struct RunCase {
  uint32_t stepMs;
  uint32_t steps;
};

// Over any run of steps the pump owes exactly 44.1 samples per ms: dropping
// each step's fraction would owe 705000 instead of 705600 over 1000 steps of
// 16 ms, running the stream 0.085% slow.
TEST_F(PumpTest, TheLongRunRateIsExactly44Point1PerMs) {
  const RunCase cases[] = {{16, 1000}, {7, 1000}, {13, 777}, {1, 10000}, {17, 3}, {11, 4000}};
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.stepMs);
    uint64_t tenths = uint64_t{c.stepMs} * c.steps * 441;
    SetUp();
    // The ring kept full: everything owed is sent or carried.
    uint32_t written = 0;
    uint32_t tick = StartTick;
    for (uint32_t i = 0; i < c.steps; ++i) {
      TopUp(written);
      StepAt(tick += c.stepMs);
    }
    EXPECT_EQ(uint64_t{StreamPos} + static_cast<uint32_t>(SampleCarry), tenths / 10);
    EXPECT_LT(SampleCarry, BlockSamples);
    EXPECT_EQ(TenthsCarry, static_cast<int32_t>(tenths % 10));
  }
}

// A clock that moves on while a step runs (here 1 ms after every reading):
// every ms from the start of the clock up to PumpTick stays owed, none is
// lost between the step's readings.
TEST_F(PumpTest, TimePassingWithinAStepStaysOwed) {
  uint32_t written = 0;
  fake::Fake().onTick = [] { ++fake::Fake().tick; };
  for (int i = 0; i < 1000; ++i) {
    TopUp(written);
    StepAt(fake::Fake().tick + 16);
  }
  fake::Fake().onTick = nullptr;
  ASSERT_GT(PumpTick, StartTick + 16000) << "the clock did move within the steps";
  EXPECT_EQ((int64_t{StreamPos} + SampleCarry) * 10 + TenthsCarry,
            int64_t{PumpTick - StartTick} * 441);
}

TEST_F(PumpTest, AHostKeepingTheRingFullIsPacedAt44Point1PerMs) {
  // A player that writes 576 frames whenever there is room, a 16 ms tick.
  KnowClient();
  uint32_t tick = StartTick;
  uint32_t written = 0;
  for (int step = 0; step < 1000; ++step) {
    fake::Fake().tick = (tick += 16);
    while (CanWrite() >= 576 * 4) {
      std::vector<char> buf = Frames(written, 576);
      ASSERT_EQ(Write(buf.data(), static_cast<int32_t>(buf.size())), 0);
      written += 576;
    }
  }
  EXPECT_EQ(StreamPos + static_cast<uint32_t>(SampleCarry), 705600u);
  EXPECT_LT(SampleCarry, BlockSamples);
  EXPECT_EQ(TenthsCarry, 0);
  // Every block went out once, in order, left before right.
  const auto sent = Audio();
  ASSERT_EQ(sent.size(), 2 * StreamPos / BlockSamples);
  for (size_t i = 0; i < sent.size(); ++i) {
    AudioView view{};
    ASSERT_TRUE(ReadAudio(sent[i].bytes.data(), sent[i].bytes.size(), view));
    EXPECT_EQ(view.position, static_cast<uint32_t>(i / 2) * BlockSamples);
    EXPECT_EQ(view.firstChannel, i % 2 == 0);
  }
}

struct PauseCase {
  const char* name;
  uint32_t pauseAt;       // ms after the last step before the pause
  uint32_t resumeAt;      // ms after that step
  uint32_t stepAt;        // the first step after the resume, ms after that step
  bool stepsWhilePaused;  // the host goes on calling CanWrite while paused
  int32_t owed;
};

// The clock stands from the pause to the resume, whether or not the host
// calls anything meanwhile: the first step after it owes only the time
// played before the pause and since the resume.
TEST_F(PumpTest, APauseIsNotOwed) {
  const PauseCase cases[] = {
      {"10 s, the host keeps calling", 0, 10000, 10000, true, 0},
      {"10 s, the host calls nothing", 0, 10000, 10000, false, 0},
      {"20 ms played before, 30 after", 20, 10020, 10050, true, 2205},
      {"20 ms played before, 30 after, no calls", 20, 10020, 10050, false, 2205},
      {"a pause at once undone", 5, 5, 60, false, 2646},
  };
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    KnowClient();
    Queue(RingSamples);
    fake::Fake().datagrams.clear();
    fake::Fake().tick = StartTick + c.pauseAt;
    Pause(1);
    if (c.stepsWhilePaused)
      for (uint32_t t = c.pauseAt + 10; t < c.resumeAt; t += 10) StepAt(StartTick + t);
    EXPECT_TRUE(Audio().empty()) << "nothing is sent while paused";
    fake::Fake().tick = StartTick + c.resumeAt;
    Pause(0);
    StepAt(StartTick + c.stepAt);
    EXPECT_EQ(int64_t{StreamPos} + SampleCarry, c.owed);
    EXPECT_EQ(Audio().size(), 2 * StreamPos / BlockSamples);
    EXPECT_EQ(PumpTick, StartTick + c.stepAt);
  }
}

// After a pause the stream keeps the pace it had: a full ring drains at
// 44.1 samples per ms, not in one burst of its content.
TEST_F(PumpTest, AfterAPauseTheStreamIsPacedAsBefore) {
  KnowClient();
  Queue(RingSamples);
  Pause(1);
  for (uint32_t t = 2000; t <= 10000; t += 2000) StepAt(StartTick + t);
  Pause(0);
  fake::Fake().datagrams.clear();
  uint32_t tick = StartTick + 10000;
  for (int step = 1; step <= 100; ++step) {
    StepAt(tick += 10);
    // Never more than real time since the resume owes, never a block short.
    int64_t owed = int64_t{step} * 441;
    ASSERT_LE(int64_t{StreamPos}, owed) << "step " << step;
    ASSERT_GT(int64_t{StreamPos}, owed - BlockSamples) << "step " << step;
  }
  EXPECT_EQ(Audio().size(), 2 * StreamPos / BlockSamples);
}

// The pause's state goes on being the host's value, and the answer the
// previous one; a pause repeated while paused does not restart the clock.
TEST_F(PumpTest, APauseRepeatedWhilePausedKeepsItsStart) {
  Queue(RingSamples);
  fake::Fake().tick = StartTick;
  EXPECT_EQ(Pause(3), 0);
  fake::Fake().tick = StartTick + 500;
  EXPECT_EQ(Pause(7), 3);
  fake::Fake().tick = StartTick + 1000;
  EXPECT_EQ(Pause(0), 7);
  EXPECT_EQ(Paused.load(), 0);
  StepAt(StartTick + 1100);
  EXPECT_EQ(int64_t{StreamPos} + SampleCarry, 4410) << "only the 100 ms after the resume";
}

// A pause that spans the clock's start, or a Close, owes nothing from before.
TEST_F(PumpTest, APauseBeforeTheClockStartsIsNotOwed) {
  Close();
  Open(44100, 2, 16, 2000, 500);
  fake::Fake().tick = StartTick + 100;
  Pause(1);
  StepAt(StartTick + 1000);  // starts the clock, paused
  ASSERT_EQ(PumpTick, StartTick + 1000);
  Queue(RingSamples);
  fake::Fake().tick = StartTick + 3000;
  Pause(0);
  StepAt(StartTick + 3050);
  EXPECT_EQ(int64_t{StreamPos} + SampleCarry, 2205) << "only the 50 ms after the resume";
}

struct StallCase {
  const char* name;
  uint32_t elapsed;
  int32_t carryBefore;
  bool fullRing;
  uint32_t blocks;
  int32_t carry;
};

// However long the host lets pass (a decode thread that stops calling, a
// pause of days, the tick's wrap), a step owes 100 ms at most: a full ring
// gives two blocks, not its whole content.
TEST_F(PumpTest, AStepOwes100MsAtMost) {
  const StallCase cases[] = {
      {"2 s without a call, full ring", 2000, 0, true, 2, 314},
      {"10 s without a call, full ring", 10000, 1000, true, 2, 314},
      {"tick wrap minus one", 0xFFFFFFFFu, 0, true, 2, 314},
      {"just over 2^31 samples", 48696000, 0, false, 0, OwedLimit},
      {"three days", 3u * 24 * 3600 * 1000, 0, false, 0, OwedLimit},
      {"16 ms on a carry at the limit", 16, OwedLimit, false, 0, OwedLimit},
      {"no time on a carry at the limit", 0, OwedLimit, true, 2, 314},
      {"100 ms exactly", 100, 0, false, 0, 4410},
  };
  for (const StallCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    KnowClient();
    if (c.fullRing) Queue(RingSamples);
    SampleCarry = c.carryBefore;
    fake::Fake().datagrams.clear();
    StepAt(StartTick + c.elapsed);
    EXPECT_EQ(StreamPos, c.blocks * BlockSamples);
    EXPECT_EQ(SampleCarry, c.carry);
    EXPECT_EQ(Audio().size(), 2 * c.blocks);
  }
}

// A host that supplies its audio late (here 10 s of nothing queued) does not
// get the owed time back in a burst once it catches up: the stream runs at
// most 100 ms ahead of real time, then at its pace again.
TEST_F(PumpTest, AStallIsNotRepaidInABurst) {
  KnowClient();
  StepAt(StartTick + 10000);
  ASSERT_EQ(SampleCarry, OwedLimit);
  uint32_t written = 0;
  uint32_t tick = StartTick + 10000;
  TopUp(written);
  CanWrite();  // no time passed: only what was owed leaves
  EXPECT_EQ(StreamPos, 2u * BlockSamples);
  for (int step = 1; step <= 200; ++step) {
    TopUp(written);
    StepAt(tick += 10);
    int64_t owed = OwedLimit + int64_t{step} * 441;
    ASSERT_LE(int64_t{StreamPos}, owed) << "step " << step;
    ASSERT_GT(int64_t{StreamPos}, owed - BlockSamples) << "step " << step;
  }
}

TEST_F(PumpTest, WhilePausedNothingIsSentAndTheClockStands) {
  KnowClient();
  Queue(8192);
  Pause(-1);  // any non-zero value pauses
  fake::Fake().datagrams.clear();
  StepAt(StartTick + 500);
  EXPECT_TRUE(Audio().empty());
  EXPECT_EQ(PumpTick, StartTick);
  EXPECT_EQ(StreamPos, 0u);
  EXPECT_EQ(SampleCarry, 0);
}

// Only the endpoint's own thread has messages of ours waiting: a step on any
// other thread (the player's decode thread) leaves its queue alone, and
// does the rest of its work all the same.
TEST_F(PumpTest, AStepDrainsMessagesOnlyOnTheEndpointsThread) {
  KnowClient();
  Queue(4096);
  for (bool endpointThread : {false, true}) {
    SCOPED_TRACE(endpointThread);
    fake::Fake().onEndpointThread = endpointThread;
    int drains = fake::Fake().drains;
    size_t sent = Audio().size();
    StepAt(PumpTick + 50);
    EXPECT_EQ(fake::Fake().drains, drains + (endpointThread ? 1 : 0));
    EXPECT_EQ(Audio().size(), sent + 2) << "the block left either way";
  }
}

TEST_F(PumpTest, ACommandDrainedInTheStepNamesTheClientForItsBlocks) {
  Queue(4096);
  fake::Fake().onDrain = [] { StoreClient({0x7F000001, 5555}); };
  StepAt(StartTick + 100);
  const auto sent = Audio();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].ipv4, 0x7F000001u);
  EXPECT_EQ(sent[0].port, 5555);
}

// The rings hold no stream before the first Open (they start out zeroed and
// counted as full) nor after Close: a known client gets no audio from such
// steps, whatever the host calls meanwhile; the clock still runs.
TEST_F(PumpTest, NoAudioGoesToAKnownClientWhileNoStreamIsOpen) {
  for (const char* before : {"the first Open", "the next Open"}) {
    SCOPED_TRACE(before);
    if (std::strcmp(before, "the first Open") == 0) {
      streamtest::ResetStreamState();
      AllocateRings();
    } else {
      Close();
      Queue(8192);  // a host that writes without opening
    }
    KnowClient();
    fake::Fake().datagrams.clear();
    for (uint32_t step = 1; step <= 20; ++step) {
      StepAt(StartTick + step * 100);
      CanWrite();
    }
    EXPECT_TRUE(Audio().empty()) << Audio().size() << " audio datagrams";
    EXPECT_TRUE(PumpClockRunning());
  }
  // The next stream is sent as usual.
  ASSERT_EQ(Open(44100, 2, 16, 2000, 500), 256);
  Queue(4096);
  fake::Fake().datagrams.clear();
  StepAt(PumpTick + 100);
  ASSERT_EQ(Audio().size(), 4u);
  EXPECT_EQ(Audio()[0].bytes, ExpectedAudio(LeftRing, 0, true));
}

TEST_F(PumpTest, FlushKeepsTheClockAndTheCarry) {
  KnowClient();
  Queue(4096);
  StepAt(StartTick + 100);  // 4410 owed: two blocks, 314 carried
  ASSERT_EQ(SampleCarry, 314);
  Flush(0);
  EXPECT_EQ(PumpTick, StartTick + 100);
  EXPECT_EQ(SampleCarry, 314);
  Queue(2048);
  fake::Fake().datagrams.clear();
  StepAt(StartTick + 150);  // 314 + 2205 owed: one block
  EXPECT_EQ(SampleCarry, 314 + 2205 - 2048);
  const auto sent = Audio();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes, ExpectedAudio(LeftRing, 0, true));
}

// A client that asked for the lossless form gets the same blocks at the
// same pace, each as parts holding the rings' samples as they are.
TEST_F(PumpTest, ALosslessClientGetsEachBlocksSamplesAsTheyAreAtTheSamePace) {
  for (bool mono : {false, true}) {
    SCOPED_TRACE(mono ? "mono" : "stereo");
    SetUp();
    StoreClientForm({ClientIp, ClientPort}, StreamFormPcm);
    DownMono = mono;
    Queue(8192);
    fake::Fake().datagrams.clear();
    StepAt(StartTick + 100);  // 4410 owed: two blocks, as for any client
    EXPECT_EQ(StreamPos, 2u * BlockSamples);

    std::vector<PcmView> parts;
    for (const auto& d : fake::Fake().datagrams) {
      EXPECT_EQ(d.ipv4, ClientIp);
      PcmView v{};
      ASSERT_TRUE(ReadPcm(d.bytes.data(), d.bytes.size(), v));
      parts.push_back(v);
    }
    const int perBlock = mono ? PcmMonoParts : PcmStereoParts;
    ASSERT_EQ(parts.size(), 2u * perBlock) << "nothing but pcm parts";
    for (size_t i = 0; i < parts.size(); ++i) {
      const PcmView& v = parts[i];
      EXPECT_EQ(v.mono, mono);
      EXPECT_EQ(v.part, static_cast<int>(i) % perBlock);
      EXPECT_EQ(v.blockPosition, static_cast<uint32_t>(i / perBlock) * BlockSamples);
      for (int f = 0; f < v.frames(); ++f) {
        const uint32_t at = v.position() + static_cast<uint32_t>(f);
        if (mono) {
          ASSERT_EQ(static_cast<int16_t>(GetU16(v.samples + 2 * f)), LeftRing[at]) << at;
        } else {
          ASSERT_EQ(static_cast<int16_t>(GetU16(v.samples + 4 * f)), LeftRing[at]) << at;
          ASSERT_EQ(static_cast<int16_t>(GetU16(v.samples + 4 * f + 2)), RightRing[at]) << at;
        }
      }
    }
  }
  DownMono = false;
}

// Each block goes wholly to the client there when it began, in that
// client's form: one that takes over meanwhile gets its own form from the
// next block on, never a form it did not ask for.
TEST_F(PumpTest, AClientTakingOverMidStepGetsItsOwnFormFromTheNextBlock) {
  StoreClientForm({ClientIp, ClientPort}, StreamFormPcm);
  Queue(8192);
  fake::Fake().datagrams.clear();
  int sends = 0;
  fake::Fake().onSend = [&sends] {
    if (++sends == 1) StoreClient({0x0A000002, 6000});  // a handheld, mid-block
  };
  StepAt(StartTick + 100);  // 4410 owed: two blocks
  fake::Fake().onSend = nullptr;
  const auto& sent = fake::Fake().datagrams;
  ASSERT_EQ(sent.size(), static_cast<size_t>(PcmStereoParts) + 2);
  for (int i = 0; i < PcmStereoParts; ++i) {
    EXPECT_EQ(sent[i].ipv4, ClientIp);
    EXPECT_EQ(KindOf(sent[i].bytes.data(), sent[i].bytes.size()), DatagramKind::Pcm);
  }
  for (size_t i = PcmStereoParts; i < sent.size(); ++i) {
    const size_t n = i - PcmStereoParts;
    EXPECT_EQ(sent[i].ipv4, 0x0A000002u);
    EXPECT_EQ(sent[i].bytes,
              ExpectedAudio(n % 2 == 0 ? LeftRing : RightRing,
                            static_cast<uint32_t>(1 + n / 2) * BlockSamples, n % 2 == 0));
  }
}

}  // namespace
}  // namespace orvanta
