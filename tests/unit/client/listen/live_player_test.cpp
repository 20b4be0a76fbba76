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
  EXPECT_EQ(played + player.counts().cut, 40u);
  player.Push(full);  // after the end: not taken
  player.Finish();
  EXPECT_EQ(player.counts().played, played);
}

}  // namespace
}  // namespace orvanta::desktop
