#include "remote/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/output.h"
#include "frame/output_ops.h"
#include "browser/folder_tree.h"
#include "fake/fake_platform.h"
#include "stream_fixture.h"
#include "proto/host_abi.h"
#include "remote/client.h"
#include "proto/wire.h"
#include "remote/refresh.h"
#include "remote/sender_table.h"
#include "settings/settings.h"

namespace orvanta {
namespace {

constexpr uint32_t Ip(int a, int b, int c, int d) {
  return static_cast<uint32_t>(a) << 24 | b << 16 | c << 8 | d;
}

TEST(AcceptedSource, LocalNetworksOnly) {
  struct Case {
    uint32_t ip;
    bool accepted;
  };
  const Case cases[] = {
      {Ip(127, 0, 0, 1), true},        {Ip(127, 255, 255, 255), true},
      {Ip(126, 255, 255, 255), false}, {Ip(128, 0, 0, 0), false},
      {Ip(10, 0, 0, 0), true},         {Ip(10, 255, 255, 255), true},
      {Ip(9, 255, 255, 255), false},   {Ip(11, 0, 0, 0), false},
      {Ip(172, 16, 0, 0), true},       {Ip(172, 31, 255, 255), true},
      {Ip(172, 15, 255, 255), false},  {Ip(172, 32, 0, 0), false},
      {Ip(192, 168, 0, 0), true},      {Ip(192, 168, 255, 255), true},
      {Ip(192, 167, 255, 255), false}, {Ip(192, 169, 0, 0), false},
      {Ip(169, 254, 0, 0), true},      {Ip(169, 254, 255, 255), true},
      {Ip(169, 253, 255, 255), false}, {Ip(169, 255, 0, 0), false},
      {Ip(100, 64, 0, 0), true},       {Ip(100, 127, 255, 255), true},
      {Ip(100, 63, 255, 255), false},  {Ip(100, 128, 0, 0), false},
      {Ip(8, 8, 8, 8), false},         {Ip(0, 0, 0, 0), false},
      {Ip(224, 0, 0, 1), false},       {Ip(255, 255, 255, 255), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsAcceptedSource(c.ip), c.accepted)
        << (c.ip >> 24) << "." << (c.ip >> 16 & 255) << "." << (c.ip >> 8 & 255) << "."
        << (c.ip & 255);
}

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    streamtest::ResetStreamState();
    Is16Bit = 1;              // a stream is open
    fake::Fake().tick = 100;  // a forced refresh is never due on its own here
  }
  void TearDown() override {
    CurrentFolder = nullptr;
    fake::ResetFake();
  }

  // No client, no budget spent, nothing heard or sent yet.
  static void StartAfresh() {
    ResetClient();
    ResetDispatch();
    fake::Fake().hostCalls.clear();
    fake::Fake().datagrams.clear();
  }

  // The default sender has an accepted address and port, so a test that names neither is about the
  // bytes alone. An empty vector arrives as length 0 with a pointer that may be null.
  static void Receive(std::vector<uint8_t> bytes, uint32_t ip = Ip(192, 168, 1, 20),
                      uint16_t port = 51000) {
    DispatchDatagram(bytes.data(), static_cast<int>(bytes.size()), ip, port);
  }

  static std::vector<uintptr_t> Buttons() {
    std::vector<uintptr_t> out;
    for (const fake::HostCall& c : fake::Fake().hostCalls) {
      // A refresh also sends messages to the host, but as WmUser. Skipping what isn't WmCommand
      // leaves just the presses, in the order they were made.
      if (c.msg != host::WmCommand) continue;
      EXPECT_EQ(c.lParam, 0);
      out.push_back(c.wParam);
    }
    return out;
  }

  // Reduces each sent datagram to its kind, in sending order. One refresh shows up as two entries,
  // so a count of datagrams is twice the count of refreshes.
  static std::vector<DatagramKind> Kinds() {
    std::vector<DatagramKind> out;
    for (const fake::SentDatagram& d : fake::Fake().datagrams)
      out.push_back(KindOf(d.bytes.data(), d.bytes.size()));
    return out;
  }
};

// A refresh is a status datagram followed by a folder datagram. The comparison is by position, so
// folder before status would fail too.
const std::vector<DatagramKind> OneRefresh = {DatagramKind::Status, DatagramKind::Folder};
// What a browse command brings: the pair twice, not two status datagrams followed by two folder
// datagrams.
const std::vector<DatagramKind> TwoRefreshes = {DatagramKind::Status, DatagramKind::Folder,
                                                DatagramKind::Status, DatagramKind::Folder};

TEST_F(Dispatch, AnyCommandMakesItsSenderTheClientAndBringsARefresh) {
  // Four zero bytes are a transport command with no button set: it names the client and brings a
  // refresh but presses nothing.
  Receive({0, 0, 0, 0}, Ip(10, 1, 2, 3), 7000);
  ClientEndpoint client = LoadClient();
  EXPECT_EQ(client.ipv4, Ip(10, 1, 2, 3));
  EXPECT_EQ(client.port, 7000);
  EXPECT_TRUE(Buttons().empty());
  EXPECT_EQ(Kinds(), OneRefresh);
  // Both datagrams already go to the new sender, which holds only if the client is stored before
  // the refresh is sent.
  for (const fake::SentDatagram& d : fake::Fake().datagrams) {
    EXPECT_EQ(d.ipv4, Ip(10, 1, 2, 3));
    EXPECT_EQ(d.port, 7000);
  }
}

// Services that answer anything (echo 7, chargen 19, DNS 53, NTP 123)
// live below port 1024: a command from there would start a loop.
TEST_F(Dispatch, SourcePortsOfWellKnownServicesAreDroppedSilently) {
  // 0 and 1023 are the two ends of the refused range. The bytes are a valid command from an
  // accepted address, so the port is the sole reason for the drop.
  for (uint16_t port : {0, 7, 19, 53, 123, 1023}) {
    Receive({TransportNext, 0, 0, 0}, Ip(192, 168, 0, 9), port);
    EXPECT_FALSE(LoadClient().known()) << port;
  }
  EXPECT_TRUE(fake::Fake().hostCalls.empty());
  EXPECT_TRUE(fake::Fake().datagrams.empty());
  Receive({TransportNext, 0, 0, 0}, Ip(192, 168, 0, 9), FirstClientPort);
  EXPECT_EQ(LoadClient().port, FirstClientPort);
  EXPECT_EQ(Kinds(), OneRefresh);
}

TEST_F(Dispatch, SourceOutsideTheLocalNetworksIsDroppedSilently) {
  // 0x1F sets all five transport flags. Were the source let through, the host record would show
  // five presses.
  Receive({0x1F, 0, 0, 0}, Ip(203, 0, 113, 9), 50123);
  EXPECT_FALSE(LoadClient().known());
  EXPECT_TRUE(fake::Fake().hostCalls.empty());
  EXPECT_TRUE(fake::Fake().datagrams.empty());

  // An accepted client stays the client when a forged one follows.
  Receive({0, 0, 0, 0}, Ip(192, 168, 0, 5), 4000);
  // Removes the refresh the accepted command brought, so that the emptiness checked below speaks
  // for the refused datagram alone.
  fake::Fake().datagrams.clear();
  Receive({0, 0, 0, 0}, Ip(8, 8, 8, 8), 50053);
  EXPECT_EQ(LoadClient().ipv4, Ip(192, 168, 0, 5));
  EXPECT_EQ(LoadClient().port, 4000);
  EXPECT_TRUE(fake::Fake().datagrams.empty());
}

TEST_F(Dispatch, TransportFlagsPressButtonsInOrder) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::vector<uintptr_t> buttons;
  };
  // Bits 0 to 4 stand for buttons 40044 to 40048, lowest bit first. 0x09 is bits 0 and 3, hence
  // 40044 and 40047 with nothing for the gap between them.
  const Case cases[] = {
      {{0x1F, 0, 0, 0}, {40044, 40045, 40046, 40047, 40048}},
      {{0x09, 0, 0, 0}, {40044, 40047}},
  };
  for (const Case& c : cases) {
    fake::Fake().hostCalls.clear();
    fake::Fake().datagrams.clear();
    Receive(c.bytes);
    EXPECT_EQ(Buttons(), c.buttons) << "first byte " << (c.bytes.empty() ? -1 : c.bytes[0]);
    EXPECT_EQ(Kinds(), OneRefresh);
  }
}

TEST_F(Dispatch, ButtonsArePressedBeforeTheRefreshAsksTheHost) {
  Receive({TransportNext, 0, 0, 0});
  const auto& calls = fake::Fake().hostCalls;
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].msg, host::WmCommand);
  EXPECT_EQ(calls[0].wParam, host::ButtonNext);
  // Everything after the press must be a query. A query ahead of it would let the refresh report
  // the player's state from before the button took effect.
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].msg, host::WmUser) << i;
}

TEST_F(Dispatch, TwoHundredByteCommandIsHandledByItsFirst128Bytes) {
  std::vector<uint8_t> bytes(200, 0x1F);  // past the 128 read: never looked at
  // Bytes 0 to 127 become zero and bytes 128 to 199 keep 0x1F. The flag byte is written
  // afterwards, as this fill would wipe it.
  std::fill(bytes.begin(), bytes.begin() + CommandBufferBytes, 0);
  bytes[0] = TransportPlay;
  Receive(bytes);
  EXPECT_EQ(Buttons(), (std::vector<uintptr_t>{host::ButtonPlay}));
  EXPECT_EQ(Kinds(), OneRefresh);
}

// Grows the bytes to the given length, using fill for the added ones only. A shorter length cuts
// instead, which is how a full status datagram becomes one of 1031 bytes.
std::vector<uint8_t> Padded(std::vector<uint8_t> bytes, size_t length, uint8_t fill = 0) {
  bytes.resize(length, fill);
  return bytes;
}

std::vector<uint8_t> WithByte(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
  // at() throws when the offset lies past the end, so a case must pad first: byte 127 can be set
  // only after padding to 128.
  bytes.at(at) = value;
  return bytes;
}

// What a reply that echoes the request's first bytes and adds an error text
// (a memcached-style UDP frame header, say) makes of one of our datagrams.
std::vector<uint8_t> EchoWithError(const std::vector<uint8_t>& request, size_t echoed) {
  // The echoed count must not exceed the request's length, since the iterator arithmetic isn't
  // checked. The text follows directly: with 8 bytes echoed, byte 8 of the reply is 'S'.
  std::vector<uint8_t> reply(request.begin(), request.begin() + echoed);
  const std::string error = "SERVER_ERROR unknown command\r\n";
  reply.insert(reply.end(), error.begin(), error.end());
  return reply;
}

// A command as the protocol reads it: a transport word is any word but the
// browse mark, and only bits 0-4 of byte 0 press; a browse command is the
// mark and the next word; whatever follows the command is ignored. Each
// form a handheld may send is answered, presses what it says and makes its
// sender the client. Shorter than its form, or one of the plugin's own
// datagrams at its own size, it is none.
// One of each of the plugin's own datagrams, and our clients' stream-form ask.
struct OwnForms {
  std::vector<uint8_t> status = std::vector<uint8_t>(DatagramBytes, 0);
  std::vector<uint8_t> folder = std::vector<uint8_t>(DatagramBytes, 0);
  std::vector<uint8_t> audio = std::vector<uint8_t>(DatagramBytes, 0);
  std::vector<uint8_t> pcm = std::vector<uint8_t>(PcmDatagramBytes, 0);
  std::vector<uint8_t> lossless = std::vector<uint8_t>(8, 0);

  OwnForms() {
    StatusHead head{};
    head.flags = StatusIdleFlag;
    head.positionMs = 61000;
    PutStatusHead(status.data(), head);
    folder[0] = KindFolder;
    folder[MarkByteOffset] = ControlMark;
    PutAudioPrefix(audio.data(), 2048, false, 0);
    std::vector<int16_t> samples(BlockSamples, 0x1F1F);
    PutPcmPart(pcm.data(), 2048, 1, samples.data(), samples.data());
    BuildBrowseCommand(lossless.data(), BrowseStreamForm, StreamFormPcm);
  }
};

TEST_F(Dispatch, EveryFormAHandheldMaySendIsACommand) {
  const OwnForms own;
  const std::vector<uint8_t>& statusBytes = own.status;
  const std::vector<uint8_t>& folder = own.folder;
  const std::vector<uint8_t>& audio = own.audio;
  const std::vector<uint8_t>& pcm = own.pcm;
  const std::vector<uint8_t>& lossless = own.lossless;
  const std::vector<uint8_t> next = {TransportNext, 0, 0, 0};
  const std::vector<uint8_t> enter = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, BrowseEnter};
  const std::vector<uint8_t> unknownOp = {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0x7E};
  using B = std::vector<uintptr_t>;
  const B none;
  const B pressNext = {host::ButtonNext};
  const B pressPrev = {host::ButtonPrev};
  const B fourButtons = {host::ButtonPlay, host::ButtonPause, host::ButtonStop, host::ButtonNext};
  auto word = [](uint32_t w) {
    std::vector<uint8_t> b(4);
    PutU32(b.data(), w);
    return b;
  };
  struct Case {
    const char* form;
    std::vector<uint8_t> bytes;
    bool command;
    B buttons;
    const std::vector<DatagramKind>* refreshes;
  };
  const Case cases[] = {
      {"transport, 4 bytes", next, true, pressNext, &OneRefresh},
      {"transport 0x30 (bit 5)", word(0x30), true, pressNext, &OneRefresh},
      {"transport 0x50 (bit 6)", word(0x50), true, pressNext, &OneRefresh},
      {"transport 0x90 (bit 7)", word(0x90), true, pressNext, &OneRefresh},
      {"transport 0x110 (byte 1)", word(0x110), true, pressNext, &OneRefresh},
      {"transport 0x10010 (byte 2)", word(0x10010), true, pressNext, &OneRefresh},
      {"transport 0x01000010 (byte 3)", word(0x01000010), true, pressNext, &OneRefresh},
      {"transport 0x80000010", word(0x80000010), true, pressNext, &OneRefresh},
      {"transport 0xFFFFFFFE", word(0xFFFFFFFE), true, fourButtons, &OneRefresh},
      {"transport 0xE0 (no button bit)", word(0xE0), true, none, &OneRefresh},
      {"transport, 5 bytes ending 01", Padded(next, 5, 0x01), true, pressNext, &OneRefresh},
      {"transport, 7 bytes ending AA", WithByte(Padded(next, 7), 6, 0xAA), true, pressNext,
       &OneRefresh},
      {"128 bytes of ones", std::vector<uint8_t>(128, 0x01), true, pressPrev, &OneRefresh},
      {"transport, zeros to 128", Padded(next, 128), true, pressNext, &OneRefresh},
      {"transport, zeros to 1031", Padded(next, DatagramBytes - 1), true, pressNext, &OneRefresh},
      {"transport, zeros to 1032", Padded(next, DatagramBytes), true, pressNext, &OneRefresh},
      {"transport, zeros to 1033", Padded(next, DatagramBytes + 1), true, pressNext, &OneRefresh},
      {"transport, then 300 bytes of 5A", Padded(next, 300, 0x5A), true, pressNext, &OneRefresh},
      {"browse, 8 bytes", enter, true, none, &TwoRefreshes},
      {"browse, zeros to 128", Padded(enter, 128), true, none, &TwoRefreshes},
      {"browse, then a CR", WithByte(Padded(enter, 9), 8, '\r'), true, none, &TwoRefreshes},
      {"browse, byte 127 set", WithByte(Padded(enter, 128), 127, 1), true, none, &TwoRefreshes},
      {"browse, an unknown operation", unknownOp, true, none, &TwoRefreshes},
      {"stream form, zeros to 128", Padded(lossless, 128), true, none, &TwoRefreshes},
      // a reply echoing the first bytes of ours reads as what its bytes say
      {"status echoed, 8 bytes and a text", EchoWithError(statusBytes, 8), true, none, &OneRefresh},
      {"folder echoed, 8 bytes and a text", EchoWithError(folder, 8), true, pressPrev, &OneRefresh},
      {"transport, 1 byte", {TransportNext}, false, none, nullptr},
      {"transport, 3 bytes", {TransportNext, 0, 0}, false, none, nullptr},
      {"empty", {}, false, none, nullptr},
      {"browse, 7 bytes", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}, false, none, nullptr},
      {"folder echoed, its first 3 bytes", {KindFolder, 0, 0}, false, none, nullptr},
      {"status echoed whole", statusBytes, false, none, nullptr},
      {"folder echoed whole", folder, false, none, nullptr},
      {"audio echoed whole", audio, false, none, nullptr},
      {"pcm echoed whole", pcm, false, none, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    StartAfresh();
    EXPECT_EQ(IsCommandDatagram(c.bytes.data(), static_cast<int>(c.bytes.size())), c.command);
    Receive(c.bytes, Ip(192, 168, 1, 20), 51000);
    EXPECT_EQ(Buttons(), c.buttons);
    if (!c.command) {
      EXPECT_FALSE(LoadClient().known());
      EXPECT_TRUE(fake::Fake().hostCalls.empty());
      EXPECT_TRUE(fake::Fake().datagrams.empty());
      continue;
    }
    EXPECT_EQ(LoadClient().ipv4, Ip(192, 168, 1, 20));
    EXPECT_EQ(LoadClient().port, 51000);
    EXPECT_EQ(Kinds(), *c.refreshes);
    for (const fake::SentDatagram& d : fake::Fake().datagrams) EXPECT_EQ(d.port, 51000);
  }
}

// Not a command spends none of the budget: a real command right after a
// flood of echoed replies still runs.
TEST_F(Dispatch, WhatIsNotACommandSpendsNoBudget) {
  const std::vector<uint8_t> echoed = {0x01, 0x00, ControlMark};
  for (int i = 0; i < 200; ++i) Receive(echoed);
  Receive({TransportPlay, 0, 0, 0});
  EXPECT_EQ(Buttons(), (std::vector<uintptr_t>{host::ButtonPlay}));
  EXPECT_EQ(Kinds(), OneRefresh);
}

// A press is a user's doing: a second handheld, a desktop client.
TEST_F(Dispatch, ClientsPressingInTurnEachBecomeTheClient) {
  Receive({TransportPlay, 0, 0, 0}, Ip(127, 0, 0, 1), 1111);
  Receive({TransportPlay, 0, 0, 0}, Ip(169, 254, 3, 4), 2222);
  Receive({TransportPlay, 0, 0, 0}, Ip(127, 0, 0, 1), 3333);
  const auto& sent = fake::Fake().datagrams;
  ASSERT_EQ(sent.size(), 6u);
  const std::pair<uint32_t, uint16_t> to[] = {{Ip(127, 0, 0, 1), 1111},
                                              {Ip(169, 254, 3, 4), 2222},
                                              {Ip(127, 0, 0, 1), 3333}};
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].ipv4, to[i / 2].first) << i;
    EXPECT_EQ(sent[i].port, to[i / 2].second) << i;
  }
}

// What the plugin itself sends (status, folder, audio: all DatagramBytes
// long) is never a command, whoever sends it back: an echo service, another
// plugin, or a forged copy from the plugin's own address.
TEST_F(Dispatch, TheDatagramsThePluginSendsAreNeverCommands) {
  Receive({0, 0, 0, 0}, Ip(192, 168, 0, 5), 4000);  // the real client
  ASSERT_EQ(Kinds(), OneRefresh);
  std::vector<std::vector<uint8_t>> own(fake::Fake().datagrams.size());
  for (size_t i = 0; i < own.size(); ++i) own[i] = fake::Fake().datagrams[i].bytes;
  std::vector<uint8_t> audio(DatagramBytes, 0);
  PutAudioPrefix(audio.data(), 0, true, 0);
  own.push_back(audio);

  for (const auto& bytes : own) {
    fake::Fake().datagrams.clear();
    fake::Fake().hostCalls.clear();
    Receive(bytes, Ip(127, 0, 0, 1), RemotePort);
    Receive(bytes, Ip(10, 0, 0, 7), 40000);
    EXPECT_TRUE(fake::Fake().datagrams.empty()) << "answered with more of them";
    EXPECT_TRUE(fake::Fake().hostCalls.empty());
    EXPECT_EQ(LoadClient().ipv4, Ip(192, 168, 0, 5)) << "the client stays";
    EXPECT_EQ(LoadClient().port, 4000);
  }

  // One byte more or less is a datagram of no kind the plugin sends.
  for (int length : {DatagramBytes - 1, DatagramBytes + 1}) {
    fake::Fake().datagrams.clear();
    std::vector<uint8_t> bytes(length, 0);
    bytes[0] = TransportPlay;
    Receive(bytes, Ip(10, 0, 0, 8), 8000);
    EXPECT_EQ(Kinds(), OneRefresh) << length;
    EXPECT_EQ(LoadClient().ipv4, Ip(10, 0, 0, 8));
  }
}

// A burst of presses, however long, presses and refreshes a bounded
// number of times: PressBurst at once, then one per PressIntervalMs, and
// RefreshBurst refreshes.
TEST_F(Dispatch, ABurstOfCommandsIsBoundedByTheCommandBudget) {
  for (int i = 0; i < 200; ++i) Receive({TransportPrev, 0, 0, 0});
  EXPECT_EQ(Buttons().size(), static_cast<size_t>(PressBurst));
  EXPECT_EQ(Kinds().size(), 2u * RefreshBurst);
  EXPECT_TRUE(LoadClient().known()) << "a command over the budget still names its sender";

  // Time refills the budget, one command per interval, up to a full burst.
  struct Step {
    uint32_t ms;     // since the burst
    size_t presses;  // of 200 more commands
  };
  const Step steps[] = {{CommandIntervalMs - 1, 0},
                        {CommandIntervalMs, 1},
                        {CommandIntervalMs * 4, 3},
                        {CommandIntervalMs * 1000, static_cast<size_t>(CommandBurst)}};
  for (const Step& step : steps) {
    fake::Fake().tick = 100 + step.ms;
    fake::Fake().hostCalls.clear();
    for (int i = 0; i < 200; ++i) Receive({TransportPrev, 0, 0, 0});
    EXPECT_EQ(Buttons().size(), step.presses) << step.ms << " ms";
  }

  // Across the tick count's wrap the budget refills as anywhere else.
  ResetDispatch();
  fake::Fake().tick = 0xFFFFFFF0;
  for (int i = 0; i < PressBurst; ++i) Receive({TransportPrev, 0, 0, 0});
  fake::Fake().hostCalls.clear();
  fake::Fake().tick = 0xFFFFFFF0 + 2 * CommandIntervalMs;  // wraps
  for (int i = 0; i < 10; ++i) Receive({TransportNext, 0, 0, 0});
  EXPECT_EQ(Buttons().size(), 2u);
}

// Builds the eight-byte browse command that asks for a stream form, with the form number as its
// argument.
std::vector<uint8_t> FormCommand(uint32_t form) {
  std::vector<uint8_t> c(8);
  BuildBrowseCommand(c.data(), BrowseStreamForm, form);
  return c;
}

// The stream form belongs to the client: asked for with the stream-form
// command, kept across that client's other commands, given up when another
// sender becomes the client or the client asks for the plain form again.
TEST_F(Dispatch, TheStreamFormIsTheClientsUntilItAsksAgainOrAnotherTakesOver) {
  const uint32_t a = Ip(192, 168, 1, 20), b = Ip(192, 168, 1, 21);
  const std::vector<uint8_t> poll = {0, 0, 0, 0};
  struct Step {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t ip;
    uint16_t port;
    uint32_t client;  // the client afterwards
    uint16_t clientPort;
    uint32_t form;  // and its form
    bool answered;  // the sender got the browse command's two refreshes
  };
  const Step steps[] = {
      {"A asks for pcm", FormCommand(StreamFormPcm), a, 51000, a, 51000, StreamFormPcm, true},
      {"A polls", poll, a, 51000, a, 51000, StreamFormPcm, false},
      {"A's next", {TransportNext, 0, 0, 0}, a, 51000, a, 51000, StreamFormPcm, false},
      {"A polls from another port", poll, a, 51001, a, 51000, StreamFormPcm, false},
      {"A plays from another port",
       {TransportPlay, 0, 0, 0},
       a,
       51001,
       a,
       51001,
       StreamFormAdpcm,
       false},
      {"A asks for pcm", FormCommand(StreamFormPcm), a, 51000, a, 51000, StreamFormPcm, true},
      {"B polls", poll, b, 51000, a, 51000, StreamFormPcm, false},
      {"B presses stop", {TransportStop, 0, 0, 0}, b, 51000, b, 51000, StreamFormAdpcm, false},
      {"A asks for pcm", FormCommand(StreamFormPcm), a, 51000, a, 51000, StreamFormPcm, true},
      {"a forged source", FormCommand(StreamFormAdpcm), Ip(8, 8, 8, 8), 51000, a, 51000,
       StreamFormPcm, false},
      {"a service's port", FormCommand(StreamFormAdpcm), a, 123, a, 51000, StreamFormPcm, false},
      {"A asks for the plain form", FormCommand(StreamFormAdpcm), a, 51000, a, 51000,
       StreamFormAdpcm, true},
      {"A asks for pcm", FormCommand(StreamFormPcm), a, 51000, a, 51000, StreamFormPcm, true},
      {"A asks for a form nobody knows", FormCommand(7), a, 51000, a, 51000, StreamFormAdpcm, true},
  };
  CurrentFolder = nullptr;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    fake::Fake().tick += 500;  // budgets full again
    fake::Fake().datagrams.clear();
    Receive(s.bytes, s.ip, s.port);
    const ClientTarget t = LoadClientTarget();
    EXPECT_EQ(t.endpoint.ipv4, s.client);
    EXPECT_EQ(t.endpoint.port, s.clientPort);
    EXPECT_EQ(t.form, s.form);
    if (s.answered) {
      EXPECT_EQ(Kinds(), TwoRefreshes);
    }
  }
  EXPECT_EQ(Buttons(),
            (std::vector<uintptr_t>{host::ButtonNext, host::ButtonPlay, host::ButtonStop}));
}

TEST_F(Dispatch, AFloodOfStreamFormCommandsChangesNothingButTheForm) {
  for (int i = 0; i < 200; ++i) Receive(FormCommand(i % 2 == 0 ? StreamFormPcm : StreamFormAdpcm));
  EXPECT_TRUE(Buttons().empty());
  EXPECT_EQ(Kinds().size(), 4u * RefreshBurst) << "the refresh bound's commands, two each";
  EXPECT_EQ(LoadClientTarget().form, StreamFormAdpcm)
      << "the last one the press budget took (the 16th)";
}

TEST(Client, NoClientKeepsThePortAndSendsNothing) {
  fake::ResetFake();
  StoreClient({Ip(192, 168, 2, 2), 9000});
  // Forgetting replaces the address with NoClientAddress and leaves the port alone; it is the
  // address that decides whether a client is known.
  ForgetClient();
  ClientEndpoint c = LoadClient();
  EXPECT_FALSE(c.known());
  EXPECT_EQ(c.ipv4, NoClientAddress);
  EXPECT_EQ(c.port, 9000);
  const uint8_t data[4] = {};
  EXPECT_LT(SendToClient(data, 4), 0);
  EXPECT_TRUE(fake::Fake().datagrams.empty());

  StoreClient({Ip(192, 168, 2, 3), 9001});
  // The port sits above the 32 address bits in one 64-bit value, so a single load yields an
  // address and port that belong together. The port is widened first because shifting a 32-bit int
  // by 32 is undefined.
  EXPECT_EQ(ClientAddr.load(), uint64_t{9001} << 32 | Ip(192, 168, 2, 3));
  EXPECT_EQ(SendToClient(data, 4), 4);
  ASSERT_EQ(fake::Fake().datagrams.size(), 1u);
  EXPECT_EQ(fake::Fake().datagrams[0].ipv4, Ip(192, 168, 2, 3));
  EXPECT_EQ(fake::Fake().datagrams[0].port, 9001);
  // This test has no fixture to tidy up for it, and a client left behind would be seen by
  // whichever test runs next.
  ForgetClient();
  fake::ResetFake();
}

// --- browse commands ----------------------------------------------------------

// Root: Rock (holding Live), Jazz and four more, so that entry 5 exists.
class Browse : public Dispatch {
 protected:
  void SetUp() override {
    Dispatch::SetUp();
    // The full size is set before any address is taken. Growing the vector later could move the
    // lists and leave root, rock, live and the links between them dangling.
    lists.resize(8);
    root = &lists[0];
    rock = &lists[1];
    live = &lists[2];
    const char* names[] = {"Rock", "Jazz", "Blues", "Folk", "Soul", "Funk"};
    for (int i = 0; i < 6; ++i) {
      // Rock takes lists[1] and the others lists[3] to lists[7], since lists[2] is Live. Funk, at
      // i = 5, is therefore lists[7].
      FolderList* child = i == 0 ? rock : &lists[2 + i];
      root->Append(std::string(names[i]) + "=D:\\Music\\" + names[i] + "\\", child);
      // The back entry goes in first and so has index 0 in every subfolder, which puts Live at
      // index 1 of Rock. Root has none, so its index 0 is a real folder.
      child->Append("..=..", root);
    }
    rock->Append("Live=D:\\Music\\Rock\\Live\\", live);
    live->Append("..=..", rock);
    CurrentFolder = root;
  }

  std::vector<FolderList> lists;
  FolderList* root = nullptr;
  FolderList* rock = nullptr;
  FolderList* live = nullptr;
};

TEST_F(Browse, EnterMovesThroughTheTreeAndEachCommandBringsTwoRefreshes) {
  struct Step {
    FolderList* from;
    std::vector<uint8_t> bytes;
    FolderList* to;
  };
  const Step steps[] = {
      {root, {0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 1}, &lists[7]},  // enter entry 5 (Funk)
      {root, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}, rock},       // root: 0 is a folder
      {rock, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 1}, live},
      {live, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}, rock},           // back entry
      {root, {0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 3}, root},           // operation 3
      {root, {0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0}, root},           // operation 0
      {root, {0xFF, 0xFF, 0xFF, 0xFF, 6, 0, 0, 1}, root},           // index == count
      {root, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1}, root},  // 16777215
      {root, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 1}, root},           // 65536: not cut to 0
      {rock, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2}, rock},           // play the back entry
  };
  for (const Step& s : steps) {
    CurrentFolder = s.from;
    fake::Fake().tick += RefreshEveryMs;
    fake::Fake().datagrams.clear();
    fake::Fake().hostCalls.clear();
    Receive(s.bytes);
    SCOPED_TRACE(testing::PrintToString(s.bytes));
    EXPECT_EQ(CurrentFolder.load(), s.to);
    EXPECT_EQ(Kinds(), TwoRefreshes);
    EXPECT_TRUE(Buttons().empty());
  }
}

TEST_F(Browse, SecondRefreshContinuesWhereTheFirstStopped) {
  // Root names are 4-5 bytes: a window of the six names repeats; the second
  // folder datagram starts where the first one's filling stopped.
  FolderWindowStart = 2;
  // Operation 3 does nothing and index 9 is past the six entries, so the two refreshes are the
  // command's only effect.
  Receive({0xFF, 0xFF, 0xFF, 0xFF, 9, 0, 0, 3});
  ASSERT_EQ(fake::Fake().datagrams.size(), 4u);
  FolderView first, second;
  // The four datagrams are status, folder, status, folder, so the folders are at 1 and 3.
  ASSERT_TRUE(ReadFolder(fake::Fake().datagrams[1].bytes.data(), DatagramBytes, first));
  ASSERT_TRUE(ReadFolder(fake::Fake().datagrams[3].bytes.data(), DatagramBytes, second));
  EXPECT_EQ(first.windowStart, 2);
  // The start moves on by the number of names sent and wraps at the six entries: ten names from 2
  // would give 12 % 6 = 0.
  EXPECT_EQ(second.storedStart, (2 + static_cast<int32_t>(first.names.size())) % 6);
  EXPECT_EQ(second.windowStart, second.storedStart);
}

// Playing an entry: stop, clear, the folder's files, then the two refreshes;
// the browser stays where it was.
TEST_F(Browse, PlayReplacesThePlaylistThenBringsTwoRefreshes) {
  // cover.jpg is there to be left out by the extension filter, and Live, marked as a folder by its
  // trailing backslash, to be descended into.
  fake::AddFolder("D:\\Music\\Rock\\", {"01.MP3", "cover.jpg", "Live\\"});
  fake::AddFolder("D:\\Music\\Rock\\Live\\", {"x.ogg"});
  ScanExt = DefaultScanExt;
  Receive({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, BrowsePlay});
  std::vector<std::string> calls;
  // Three kinds of message go into one list so that their order relative to each other is checked.
  // The refresh's queries are WmUser as well, and lParam sets the clear apart from them.
  for (const fake::HostCall& c : fake::Fake().hostCalls) {
    if (c.msg == host::WmCommand) calls.push_back("button " + std::to_string(c.wParam));
    if (c.msg == host::WmUser && c.lParam == host::ClearPlaylist) calls.push_back("clear");
    if (c.msg == fake::WmCopyData) calls.push_back("add " + c.copyData);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"button 40047", "clear", "add D:\\Music\\Rock\\01.MP3",
                                             "add D:\\Music\\Rock\\Live\\x.ogg"}));
  EXPECT_EQ(Kinds(), TwoRefreshes);
  EXPECT_EQ(CurrentFolder.load(), root);
}

TEST_F(Browse, EnterLeavesFolderWindowStartForTheRefreshToClamp) {
  // 4 is a valid start among root's six entries but lies past the single entry of Live.
  FolderWindowStart = 4;
  CurrentFolder = rock;
  Receive({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 1});  // into Live, one entry
  EXPECT_EQ(CurrentFolder.load(), live);
  FolderView f;
  ASSERT_TRUE(ReadFolder(fake::Fake().datagrams.at(1).bytes.data(), DatagramBytes, f));
  EXPECT_EQ(f.entryCount, 1);
  EXPECT_EQ(f.storedStart, 4) << "as stored before the datagram";
  EXPECT_EQ(f.windowStart, 0) << "the list's last entry";
}

TEST_F(Browse, WithoutATreeEveryIndexIsOutOfRange) {
  // Replaces the root set by the fixture. With no list even index 0 must be refused without
  // following the null pointer, yet the sender still gets its two refreshes.
  CurrentFolder = nullptr;
  Receive({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1});
  EXPECT_EQ(CurrentFolder.load(), nullptr);
  EXPECT_EQ(Kinds(), TwoRefreshes);
}

}  // namespace
}  // namespace orvanta
