// The way from the endpoint's receive thread to the window thread: what is
// dropped at once, what waits, how often the window thread is told, and
// that a flood never makes more wait than the slots hold.
#include "remote/command_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fake/fake_platform.h"
#include "platform/platform.h"
#include "proto/host_abi.h"
#include "remote/client.h"
#include "remote/dispatch.h"
#include "remote/sender_table.h"
#include "stream_fixture.h"

namespace orvanta {
namespace {

constexpr uint32_t Lan = 0xC0A80114;     // 192.168.1.20
constexpr uint32_t Public = 0xC6336407;  // 198.51.100.7

class CommandQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    streamtest::ResetStreamState();
    fake::Fake().tick = 100;
  }
  void TearDown() override { streamtest::ResetStreamState(); }

  // What the receive thread does with one datagram: whether it tells.
  static bool Arrive(std::vector<uint8_t> bytes, uint32_t ip = Lan, uint16_t port = 40000) {
    return platform::DatagramReceived(bytes.data(), static_cast<int>(bytes.size()), ip, port);
  }

  static std::vector<uintptr_t> Presses() {
    std::vector<uintptr_t> out;
    for (const fake::HostCall& c : fake::Fake().hostCalls)
      if (c.msg == host::WmCommand) out.push_back(c.wParam);
    return out;
  }
};

// Refused senders and what is no command never wait and never wake the
// window thread: the receive thread drops them by itself.
TEST_F(CommandQueue, WhatIsRefusedIsDroppedOnTheReceiveThread) {
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t ip;
    uint16_t port;
  } cases[] = {
      {"a public sender", {TransportNext, 0, 0, 0}, Public, 40000},
      {"a well-known service's port", {TransportNext, 0, 0, 0}, Lan, 123},
      {"shorter than a command", {TransportNext, 0, 0}, Lan, 40000},
      {"the plugin's own audio", std::vector<uint8_t>(DatagramBytes, 0), Lan, 40000},
      {"the plugin's own socket", {TransportNext, 0, 0, 0}, 0x7F000001, RemotePort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Arrive(c.bytes, c.ip, c.port));
  }
  EXPECT_EQ(DispatchQueuedCommands(), 0);
  EXPECT_FALSE(LoadClient().known());
  EXPECT_TRUE(fake::Fake().hostCalls.empty());
  EXPECT_TRUE(fake::Fake().datagrams.empty());
}

// The first command since the window thread last took tells it; the rest
// wait with it. The window thread runs them in arrival order.
TEST_F(CommandQueue, OneTellingPerBatchAndTheBatchInOrder) {
  EXPECT_TRUE(Arrive({TransportPrev, 0, 0, 0}));
  EXPECT_FALSE(Arrive({TransportPlay, 0, 0, 0}));
  EXPECT_FALSE(Arrive({TransportNext, 0, 0, 0}, Lan, 40001));
  EXPECT_TRUE(fake::Fake().hostCalls.empty()) << "nothing runs on the receive thread";
  platform::CommandsArrived();
  EXPECT_EQ(Presses(),
            (std::vector<uintptr_t>{host::ButtonPrev, host::ButtonPlay, host::ButtonNext}));
  EXPECT_EQ(LoadClient().port, 40001);
  EXPECT_EQ(fake::Fake().datagrams.size(), 6u) << "a refresh pair per command";
  // Taken: the next command tells again; a telling with nothing waiting
  // does nothing.
  EXPECT_TRUE(Arrive({TransportStop, 0, 0, 0}));
  EXPECT_EQ(DispatchQueuedCommands(), 1);
  EXPECT_EQ(DispatchQueuedCommands(), 0);
}

// A flood waits in CommandQueueSlots at most; the surplus is dropped, not
// kept, and one telling runs one bounded batch.
TEST_F(CommandQueue, AFloodFillsTheSlotsAndTheRestIsDropped) {
  int tellings = 0;
  for (int i = 0; i < 1000; ++i) {
    const uint32_t sender = Lan + static_cast<uint32_t>(i % 7);
    tellings += Arrive({TransportPrev, 0, 0, 0}, sender, 40000) ? 1 : 0;
  }
  EXPECT_EQ(tellings, 1);
  EXPECT_EQ(DispatchQueuedCommands(), CommandQueueSlots);
  EXPECT_EQ(DispatchQueuedCommands(), 0);
  EXPECT_EQ(Presses().size(), static_cast<size_t>(CommandQueueSlots));
}

// One sender's flood holds CommandQueueSlotsPerSender slots at most: the
// handheld's press, arriving in the middle of it, waits with them.
TEST_F(CommandQueue, OneSendersFloodLeavesRoomForAnother) {
  for (int i = 0; i < 1000; ++i) Arrive({TransportNext, 0, 0, 0}, Lan + 1, 40000);
  Arrive({TransportPrev, 0, 0, 0}, Lan, 40000);
  for (int i = 0; i < 1000; ++i) Arrive({TransportNext, 0, 0, 0}, Lan + 1, 40000);
  EXPECT_EQ(DispatchQueuedCommands(), CommandQueueSlotsPerSender + 1);
  const std::vector<uintptr_t> presses = Presses();
  EXPECT_EQ(std::count(presses.begin(), presses.end(), host::ButtonPrev), 1);
  EXPECT_EQ(LoadClient().ipv4, Lan);
}

// A sender's answers to the plugin's datagrams are counted on arrival, on
// the receive thread: a service that answers each one makes a run; a
// client that reacts to one datagram in many, a late answer, another port
// and a flood (many datagrams per one of ours) do not.
TEST_F(CommandQueue, AnswersAreCountedOnArrival) {
  fake::Fake().microStep = 0;
  const ClientEndpoint to{Lan, 40000};
  const uint8_t block[4] = {};
  auto sendAt = [&](uint64_t us) {
    fake::Fake().micros = us;
    SendToEndpoint(to, block, 4);
  };
  auto arriveAt = [&](uint64_t us, ClientEndpoint from) {
    fake::Fake().micros = us;
    return AnswerRun(from, us);
  };
  uint64_t t = 1000000;
  // Each send answered 0.3 ms later: the run grows.
  for (int i = 1; i <= 4; ++i, t += 23000) {
    sendAt(t);
    EXPECT_EQ(arriveAt(t + 300, to), i);
  }
  // Answered late: the run ends.
  sendAt(t);
  EXPECT_EQ(arriveAt(t + QuickReplyUs, to), 0);
  // Before the send, from another port or address: nothing.
  t += 23000;
  sendAt(t);
  EXPECT_EQ(arriveAt(t - 1, to), 0);
  EXPECT_EQ(AnswerRun({Lan, 40001}, t + 100), 0);
  EXPECT_EQ(AnswerRun({Lan + 1, 40000}, t + 100), 0);
  // A client that reacts at once to one datagram in ten: never a run.
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 10; ++i, t += 23000) sendAt(t);
    EXPECT_LE(arriveAt(t - 23000 + 300, to), 1);
  }
  // A flood: many datagrams for each of ours.
  for (int round = 0; round < 5; ++round, t += 23000) {
    sendAt(t);
    int run = 0;
    for (int i = 0; i < 10; ++i) run = arriveAt(t + 10 * (i + 1), to);
    EXPECT_EQ(run, 0) << round;
  }
}

}  // namespace
}  // namespace orvanta
