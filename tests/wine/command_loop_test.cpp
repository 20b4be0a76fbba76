// What the plugin does with datagrams it did not ask for: its own kinds sent
// back to it (an echo service as the client, a forged copy) are never
// commands, so they cannot start a loop of answers; and a flood of real
// commands is pressed and answered only as far as the command budget goes.
#include "harness.h"
#include "proto/host_abi.h"
#include "remote/dispatch.h"
#include "remote/refresh.h"
#include "remote/sender_table.h"

namespace wt {
namespace {

using orvanta::host::ButtonNext;
using orvanta::host::ButtonPlay;
using orvanta::host::ButtonPrev;
using Buttons = std::vector<uintptr_t>;

// How long a test watches for a loop that must not start.
constexpr DWORD WatchMs = 2000;

class CommandLoop : public PluginTest {
 protected:
  Buttons PressedSince(size_t before) {
    Buttons all = host->Commands();
    return Buttons(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  }
};

TEST_F(CommandLoop, AnEchoServiceAsTheClientGetsOneRefreshPairAndNothingMore) {
  UdpClient echo(UdpClient::Echo);
  echo.SendTransport(orvanta::TransportNext);
  ASSERT_TRUE(echo.WaitCounts(1, 1, 0, Bound));
  // The plugin has its status and folder datagram back by now. Taken as
  // commands they would bring two more each, and so on without end.
  EXPECT_FALSE(
      echo.WaitUntil([](const std::vector<Datagram>& all) { return all.size() > 2; }, WatchMs))
      << echo.size() << " datagrams: the plugin answers its own";
  EXPECT_EQ(echo.Count().status, 1u);
  EXPECT_EQ(echo.Count().folder, 1u);
  EXPECT_EQ(echo.echoed(), 2u) << "the echo did not send both back";
  EXPECT_EQ(host->Commands(), Buttons{ButtonNext});

  // Still listening: a command brings its pair, and again nothing more.
  echo.SendTransport(orvanta::TransportPlay);
  ASSERT_TRUE(echo.WaitCounts(2, 2, 0, Bound));
  EXPECT_FALSE(
      echo.WaitUntil([](const std::vector<Datagram>& all) { return all.size() > 4; }, WatchMs / 4));
  EXPECT_EQ(host->Commands(), (Buttons{ButtonNext, ButtonPlay}));
}

// A service on a high port that answers every datagram with its first bytes
// and an error text, made the client by one datagram with its source (here
// it sends that itself). Its answers read as commands (command 0 from a
// status, prev from a folder datagram), but they come right after each
// datagram the plugin sent: from the second in a row on they do nothing,
// so the exchange ends within a refresh or two and presses nothing.
TEST_F(CommandLoop, AServiceThatReflectsTheFirstBytesIsToldByHowQuicklyItAnswers) {
  UdpClient service(UdpClient::Reflect);
  const size_t pressed = host->Commands().size();
  service.SendTransport(0);
  ASSERT_TRUE(service.WaitCounts(1, 1, 0, Bound));
  EXPECT_FALSE(
      service.WaitUntil([](const std::vector<Datagram>& all) { return all.size() > 8; }, WatchMs))
      << service.size() << " datagrams: the plugin kept answering the replies";
  EXPECT_LE(PressedSince(pressed).size(), 2u);
  const size_t heard = service.size();

  // A real client is answered at once afterwards, and the service hears
  // nothing of it.
  UdpClient client;
  client.SendTransport(orvanta::TransportPlay);
  ASSERT_TRUE(client.WaitCounts(1, 1, 0, Bound));
  EXPECT_EQ(PressedSince(pressed).back(), ButtonPlay);
  EXPECT_EQ(service.size(), heard);
}

TEST_F(CommandLoop, AnEchoServiceAsTheClientOfAStreamGetsAudioAndThePeriodicStatusOnly) {
  UdpClient echo(UdpClient::Echo);
  echo.SendTransport(orvanta::TransportNext);
  ASSERT_TRUE(echo.WaitCounts(1, 1, 0, Bound));
  ASSERT_EQ(plugin->Open(44100, 2, 16, 500, 0), 256);
  // Every audio datagram comes back to the plugin too, for a little more
  // than one refresh interval.
  double start = NowMs();
  uint32_t frame = 0;
  bool streamed = Stream(
      plugin, echo, frame,
      [&] {
        Counts c = echo.Count();
        return c.status >= 2 && c.audio >= 64;
      },
      orvanta::RefreshIntervalMs + 5000);
  double elapsed = NowMs() - start;
  ASSERT_TRUE(streamed) << "no periodic status or too little audio";
  std::vector<Datagram> got = echo.Received();
  Counts c = CountOf(got);
  size_t allowed = 1 + static_cast<size_t>(elapsed / orvanta::RefreshIntervalMs) + 1;
  EXPECT_LE(c.status, allowed) << "statuses in " << elapsed << " ms";
  EXPECT_LE(c.folder, allowed) << "folders in " << elapsed << " ms";
  EXPECT_EQ(c.status + c.folder + c.audio, got.size()) << "something of no known kind";
  EXPECT_GE(echo.echoed(), c.audio) << "the echo did not send the audio back";
  EXPECT_EQ(host->Commands(), Buttons{ButtonNext});
  ExpectAudioInOrder(got, 32);
  ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
}

TEST_F(CommandLoop, ADatagramOfThePluginsOwnSizeFromANewSenderChangesNothing) {
  UdpClient client;
  client.SendTransport(0);
  ASSERT_TRUE(client.WaitCounts(1, 1, 0, Bound));
  ASSERT_EQ(plugin->Open(44100, 2, 16, 500, 0), 256);
  uint32_t frame = 0;
  ASSERT_TRUE(Stream(plugin, client, frame, [&] { return client.Count().audio >= 8; }));

  // Copies of what the client got, a status and an audio block, each
  // exactly DatagramBytes long.
  std::vector<std::vector<uint8_t>> forged;
  for (const Datagram& d : client.Received()) {
    if (forged.size() < 2 && ((forged.empty() && d.status()) || (!forged.empty() && d.audio())))
      forged.push_back(d.bytes);
  }
  ASSERT_EQ(forged.size(), 2u);

  UdpClient stranger;
  size_t pressed = host->Commands().size();
  for (const auto& bytes : forged) stranger.Send(bytes.data(), static_cast<int>(bytes.size()));
  // Had the stranger become the client, the blocks of this stretch would go
  // to it and leave a gap in the client's stream.
  size_t audio = client.Count().audio;
  ASSERT_TRUE(Stream(plugin, client, frame, [&] { return client.Count().audio >= audio + 16; }));
  // The client's command comes after the stranger's datagrams: once it is
  // pressed, those have been dealt with.
  client.SendTransport(orvanta::TransportPlay);
  ASSERT_TRUE(host->WaitCommands(pressed + 1, Bound));
  EXPECT_EQ(PressedSince(pressed), Buttons{ButtonPlay});
  EXPECT_EQ(stranger.size(), 0u) << "the stranger got datagrams";
  ExpectAudioInOrder(client.Received(), 12);

  // The stranger's socket does hear the plugin once it sends a command: a
  // poll from a sender that is not the client brings it a status alone.
  stranger.SendTransport(0);
  EXPECT_TRUE(stranger.WaitCounts(1, 0, 0, Bound));
  ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
}

TEST_F(CommandLoop, AFloodOfCommandsIsPressedOnlyAsFarAsTheBudgetGoes) {
  constexpr size_t Flood = 200;
  const size_t burst = static_cast<size_t>(orvanta::CommandBurst);
  UdpClient client;
  RefillCommandBudget();  // earlier tests' commands are paid back

  double start = NowMs();
  for (size_t i = 0; i < Flood; ++i) client.SendTransport(orvanta::TransportPrev);
  ASSERT_TRUE(host->WaitCommands(burst, Bound)) << "a full budget's burst was not pressed";
  // The rest is pressed at one per interval at most; watch a while.
  host->WaitCommands(Flood, 1000);
  Buttons pressed = host->Commands();
  double elapsed = NowMs() - start;
  size_t allowed = burst + static_cast<size_t>(elapsed / orvanta::CommandIntervalMs) + 1;
  EXPECT_LE(pressed.size(), allowed) << "of " << Flood << " in " << elapsed << " ms";
  EXPECT_EQ(pressed, Buttons(pressed.size(), ButtonPrev));
  // Refreshes have a bound of their own: a burst, then one an interval.
  EXPECT_TRUE(client.WaitCounts(1, 1, 0, Bound));
  Sleep(200);
  Counts c = client.Count();
  const size_t refreshes = static_cast<size_t>(orvanta::RefreshBurst) +
                           static_cast<size_t>((NowMs() - start) / orvanta::RefreshEveryMs) + 1;
  EXPECT_LE(c.status, refreshes);
  EXPECT_EQ(c.folder, c.status);

  // The budget refills with time: a whole burst is pressed and answered again.
  RefillCommandBudget();
  size_t before = host->Commands().size();
  client.Clear();
  // A few ms apart, as a user's presses are: a burst sent back to back
  // while the plugin answers each would read as answers to its datagrams
  // (remote/client.h, AnswerRun), and from the fourth on press nothing.
  for (size_t i = 0; i < burst; ++i) {
    client.SendTransport(orvanta::TransportNext);
    Sleep(3);
  }
  ASSERT_TRUE(host->WaitCommands(before + burst, Bound));
  EXPECT_EQ(PressedSince(before), Buttons(burst, ButtonNext));
  EXPECT_TRUE(client.WaitCounts(1, 1, 0, Bound));
  RefillCommandBudget();  // the tests after this one start with a full budget
}

}  // namespace
}  // namespace wt
