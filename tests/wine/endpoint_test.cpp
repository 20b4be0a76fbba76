// The endpoint with real UDP on 127.0.0.1: the test is the handheld.
#include <cstring>

#include "proto/host_abi.h"
#include "harness.h"
#include "proto/wire.h"
#include "remote/sender_table.h"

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
    // A sender's refreshes are bounded (one per RefreshEveryMs after a
    // burst): each command here comes with its own.
    Sleep(orvanta::RefreshEveryMs);
    client.Clear();
    size_t before = host->Commands().size();
    client.Send(bytes, length);
    EXPECT_TRUE(client.WaitCounts(refreshes, refreshes, 0, Bound));
    Buttons all = host->Commands();
    return Buttons(all.begin() + before, all.end());
  }
  Buttons Word(uint32_t word) {
    uint8_t b[4];
    orvanta::PutU32(b, word);
    return Command(b, sizeof b);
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
      {0x00, {}},  // asks for nothing, still answered
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "command word 0x" << std::hex << c.word);
    EXPECT_EQ(Word(c.word), c.pressed);
  }
}

// Every form a handheld written from the protocol may send: only bits 0-4 of
// byte 0 press, and whatever follows the command is ignored. Each is
// answered (its refresh comes to the sender, the client now) and presses
// what those bits say.
TEST_F(Endpoint, EveryFormAHandheldMaySendIsAnsweredAndPresses) {
  auto word = [](uint32_t w, size_t length = 4, uint8_t fill = 0) {
    std::vector<uint8_t> b(length, fill);
    orvanta::PutU32(b.data(), w);
    return b;
  };
  const Buttons next = {ButtonNext};
  const struct {
    const char* form;
    std::vector<uint8_t> bytes;
    Buttons pressed;
  } cases[] = {
      {"0x30", word(0x30), next},
      {"0x50", word(0x50), next},
      {"0x90", word(0x90), next},
      {"0x110", word(0x110), next},
      {"0x10010", word(0x10010), next},
      {"0x01000010", word(0x01000010), next},
      {"0x80000010", word(0x80000010), next},
      {"0xFFFFFFFE", word(0xFFFFFFFE), {ButtonPlay, ButtonPause, ButtonStop, ButtonNext}},
      {"next, 5 bytes ending 01", word(0x10, 5, 0x01), next},
      {"next, then ERROR", word(0x10, 9, 'E'), next},
      {"128 bytes of ones", std::vector<uint8_t>(128, 0x01), {ButtonPrev}},
      {"next, zeros to 1032", word(0x10, orvanta::DatagramBytes), next},
      {"next, zeros to 1033", word(0x10, orvanta::DatagramBytes + 1), next},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    EXPECT_EQ(Command(c.bytes.data(), static_cast<int>(c.bytes.size())), c.pressed);
  }
  // Seven bytes ending AA, a browse word: the browse command's two refreshes.
  std::vector<uint8_t> browse = word(orvanta::BrowseMark, 9, 0xAA);
  orvanta::PutU32(browse.data() + 4, 0x03000005);
  EXPECT_EQ(Command(browse.data(), static_cast<int>(browse.size()), 2), Buttons{});
}

// A datagram shorter than its form is no command: no press, no answer.
TEST_F(Endpoint, DatagramsShorterThanTheirFormAreIgnored) {
  const std::vector<std::vector<uint8_t>> ignored = {{},
                                                     {orvanta::TransportNext},
                                                     {orvanta::KindFolder, 0, 0},
                                                     {0xFF, 0xFF, 0xFF, 0xFF, 0},
                                                     {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0}};
  for (const auto& bytes : ignored) client.Send(bytes.data(), static_cast<int>(bytes.size()));
  // The real command after them is answered, and only it.
  EXPECT_EQ(Word(orvanta::TransportPlay), Buttons{ButtonPlay});
  EXPECT_EQ(host->Commands(), Buttons{ButtonPlay});
  EXPECT_FALSE(
      client.WaitUntil([](const std::vector<Datagram>& all) { return all.size() > 2; }, 100));
}

TEST_F(Endpoint, ACommandBringsStatusThenFolderWithTheHostsAnswers) {
  EXPECT_EQ(Word(0), Buttons{});
  std::vector<Datagram> got = client.Received();
  ASSERT_EQ(got.size(), 2u);
  for (const Datagram& d : got) EXPECT_EQ(d.bytes.size(), size_t(orvanta::DatagramBytes));
  orvanta::StatusView status;
  orvanta::FolderView folder;
  ASSERT_TRUE(got[0].Read(status));
  ASSERT_TRUE(got[1].Read(folder));
  EXPECT_EQ(status.positionMs, HostPositionMs);
  EXPECT_EQ(status.lengthMs, HostLengthS * 1000);
  EXPECT_EQ(status.entryCount, 3);
  EXPECT_EQ(status.currentIndex, HostCurrentIndex);
  EXPECT_EQ(status.title, HostTitles[HostCurrentIndex]);
  // The window of titles goes round the playlist from where the last one
  // stopped.
  ASSERT_LT(status.windowStart, 3);
  ASSERT_GE(status.titles.size(), 3u);
  for (size_t i = 0; i < status.titles.size(); ++i)
    EXPECT_EQ(status.titles[i], HostTitles[(status.windowStart + i) % 3]) << "title " << i;
  // No stream open: idle.
  EXPECT_EQ(status.flags & orvanta::StatusIdleFlag, orvanta::StatusIdleFlag);
  // No browser root: an empty folder.
  EXPECT_EQ(folder.entryCount, 0);
  EXPECT_EQ(folder.windowStart, 0);
  EXPECT_TRUE(folder.names.empty());
}

TEST_F(Endpoint, DatagramsLongerThanTheBufferReadAreCommands) {
  uint8_t big[200];
  std::memset(big, 0, orvanta::CommandBufferBytes);
  big[0] = 0x10;  // next, zero-padded; past the first 128 bytes nothing matters
  std::memset(big + orvanta::CommandBufferBytes, 0x5A, sizeof big - orvanta::CommandBufferBytes);
  EXPECT_EQ(Command(big, sizeof big), Buttons{ButtonNext});
}

// A datagram of the plugin's own size is a command unless it is shaped as
// one of the plugin's own; one byte less or more is, and so is a datagram
// too long for the plugin's buffer.
TEST_F(Endpoint, DatagramsJustShorterOrLongerThanThePluginsOwnAreCommands) {
  std::vector<uint8_t> data(1500, 0);
  data[0] = orvanta::TransportNext;
  for (int length : {orvanta::DatagramBytes - 1, orvanta::DatagramBytes + 1, 1500}) {
    SCOPED_TRACE(::testing::Message() << length << " bytes");
    EXPECT_EQ(Command(data.data(), length), Buttons{ButtonNext});
  }
}

TEST_F(Endpoint, ABrowseCommandThatAsksForNothingBringsTwoRefreshes) {
  uint8_t browse[orvanta::CommandBufferBytes];
  int length = orvanta::BuildBrowseCommand(browse, 3, 5);  // operation 3: none
  EXPECT_EQ(Command(browse, length, 2), Buttons{});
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
  orvanta::StatusView status;
  ASSERT_TRUE(got[0].Read(status));
  EXPECT_EQ(status.flags & orvanta::StatusIdleFlag, orvanta::StatusIdleFlag);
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

// A press makes its sender the client (a second handheld).
TEST_F(Endpoint, AudioFollowsWhicheverClientPressedLast) {
  UdpClient other;
  Word(0);
  other.SendWord(orvanta::TransportPause);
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
