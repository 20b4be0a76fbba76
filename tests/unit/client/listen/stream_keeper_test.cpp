#include "client/client_fixture.h"

namespace orvanta::desktop {
namespace {

TEST(StreamKeeper, AsksAgainAtOnceWhenTheAudioStopsWhilePlaying) {
  StreamKeeper k;
  EXPECT_TRUE(k.Tick(0));
  k.Asked(0);
  k.HeardStatus(10, PlayingStatus(true));
  uint32_t at = Stream(k, 10, 2000, 0);
  EXPECT_FALSE(k.Tick(2000));
  // Nothing for AudioStallMs: ask at once, then not again within a second.
  EXPECT_TRUE(k.Tick(2000 + StreamKeeper::AudioStallMs));
  k.Asked(2000 + StreamKeeper::AudioStallMs);
  EXPECT_FALSE(k.Tick(2400));
  EXPECT_TRUE(k.Tick(2000 + StreamKeeper::AudioStallMs + StreamKeeper::AskEveryMs));
  EXPECT_TRUE(k.TakeNotices().empty());
  (void)at;
}

TEST(StreamKeeper, SaysOnceThatAnotherClientTookTheStream) {
  struct Case {
    const char* name;
    uint32_t resumeAhead;  // blocks the stream moved on while it was away
    bool restart;          // resumes at position 0 (a new track)
    bool taken;
  };
  const Case cases[] = {{"came back ahead by the time away", 30, false, true},
                        {"came back where it stopped (the player stalled)", 0, false, false},
                        {"a new track", 0, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamKeeper k;
    k.Asked(0);
    k.HeardStatus(5, PlayingStatus(true));
    uint32_t at = Stream(k, 5, 3000, 100 * B);
    // Another client: nothing for 1.4 s, an ask along the way.
    for (double t = 3000; t < 4400; t += 50)
      if (k.Tick(t)) k.Asked(t);
    k.HeardStatus(4400, PlayingStatus(true));
    const uint32_t resume = c.restart ? 0 : (at + c.resumeAhead * B) % AudioPositionModulus;
    Stream(k, 4410, 6000, resume);
    std::vector<StreamKeeper::Notice> notices = k.TakeNotices();
    size_t taken = 0;
    for (const auto& n : notices) taken += n.event == StreamKeeper::Event::TakenOver;
    EXPECT_EQ(taken, c.taken ? 1u : 0u);
    EXPECT_EQ(k.takeovers(), c.taken ? 1 : 0);
  }
}

TEST(StreamKeeper, SaysOnceThatThePluginIsSilentAndWhenItAnswers) {
  StreamKeeper k;
  k.Asked(0);
  k.HeardStatus(5, PlayingStatus(false));
  int asks = 0;
  for (double t = 10; t < 6000; t += 10)
    if (k.Tick(t)) {
      k.Asked(t);
      ++asks;
    }
  // Asked about once a second from the first quiet second on, never faster.
  EXPECT_GE(asks, 4);
  EXPECT_LE(asks, 6);
  std::vector<StreamKeeper::Notice> n = k.TakeNotices();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].event, StreamKeeper::Event::Silent);
  k.HeardStatus(6000, PlayingStatus(false));
  n = k.TakeNotices();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].event, StreamKeeper::Event::Answers);
}

}  // namespace
}  // namespace orvanta::desktop
