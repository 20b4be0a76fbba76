// The module record the host receives and the Init / Quit lifecycle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/plugin.h"
#include "remote/dispatch.h"
#include "stream_fixture.h"

namespace orvanta {
namespace {

using streamtest::Frames;

class PluginTest : public streamtest::StreamTest {
 protected:
  void TearDown() override {
    OutModule.hMainWindow = nullptr;
    OutModule.hDllInstance = nullptr;
    StreamTest::TearDown();
  }

  static bool RingsAreZero() {
    for (int32_t i = 0; i < RingSamples; ++i)
      if (LeftRing[i] != 0 || RightRing[i] != 0) return false;
    return true;
  }
};

TEST_F(PluginTest, TheRecordAsLoaded) {
  EXPECT_EQ(OutModule.version, 0x10);
  ASSERT_NE(OutModule.description, nullptr);
  EXPECT_STREQ(OutModule.description, "Orvanta");
  EXPECT_EQ(OutModule.id, 0x0C4B7000);
  EXPECT_EQ(OutModule.id, 206270464);
  EXPECT_EQ(OutModule.hMainWindow, nullptr);
  EXPECT_EQ(OutModule.hDllInstance, nullptr);
}

TEST_F(PluginTest, EveryOperationSlotHoldsItsOperation) {
  EXPECT_EQ(OutModule.Config, &ShowConfig);
  EXPECT_EQ(OutModule.About, &About);
  EXPECT_EQ(OutModule.Init, &Init);
  EXPECT_EQ(OutModule.Quit, &Quit);
  EXPECT_EQ(OutModule.Open, &Open);
  EXPECT_EQ(OutModule.Close, &Close);
  EXPECT_EQ(OutModule.Write, &Write);
  EXPECT_EQ(OutModule.CanWrite, &CanWrite);
  EXPECT_EQ(OutModule.IsPlaying, &IsPlaying);
  EXPECT_EQ(OutModule.Pause, &Pause);
  EXPECT_EQ(OutModule.SetVolume, &SetVolume);
  EXPECT_EQ(OutModule.SetPan, &SetPan);
  EXPECT_EQ(OutModule.Flush, &Flush);
  EXPECT_EQ(OutModule.GetOutputTime, &GetOutputTime);
  EXPECT_EQ(OutModule.GetWrittenTime, &GetWrittenTime);
}

// Without a pass-through the output time is what the client has been sent
// (the blocks the pump took, in ms at 44.1 samples per ms) and the written
// time that plus what still waits in the rings; both from 0 after Open and
// from the Flush value after a seek, and 0 again after Close.
TEST_F(PluginTest, WithoutAPassThruTheTimesAreTheHeardAndTheWrittenPositions) {
  auto both = [] { return std::vector<int32_t>{GetOutputTime(), GetWrittenTime()}; };
  using Times = std::vector<int32_t>;
  Init();
  EXPECT_EQ(both(), (Times{0, 0})) << "no stream open";
  fake::Fake().tick = 500;
  Open(44100, 2, 16, 2000, 500);
  EXPECT_EQ(both(), (Times{0, 0})) << "just opened";
  std::vector<char> buf = Frames(0, 10000);
  ASSERT_EQ(Write(buf.data(), static_cast<int32_t>(buf.size())), 0);  // starts the clock
  EXPECT_EQ(both(), (Times{0, 226})) << "10000 samples queued: 226.7 ms";
  fake::Fake().tick = 600;  // 4410 owed: two blocks leave
  CanWrite();
  EXPECT_EQ(both(), (Times{92, 226})) << "4096 samples taken: 92.9 ms";

  Flush(61000);  // a seek to 61 s
  EXPECT_EQ(both(), (Times{61000, 61000}));
  ASSERT_EQ(Write(buf.data(), 2048 * 4), 0);
  EXPECT_EQ(both(), (Times{61000, 61046}));
  fake::Fake().tick = 700;
  CanWrite();
  EXPECT_EQ(both(), (Times{61046, 61046}));

  Close();
  EXPECT_EQ(both(), (Times{0, 0})) << "after Close";
  Quit();
}

TEST_F(PluginTest, AboutShowsTheInformationBoxOwnedByItsParent) {
  int owner = 0;
  About(&owner);
  About(nullptr);
  const auto& boxes = fake::Fake().messageBoxes;
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0],
            std::to_string(reinterpret_cast<uintptr_t>(&owner)) + "|Orvanta NDS output|Orvanta");
  EXPECT_EQ(boxes[1], "0|Orvanta NDS output|Orvanta");
}

TEST_F(PluginTest, InitSizesZeroedRingsForgetsTheClientAndOpensTheEndpoint) {
  StoreClient({0x7F000001, 1234});
  Init();
  ASSERT_NE(LeftRing, nullptr);
  ASSERT_NE(RightRing, nullptr);
  EXPECT_TRUE(RingsAreZero());
  EXPECT_FALSE(LoadClient().known());
  EXPECT_TRUE(fake::Fake().endpointOpen);
  // Loading and Init send nothing to the host or the network.
  EXPECT_TRUE(fake::Fake().hostCalls.empty());
  EXPECT_TRUE(fake::Fake().datagrams.empty());
  Quit();
}

TEST_F(PluginTest, InitLeavesTheStreamCountersAlone) {
  FreeSamples = 17;
  WriteIndex = 5;
  Is16Bit = 1;
  Init();
  EXPECT_EQ(FreeSamples.load(), 17);
  EXPECT_EQ(WriteIndex, 5);
  EXPECT_EQ(Is16Bit.load(), 1);
  Quit();
}

TEST_F(PluginTest, ATakenPortLeavesNoEndpointButInitGoesOn) {
  fake::Fake().endpointFails = true;
  StoreClient({0x7F000001, 1234});
  EXPECT_NO_THROW(Init());
  EXPECT_FALSE(fake::Fake().endpointOpen);
  ASSERT_NE(LeftRing, nullptr);
  EXPECT_FALSE(LoadClient().known());
  // Local playback carries on: the rings take audio and the clock drains them.
  fake::Fake().tick = 100;
  EXPECT_EQ(Open(44100, 2, 16, 2000, 500), 256);
  std::vector<char> buf = Frames(0, 4096);
  EXPECT_EQ(Write(buf.data(), static_cast<int32_t>(buf.size())), 0);
  EXPECT_EQ(CanWrite(), (RingSamples - HeadroomSamples - 4096) * 4);
  fake::Fake().tick = 200;  // 4410 samples owed: both blocks given back
  EXPECT_EQ(CanWrite(), (RingSamples - HeadroomSamples) * 4);
  Close();
  Quit();
}

TEST_F(PluginTest, QuitClosesTheEndpointAndReleasesTheRings) {
  Init();
  Quit();
  EXPECT_FALSE(fake::Fake().endpointOpen);
  EXPECT_EQ(LeftRing, nullptr);
  EXPECT_EQ(RightRing, nullptr);
}

// The client outlives Quit and so do the counters; a host that still calls
// the output after Quit (or Close after it) must not make the pump read
// rings that are gone.
TEST_F(PluginTest, OutputCalledAfterQuitReadsNoRing) {
  Init();
  KnowClient();
  Open(44100, 2, 16, 2000, 500);
  fake::Fake().tick = 100;
  std::vector<char> buf = Frames(0, 8192);
  ASSERT_EQ(Write(buf.data(), static_cast<int32_t>(buf.size())), 0);
  Quit();
  ASSERT_EQ(LeftRing, nullptr);
  fake::Fake().datagrams.clear();

  fake::Fake().tick = 200;  // 4410 owed: two blocks due, none left to read
  EXPECT_EQ(CanWrite(), (RingSamples - HeadroomSamples - 8192 + 4096) * 4);
  EXPECT_EQ(Write(buf.data(), 16), 0);
  Close();
  for (const auto& d : fake::Fake().datagrams)
    EXPECT_NE(KindOf(d.bytes.data(), d.bytes.size()), DatagramKind::Audio);
}

TEST_F(PluginTest, InitAgainAfterQuitInOneLoad) {
  int window = 0;
  OutModule.hMainWindow = &window;  // the host's fields survive the cycle
  Init();
  fake::Fake().tick = 100;
  Open(44100, 2, 16, 2000, 500);
  std::vector<char> buf = Frames(0, 1000);
  ASSERT_EQ(Write(buf.data(), static_cast<int32_t>(buf.size())), 0);
  Quit();

  Init();
  ASSERT_NE(LeftRing, nullptr);
  EXPECT_TRUE(RingsAreZero()) << "fresh rings hold no earlier stream";
  EXPECT_TRUE(fake::Fake().endpointOpen);
  EXPECT_EQ(OutModule.hMainWindow, &window);
  Open(44100, 2, 16, 2000, 500);
  ASSERT_EQ(Write(buf.data(), static_cast<int32_t>(buf.size())), 0);
  EXPECT_EQ(LeftRing[999], streamtest::LeftOf(999));
  Close();
  Quit();
  EXPECT_EQ(LeftRing, nullptr);
}

TEST_F(PluginTest, EachInitStartsWithAFullCommandBudget) {
  const uint8_t next[4] = {TransportNext, 0, 0, 0};
  auto presses = [] {
    size_t n = 0;
    for (const fake::HostCall& c : fake::Fake().hostCalls) n += c.msg == host::WmCommand;
    return n;
  };
  Init();
  for (int i = 0; i < CommandBurst; ++i) DispatchDatagram(next, 4, 0x7F000001, 40000);
  Quit();
  fake::Fake().hostCalls.clear();
  Init();  // at the same tick: time has refilled nothing
  for (int i = 0; i < CommandBurst + 1; ++i) DispatchDatagram(next, 4, 0x7F000001, 40000);
  EXPECT_EQ(presses(), static_cast<size_t>(CommandBurst));
  Quit();
}

}  // namespace
}  // namespace orvanta
