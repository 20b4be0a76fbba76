// The plugin between two threads: the player's main thread, which owns the
// endpoint and the host window, and the output thread that writes audio.
#include <algorithm>
#include <atomic>

#include "harness.h"
#include "proto/wire.h"
#include "remote/sender_table.h"
#include "remote/dispatch.h"

namespace wt {
namespace {

class Threads : public PluginTest {
 protected:
  void MakeClient() {
    client.SendWord(0);
    ASSERT_TRUE(client.WaitCounts(1, 1, 0, Bound));
  }
  UdpClient client;
};

// A player stopping a track waits for its decode thread without pumping
// messages. Host queries from the decode thread must not wait for it: the
// refresh that falls due meanwhile gives up, and output goes on.
TEST_F(Threads, OutputCallsStayShortWhileTheMainThreadDoesNotPump) {
  MakeClient();
  ASSERT_EQ(plugin->Open(44100, 2, 16, 500, 0), 256);
  client.Clear();
  // The forced refresh of the command was just now; the next is due in
  // 2000 ms, inside the 3000 ms in which the main thread does not answer.
  host->Block(3000);
  ASSERT_EQ(WaitForSingleObject(host->blockStarted(), Bound), WAIT_OBJECT_0);

  double longest = 0;
  size_t audioDuringBlock = 0;
  DWORD resumed = 0;
  uint32_t frame = 0;
  bool streamed = Stream(
      plugin, client, frame,
      [&] {
        if (resumed == 0) {
          if (WaitForSingleObject(host->blockEnded(), 0) != WAIT_OBJECT_0) return false;
          resumed = GetTickCount();
          audioDuringBlock = client.Count().audio;
        }
        // Carry on until a status and more audio arrive after the main
        // thread answers again.
        size_t status = 0, audio = 0;
        for (const auto& d : client.Received()) {
          if (d.tick - resumed > 0x7FFFFFFF) continue;  // before resuming
          status += d.status();
          audio += d.audio();
        }
        return status >= 1 && audio >= 4;
      },
      9000, [&](double ms) { longest = std::max(longest, ms); });
  EXPECT_TRUE(streamed) << "no status or no audio after the main thread resumed";
  EXPECT_LT(longest, 300.0) << "an output call waited for the main thread";
  EXPECT_GE(audioDuringBlock, 8u) << "audio stopped while the main thread was blocked";
  ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
}

// The folder datagram needs nothing from the host: when the refresh that
// falls due inside a block gives its status up, the folder still goes.
TEST_F(Threads, TheFolderDatagramGoesWhenTheHostLeavesTheStatusUnanswered) {
  MakeClient();
  ASSERT_EQ(plugin->Open(44100, 2, 16, 500, 0), 256);
  client.Clear();
  // As above: the next refresh is due inside the block.
  host->Block(3000);
  ASSERT_EQ(WaitForSingleObject(host->blockStarted(), Bound), WAIT_OBJECT_0);
  uint32_t frame = 0;
  Counts during;
  bool streamed = Stream(
      plugin, client, frame,
      [&] {
        during = client.Count();
        return during.folder >= 1 || WaitForSingleObject(host->blockEnded(), 0) == WAIT_OBJECT_0;
      },
      9000);
  ASSERT_TRUE(streamed);
  bool blocked = WaitForSingleObject(host->blockEnded(), 0) != WAIT_OBJECT_0;
  EXPECT_GE(during.folder, 1u) << "no folder datagram while the host did not answer";
  EXPECT_EQ(during.status, 0u) << "a status while the host did not answer";
  EXPECT_TRUE(blocked) << "the folder came only after the block";
  ASSERT_EQ(WaitForSingleObject(host->blockEnded(), Bound), WAIT_OBJECT_0);
  ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
}

// Two threads sending on one socket at the same moment: Wine fails one of
// them with WSAEWOULDBLOCK unless the sends are serialised. Commands keep
// the main thread sending status and folder datagrams while the output
// thread sends audio; every datagram of both must arrive.
TEST_F(Threads, SendsFromBothThreadsAllArrive) {
  MakeClient();
  client.Clear();
  ASSERT_EQ(plugin->Open(44100, 2, 16, 500, 0), 256);

  std::atomic<bool> done{false};
  std::atomic<size_t> sent{0};
  std::thread commander([&] {
    // A few commands in flight at a time, as fast as the plugin's refresh
    // bound lets them all be answered: enough to keep the main thread
    // sending, too few to overflow its socket. They come from the client's
    // own socket, whose commands the plugin answers.
    constexpr size_t InFlight = 4;
    while (!done && sent < 20000) {
      client.WaitUntil(
          [&](const std::vector<Datagram>& all) {
            return CountOf(all).status + InFlight > sent.load();
          },
          500);
      client.SendWord(0);
      ++sent;
      Sleep(orvanta::RefreshEveryMs + 2);
    }
  });
  uint32_t frame = 0;
  // Long enough for 100 commands at the refresh bound's pace.
  constexpr size_t Blocks = 256;
  bool streamed = Stream(
      plugin, client, frame, [&] { return client.Count().audio >= 2 * Blocks; }, 20000);
  done = true;
  commander.join();
  // The refreshes of the last commands may still be on their way.
  client.WaitCounts(sent, sent, 0, Bound);

  EXPECT_TRUE(streamed) << "audio stopped short of " << Blocks << " blocks";
  ExpectAudioInOrder(client.Received(), Blocks);
  Counts got = client.Count();
  EXPECT_GE(sent.load(), 100u) << "too few commands met the audio";
  EXPECT_EQ(got.status, sent.load()) << sent.load() << " commands during " << Blocks << " blocks";
  EXPECT_EQ(got.folder, sent.load());
  ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
}

}  // namespace
}  // namespace wt
