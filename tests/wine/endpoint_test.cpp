// The endpoint with real UDP on 127.0.0.1: the test is the handheld.
#include <cstring>

#include "proto/host_abi.h"
#include "harness.h"
#include "proto/wire.h"

namespace wt {
namespace {

using orvanta::host::ButtonNext;
using orvanta::host::ButtonPause;
using orvanta::host::ButtonPlay;
using orvanta::host::ButtonPrev;
using orvanta::host::ButtonStop;
using Buttons = std::vector<uintptr_t>;

class Endpoint : public PluginTest {
 protected:
  // Sends a command and waits for what it brings back; answers the buttons
  // pressed. A command's buttons are pressed before its refresh is sent, so
  // once the datagrams are here the list is complete.
  Buttons Command(const void* bytes, int length, size_t refreshes = 1) {
    client.Clear();
    size_t before = host->Commands().size();
    client.Send(bytes, length);
    EXPECT_TRUE(client.WaitCounts(refreshes, refreshes, 0, Bound));
    Buttons all = host->Commands();
    return Buttons(all.begin() + before, all.end());
  }
  Buttons Word(uint32_t word) {
    uint8_t b[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
    return Command(b, 4);
  }

  UdpClient client;
};

TEST_F(Endpoint, TransportFlagsPressTheirButtonsInOrder) {
  const struct {
    uint32_t word;
    Buttons pressed;
  } cases[] = {
      {0x1F, {ButtonPrev, ButtonPlay, ButtonPause, ButtonStop, ButtonNext}},
      {0x01, {ButtonPrev}},
      {0x02, {ButtonPlay}},
      {0x04, {ButtonPause}},
      {0x08, {ButtonStop}},
      {0x10, {ButtonNext}},
      {0x12, {ButtonPlay, ButtonNext}},
      {0xE0, {}},                 // bits 5 to 7 mean nothing
      {0x00, {}},                 // asks for nothing, still answered
      {0xFFFFFFFE, {ButtonPlay, ButtonPause, ButtonStop, ButtonNext}},
      {0x7F7F7F00, {}},           // bytes 1 to 3 are not flags
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "command word 0x" << std::hex << c.word);
    EXPECT_EQ(Word(c.word), c.pressed);
  }
}

TEST_F(Endpoint, ACommandBringsStatusThenFolderWithTheHostsAnswers) {
  EXPECT_EQ(Word(0), Buttons{});
  std::vector<Datagram> got = client.Received();
  ASSERT_EQ(got.size(), 2u);
  const Datagram& status = got[0];
  const Datagram& folder = got[1];
  ASSERT_TRUE(status.status());
  ASSERT_TRUE(folder.folder());
  for (const Datagram* d : {&status, &folder}) {
    EXPECT_EQ(d->bytes.size(), static_cast<size_t>(orvanta::DatagramBytes));
    EXPECT_EQ(d->bytes[3], orvanta::ControlMark);
  }
  EXPECT_EQ(static_cast<int32_t>(status.u32(orvanta::StatusPositionOffset)), HostPositionMs);
  EXPECT_EQ(static_cast<int32_t>(status.u32(orvanta::StatusLengthOffset)), HostLengthS * 1000);
  EXPECT_EQ(status.u32(orvanta::StatusCountOffset), 3u);
  EXPECT_EQ(status.u32(orvanta::StatusIndexOffset) & 0xFFFF, uint32_t(HostCurrentIndex));
  EXPECT_EQ(status.shortText(orvanta::StatusTitleOffset), HostTitles[HostCurrentIndex]);
  // No stream open: idle.
  EXPECT_EQ(status.bytes[orvanta::StatusFlagsOffset] & orvanta::StatusIdleFlag,
            orvanta::StatusIdleFlag);
  // No browser root: an empty folder.
  EXPECT_EQ(folder.u32(orvanta::FolderCountOffset), 0u);
}

TEST_F(Endpoint, DatagramsOfAnyLengthAreCommands) {
  uint8_t big[200];
  std::memset(big, 0xFF, sizeof big);
  big[0] = 0x10;  // next, and the rest past the first 128 bytes means nothing
  std::memset(big + 4, 0x5A, sizeof big - 4);
  EXPECT_EQ(Command(big, sizeof big), Buttons{ButtonNext});
  EXPECT_EQ(Command(big, 0), Buttons{});  // an empty datagram still makes a client
  EXPECT_EQ(Command(big, 1), Buttons{ButtonNext});
}

TEST_F(Endpoint, ABrowseCommandThatAsksForNothingBringsTwoRefreshes) {
  uint8_t browse[8] = {0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 3};  // operation 3: none
  EXPECT_EQ(Command(browse, sizeof browse, 2), Buttons{});
  EXPECT_EQ(host->clears(), 0);
  std::vector<Datagram> got = client.Received();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(got[0].status() && got[1].folder() && got[2].status() && got[3].folder());
}

TEST_F(Endpoint, CloseWithAClientSendsStatusAndFolderAtOnce) {
  Word(0);
  ASSERT_EQ(plugin->Open(44100, 2, 16, 500, 0), 256);
  client.Clear();
  ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
  ASSERT_TRUE(client.WaitCounts(1, 1, 0, Bound));
  std::vector<Datagram> got = client.Received();
  ASSERT_TRUE(got[0].status());
  EXPECT_EQ(got[0].bytes[orvanta::StatusFlagsOffset] & orvanta::StatusIdleFlag,
            orvanta::StatusIdleFlag);
}

TEST_F(Endpoint, AudioFlowsToTheClientOnceTheClockRuns) {
  Word(0);
  client.Clear();
  ASSERT_EQ(plugin->Open(44100, 2, 16, 500, 0), 256);
  uint32_t frame = 0;
  ASSERT_TRUE(Stream(plugin, client, frame, [&] { return client.Count().audio >= 8; }));
  ExpectAudioInOrder(client.Received(), 4);
  ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
}

TEST_F(Endpoint, AudioFollowsWhicheverClientSentLast) {
  UdpClient other;
  Word(0);
  other.SendWord(0);
  ASSERT_TRUE(other.WaitCounts(1, 1, 0, Bound));
  client.Clear();
  ASSERT_EQ(plugin->Open(44100, 2, 16, 500, 0), 256);
  uint32_t frame = 0;
  ASSERT_TRUE(Stream(plugin, client, frame, [&] { return other.Count().audio >= 4; }));
  EXPECT_EQ(client.Count().audio, 0u);
  ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
}

TEST_F(Endpoint, InitForgetsTheClientOfTheRunBefore) {
  Word(0);
  ASSERT_TRUE(host->Run([this] { plugin->Quit(); }));
  ASSERT_TRUE(host->Run([this] { plugin->Init(); }));
  client.Clear();
  // With no client the clock still drains the ring, so the room comes back,
  // but nothing is sent.
  ASSERT_EQ(plugin->Open(44100, 2, 16, 500, 0), 256);
  uint32_t frame = 0;
  ASSERT_TRUE(Stream(plugin, client, frame, [&] { return frame >= 131072 + 4 * 2048; }));
  EXPECT_EQ(client.size(), 0u);
  ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
}

}  // namespace
}  // namespace wt
