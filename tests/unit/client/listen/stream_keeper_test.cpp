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

// Whole datagrams, as the listeners hand them on: audio of either stream form
// keeps the stream, a status is returned to the caller.
TEST(StreamKeeper, AudioOfEitherFormKeepsTheStream) {
  for (bool lossless : {false, true}) {
    SCOPED_TRACE(lossless ? "lossless" : "ADPCM");
    StreamKeeper k;
    k.Asked(0);
    StatusView status{};
    std::vector<uint8_t> playing = StatusDatagram(1000, 0);
    EXPECT_TRUE(k.HeardDatagram(10, playing.data(), playing.size(), status));
    EXPECT_EQ(status.positionMs, 1000);
    std::vector<int16_t> left(B), right(B);
    uint32_t at = 0;
    for (double t = 10; t < 2000; t += BlockSamples / 44.1, at += B) {
      for (int half = 0; half < 2; ++half) {
        std::vector<uint8_t> d = AudioDatagram(at, half == 0);
        if (lossless) {
          d.assign(PcmDatagramBytes, 0);
          PutPcmPart(d.data(), at, half, left.data(), right.data());
        }
        EXPECT_FALSE(k.HeardDatagram(t, d.data(), d.size(), status));
      }
    }
    EXPECT_FALSE(k.Tick(2000));
    EXPECT_TRUE(k.Tick(2000 + StreamKeeper::AudioStallMs));
    EXPECT_TRUE(k.TakeNotices().empty());
  }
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

namespace orvanta::desktop {
namespace {

// A plugin on fake time with its clients: it streams to the sender of the
// last command, answers each with a status, and repeats the status every
// 2 s. A client is a keeper from its start to its stop, or a one-shot
// command (no keeper) at a given time.
struct Sim {
  struct Client {
    double from, to;  // ms; a one-shot sends once, at from
    bool oneShot = false;
    bool backsOff = true;  // false: asks again whatever it saw, as a keeper that never backs off
    std::unique_ptr<StreamKeeper> keeper = std::make_unique<StreamKeeper>();
    int blocks = 0, asks = 0;
    std::vector<StreamKeeper::Notice> notices;
    std::vector<double> blockAt;
  };
  std::vector<Client> clients;
  int current = -1;
  uint32_t position = 0;
  double nextBlock = 0, lastStatus = -1e9;

  void Send(int who, double t) {
    Client& c = clients[size_t(who)];
    ++c.asks;
    current = who;
    if (!c.oneShot) {
      c.keeper->Asked(t);
      c.keeper->HeardStatus(t, PlayingStatus(true));
    }
    lastStatus = t;
  }
  bool Active(const Client& c, double t) const { return !c.oneShot && t >= c.from && t < c.to; }

  void Run(double until) {
    for (double t = 0; t < until; t += 1) {
      for (size_t i = 0; i < clients.size(); ++i) {
        Client& c = clients[i];
        if (c.oneShot) {
          if (t == c.from) Send(int(i), t);
          continue;
        }
        if (!Active(c, t)) continue;
        const bool ask = t == c.from || c.keeper->Tick(t);
        for (auto& n : c.keeper->TakeNotices()) c.notices.push_back(n);
        if (!c.backsOff && c.keeper->backedOff()) {
          // Never lets go: starts over, asking at once.
          c.keeper = std::make_unique<StreamKeeper>();
          Send(int(i), t);
        } else if (ask) {
          Send(int(i), t);
        }
      }
      for (; t >= nextBlock; nextBlock += BlockSamples / 44.1) {
        if (current >= 0 && Active(clients[size_t(current)], t)) {
          Client& c = clients[size_t(current)];
          c.keeper->HeardAudio(t, position, true);
          c.keeper->HeardAudio(t, position, false);
          ++c.blocks;
          c.blockAt.push_back(t);
        }
        position = (position + B) % AudioPositionModulus;
      }
      if (t - lastStatus >= 2000 && current >= 0 && Active(clients[size_t(current)], t)) {
        clients[size_t(current)].keeper->HeardStatus(t, PlayingStatus(true));
        lastStatus = t;
      }
    }
  }
  static int Count(const Client& c, StreamKeeper::Event e) {
    int n = 0;
    for (const auto& notice : c.notices) n += notice.event == e;
    return n;
  }
  // Blocks the client got from t0 to t1 (ms).
  static int BlocksBetween(const Client& c, double t0, double t1) {
    return int(std::count_if(c.blockAt.begin(), c.blockAt.end(),
                             [&](double t) { return t >= t0 && t < t1; }));
  }
};

constexpr double BlocksPerSecond = 44100.0 / BlockSamples;

Sim::Client Listener(double from, double to) {
  Sim::Client c;
  c.from = from;
  c.to = to;
  return c;
}

Sim::Client OneShot(double at) {
  Sim::Client c;
  c.from = at;
  c.to = at;
  c.oneShot = true;
  return c;
}

TEST(StreamKeeper, AOneShotCommandFromElsewhereCostsAtMostHalfASecond) {
  struct Case {
    const char* name;
    std::vector<double> shots;  // ms
  };
  // status, ping: one command; send: the state before, the press, and the
  // asks until its effect shows; browse: one ask per folder datagram.
  const Case cases[] = {{"status", {10000}},
                        {"send", {10000, 10020, 10170, 10320}},
                        {"browse", {10000, 10020, 10040, 10060, 10080, 10100}},
                        {"two statuses 3 s apart", {10000, 13000}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim;
    sim.clients.push_back(Listener(0, 20000));
    for (double at : c.shots) sim.clients.push_back(OneShot(at));
    sim.Run(20000);
    const Sim::Client& l = sim.clients[0];
    EXPECT_FALSE(l.keeper->backedOff());
    EXPECT_EQ(Sim::Count(l, StreamKeeper::Event::Contested), 0);
    EXPECT_GE(Sim::Count(l, StreamKeeper::Event::TakenOver), 1);
    // Each burst of commands costs the listener at most its own length and
    // half a second of audio.
    double costMs = 0;
    for (size_t i = 0; i < c.shots.size(); ++i)
      costMs += i == 0 || c.shots[i] - c.shots[i - 1] > 1000 ? 500 : c.shots[i] - c.shots[i - 1];
    const int missed = int(10 * BlocksPerSecond) - Sim::BlocksBetween(l, 9000, 19000);
    EXPECT_GT(missed, 0);
    EXPECT_LE(missed, int(costMs / 1000 * BlocksPerSecond) + 1) << missed;
  }
}

TEST(StreamKeeper, BacksOffFromAnotherListenerSaysSoOnceAndTakesTheStreamBackWhenItStops) {
  struct Case {
    const char* name;
    bool otherBacksOff;  // the other listener is a keeper of its own, or one that never lets go
  };
  for (Case c :
       {Case{"a listener that never lets go", false}, Case{"a keeper like this one", true}}) {
    SCOPED_TRACE(c.name);
    Sim sim;
    sim.clients.push_back(Listener(0, 60000));
    sim.clients.push_back(Listener(10000, 30000));
    sim.clients[1].backsOff = c.otherBacksOff;
    sim.Run(60000);
    const Sim::Client& first = sim.clients[0];
    const Sim::Client& second = sim.clients[1];
    // One of the two leaves the stream to the other within a few seconds:
    // from then on the stream stays with one listener.
    const Sim::Client& yielded = c.otherBacksOff ? second : first;
    const Sim::Client& kept = c.otherBacksOff ? first : second;
    EXPECT_EQ(Sim::Count(yielded, StreamKeeper::Event::Contested), 1);
    EXPECT_LE(Sim::Count(yielded, StreamKeeper::Event::TakenOver), 1);
    if (c.otherBacksOff) {
      EXPECT_EQ(Sim::Count(kept, StreamKeeper::Event::Contested), 0);
      // The probes of the one that yielded are not news each time.
      EXPECT_LE(Sim::Count(kept, StreamKeeper::Event::TakenOver), 2);
    }
    for (const auto& n : yielded.notices)
      if (n.event == StreamKeeper::Event::Contested) {
        EXPECT_NE(n.text.find("orvanta-remote web"), std::string::npos) << n.text;
      }
    // Between 15 and 30 s the one that kept it lost at most its probes'
    // share (one every 4 s or more, each at most half a second).
    const int keptBlocks = Sim::BlocksBetween(kept, 15000, 30000);
    EXPECT_GE(keptBlocks, int(15 * BlocksPerSecond * 0.85)) << keptBlocks;
    // The second stops at 30 s: the first has the stream again within the
    // longest probe interval, and says so once if it had backed off.
    const int after = Sim::BlocksBetween(first, 30000 + StreamKeeper::ProbeMaxMs + 1000, 60000);
    EXPECT_GE(after,
              int((60000 - 30000 - StreamKeeper::ProbeMaxMs - 1000) / 1000 * BlocksPerSecond) - 1);
    EXPECT_FALSE(first.keeper->backedOff());
    if (!c.otherBacksOff) {
      EXPECT_EQ(Sim::Count(first, StreamKeeper::Event::Regained), 1);
    }
    // Backed off, it asks only now and then: far fewer asks than a keeper
    // taking the stream back each time (about three a second).
    EXPECT_LT(yielded.asks, 40) << yielded.asks;
  }
}

TEST(StreamKeeper, TwoListenersThatBeganTogetherEndWithOneHoldingTheStream) {
  Sim sim;
  sim.clients.push_back(Listener(0, 60000));
  sim.clients.push_back(Listener(500, 60000));
  sim.Run(60000);
  const int a = Sim::BlocksBetween(sim.clients[0], 40000, 60000);
  const int b = Sim::BlocksBetween(sim.clients[1], 40000, 60000);
  // Both may yield at first; a probe then keeps the stream, and the other's
  // probes cost it little.
  EXPECT_GE(std::max(a, b), int(20 * BlocksPerSecond * 0.9)) << a << " " << b;
  EXPECT_LE(Sim::Count(sim.clients[0], StreamKeeper::Event::Contested) +
                Sim::Count(sim.clients[1], StreamKeeper::Event::Contested),
            2);
}

TEST(StreamKeeper, AsksAgainAfterAPressUntilItsEffectShowsWithinItsBound) {
  struct Case {
    const char* name;
    int effectAfterAsks;  // the status shows the effect from this ask on; -1 never
    int asksAtMost;
  };
  const Case cases[] = {{"at once", 0, 0},
                        {"after two asks", 2, 2},
                        {"never: asks stop at the bound", -1,
                         int(StreamKeeper::EffectBoundMs / StreamKeeper::EffectAskMs) + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamKeeper k;
    k.Asked(0);
    StatusView playing = PlayingStatus(true);
    playing.positionMs = 5000;
    k.HeardStatus(1, playing);
    StatusView paused = playing;
    paused.flags = StatusIdleFlag;
    k.Pressed(100, TransportPause);
    int asks = 0;
    k.HeardStatus(101, c.effectAfterAsks == 0 ? paused : playing);
    for (double t = 102; t < 5000; t += 1) {
      // Folder datagrams keep coming, so that only the press makes it ask.
      if (int(t) % 100 == 0) k.HeardOther(t);
      if (!k.Tick(t)) continue;
      k.Asked(t);
      ++asks;
      k.HeardStatus(t + 1, c.effectAfterAsks >= 0 && asks >= c.effectAfterAsks ? paused : playing);
    }
    if (c.effectAfterAsks >= 0) {
      EXPECT_EQ(asks, c.asksAtMost);
    } else {
      EXPECT_GE(asks, c.asksAtMost - 2);
      EXPECT_LE(asks, c.asksAtMost);
    }
  }
}

}  // namespace
}  // namespace orvanta::desktop
