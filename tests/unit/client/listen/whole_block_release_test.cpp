// Whole blocks are played as soon as every block before them has been; the
// sequence played and the counts stay those of the window rule, where every
// block waits ReorderBlocks (reference::WindowRuleAssembler).
#include <random>
#include <tuple>

#include "client/client_fixture.h"
#include "client/listen/window_rule_assembler.h"

namespace orvanta::desktop {
namespace {

constexpr size_t AtFinish = ~size_t(0);
constexpr int HalfModulusBlocks = int(AudioPositionModulus / 2 / BlockSamples);

struct Sent {
  uint32_t position;
  bool first;
};

// The blocks an assembler plays and, for each, the datagram being taken when
// it was played (AtFinish for Finish).
template <class Assembler>
struct Recorder {
  explicit Recorder(int reorder) : assembler([this](const PlayedBlock& b) { Heard(b); }, reorder) {}
  void Heard(const PlayedBlock& b) {
    played.push_back({b.segment, b.position, b.shape, std::vector<int16_t>(b.left, b.left + B),
                      std::vector<int16_t>(b.right, b.right + B)});
    at.push_back(taking);
  }
  void Take(size_t index, const AudioView& v) {
    taking = index;
    assembler.Take(v);
  }
  void Finish() {
    taking = AtFinish;
    assembler.Finish();
  }
  std::vector<Played> played;
  std::vector<size_t> at;
  size_t taking = 0;
  Assembler assembler;
};

auto CountsOf(const StreamCounts& c) {
  return std::make_tuple(c.datagrams, c.blocks, c.lost, c.halves, c.late, c.duplicates,
                         c.misaligned, c.skipped, c.segments);
}

std::string Listed(const std::vector<size_t>& at) {
  std::string s;
  for (size_t a : at) s += (a == AtFinish ? std::string("F") : std::to_string(a)) + " ";
  return s;
}

// Feeds sent to today's assembler and to the window rule; returns when
// today's played each block.
std::vector<size_t> ExpectSameAsWindowRule(const std::vector<Sent>& sent, int reorder) {
  SCOPED_TRACE("reorder " + std::to_string(reorder));
  Recorder<StreamAssembler> now(reorder);
  Recorder<reference::WindowRuleAssembler> before(reorder);
  for (size_t i = 0; i < sent.size(); ++i) {
    std::vector<uint8_t> d = AudioDatagram(sent[i].position, sent[i].first);
    AudioView v{};
    EXPECT_TRUE(ReadAudio(d.data(), d.size(), v));
    now.Take(i, v);
    before.Take(i, v);
  }
  now.Finish();
  before.Finish();
  EXPECT_EQ(CountsOf(now.assembler.counts()), CountsOf(before.assembler.counts()));
  EXPECT_EQ(now.played.size(), before.played.size());
  for (size_t k = 0; k < std::min(now.played.size(), before.played.size()); ++k) {
    const Played &a = now.played[k], &b = before.played[k];
    EXPECT_EQ(std::tie(a.segment, a.position, a.shape), std::tie(b.segment, b.position, b.shape))
        << "block " << k;
    EXPECT_TRUE(a.left == b.left && a.right == b.right) << "block " << k;
    EXPECT_LE(now.at[k], before.at[k]) << "block " << k << " played later than it was";
  }
  return now.at;
}

std::vector<Sent> At(uint32_t start, const std::vector<Dgram>& d) {
  std::vector<Sent> s;
  for (const Dgram& g : d)
    s.push_back({(start + uint32_t(g.block) * B) % AudioPositionModulus, g.channel == 'L'});
  return s;
}

// Blocks from block from on, a letter each, as Feed takes them: S both
// channels in order, s both second channel first, L, R, - nothing.
std::vector<Dgram> Blocks(int from, const std::string& letters) {
  std::vector<Dgram> d;
  for (size_t k = 0; k < letters.size(); ++k) {
    const int block = from + int(k);
    const char c = letters[k];
    if (c == 's') d.push_back({block, 'R'});
    if (c == 'S' || c == 's' || c == 'L') d.push_back({block, 'L'});
    if (c == 'S' || c == 'R') d.push_back({block, 'R'});
  }
  return d;
}

std::vector<Dgram> Join(std::vector<std::vector<Dgram>> parts) {
  std::vector<Dgram> d;
  for (const auto& p : parts) d.insert(d.end(), p.begin(), p.end());
  return d;
}

TEST(WholeBlockRelease, ArrivalOrdersPlayAsTheWindowRuleOnlySooner) {
  struct Case {
    const char* name;
    uint32_t start;  // stream position of block 0
    std::vector<Dgram> sent;
  };
  const uint32_t wrap = AudioPositionModulus - 3 * B;  // block 3 is position 0
  const std::string s20(20, 'S');
  const Case cases[] = {
      {"in order", 0, Blocks(0, s20)},
      {"pairs swapped", 0,
       Join({Blocks(0, "SS"), Blocks(3, "S"), Blocks(2, "S"), Blocks(5, "S"), Blocks(4, "S"),
             Blocks(6, "SSSS")})},
      {"second channel before the first", 0, Blocks(0, "SSsSsssSSS")},
      {"reversed within the window", 0,
       Join({Blocks(0, "S"), Blocks(5, "S"), Blocks(4, "S"), Blocks(3, "S"), Blocks(2, "S"),
             Blocks(1, "S"), Blocks(6, "SSSSSS")})},
      {"a lost second channel", 0, Blocks(0, "SSSLSSSSSS")},
      {"a lost first channel", 0, Blocks(0, "SSRSSSSS")},
      {"a lost block", 0, Blocks(0, "SSSS-SSSSSSS")},
      {"lost blocks in a row", 0, Blocks(0, "SS---SSSSSSSSS")},
      {"restart after a long stream", 0, Join({Blocks(0, s20), Blocks(0, "SSSSSS")})},
      {"restart shorter than the window", 0, Join({Blocks(0, "SS"), Blocks(0, "SSSSSS")})},
      {"restart, second channel first", 0, Join({Blocks(0, "SSS"), Blocks(0, "sSSSS")})},
      {"mono", 0, Blocks(0, std::string(12, 'L'))},
      {"mono turning stereo", 0, Blocks(0, std::string(10, 'L') + "SSSSSS")},
      {"mono turning stereo, a block lost", 0, Blocks(0, std::string(9, 'L') + "-LLSSS")},
      {"stereo turning mono", 0, Blocks(0, "SSS" + std::string(14, 'L'))},
      {"late: a block beyond the window", 0,
       Join({Blocks(0, "SS-SSSSSSSSSSSS"), Blocks(2, "S"), Blocks(15, "SS")})},
      {"late: a second channel beyond the window", 0,
       Join({Blocks(0, "SSLSSSSSSSSSSS"), {{2, 'R'}}, Blocks(14, "SS")})},
      {"late and again: a whole block's copy", 0,
       Join({Blocks(0, "SSSSSS"), Blocks(4, "S"), Blocks(1, "S"), Blocks(6, "SSSSSSSSSS"),
             Blocks(3, "S")})},
      {"a copy of position 0 after it played", 0,
       Join({Blocks(0, "SSS"), {{0, 'R'}}, Blocks(1, "SS")})},
      {"second channel of position 0 late, after the wrap", wrap,
       Join({Blocks(0, "SSSL"), Blocks(4, "S"), {{3, 'R'}}, Blocks(5, "SSSS")})},
      {"swapped across the wrap", wrap,
       Join({Blocks(0, "SS"), Blocks(3, "S"), Blocks(2, "S"), Blocks(4, "SSSSSS")})},
      {"cut between the channels at the end", 0, Blocks(0, "SSSSSL")},
      {"a gap filled", 0, Join({Blocks(0, std::string(40, 'S')), Blocks(50, "SSSS")})},
      {"a gap too wide", 0, Join({Blocks(0, "SSSS"), Blocks(80, "SSSS")})},
      {"joined between the channels", 0, Join({{{0, 'R'}}, Blocks(1, "SSSS")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int reorder : {1, 2, 4, 8}) ExpectSameAsWindowRule(At(c.start, c.sent), reorder);
  }
}

TEST(WholeBlockRelease, DatagramsHalfTheModulusAwayAreReckonedFromTheWindow) {
  // Past the window's start by half the modulus reads as far behind (a new
  // segment), further on as ahead (a gap too wide, skipped): the line falls
  // where it did when every block waited, not where the playout point is.
  for (int reorder : {2, 4, 8}) {
    for (int k = 10; k <= 21; ++k) {
      SCOPED_TRACE("half the modulus past block " + std::to_string(k));
      const std::vector<Dgram> sent = Join(
          {Blocks(0, std::string(20, 'S')), Blocks(k + HalfModulusBlocks, "SS")});
      ExpectSameAsWindowRule(At(0, sent), reorder);
    }
  }
}

TEST(WholeBlockRelease, WholeBlocksPlayAtOnceTheRestWaitTheWindow) {
  struct Case {
    const char* name;
    std::vector<Dgram> sent;
    int reorder;
    std::string at;  // the datagram each block was played at, F at Finish
  };
  const Case cases[] = {
      {"in order", Blocks(0, "SSSS"), 4, "1 3 5 7 "},
      {"in order, a window of one", Blocks(0, "SSS"), 1, "1 3 5 "},
      {"a pair swapped: both at the earlier one's second channel",
       Join({Blocks(0, "S"), Blocks(2, "S"), Blocks(1, "S"), Blocks(3, "S")}), 4, "1 5 5 7 "},
      {"a lost block: played when the window passes it, the next whole one with it",
       Blocks(0, "S-SSS"), 2, "1 4 4 5 7 "},
      {"a lost second channel waits the window", Blocks(0, "SLSSS"), 2, "1 5 5 6 8 "},
      {"mono waits the window", Blocks(0, "LLLL"), 2, "2 3 F F "},
      {"mono turning stereo", Blocks(0, "LLSS"), 2, "2 4 4 5 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Listed(ExpectSameAsWindowRule(At(0, c.sent), c.reorder)), c.at);
  }
}

TEST(WholeBlockRelease, LosslessBlocksInOrderPlayAsTheirSecondChannelComes) {
  std::vector<size_t> at;
  size_t taking = 0;
  StreamAssembler assembler(
      [&](const PlayedBlock& b) {
        EXPECT_EQ(b.shape, BlockShape::Stereo);
        at.push_back(taking);
      },
      4);
  for (uint32_t k = 0; k < 6; ++k) {
    std::vector<int16_t> left = Signal(k * B, true), right = Signal(k * B, false);
    taking = 2 * k;
    assembler.TakeSamples(k * B, true, left.data());
    taking = 2 * k + 1;
    assembler.TakeSamples(k * B, false, right.data());
  }
  EXPECT_EQ(at, (std::vector<size_t>{1, 3, 5, 7, 9, 11}));
}

// A stream of blocks as a player sends them, with losses, mono stretches,
// restarts and a start near the wrap, then shuffled a little, with copies.
std::vector<Sent> RandomStream(std::mt19937& rng, int reorder) {
  std::uniform_int_distribution<int> percent(0, 99);
  const uint32_t start = percent(rng) < 30 ? AudioPositionModulus - 5 * B : 0;
  std::vector<std::pair<double, Sent>> keyed;
  const int blocks = 30 + percent(rng) % 30;
  std::uniform_real_distribution<double> jitter(0, 2.5 * reorder + 1);
  bool mono = percent(rng) < 20;
  for (int k = 0, block = 0; k < blocks; ++k, ++block) {
    if (percent(rng) < 3) block = 0;     // a restart
    if (percent(rng) < 5) mono = !mono;  // DownMono switched
    const uint32_t at = (start + uint32_t(block) * B) % AudioPositionModulus;
    const int fate = percent(rng);  // < 5 lost, < 10 one channel lost
    const double key = 2.0 * k + (percent(rng) < 25 ? jitter(rng) : 0);
    if (fate >= 5 && (fate >= 8 || mono)) keyed.push_back({key, {at, true}});
    if (!mono && fate >= 5 && (fate < 8 || fate >= 10)) keyed.push_back({key + 0.5, {at, false}});
    if (percent(rng) < 3 && !keyed.empty())
      keyed.push_back({key + jitter(rng), keyed.back().second});
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Sent> sent;
  for (const auto& [key, s] : keyed) sent.push_back(s);
  return sent;
}

TEST(WholeBlockRelease, RandomArrivalsPlayAsTheWindowRule) {
  std::mt19937 rng(20270105);
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const int reorder = 1 << (trial % 4);
    ExpectSameAsWindowRule(RandomStream(rng, reorder), reorder);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace orvanta::desktop
