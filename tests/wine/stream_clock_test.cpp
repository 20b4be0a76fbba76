// The stream's clock through the real DLL, as a player drives it on its
// output thread with the handheld listening on 127.0.0.1: the end of a
// track reaches the client while the player waits on IsPlaying, a pause or
// a host that stops calling is not made up in a burst, and the output time
// is the position of what the client has been sent.
#include <algorithm>

#include "harness.h"

namespace wt {
namespace {

constexpr uint32_t Block = orvanta::BlockSamples;

class StreamClock : public PluginTest {
 protected:
  void MakeClient() {
    client.SendWord(0);
    ASSERT_TRUE(client.WaitCounts(1, 1, 0, Bound));
  }
  // Streams until at least blocks whole blocks more have reached the client.
  void StreamBlocks(size_t blocks) {
    size_t want = client.Count().audio + 2 * blocks;
    ASSERT_TRUE(Stream(plugin, client, frame, [&] { return client.Count().audio >= want; }));
  }
  std::vector<Datagram> Audio() {
    std::vector<Datagram> out;
    for (const auto& d : client.Received())
      if (d.audio()) out.push_back(d);
    return out;
  }
  // The blocks (left datagrams) that arrived within ms of the first one.
  static size_t BlocksWithin(const std::vector<Datagram>& audio, DWORD ms) {
    if (audio.empty()) return 0;
    size_t n = 0;
    for (const auto& d : audio) n += d.firstChannel() && d.tick - audio.front().tick <= ms;
    return n;
  }
  UdpClient client;
  uint32_t frame = 0;
};

// A player that has written its last buffer waits while IsPlaying answers
// non-zero, calling nothing else: every whole block still reaches the
// client meanwhile, at the stream's pace; then IsPlaying answers 0.
TEST_F(StreamClock, TheEndOfATrackReachesTheClientWhileThePlayerWaitsOnIsPlaying) {
  MakeClient();
  ASSERT_EQ(plugin->Open(44100, 2, 16, -1, -1), 256);
  // About 2 s of audio: the ring holds it all, nearly none of it sent yet.
  ASSERT_TRUE(Stream(plugin, client, frame, [&] { return frame >= 88200 + 1000; }));
  ASSERT_EQ(plugin->Write(nullptr, 0), 0);
  const size_t blocks = frame / Block;
  const size_t sentBefore = client.Count().audio / 2;

  DWORD start = GetTickCount();
  int answer = 1;
  while ((answer = plugin->IsPlaying()) != 0 && GetTickCount() - start < 10000) Sleep(10);
  DWORD waited = GetTickCount() - start;
  EXPECT_EQ(answer, 0) << "still playing after 10 s";

  EXPECT_TRUE(client.WaitCounts(0, 0, 2 * blocks, Bound));
  ExpectAudioInOrder(client.Received(), blocks);
  std::vector<Datagram> audio = Audio();
  ASSERT_EQ(audio.size(), 2 * blocks) << "the last, incomplete block stays behind";
  EXPECT_EQ(audio.back().audioPosition(), (blocks - 1) * Block);
  // What was still queued left at about 44.1 samples per ms, not at once.
  const double queuedMs = (blocks - sentBefore) * Block / 44.1;
  EXPECT_GT(waited, queuedMs * 0.7) << (blocks - sentBefore) << " blocks in " << waited << " ms";
  ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
}

// The clock stands while paused: the full ring that waited through a pause
// leaves at the stream's pace afterwards, not in one burst.
TEST_F(StreamClock, AfterAPauseTheStreamIsPacedAsBefore) {
  MakeClient();
  ASSERT_EQ(plugin->Open(44100, 2, 16, -1, -1), 256);
  StreamBlocks(4);  // the ring is full by now
  plugin->Pause(1);
  Sleep(1500);  // the pause itself: real time has to pass
  client.Clear();
  plugin->Pause(0);
  StreamBlocks(20);
  std::vector<Datagram> audio = Audio();
  ASSERT_FALSE(audio.empty());
  // At 44.1 samples per ms a block takes 46 ms; the first step after the
  // resume may owe up to 100 ms (two blocks). A burst would bring all 32
  // blocks of the pause at once.
  EXPECT_LE(BlocksWithin(audio, 100), 6u);
  EXPECT_GE(audio.back().tick - audio.front().tick, 500u) << "20 blocks take 928 ms";
  ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
}

// A host that stops calling for a while (its decode thread held up) does
// not get the time back in a burst once it calls again.
TEST_F(StreamClock, AHostStallIsNotRepaidInABurst) {
  MakeClient();
  ASSERT_EQ(plugin->Open(44100, 2, 16, -1, -1), 256);
  StreamBlocks(4);
  Sleep(1500);  // the stall: no call at all
  client.Clear();
  StreamBlocks(20);
  std::vector<Datagram> audio = Audio();
  ASSERT_FALSE(audio.empty());
  EXPECT_LE(BlocksWithin(audio, 100), 6u);
  EXPECT_GE(audio.back().tick - audio.front().tick, 500u) << "20 blocks take 928 ms";
  // Nothing skipped: the stream goes on late instead.
  uint32_t next = audio.front().audioPosition();
  for (const auto& d : audio) {
    if (!d.firstChannel()) continue;
    ASSERT_EQ(d.audioPosition(), next);
    next += Block;
  }
  ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
}

// Without a pass-through the output time is the position the client has
// been sent (whole blocks at 44.1 samples per ms), and the written time that
// plus what is still queued.
TEST_F(StreamClock, TheOutputTimeIsWhatTheClientWasSent) {
  MakeClient();
  ASSERT_EQ(plugin->Open(44100, 2, 16, -1, -1), 256);
  StreamBlocks(10);
  plugin->Pause(1);
  const int32_t out = plugin->GetOutputTime();
  const int32_t written = plugin->GetWrittenTime();
  const int32_t queued = (OfferedBytes - plugin->CanWrite()) / 4;
  const uint32_t blocks = static_cast<uint32_t>(out * 441 / 20480.0 + 0.5);
  EXPECT_EQ(out, static_cast<int32_t>(uint64_t{blocks} * Block * 10 / 441));
  EXPECT_EQ(written, static_cast<int32_t>((uint64_t{blocks} * Block + queued) * 10 / 441));
  // Every block sent has arrived, and no more than those.
  EXPECT_TRUE(client.WaitCounts(0, 0, 2 * blocks, Bound));
  std::vector<Datagram> audio = Audio();
  ASSERT_EQ(audio.size(), 2u * blocks);
  EXPECT_EQ(audio.back().audioPosition(), (blocks - 1) * Block);
  ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
}

}  // namespace
}  // namespace wt
