#include "client/client_fixture.h"

namespace orvanta::desktop {
namespace {

TEST(BlockRenderer, ALostBlockFadesOutAndTheNextFadesInWithoutAStep) {
  std::vector<int16_t> loud(B, 20000), out;
  BlockRenderer r;
  PlayedBlock full{0, 0, BlockShape::Stereo, loud.data(), loud.data()};
  PlayedBlock lost{0, B, BlockShape::Missing, nullptr, nullptr};
  r.Block(full, out);
  r.Block(lost, out);
  r.Block(full, out);
  ASSERT_EQ(out.size(), 3u * 2 * B);
  int worst = 0;
  for (size_t i = 2; i < out.size(); ++i) worst = std::max(worst, std::abs(out[i] - out[i - 2]));
  // 20000 over a 64-frame fade: about 313 a frame, never the full step.
  EXPECT_LE(worst, 20000 / BlockRenderer::FadeFrames + 1);
  for (size_t i = 2 * B + 2 * BlockRenderer::FadeFrames; i < 4u * B; ++i) ASSERT_EQ(out[i], 0) << i;

  // One channel: on both.
  std::vector<int16_t> left(B, 1234), silence(B, 0);
  std::vector<int16_t> mono;
  BlockRenderer m;
  m.Block({0, 0, BlockShape::MissingRight, left.data(), silence.data()}, mono);
  EXPECT_EQ(mono[2 * 100], 1234);
  EXPECT_EQ(mono[2 * 100 + 1], 1234);
}

TEST(LivePlayer, FillsTheJitterBufferBeforeItPlaysAndConcealsALostBlock) {
  auto frames = std::make_shared<std::vector<int16_t>>();
  LivePlayer player(std::make_unique<RecordingDevice>(frames), 150);
  const int prime = JitterBlocks(150);
  ASSERT_EQ(prime, 4);
  std::vector<int16_t> loud(B, 8000);
  PlayedBlock full{0, 0, BlockShape::Stereo, loud.data(), loud.data()};
  PlayedBlock lost{0, 0, BlockShape::Missing, nullptr, nullptr};
  player.Push(full);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    // Below the jitter buffer: only silence so far.
    std::lock_guard<std::mutex> lock(RecordingDevice::mutex);
    EXPECT_TRUE(std::all_of(frames->begin(), frames->end(), [](int16_t v) { return v == 0; }));
  }
  EXPECT_EQ(player.counts().played, 0u);
  player.Push(full);
  player.Push(lost);
  player.Push(full);
  player.Finish();
  LivePlayer::Counts c = player.counts();
  EXPECT_EQ(c.played, 4u);
  EXPECT_EQ(c.concealed, 1u);
  EXPECT_EQ(c.dropped, 0u);
  size_t loudFrames = 0;
  for (size_t i = 0; i < frames->size(); i += 2) loudFrames += (*frames)[i] == 8000;
  // Three blocks of sound, less the fade-ins out of the silence before the
  // first and after the lost one.
  EXPECT_EQ(loudFrames, 3u * B - 2 * size_t(BlockRenderer::FadeFrames));
}

TEST(LivePlayer, StopEndsAtOnceWithoutPlayingOutTheQueue) {
  auto frames = std::make_shared<std::vector<int16_t>>();
  LivePlayer player(std::make_unique<RecordingDevice>(frames), 150);
  std::vector<int16_t> loud(B, 8000);
  PlayedBlock full{0, 0, BlockShape::Stereo, loud.data(), loud.data()};
  // Two seconds of audio queued (played at 20 times their pace here).
  for (int i = 0; i < 40; ++i) player.Push(full);
  player.Stop();
  const uint64_t played = player.counts().played;
  EXPECT_LT(played, 40u);
  // Each block played, cut by the Stop, or (a slow machine letting the
  // queue grow past its target) trimmed, and none twice.
  const LivePlayer::Counts c = player.counts();
  EXPECT_EQ(played + c.cut + c.trimmed + c.dropped, 40u);
  player.Push(full);  // after the end: not taken
  player.Finish();
  EXPECT_EQ(player.counts().played, played);
}

TEST(LivePlayer, ABurstIsTrimmedBackToTheTargetWithoutAStep) {
  auto frames = std::make_shared<std::vector<int16_t>>();
  const int bufferMs = 200;
  LivePlayer player(std::make_unique<RecordingDevice>(frames), bufferMs);
  const int prime = JitterBlocks(bufferMs);
  std::vector<int16_t> loud(B, 20000);
  PlayedBlock full{0, 0, BlockShape::Stereo, loud.data(), loud.data()};
  // Two seconds at once, as after a stall, short of what is dropped outright;
  // then a block for each one played, as a live stream comes (played at 20
  // times their pace here). Untrimmed, the queue would stay two seconds long.
  const uint64_t burst = 45;
  for (uint64_t i = 0; i < burst; ++i) player.Push(full);
  uint64_t pushed = burst;
  auto feed = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (uint64_t played = player.counts().played; pushed < burst + played; ++pushed)
      player.Push(full);
  };
  // The target, a block of slack, and the block that came just before one
  // was taken.
  const int heldMs = (prime + 2) * B * 1000 / 44100;
  for (int i = 0; i < 1000 && player.queuedMs() > heldMs; ++i) feed();
  const uint64_t playedToTarget = player.counts().played;
  EXPECT_LE(player.queuedMs(), heldMs);
  // Back within three seconds of sound played (the stream going on meanwhile).
  EXPECT_LE(playedToTarget * B, 3u * 44100) << playedToTarget << " blocks played";
  // And held there while the stream goes on.
  int worstMs = 0;
  while (player.counts().played < playedToTarget + 40) {
    feed();
    worstMs = std::max(worstMs, player.queuedMs());
  }
  EXPECT_LE(worstMs, heldMs);
  player.Finish();
  LivePlayer::Counts c = player.counts();
  EXPECT_EQ(c.played + c.trimmed, pushed);
  EXPECT_EQ(c.dropped, 0u);
  int worst = 0;
  for (size_t i = 2; i < frames->size(); ++i)
    worst = std::max(worst, std::abs((*frames)[i] - (*frames)[i - 2]));
  EXPECT_LE(worst, 20000 / BlockRenderer::FadeFrames + 1);
}

}  // namespace
}  // namespace orvanta::desktop
