// What one sender can make the plugin do, and what it leaves the others:
// polls that cost no presses, floods from another address, a service that
// answers everything, the lossless form's bound, the network's word that a
// client is gone. Times are the fake tick count's.
#include <gtest/gtest.h>

#include <vector>

#include "fake/fake_platform.h"
#include "proto/host_abi.h"
#include "proto/wire.h"
#include "remote/client.h"
#include "remote/dispatch.h"
#include "remote/sender_table.h"
#include "settings/settings.h"
#include "stream_fixture.h"

namespace orvanta {
namespace {

constexpr uint32_t Handheld = 0xC0A80114;  // 192.168.1.20
constexpr uint16_t HandheldPort = 51000;
constexpr uint32_t Other = 0xC0A8014D;  // 192.168.1.77
const std::vector<uint8_t> Poll = {0, 0, 0, 0};
const std::vector<uint8_t> Prev = {TransportPrev, 0, 0, 0};
const std::vector<uint8_t> Next = {TransportNext, 0, 0, 0};

class SenderBudget : public ::testing::Test {
 protected:
  void SetUp() override {
    streamtest::ResetStreamState();
    Is16Bit = 1;
    fake::Fake().tick = 100;
  }
  void TearDown() override { streamtest::ResetStreamState(); }

  static void Receive(const std::vector<uint8_t>& bytes, uint32_t ip = Handheld,
                      uint16_t port = HandheldPort, int answerRun = 0) {
    DispatchDatagram(bytes.data(), static_cast<int>(bytes.size()), ip, port, answerRun);
  }
  static size_t Presses(uintptr_t button) {
    size_t n = 0;
    for (const fake::HostCall& c : fake::Fake().hostCalls)
      if (c.msg == host::WmCommand && c.wParam == button) ++n;
    return n;
  }
  static size_t ControlTo(uint32_t ip) {
    size_t n = 0;
    for (const fake::SentDatagram& d : fake::Fake().datagrams) {
      const DatagramKind kind = KindOf(d.bytes.data(), d.bytes.size());
      if (d.ipv4 == ip && (kind == DatagramKind::Status || kind == DatagramKind::Folder)) ++n;
    }
    return n;
  }
};

// A handheld that polls every frame and presses every sixth, the press
// sent right after the poll: every press lands.
TEST_F(SenderBudget, APollEveryFrameCostsNoPress) {
  for (double hz : {60.0, 100.0}) {
    SCOPED_TRACE(hz);
    streamtest::ResetStreamState();
    Is16Bit = 1;
    for (int frame = 0; frame < 600; ++frame) {
      fake::Fake().tick = 100 + static_cast<uint32_t>(frame * 1000 / hz);
      Receive(Poll);
      if (frame % 6 == 0) Receive(Next);
    }
    EXPECT_EQ(Presses(host::ButtonNext), 100u);
    // Refreshes have their own bound: 6 or 10 s of polls bring a burst and
    // one a RefreshEveryMs.
    const double seconds = 600 / hz;
    EXPECT_LE(ControlTo(Handheld), 2 * (RefreshBurst + seconds * 1000 / RefreshEveryMs + 1));
  }
}

// Command 0 at 200 a second from the client brings a bounded number of
// status and folder datagrams.
TEST_F(SenderBudget, PollsBringBoundedRefreshes) {
  for (int i = 0; i < 200; ++i) {
    fake::Fake().tick = 100 + i * 5;
    Receive(Poll);
  }
  EXPECT_EQ(ControlTo(Handheld), 2u * (RefreshBurst + 1000 / RefreshEveryMs - 1));
}

// Another LAN address floods at 500 and at 100,000 a second (the latter as
// 100 a millisecond) while the handheld presses prev every 250 ms: every
// press lands. A flood of command 0 takes nothing from the handheld, which
// stays the client; a flood of next presses within its own budget only.
TEST_F(SenderBudget, TheHandheldIsHeardUnderAFlood) {
  struct Flood {
    const char* what;
    std::vector<uint8_t> bytes;
    int perMs;  // datagrams a millisecond (0: one every everyMs)
    int everyMs;
  };
  const Flood floods[] = {{"command 0, 500/s", Poll, 0, 2},
                          {"command 0, 100000/s", Poll, 100, 1},
                          {"next, 500/s", Next, 0, 2},
                          {"next, 100000/s", Next, 100, 1}};
  for (const Flood& f : floods) {
    SCOPED_TRACE(f.what);
    streamtest::ResetStreamState();
    Is16Bit = 1;
    Receive(Poll);  // the handheld says hello and listens
    size_t handheldClientMs = 0;
    for (uint32_t ms = 0; ms < 5000; ++ms) {
      fake::Fake().tick = 100 + ms;
      if (ms % f.everyMs == 0)
        for (int i = 0; i < (f.perMs ? f.perMs : 1); ++i) Receive(f.bytes, Other, 40000);
      if (ms % 250 == 125) Receive(Prev);
      if (LoadClient().ipv4 == Handheld) ++handheldClientMs;
    }
    EXPECT_EQ(Presses(host::ButtonPrev), 20u);
    if (f.bytes == Poll) {
      EXPECT_EQ(handheldClientMs, 5000u) << "the flood took the stream";
      EXPECT_EQ(Presses(host::ButtonNext), 0u);
    } else {
      // PressBurst, then one every PressIntervalMs: the flooder's own.
      EXPECT_LE(Presses(host::ButtonNext), PressBurst + 5000 / PressIntervalMs);
    }
  }
}

// A poll from a sender that is not the client brings that sender a status
// and a folder datagram, and takes the stream from a client not heard from
// for 30 s.
TEST_F(SenderBudget, APollTakesTheStreamOnlyFromAClientGoneQuiet) {
  Receive(Prev);
  fake::Fake().datagrams.clear();
  fake::Fake().tick += 1000;
  Receive(Poll, Other, 40000);
  EXPECT_EQ(LoadClient().ipv4, Handheld);
  ASSERT_EQ(fake::Fake().datagrams.size(), 2u);
  EXPECT_EQ(fake::Fake().datagrams[0].ipv4, Other);
  EXPECT_EQ(KindOf(fake::Fake().datagrams[0].bytes.data(), DatagramBytes), DatagramKind::Status);
  EXPECT_EQ(KindOf(fake::Fake().datagrams[1].bytes.data(), DatagramBytes), DatagramKind::Folder);

  fake::Fake().tick += 30000;  // the handheld quiet since its press
  Receive(Poll, Other, 40000);
  EXPECT_EQ(LoadClient().ipv4, Other);
  fake::Fake().tick += 1000;
  Receive(Poll);  // and the handheld's poll takes nothing back at once
  EXPECT_EQ(LoadClient().ipv4, Other);
  Receive(Prev);  // a press does
  EXPECT_EQ(LoadClient().ipv4, Handheld);
}

// A service that answers everything: its datagrams answer the plugin's,
// one for one, the run growing with each. From NoRefreshRun answers in a
// row they bring no refresh (the loop is not fed), from NoPressRun they
// press nothing, and at ReflectorStreak the port is held: it stops being
// the client and does nothing for ReflectorHoldMs. A real client on the
// same address, on a port of its own, is heard all the while.
TEST_F(SenderBudget, AReflectorIsHeldByHowItAnswers) {
  const uint32_t service = 0x7F000001;
  Receive(Poll, service, 11211);  // forged from the service
  ASSERT_EQ(LoadClient().ipv4, service);
  for (int run = 1; run < ReflectorStreak; ++run) {
    SCOPED_TRACE(run);
    fake::Fake().tick += 1;
    fake::Fake().datagrams.clear();
    fake::Fake().hostCalls.clear();
    Receive(Prev, service, 11211, run);
    EXPECT_EQ(ControlTo(service), run < NoRefreshRun ? 2u : 0u);
    EXPECT_EQ(Presses(host::ButtonPrev), run < NoPressRun ? 1u : 0u);
  }
  EXPECT_EQ(LoadClient().port, 11211);
  fake::Fake().hostCalls.clear();
  Receive(Prev, service, 11211, ReflectorStreak);
  EXPECT_FALSE(LoadClient().known()) << "the stream goes on to the service";
  EXPECT_EQ(Presses(host::ButtonPrev), 0u);

  const size_t beside = Presses(host::ButtonNext);
  Receive(Next, service, 40000);
  Receive(Next, service, 40000, 1);
  EXPECT_EQ(Presses(host::ButtonNext), beside + 2);
  EXPECT_EQ(LoadClient().port, 40000);

  const size_t before = fake::Fake().hostCalls.size();
  fake::Fake().tick += ReflectorHoldMs - 100;
  Receive(Prev, service, 11211);
  EXPECT_EQ(fake::Fake().hostCalls.size(), before) << "still held";
  fake::Fake().tick += 100;
  Receive(Prev, service, 11211);
  EXPECT_EQ(LoadClient().port, 11211) << "heard again after the hold";
}

// What a real handheld risks: a command that happens to follow one of the
// plugin's datagrams closely (a run of 1) is served in full; a run below
// NoPressRun presses all the same, only its refresh left to the next
// command or the periodic one; below ReflectorStreak nothing is held.
TEST_F(SenderBudget, AnAnswerNowAndThenIsChance) {
  for (int i = 0; i < 40; ++i) {
    fake::Fake().tick += 150;
    fake::Fake().datagrams.clear();
    Receive(Prev, Handheld, HandheldPort, i % 2);
    EXPECT_EQ(ControlTo(Handheld), 2u) << i;
  }
  EXPECT_EQ(Presses(host::ButtonPrev), 40u);
  fake::Fake().hostCalls.clear();
  for (int run = 1; run < ReflectorStreak; ++run) Receive(Prev, Handheld, HandheldPort, run);
  Receive(Prev);
  EXPECT_EQ(Presses(host::ButtonPrev), NoPressRun - 1 + 1u);
  EXPECT_EQ(LoadClient().ipv4, Handheld);
}

// The senders' table is bounded: a sender from each of many addresses
// makes room by replacing the one heard longest ago, whose budget starts
// full when it comes back.
TEST_F(SenderBudget, TheTableOfSendersIsBounded) {
  for (int i = 0; i < PressBurst; ++i) Receive(Next);
  EXPECT_EQ(Presses(host::ButtonNext), static_cast<size_t>(PressBurst));
  Receive(Next);
  EXPECT_EQ(Presses(host::ButtonNext), static_cast<size_t>(PressBurst)) << "its budget spent";
  for (int i = 1; i <= SenderSlots; ++i) {
    fake::Fake().tick += 1;
    SenderEntry(Handheld + 0x100 * i, fake::Fake().tick);
  }
  Receive(Next);
  EXPECT_EQ(Presses(host::ButtonNext), PressBurst + 1u) << "a new entry, a full budget";
}

// The lossless form lasts LosslessHoldMs after it was asked for; asked
// again within it, it goes on. The handheld's form needs no asking.
TEST_F(SenderBudget, TheLosslessFormLapsesUnlessAskedAgain) {
  std::vector<uint8_t> lossless(8);
  BuildBrowseCommand(lossless.data(), BrowseStreamForm, StreamFormPcm);
  Receive(lossless);
  for (int i = 0; i < 5; ++i) {
    fake::Fake().tick += LosslessHoldMs - 1;
    EXPECT_EQ(LoadClientTarget().form, StreamFormPcm) << i;
    Receive(lossless);
  }
  fake::Fake().tick += LosslessHoldMs;
  EXPECT_EQ(LoadClientTarget().form, StreamFormAdpcm);
  EXPECT_EQ(LoadClientTarget().endpoint.ipv4, Handheld) << "still the client, in ADPCM";
  fake::Fake().tick += 3600000;
  EXPECT_EQ(LoadClientTarget().endpoint.ipv4, Handheld) << "ADPCM has no silence timeout";
}

// The network says a port is unreachable: the client there is forgotten
// (the stream ends); any other endpoint changes nothing.
TEST_F(SenderBudget, AnUnreachablePortEndsTheStreamToIt) {
  Receive(Prev);
  platform::PortUnreachable(Handheld, HandheldPort + 1);
  platform::PortUnreachable(Other, HandheldPort);
  EXPECT_EQ(LoadClient().ipv4, Handheld);
  platform::PortUnreachable(Handheld, HandheldPort);
  EXPECT_FALSE(LoadClient().known());
  fake::Fake().datagrams.clear();
  const uint8_t block[4] = {};
  EXPECT_LT(SendToClient(block, 4), 0);
  EXPECT_TRUE(fake::Fake().datagrams.empty());
  fake::Fake().tick += 1000;
  Receive(Poll);  // back: a poll with no client takes the stream
  EXPECT_EQ(LoadClient().ipv4, Handheld);
}

// The endpoint hears of each move of the stream's client, and only then,
// and finds the client StreamClient answers: it gives that endpoint a
// socket of its own.
TEST_F(SenderBudget, TheEndpointHearsOfEachMoveOfTheClient) {
  std::vector<uint8_t> lossless(8);
  BuildBrowseCommand(lossless.data(), BrowseStreamForm, StreamFormPcm);
  uint32_t ip = 0;
  uint16_t port = 0;
  EXPECT_FALSE(platform::StreamClient(ip, port));
  struct Step {
    const std::vector<uint8_t>* command;
    uint32_t from;
    uint16_t port;
    int moves;
  };
  const Step steps[] = {
      {&Poll, Handheld, HandheldPort, 1},      // no client: the poll takes it
      {&Prev, Handheld, HandheldPort, 1},      // the same client
      {&lossless, Handheld, HandheldPort, 1},  // the same, another form
      {&Next, Other, HandheldPort, 2},         // a press from elsewhere takes it
      {&Poll, Handheld, HandheldPort, 2},      // a poll takes nothing from it
      {&lossless, Handheld, HandheldPort, 3},  // a form command does
      {&Prev, Handheld, HandheldPort + 1, 4},  // another port is another endpoint
  };
  for (const Step& step : steps) {
    fake::Fake().tick += 100;
    Receive(*step.command, step.from, step.port);
    EXPECT_EQ(fake::Fake().clientMoves, step.moves);
    ASSERT_TRUE(platform::StreamClient(ip, port));
    EXPECT_EQ(ip, LoadClient().ipv4);
    EXPECT_EQ(port, LoadClient().port);
  }
  platform::PortUnreachable(Handheld, HandheldPort + 1);
  EXPECT_FALSE(platform::StreamClient(ip, port));
}

}  // namespace
}  // namespace orvanta
