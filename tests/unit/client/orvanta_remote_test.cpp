// orvanta-remote's own logic: putting blocks back in order, accounting for
// lost and late ones, the WAV file, the command line, the folder pieced
// together from rotating windows, and the commands run against a scripted
// link.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "proto/adpcm.h"
#include "folder_commands.h"
#include "folder_listing.h"
#include "json_out.h"
#include "listen_session.h"
#include "options.h"
#include "proto/wav.h"
#include "proto/wire.h"
#include "player_view.h"
#include "program.h"
#include "listen_display.h"
#include "live_player.h"
#include "stream_assembler.h"
#include "stream_keeper.h"
#include "wav_writer.h"

#include <unistd.h>

namespace orvanta::desktop {
namespace {

// A test signal that differs by position and channel, so a block played in
// the wrong slot or channel shows.
std::vector<int16_t> Signal(uint32_t position, bool left) {
  // The phase comes from the absolute position, not from the index within the block, so
  // neighbouring blocks join into one continuous tone and two positions give different samples.
  // 440 and 650 Hz tell the channels apart, and the peak of 9000 stays well inside int16_t.
  std::vector<int16_t> s(BlockSamples);
  double f = left ? 440.0 : 650.0;
  for (int i = 0; i < BlockSamples; ++i)
    s[i] = int16_t(9000 * std::sin(2 * M_PI * f * double(position + uint32_t(i)) / 44100.0));
  return s;
}

// Builds one channel's datagram as it would arrive. The samples are encoded straight into the code
// area first, because the ADPCM header that PutAudioPrefix writes at the front is a result of that
// encoding. The flag first does double duty: it picks the tone and marks the datagram as the first
// channel.
std::vector<uint8_t> AudioDatagram(uint32_t position, bool first) {
  std::vector<uint8_t> d(DatagramBytes, 0);
  std::vector<int16_t> s = Signal(position, first);
  AdpcmHeader h = EncodeAdpcmBlock(s.data(), BlockSamples, d.data() + AudioCodesOffset);
  PutAudioPrefix(d.data(), position, first, h);
  return d;
}

// What a correct remote plays for that datagram: its own decoding.
std::vector<int16_t> Decoded(uint32_t position, bool first) {
  // ADPCM is lossy, so played audio can't be compared with Signal. The expected samples come from
  // decoding the same bytes with the header they carry, which is why a block needs nothing from
  // the block before it and can be checked alone, even after a loss.
  std::vector<uint8_t> d = AudioDatagram(position, first);
  AudioView v{};
  EXPECT_TRUE(ReadAudio(d.data(), d.size(), v));
  std::vector<int16_t> out(BlockSamples);
  DecodeAdpcmBlock(v.header, v.codes, BlockSamples, out.data());
  return out;
}

// An owned copy of one block as the assembler handed it over. Tests look at it long after the
// callback has returned, so nothing here refers to the assembler's own buffers.
struct Played {
  int segment;
  uint32_t position;
  BlockShape shape;
  std::vector<int16_t> left, right;
};

// Wires an assembler to a list of what it played. The callback holds this, so a Harness must stay
// where it was built and not be copied or moved. The list is declared before the assembler and
// therefore exists before the callback can run.
struct Harness {
  std::vector<Played> played;
  StreamAssembler assembler{[this](const PlayedBlock& b) {
    // BlockSamples samples are read from both pointers whatever the shape, Missing included. The
    // assembler therefore has to hand over real silence for a lost channel; a null pointer would
    // crash here.
    played.push_back({b.segment, b.position, b.shape,
                      std::vector<int16_t>(b.left, b.left + BlockSamples),
                      std::vector<int16_t>(b.right, b.right + BlockSamples)});
  }};

  // Goes through ReadAudio as a received datagram would, and keeps the bytes alive until Take has
  // returned, since the view is made from them. A failed ASSERT leaves this helper alone, not the
  // test that called it.
  void Send(uint32_t position, bool first) {
    std::vector<uint8_t> d = AudioDatagram(position, first);
    AudioView v{};
    ASSERT_TRUE(ReadAudio(d.data(), d.size(), v));
    assembler.Take(v);
  }
  // The flagged channel goes first. Tests that need the other order, or a lost channel, call Send
  // themselves.
  void Pair(uint32_t position) {
    Send(position, true);
    Send(position, false);
  }
  const StreamCounts& counts() const { return assembler.counts(); }
};

// Positions count samples of one channel, so block k of a stream starts at k * B and both of its
// datagrams carry that same position.
constexpr uint32_t B = BlockSamples;

// Exact zeros are asked for: a decoded quiet passage or a faded remainder would not pass as
// silence.
bool Silent(const std::vector<int16_t>& s) {
  for (int16_t v : s)
    if (v != 0) return false;
  return true;
}

// The plain case that the loss tests vary. Twenty pairs make 40 datagrams but 20 blocks, which
// shows that the datagrams counter counts channels while blocks counts slots.
TEST(StreamAssembler, StereoPairsPlayInOrderWithEachChannelDecoded) {
  Harness h;
  for (uint32_t k = 0; k < 20; ++k) h.Pair(k * B);
  // The newest blocks can still be held back for reordering at this point. Finish plays them out,
  // so sizes and counts are checked after it here and in the tests below.
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 20u);
  for (uint32_t k = 0; k < 20; ++k) {
    EXPECT_EQ(h.played[k].position, k * B);
    EXPECT_EQ(h.played[k].shape, BlockShape::Stereo);
    EXPECT_EQ(h.played[k].left, Decoded(k * B, true)) << k;
    EXPECT_EQ(h.played[k].right, Decoded(k * B, false)) << k;
  }
  EXPECT_EQ(h.counts().blocks, 20u);
  EXPECT_EQ(h.counts().datagrams, 40u);
  EXPECT_EQ(h.counts().lost, 0u);
  EXPECT_EQ(h.counts().late, 0u);
  EXPECT_EQ(h.counts().segments, 1);
}

// With no second channel anywhere near, a lone first channel is a whole mono block, not half of a
// stereo one. Hence halves stays at 0 although twelve second channels never came, and the one
// decoded channel is handed out on both sides.
TEST(StreamAssembler, FlaggedDatagramsAloneAreMono) {
  Harness h;
  for (uint32_t k = 0; k < 12; ++k) h.Send(k * B, true);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 12u);
  for (const Played& p : h.played) {
    EXPECT_EQ(p.shape, BlockShape::Mono);
    EXPECT_EQ(p.left, p.right);
    EXPECT_EQ(p.left, Decoded(p.position, true));
  }
  EXPECT_EQ(h.counts().halves, 0u);
}

// Block 5 is left out of 0 to 15. Fifteen blocks arrive but sixteen are played, because the empty
// slot keeps its place in time; without it block 6 and the rest would move forward by one block.
// Received and lost add up to what was played.
TEST(StreamAssembler, LostBlockIsPlayedAsSilenceInItsSlot) {
  Harness h;
  for (uint32_t k = 0; k < 16; ++k)
    if (k != 5) h.Pair(k * B);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 16u);
  EXPECT_EQ(h.played[5].position, 5 * B);
  EXPECT_EQ(h.played[5].shape, BlockShape::Missing);
  EXPECT_TRUE(Silent(h.played[5].left));
  EXPECT_TRUE(Silent(h.played[5].right));
  EXPECT_EQ(h.played[6].left, Decoded(6 * B, true));
  EXPECT_EQ(h.counts().lost, 1u);
  EXPECT_EQ(h.counts().blocks, 15u);
}

// Halves and lost are separate counts: a block with one channel is a half, and lost is for slots
// where neither came. Block 4 lacks its right channel and block 10 its left, giving two halves and
// no loss. Block 10 is last and still played, since a lone second channel at the end is not taken
// for a cut stream.
TEST(StreamAssembler, LostSecondChannelLeavesThatChannelSilent) {
  Harness h;
  for (uint32_t k = 0; k < 10; ++k) {
    h.Send(k * B, true);
    if (k != 4) h.Send(k * B, false);
  }
  h.Send(10 * B, false);  // first channel of the last block lost
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 11u);
  EXPECT_EQ(h.played[4].shape, BlockShape::MissingRight);
  EXPECT_EQ(h.played[4].left, Decoded(4 * B, true));
  EXPECT_TRUE(Silent(h.played[4].right));
  EXPECT_EQ(h.played[10].shape, BlockShape::MissingLeft);
  EXPECT_TRUE(Silent(h.played[10].left));
  EXPECT_EQ(h.played[10].right, Decoded(10 * B, false));
  EXPECT_EQ(h.counts().halves, 2u);
  EXPECT_EQ(h.counts().lost, 0u);
}

// Five pairs and then the first channel of block 5. In a stereo stream that trailing datagram is
// dropped at Finish, so five blocks are played and no half is counted. The mono run shows that the
// rule depends on the stream: there, a first channel alone at the end is complete and must be
// kept.
TEST(StreamAssembler, StereoStreamCutBetweenTheTwoChannelsEndsOnTheLastWholeBlock) {
  Harness h;
  for (uint32_t k = 0; k < 5; ++k) h.Pair(k * B);
  h.Send(5 * B, true);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 5u);
  EXPECT_EQ(h.played.back().shape, BlockShape::Stereo);
  EXPECT_EQ(h.counts().halves, 0u);

  Harness mono;  // in mono the last block is whole as it is
  for (uint32_t k = 0; k < 5; ++k) mono.Send(k * B, true);
  mono.assembler.Finish();
  EXPECT_EQ(mono.played.size(), 5u);
}

// Block 2 comes after 3 and 4, and 8, 7, 6 come reversed. No block is more than two places from
// its slot, so nothing may be played as silence before its audio comes, and nothing may count as
// late.
TEST(StreamAssembler, ReorderedBlocksWithinTheWindowFindTheirSlot) {
  Harness h;
  const uint32_t order[] = {0, 1, 3, 4, 2, 5, 8, 7, 6, 9, 10, 11, 12};
  for (uint32_t k : order) h.Pair(k * B);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 13u);
  for (uint32_t k = 0; k < 13; ++k) {
    EXPECT_EQ(h.played[k].position, k * B);
    EXPECT_EQ(h.played[k].left, Decoded(k * B, true));
  }
  EXPECT_EQ(h.counts().lost, 0u);
  EXPECT_EQ(h.counts().late, 0u);
}

// Late counts datagrams while lost counts slots, so one block that comes too late gives 2 and 1.
// The stale position must not look like a restart either: block 2 lies behind the stream, but it
// is not position 0, so the segment stays the same.
TEST(StreamAssembler, BlockAfterItsSlotWasPlayedIsLateAndDropped) {
  Harness h;
  for (uint32_t k = 0; k < 12; ++k)
    if (k != 2) h.Pair(k * B);
  h.Pair(2 * B);  // ten blocks on: its slot was played as silence
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 12u);
  EXPECT_EQ(h.played[2].shape, BlockShape::Missing);
  EXPECT_EQ(h.counts().lost, 1u);
  EXPECT_EQ(h.counts().late, 2u);  // both of its datagrams
  EXPECT_EQ(h.counts().segments, 1);
}

// A position falling back to 0 means that a new stream began, and the segments are numbered from
// 0. The old stream's blocks must still be played in full before the new ones, so 30, 3 or 1
// blocks plus 10 come out, with nothing lost, late or doubled.
TEST(StreamAssembler, PositionsRestartingAtZeroBeginANewSegment) {
  struct Case {
    const char* name;
    uint32_t firstBlocks;  // blocks of the first stream before the restart
  };
  // The short rows matter most. With 3 blocks the old stream is still inside the reorder window
  // when the restart comes. With 1 block, position 0 follows position 0 directly, and only the
  // fact that both channels were already taken tells a new stream from a repeated datagram.
  const Case cases[] = {{"long stream", 30}, {"shorter than the window", 3}, {"one block", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    for (uint32_t k = 0; k < c.firstBlocks; ++k) h.Pair(k * B);
    for (uint32_t k = 0; k < 10; ++k) h.Pair(k * B);
    h.assembler.Finish();
    ASSERT_EQ(h.played.size(), c.firstBlocks + 10);
    EXPECT_EQ(h.counts().segments, 2);
    EXPECT_EQ(h.counts().lost, 0u);
    EXPECT_EQ(h.counts().late, 0u);
    EXPECT_EQ(h.counts().duplicates, 0u);
    EXPECT_EQ(h.played[c.firstBlocks - 1].segment, 0);
    EXPECT_EQ(h.played[c.firstBlocks].segment, 1);
    EXPECT_EQ(h.played[c.firstBlocks].position, 0u);
  }
}

// The first position heard sets the start. Blocks 0 to 99 were never expected, so they are neither
// filled with silence nor counted as lost.
TEST(StreamAssembler, StreamJoinedMidwayStartsWhereItIsWithoutLoss) {
  Harness h;
  for (uint32_t k = 100; k < 110; ++k) h.Pair(k * B);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 10u);
  EXPECT_EQ(h.played[0].position, 100 * B);
  EXPECT_EQ(h.counts().lost, 0u);
}

// The very first datagram is the second half of block 100, whose first half went by before
// listening began. It is thrown away without being counted, and playing starts at block 101. This
// mirrors the cut at the end of a stream, where a lone first channel is dropped.
TEST(StreamAssembler, ListeningThatBeginsBetweenTheChannelsStartsAtTheNextWholeBlock) {
  Harness h;
  h.Send(100 * B, false);
  for (uint32_t k = 101; k < 105; ++k) h.Pair(k * B);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 4u);
  EXPECT_EQ(h.played[0].position, 101 * B);
  EXPECT_EQ(h.played[0].shape, BlockShape::Stereo);
  EXPECT_EQ(h.counts().halves, 0u);
  EXPECT_EQ(h.counts().lost, 0u);
}

// With the start three blocks below the modulus, block 3 lands exactly on position 0. Here 0 is
// the direct continuation and must not open a segment as a restart would; the assembler has to see
// that the stream had just reached the modulus.
TEST(StreamAssembler, PositionsRunOnAcrossTheirModulus) {
  Harness h;
  const uint32_t start = AudioPositionModulus - 3 * B;
  for (uint32_t k = 0; k < 6; ++k) h.Pair((start + k * B) % AudioPositionModulus);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 6u);
  EXPECT_EQ(h.counts().segments, 1);
  EXPECT_EQ(h.played[3].position, 0u);
  EXPECT_EQ(h.played[5].position, 2 * B);
  EXPECT_EQ(h.counts().lost, 0u);
}

// After blocks 0 to 3 the next is 4 + MaxFilledGapBlocks + 1, so MaxFilledGapBlocks + 1 blocks are
// absent, one more than may be filled. The gap then goes to skipped and not to lost, and no
// silence is played: 4 + 4 blocks come out in two segments.
TEST(StreamAssembler, GapTooWideToFillStartsANewSegment) {
  Harness h;
  for (uint32_t k = 0; k < 4; ++k) h.Pair(k * B);
  const uint32_t far = 4 + StreamAssembler::MaxFilledGapBlocks + 1;
  for (uint32_t k = far; k < far + 4; ++k) h.Pair(k * B);
  h.assembler.Finish();
  EXPECT_EQ(h.played.size(), 8u);
  EXPECT_EQ(h.counts().segments, 2);
  EXPECT_EQ(h.counts().skipped, uint64_t(StreamAssembler::MaxFilledGapBlocks + 1));
  EXPECT_EQ(h.counts().lost, 0u);
}

// Blocks 60 to 109 are absent, a gap of 50, and 60 + 50 + 4 gives the 114 slots played. The 60
// blocks in front are needed: a gap longer than the audio already received starts a new segment
// instead, even when it is within the limit.
TEST(StreamAssembler, GapWithinTheLimitIsFilledAndCountedLost) {
  Harness h;
  for (uint32_t k = 0; k < 60; ++k) h.Pair(k * B);
  for (uint32_t k = 110; k < 114; ++k) h.Pair(k * B);
  h.assembler.Finish();
  EXPECT_EQ(h.played.size(), 114u);
  EXPECT_EQ(h.counts().segments, 1);
  EXPECT_EQ(h.counts().lost, 50u);
}

TEST(StreamAssembler, DuplicateAndMisalignedDatagramsAreCountedNotPlayed) {
  Harness h;
  h.Pair(0);
  h.Pair(B);
  h.Send(B, true);  // (position 0 again would be a new stream)
  // Position 2 * B + 7 is not a multiple of the block length, so it has no slot. It must be
  // counted as misaligned without moving the stream on, which is why two blocks are played and no
  // third slot appears.
  std::vector<uint8_t> odd = AudioDatagram(2 * B + 7, true);
  AudioView v{};
  ASSERT_TRUE(ReadAudio(odd.data(), odd.size(), v));
  h.assembler.Take(v);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 2u);
  EXPECT_EQ(h.played[1].left, Decoded(B, true));
  EXPECT_EQ(h.counts().duplicates, 1u);
  EXPECT_EQ(h.counts().segments, 1);
  EXPECT_EQ(h.counts().misaligned, 1u);
}

// The last stereo block is 9, so blocks 10 to 17 lie within eight blocks of a second channel and
// may be judged halves. That is the limit of 8 checked below. From block 18 on the stream has to
// read as mono, and no slot may be missing at any time.
TEST(StreamAssembler, SwitchToMonoSettlesOnMonoWithoutLoss) {
  Harness h;
  for (uint32_t k = 0; k < 10; ++k) h.Pair(k * B);
  for (uint32_t k = 10; k < 40; ++k) h.Send(k * B, true);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 40u);
  EXPECT_EQ(h.played.back().shape, BlockShape::Mono);
  EXPECT_EQ(h.counts().lost, 0u);
  // Only the blocks right after the switch may look like a lost channel.
  EXPECT_LE(h.counts().halves, 8u);
}

// Blocks as the plugin sends them, one letter each: S both channels, L the
// flagged (first) channel alone, as DownMono sends every block, R the
// unflagged one alone.
void Feed(const std::string& blocks, const std::function<void(const std::vector<uint8_t>&)>& take) {
  // A block's position is its index in the string, so "SSL" sends blocks 0, 1 and 2. Letters other
  // than L and R send both channels. Each letter sends at least one datagram, so a wholly lost
  // block can't be written this way. The callback decides where the datagrams go: an assembler, a
  // session or a script.
  for (size_t k = 0; k < blocks.size(); ++k) {
    if (blocks[k] != 'R') take(AudioDatagram(uint32_t(k) * B, true));
    if (blocks[k] != 'L') take(AudioDatagram(uint32_t(k) * B, false));
  }
}

// Turns a shape into the letters of the tables below, so that a whole run compares as one string
// and a failure shows the pattern. Missing falls to the dash.
char ShapeLetter(BlockShape shape) {
  switch (shape) {
    case BlockShape::Stereo: return 'S';
    case BlockShape::Mono: return 'M';
    case BlockShape::MissingRight: return 'H';
    case BlockShape::MissingLeft: return 'h';
    default: return '-';
  }
}

TEST(StreamAssembler, ShapeOfEachBlockFollowsWhatArrivedAroundIt) {
  struct Case {
    const char* name;
    std::string sent;
    std::string shapes;  // S stereo, M mono, H second channel lost, h first channel lost
  };
  // Worked through for DownMono turned off: the first stereo block is 10, and lone blocks from 2
  // on lie within eight of it. Block 2 leaves the window when the first channel of block 10
  // arrives, before the second has, so it is still mono. That gives MMM and then seven H for
  // blocks 3 to 9. Turned on, block 1 is the last stereo one, so blocks 2 to 9 are H and 10 to 21
  // are M.
  const Case cases[] = {
      {"DownMono on throughout", "LLLLLL", "MMMMMM"},
      // A lone first channel within the reorder window (8 blocks) of a
      // second one, either way, reads as a stereo block that lost its second
      // channel; the first of the window is played before the second channel
      // of the stereo block after it has come.
      {"DownMono turned off", std::string(10, 'L') + "SSSS", "MMM" + std::string(7, 'H') + "SSSS"},
      {"DownMono turned on", "SS" + std::string(20, 'L'), "SS" + std::string(8, 'H') + std::string(12, 'M')},
      {"second channel lost", "SSSLSSS", "SSSHSSS"},
      {"first channel lost", "SSRSS", "SShSS"},
      // The last one is taken as cut off between its two datagrams.
      {"second channels lost at the end", "SSSSSSSLLL", "SSSSSSSHH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    Feed(c.sent, [&](const std::vector<uint8_t>& d) {
      AudioView v{};
      ASSERT_TRUE(ReadAudio(d.data(), d.size(), v));
      h.assembler.Take(v);
    });
    h.assembler.Finish();
    std::string shapes;
    for (const Played& p : h.played) shapes += ShapeLetter(p.shape);
    EXPECT_EQ(shapes, c.shapes);
    // The index is also the block number, because each letter sent something and only a trailing
    // block can be dropped. The audio is checked besides the shape, so a block judged H must still
    // carry its first channel intact.
    for (size_t k = 0; k < h.played.size(); ++k) {
      const Played& p = h.played[k];
      const uint32_t at = uint32_t(k) * B;
      EXPECT_EQ(p.left, p.shape == BlockShape::MissingLeft ? std::vector<int16_t>(B, 0) : Decoded(at, true)) << k;
      if (p.shape == BlockShape::Mono) {
        EXPECT_EQ(p.right, p.left) << k;
      }
    }
  }
}

// --- WAV -------------------------------------------------------------------

std::string TempPath(const char* name) {
  // The file names are fixed, so two runs sharing a temporary directory would write over each
  // other's files. Tests that make a file remove it at their end.
  return std::string(::testing::TempDir()) + name;
}

// A file that can't be opened gives an empty vector, the same as an empty file. Callers that care
// about the difference have to check it by other means.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Neither reader checks its range, so a test has to assert the file's size before it reads header
// fields or samples through them.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return GetU32(b.data() + at); }
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return GetU16(b.data() + at); }

// Two writes of different size show that the header covers their sum and that the second goes on
// where the first ended. The fields are read byte by byte at first and then again through
// ReadWav16, so a mistake shared by writer and reader would still show in the raw offsets.
TEST(WavWriter, HeaderDescribesTheSamplesWrittenAcrossCalls) {
  struct Case {
    int channels;
  };
  for (Case c : {Case{1}, Case{2}}) {
    SCOPED_TRACE(c.channels);
    const std::string path = TempPath("orvanta_wav_test.wav");
    WavWriter w;
    ASSERT_TRUE(w.Open(path, c.channels, 44100));
    std::vector<int16_t> a(size_t(3000 * c.channels)), b(size_t(5 * c.channels));
    for (size_t i = 0; i < a.size(); ++i) a[i] = int16_t(i * 37 - 20000);
    // Starts at -32768 so that the lowest sample value is written and read back too. The pattern
    // above wraps through the int16_t range several times in the stereo case.
    for (size_t i = 0; i < b.size(); ++i) b[i] = int16_t(-32768 + int(i));
    ASSERT_TRUE(w.Write(a.data(), 3000));
    ASSERT_TRUE(w.Write(b.data(), 5));
    ASSERT_TRUE(w.Close());

    std::vector<uint8_t> f = ReadAll(path);
    // 3000 + 5 frames at two bytes a sample: 6010 bytes in mono and 12020 in stereo. The RIFF size
    // is this plus 36, the header without its first eight bytes, and the whole file is this plus
    // 44.
    const uint32_t data = 3005u * uint32_t(c.channels) * 2;
    ASSERT_EQ(f.size(), 44 + data);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(f, 4), 36 + data);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(f, 16), 16u);
    EXPECT_EQ(Le16(f, 20), 1);  // PCM
    EXPECT_EQ(Le16(f, 22), c.channels);
    EXPECT_EQ(Le32(f, 24), 44100u);
    EXPECT_EQ(Le32(f, 28), 44100u * uint32_t(c.channels) * 2);
    EXPECT_EQ(Le16(f, 32), c.channels * 2);
    EXPECT_EQ(Le16(f, 34), 16);
    EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
    EXPECT_EQ(Le32(f, 40), data);
    EXPECT_EQ(int16_t(Le16(f, 44)), a[0]);
    EXPECT_EQ(int16_t(Le16(f, 46)), a[1]);
    // The first sample of the second write. It sits 3000 frames past the header, at 44 + 6000
    // bytes in mono and 44 + 12000 in stereo, so a header rewritten or padding added between the
    // calls would show here.
    EXPECT_EQ(int16_t(Le16(f, 44 + 3000 * 2 * c.channels)), b[0]);
    EXPECT_EQ(int16_t(Le16(f, f.size() - 2)), b.back());

    WavSamples back;
    std::string error;
    ASSERT_TRUE(ReadWav16(path, back, error)) << error;
    EXPECT_EQ(back.channels, c.channels);
    std::vector<int16_t> all = a;
    all.insert(all.end(), b.begin(), b.end());
    EXPECT_EQ(back.samples, all);
    std::remove(path.c_str());
  }
}

// After a failed Open the writer refuses even an empty write, so a caller that overlooks the
// failure can't take a later success for a file on disk. The error text has to name the path that
// could not be made.
TEST(WavWriter, FileThatCannotBeMadeSaysWhy) {
  WavWriter w;
  EXPECT_FALSE(w.Open(TempPath("no-such-dir/x.wav"), 2, 44100));
  EXPECT_NE(w.error().find("no-such-dir"), std::string::npos);
  EXPECT_FALSE(w.Write(nullptr, 0));
}

// --- a listening session -----------------------------------------------------

std::vector<int16_t> PcmOf(const std::vector<uint8_t>& f) {
  // Takes the samples after a 44-byte header without looking at the header itself. A file no
  // longer than that gives an empty result, and an odd last byte is ignored.
  std::vector<int16_t> s;
  for (size_t i = 44; i + 1 < f.size(); i += 2) s.push_back(int16_t(Le16(f, i)));
  return s;
}

// The session lives in its own scope, so it is finished and destroyed before the file is read.
// Take returns text to print; audio gives none, hence the empty strings expected for it.
TEST(ListenSession, StereoStreamGivesAnInterleavedStereoFile) {
  const std::string path = TempPath("orvanta_session_stereo.wav");
  {
    ListenSession s(path);
    ASSERT_TRUE(s.ready());
    for (uint32_t k = 0; k < 5; ++k)
      for (bool first : {true, false}) {
        std::vector<uint8_t> d = AudioDatagram(k * B, first);
        EXPECT_EQ(s.Take(d.data(), d.size(), d.size()), "");
      }
    ASSERT_TRUE(s.Finish());
    ASSERT_EQ(s.segments().size(), 1u);
    EXPECT_EQ(s.segments()[0].slots, 5u);
  }
  std::vector<uint8_t> f = ReadAll(path);
  ASSERT_GE(f.size(), 44u);
  EXPECT_EQ(Le16(f, 22), 2);
  std::vector<int16_t> pcm = PcmOf(f);
  ASSERT_EQ(pcm.size(), size_t(5 * B * 2));
  for (uint32_t k = 0; k < 5; ++k) {
    std::vector<int16_t> l = Decoded(k * B, true), r = Decoded(k * B, false);
    for (uint32_t i = 0; i < B; i += 97) {
      // Frame k * B + i takes two samples, left at the even index and right at the odd one.
      // Checking both against their own decoding shows swapped channels as well as shifted blocks.
      ASSERT_EQ(pcm[2 * (k * B + i)], l[i]) << k << " " << i;
      ASSERT_EQ(pcm[2 * (k * B + i) + 1], r[i]) << k << " " << i;
    }
  }
  std::remove(path.c_str());
}

// The stream has no second channel at all, so the header must say one channel and the file holds
// 12 * B samples, not twice that. Block 3 is compared whole to show that it sits in its own slot.
TEST(ListenSession, MonoStreamGivesAMonoFile) {
  const std::string path = TempPath("orvanta_session_mono.wav");
  {
    ListenSession s(path);
    for (uint32_t k = 0; k < 12; ++k) {
      std::vector<uint8_t> d = AudioDatagram(k * B, true);
      s.Take(d.data(), d.size(), d.size());
    }
    ASSERT_TRUE(s.Finish());
  }
  std::vector<uint8_t> f = ReadAll(path);
  ASSERT_GE(f.size(), 44u);
  EXPECT_EQ(Le16(f, 22), 1);
  std::vector<int16_t> pcm = PcmOf(f);
  ASSERT_EQ(pcm.size(), size_t(12 * B));
  EXPECT_EQ(std::vector<int16_t>(pcm.begin() + 3 * B, pcm.begin() + 4 * B), Decoded(3 * B, true));
  std::remove(path.c_str());
}

// A WAV header holds one channel count for the whole file, so the first block decides and later
// blocks are fitted to it. Stereo blocks in a mono file are averaged; mono blocks in a stereo file
// go to both sides.
TEST(ListenSession, FileKeepsTheFirstBlocksChannelsWhateverFollows) {
  struct Case {
    const char* name;
    std::string sent;  // as in Feed
    int channels;
    // Each block's frames. Mono file: l first channel, r second, a their
    // mean. Stereo file: S both, D the first channel in both, H the first
    // and silence.
    std::string frames;
  };
  // The shapes are those of the assembler's table. In a mono file a block judged half is written
  // from the channel it has at full level, not averaged with silence, so ten l come out although
  // seven of those blocks are halves. In the stereo file the eight halves right after the switch
  // keep a silent right side, and the twelve mono blocks after them are doubled.
  const Case cases[] = {
      {"DownMono on throughout", "LLLL", 1, "llll"},
      {"DownMono turned off", std::string(10, 'L') + "SSSS", 1, std::string(10, 'l') + "aaaa"},
      {"DownMono turned off, a first channel lost", std::string(10, 'L') + "SRS", 1,
       std::string(10, 'l') + "ara"},
      {"stereo throughout", "SSS", 2, "SSS"},
      {"DownMono turned on", "SS" + std::string(20, 'L'), 2, "SS" + std::string(8, 'H') + std::string(12, 'D')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("orvanta_session_shapes.wav");
    {
      ListenSession s(path);
      ASSERT_TRUE(s.ready()) << s.error();
      Feed(c.sent, [&](const std::vector<uint8_t>& d) { s.Take(d.data(), d.size(), d.size()); });
      ASSERT_TRUE(s.Finish()) << s.error();
    }
    WavSamples file;
    std::string error;
    ASSERT_TRUE(ReadWav16(path, file, error)) << error;
    EXPECT_EQ(file.channels, c.channels);
    ASSERT_EQ(file.frames(), c.frames.size() * B);
    for (size_t k = 0; k < c.frames.size(); ++k) {
      const uint32_t at = uint32_t(k) * B;
      const std::vector<int16_t> l = Decoded(at, true), r = Decoded(at, false);
      std::vector<int16_t> want;
      for (uint32_t i = 0; i < B; ++i) {
        switch (c.frames[k]) {
          case 'l': want.push_back(l[i]); break;
          case 'r': want.push_back(r[i]); break;
          // The sum is made in int, so two loud samples can't overflow, and the division drops the
          // fraction towards zero: 3 and -6 give -1. The session has to round the same way,
          // because the comparison is exact.
          case 'a': want.push_back(int16_t((int(l[i]) + int(r[i])) / 2)); break;
          case 'S': want.insert(want.end(), {l[i], r[i]}); break;
          case 'D': want.insert(want.end(), {l[i], l[i]}); break;
          case 'H': want.insert(want.end(), {l[i], int16_t(0)}); break;
        }
      }
      // Samples per block: B in a mono file and 2 * B in a stereo one. Block k therefore begins at
      // k * n.
      const size_t n = want.size();
      EXPECT_EQ(std::vector<int16_t>(file.samples.begin() + k * n, file.samples.begin() + (k + 1) * n), want)
          << "block " << k << " (" << c.frames[k] << ")";
    }
    std::remove(path.c_str());
  }
}

// A player at entry 1, "Bravo", of 3, with a track of 200000 ms, which prints as 3:20.0. Position
// and flags vary by test. The bytes not set stay zero.
std::vector<uint8_t> StatusDatagram(int32_t positionMs, uint8_t flags) {
  std::vector<uint8_t> d(DatagramBytes, 0);
  d[0] = KindStatus;
  d[1] = flags;
  d[3] = ControlMark;
  PutU32(&d[StatusPositionOffset], uint32_t(positionMs));
  PutU32(&d[StatusLengthOffset], 200000);
  PutU32(&d[StatusCountOffset], 3);
  PutU16(&d[StatusIndexOffset], 1);
  // The listed titles begin at entry 2, so "Charlie" is entry 2 and the list wraps to "Alpha" as 0
  // and "Bravo" as 1. The current title is written first, and the window follows where it ended.
  PutU16(&d[StatusWindowOffset], 2);
  int p = PutShortText(d.data(), StatusTitleOffset, "Bravo", 5);
  const char* titles[] = {"Charlie", "Alpha", "Bravo"};
  // Repeats the three titles until the area is nearly full, as a rotating window does. The margin
  // of 8 leaves room for the longest title, seven bytes, and one byte more.
  for (int i = 0; p + 8 < TextAreaEnd; ++i) p = PutShortText(d.data(), p, titles[i % 3], std::char_traits<char>::length(titles[i % 3]));
  return d;
}

// A status that repeats the last one returns no text but is still counted, so three are counted
// and two printed. The playlist is keyed by entry number, not by order of arrival, which is why
// "Charlie", sent first, stands at 2. Both positions belong to the same title, so they widen one
// track from 4000 to 6000 ms instead of adding a second.
TEST(ListenSession, StatusIsPrintedWhenItChangesAndThePlaylistPiecedTogether) {
  ListenSession s("");
  std::vector<uint8_t> a = StatusDatagram(4000, 0), b = StatusDatagram(6000, StatusIdleFlag);
  std::string first = s.Take(a.data(), a.size(), a.size());
  EXPECT_NE(first.find("\"Bravo\""), std::string::npos) << first;
  EXPECT_NE(first.find("0:04.0 / 3:20.0"), std::string::npos) << first;
  EXPECT_NE(first.find("playing"), std::string::npos) << first;
  EXPECT_EQ(s.Take(a.data(), a.size(), a.size()), "");  // unchanged
  std::string paused = s.Take(b.data(), b.size(), b.size());
  EXPECT_NE(paused.find("paused"), std::string::npos) << paused;
  EXPECT_EQ(s.statuses(), 3u);

  const auto& list = s.view().playlist();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.at(0), "Alpha");
  EXPECT_EQ(list.at(1), "Bravo");
  EXPECT_EQ(list.at(2), "Charlie");
  ASSERT_EQ(s.view().tracks().size(), 1u);
  EXPECT_EQ(s.view().tracks()[0].firstMs, 4000);
  EXPECT_EQ(s.view().tracks()[0].lastMs, 6000);
}

TEST(ListenSession, OversizedAndForeignDatagramsAreCountedAsUnknown) {
  ListenSession s("");
  std::vector<uint8_t> d = AudioDatagram(0, true);
  // The third argument is the datagram's full length, the second what was received. When they
  // differ the tail is gone, and the bytes must not be decoded although their first part is well
  // formed. The next call is too short to be audio at all.
  s.Take(d.data(), d.size(), d.size() + 10);  // truncated by the receive buffer
  s.Take(d.data(), 100, 100);
  ASSERT_TRUE(s.Finish());
  EXPECT_EQ(s.unknown(), 2u);
  EXPECT_EQ(s.counts().datagrams, 0u);
}

// --- command line --------------------------------------------------------------

TEST(Options, PortsAreOneTo65535InDigits) {
  // Whole-string digits only: a sign, a space or a letter anywhere rejects the text. The values
  // just outside the range, 0 and 65536, stand beside a number far too long for the integer type,
  // which must be refused and not wrapped into a valid port.
  struct Case {
    const char* text;
    bool ok;
    uint16_t port;
  };
  const Case cases[] = {{"9883", true, 9883}, {"1", true, 1},      {"65535", true, 65535},
                        {"0", false, 0},      {"65536", false, 0}, {"-1", false, 0},
                        {"", false, 0},       {"98a3", false, 0},  {" 9883", false, 0},
                        {"99999999999", false, 0}};
  for (const Case& c : cases) {
    uint16_t port = 0;
    EXPECT_EQ(ParsePort(c.text, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

// The form is button, @ and a time in seconds. The time must be finite and not negative, and it
// must end the text: "5s" and "inf" are refused although a plain number parser would accept at
// least part of them.
TEST(Options, PressesNameAButtonAndATime) {
  struct Case {
    const char* text;
    bool ok;
    uint8_t flags;
    double at;
  };
  const Case cases[] = {{"next@5", true, TransportNext, 5},   {"prev@0", true, TransportPrev, 0},
                        {"pause@2.5", true, TransportPause, 2.5}, {"next", false, 0, 0},
                        {"next@", false, 0, 0},               {"next@-1", false, 0, 0},
                        {"next@5s", false, 0, 0},             {"skip@5", false, 0, 0},
                        {"@5", false, 0, 0},                  {"next@inf", false, 0, 0}};
  for (const Case& c : cases) {
    Press p{};
    EXPECT_EQ(ParsePress(c.text, p), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(p.flags, c.flags) << c.text;
      EXPECT_DOUBLE_EQ(p.atSeconds, c.at) << c.text;
    }
  }
}

// Options belong to a subcommand, so --wav is good for listen and refused for send. A refusal must
// come with a message, also for the empty command line, where argc is 1.
TEST(Options, CommandLines) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
  };
  const Case cases[] = {
      {{"listen"}, true},
      {{"listen", "--host", "10.0.0.2", "--port", "1234", "--wav", "o.wav", "--seconds", "15",
        "--press", "next@5"},
       true},
      {{"send", "next"}, true},
      {{"send"}, false},
      {{"send", "louder"}, false},
      {{"listen", "--port"}, false},
      {{"listen", "--port", "70000"}, false},
      {{"listen", "--host", ""}, false},
      {{"listen", "--bogus"}, false},
      {{"send", "stop", "--wav", "x.wav"}, false},
      {{"dance"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"orvanta-remote"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Options o;
    std::string error;
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    EXPECT_EQ(ParseOptions(int(argv.size()), argv.data(), o, error), c.ok) << line << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << line;
    }
  }

  Options o;
  std::string error;
  const char* listen[] = {"orvanta-remote", "listen", "--press", "next@5", "--press", "pause@8"};
  ASSERT_TRUE(ParseOptions(6, listen, o, error));
  EXPECT_EQ(o.host, "127.0.0.1");
  EXPECT_EQ(o.port, 9883);
  ASSERT_EQ(o.presses.size(), 2u);
  EXPECT_EQ(o.presses[1].flags, TransportPause);
  const char* send[] = {"orvanta-remote", "send", "stop", "--port", "9000"};
  // The same Options object is parsed into a second time. The fields checked afterwards are ones
  // that this command line sets itself, so the test says nothing about what is left over from the
  // first.
  ASSERT_TRUE(ParseOptions(5, send, o, error));
  EXPECT_EQ(o.mode, Mode::Send);
  EXPECT_EQ(o.flags, TransportStop);
  EXPECT_EQ(o.port, 9000);
}

// Each row states the whole result, defaults included, so an option that reached the wrong field,
// or changed a neighbour as well, would show. The count of 200 and the 0 seconds are what the
// parser leaves when the option is absent.
TEST(Options, EveryValueGivenIsTheOneKept) {
  struct Case {
    std::vector<const char*> args;
    Mode mode;
    std::string host;
    uint16_t port;
    std::string wav;
    double seconds;
    uint8_t flags;
    int count;
    std::vector<std::pair<uint8_t, double>> presses;
  };
  const Case cases[] = {
      {{"listen"}, Mode::Listen, DefaultHost, DefaultPort, "", 0, 0, 200, {}},
      {{"listen", "--host", "10.0.0.2", "--port", "1234", "--wav", "o.wav", "--seconds", "15",
        "--press", "next@5", "--press", "pause@2.5"},
       Mode::Listen, "10.0.0.2", 1234, "o.wav", 15, 0, 200,
       {{TransportNext, 5}, {TransportPause, 2.5}}},
      {{"listen", "--wav", "dir/with space.wav", "--host", "handheld.local"},
       Mode::Listen, "handheld.local", DefaultPort, "dir/with space.wav", 0, 0, 200, {}},
      // The last of a repeated option wins.
      {{"listen", "--host", "10.0.0.2", "--host", "10.0.0.3", "--wav", "a.wav", "--wav", "b.wav"},
       Mode::Listen, "10.0.0.3", DefaultPort, "b.wav", 0, 0, 200, {}},
      {{"send", "prev", "--host", "192.168.1.20"}, Mode::Send, "192.168.1.20", DefaultPort, "", 0,
       TransportPrev, 200, {}},
      {{"send", "stop", "--port", "9000"}, Mode::Send, DefaultHost, 9000, "", 0, TransportStop, 200, {}},
      {{"ping", "--count", "7", "--host", "::1"}, Mode::Ping, "::1", DefaultPort, "", 0, 0, 7, {}},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"orvanta-remote"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    Options o;
    std::string error;
    ASSERT_TRUE(ParseOptions(int(argv.size()), argv.data(), o, error)) << error;
    EXPECT_EQ(o.mode, c.mode);
    EXPECT_EQ(o.host, c.host);
    EXPECT_EQ(o.port, c.port);
    EXPECT_EQ(o.wav, c.wav);
    EXPECT_DOUBLE_EQ(o.seconds, c.seconds);
    EXPECT_EQ(o.flags, c.flags);
    EXPECT_EQ(o.count, c.count);
    ASSERT_EQ(o.presses.size(), c.presses.size());
    for (size_t i = 0; i < c.presses.size(); ++i) {
      EXPECT_EQ(o.presses[i].flags, c.presses[i].first);
      EXPECT_DOUBLE_EQ(o.presses[i].atSeconds, c.presses[i].second);
    }
  }
}

// --- the program against a scripted link ------------------------------------

// What a scripted plugin sends and was sent; shared, so that it outlives the link.
struct Script {
  // Taken from the front. A test may fill it before the run; answers to commands are added at the
  // back, so they come after whatever was waiting already.
  std::deque<std::vector<uint8_t>> waiting;   // datagrams still to be received
  bool answerCommands = true;                 // every command brings a status, as the plugin's do
  // When set, answers each command instead (a simulated plugin).
  std::function<void(const std::vector<uint8_t>& command)> answer;
  std::vector<std::vector<uint8_t>> sent;     // commands, in order
  // The moment of each command, index for index with sent. The pacing and repeat tests take the
  // differences.
  std::vector<std::chrono::steady_clock::time_point> sentAt;
};

// Stands in for the network without threads or sockets. An answer is queued while Send is still
// running, so it is ready for the next Receive, and the timing a test sees is the program's own.
class ScriptedLink : public UdpLink {
 public:
  explicit ScriptedLink(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  bool Send(const uint8_t* data, size_t length, std::string&) override {
    // Recorded before it is answered, because the callback is given the stored copy. That
    // reference holds only while the callback adds nothing to sent itself.
    script_->sent.emplace_back(data, data + length);
    script_->sentAt.push_back(std::chrono::steady_clock::now());
    // A script with its own answer function takes over completely; the answerCommands switch then
    // has no effect.
    if (script_->answer) {
      script_->answer(script_->sent.back());
    } else if (script_->answerCommands) {
      script_->waiting.push_back(StatusDatagram(1000, 0));
    }
    return true;
  }

  Received Receive(uint8_t* buffer, size_t capacity, int timeoutMs, size_t& length,
                   std::string&) override {
    // Gives up after 5 ms at most, even if the caller allowed more, so a program that waits for
    // something has to measure time by the clock and not by counting timeouts.
    if (script_->waiting.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 5)));
      return Received::Timeout;
    }
    std::vector<uint8_t> d = std::move(script_->waiting.front());
    script_->waiting.pop_front();
    // Copies no more than fits but reports the full size. A datagram larger than the buffer is
    // thus visible as a length above the capacity, which is how a listening session knows that it
    // was cut.
    std::memcpy(buffer, d.data(), std::min(capacity, d.size()));
    length = d.size();
    return Received::Data;
  }

  // The same text whatever host was asked for, so messages can be checked for it. The host and
  // port really asked for are kept in Outcome.
  std::string Peer() const override { return "192.0.2.1:9883"; }

 private:
  std::shared_ptr<Script> script_;
};

// What one run left behind. The exit value of -1 stands until RunProgram has returned, and
// connected stays false if the program ended before it asked for a link.
struct Outcome {
  int exit = -1;
  bool connected = false;
  std::string host;
  uint16_t port = 0;
  std::string out, err;
};

// Reads a stream from its start and closes it, so it can be called once for each stream. For a
// temporary file that close also removes it.
std::string Contents(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// Runs the whole program in this process, with temporary files for its two output streams. The
// arguments are borrowed pointers, so a string whose c_str() is passed has to outlive the call.
// Keeping the script outside lets a test look at the commands after the link is gone.
Outcome RunWith(std::vector<const char*> args, const std::shared_ptr<Script>& script) {
  Outcome run;
  args.insert(args.begin(), "orvanta-remote");
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  // Connecting can't fail here; it notes the request and hands out a scripted link. It writes to
  // run by reference, which holds because RunProgram has returned before run does.
  Connector connect = [&](const std::string& host, uint16_t port, std::string&) {
    run.connected = true;
    run.host = host;
    run.port = port;
    return std::unique_ptr<UdpLink>(new ScriptedLink(script));
  };
  run.exit = RunProgram(int(args.size()), args.data(), connect, out, err);
  run.out = Contents(out);
  run.err = Contents(err);
  return run;
}

// The bytes of a transport command, cut to the length its builder reports. With flags 0 it is the
// plain ask that presses no button, and tests compare against it to tell asks from real commands.
std::vector<uint8_t> Transport(uint8_t flags) {
  std::vector<uint8_t> c(4);
  c.resize(size_t(BuildTransportCommand(c.data(), flags)));
  return c;
}

// A refused command line ends with 2 and help or version with 0, both before any connection. The
// command is looked for anywhere among those sent, and their number is a lower limit, because the
// program may put plain asks around it.
TEST(Program, ConnectsToTheHostAndPortGivenAndSendsTheCommand) {
  struct Case {
    std::vector<const char*> args;
    int exit;
    std::string host;  // empty: no connection made
    uint16_t port;
    std::vector<uint8_t> command;  // among those sent
    size_t commands;  // at least
    const char* out;
  };
  const Case cases[] = {
      {{"send", "next", "--host", "192.0.2.7", "--port", "1234"}, 0, "192.0.2.7", 1234,
       Transport(TransportNext), 1, "status \"Bravo\""},
      {{"send", "pause"}, 0, DefaultHost, DefaultPort, Transport(TransportPause), 1, "status \"Bravo\""},
      {{"ping", "--host", "plugin.example", "--count", "3"}, 0, "plugin.example", DefaultPort,
       Transport(0), 3, "ping: 3 answered, 0 unanswered"},
      {{"listen", "--host", "10.1.2.3", "--port", "9884", "--seconds", "0.1"}, 0, "10.1.2.3", 9884,
       Transport(0), 1, "listening to 192.0.2.1:9883"},
      {{"listen", "--port", "70000"}, 2, "", 0, {}, 0, ""},
      {{"--help"}, 0, "", 0, {}, 0, "Usage:"},
      {{"listen", "--help"}, 0, "", 0, {}, 0, "--wav"},
      {{"--version"}, 0, "", 0, {}, 0, "orvanta-remote "},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    auto script = std::make_shared<Script>();
    Outcome run = RunWith(c.args, script);
    EXPECT_EQ(run.exit, c.exit) << run.err;
    EXPECT_EQ(run.connected, !c.host.empty());
    EXPECT_EQ(run.host, c.host);
    EXPECT_EQ(run.port, c.port);
    EXPECT_GE(script->sent.size(), c.commands);
    if (!c.command.empty()) {
      EXPECT_NE(std::find(script->sent.begin(), script->sent.end(), c.command), script->sent.end());
    }
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
  }
}

TEST(Program, ListenWritesWhatArrivedToTheWavFileGiven) {
  struct Case {
    const char* name;
    std::string sent;  // as in Feed
    int channels;
  };
  const Case cases[] = {{"stereo", "SSSS", 2}, {"DownMono", std::string(10, 'L'), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("orvanta_program_listen.wav");
    // A file left by an earlier run would let the test pass without anything being written.
    std::remove(path.c_str());
    auto script = std::make_shared<Script>();
    // The audio is queued before the program starts, so it comes ahead of the status that answers
    // the first ask. The run ends by --seconds, which must leave enough time to take the whole
    // queue.
    Feed(c.sent, [&](const std::vector<uint8_t>& d) { script->waiting.push_back(d); });
    Outcome run = RunWith({"listen", "--wav", path.c_str(), "--seconds", "0.2"}, script);
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("summary: " + std::to_string(c.sent.size()) + " blocks received, 0 lost"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("wav: " + path + " (" + std::to_string(c.channels) + " channels"),
              std::string::npos)
        << run.out;

    WavSamples file;
    std::string error;
    ASSERT_TRUE(ReadWav16(path, file, error)) << error;
    EXPECT_EQ(file.channels, c.channels);
    ASSERT_EQ(file.frames(), c.sent.size() * B);
    for (size_t k = 0; k < c.sent.size(); ++k) {
      const std::vector<int16_t> l = Decoded(uint32_t(k) * B, true);
      const size_t n = B * size_t(c.channels);
      // The stride is the channel count, so this follows the first channel in both kinds of file:
      // sample i of block k is at k * B + i in mono and 2 * (k * B + i) in stereo.
      for (uint32_t i = 0; i < B; i += 101)
        ASSERT_EQ(file.samples[k * n + i * size_t(c.channels)], l[i]) << "block " << k << " sample " << i;
    }
    std::remove(path.c_str());
  }

  // Without --wav nothing is written, and the summary names no file.
  auto script = std::make_shared<Script>();
  Feed("SS", [&](const std::vector<uint8_t>& d) { script->waiting.push_back(d); });
  Outcome run = RunWith({"listen", "--seconds", "0.1"}, script);
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out.find("wav: "), std::string::npos) << run.out;
}

// The file is judged before the first command goes out, so a listen that could not keep its audio
// doesn't ask the plugin for a stream. The message names the path, and the exit is 1, not the 2 of
// a bad command line.
TEST(Program, ListenWithAWavFileThatCannotBeMadeSendsNothing) {
  auto script = std::make_shared<Script>();
  const std::string path = TempPath("no-such-dir/x.wav");
  Outcome run = RunWith({"listen", "--wav", path.c_str(), "--seconds", "0.1"}, script);
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
  EXPECT_TRUE(script->sent.empty());
}


// --- the folder browser -------------------------------------------------------

FolderView Window(int32_t count, int32_t start, std::vector<std::string> names) {
  // The stored start and the clamped start are given the same value, so the listing tests are
  // about placing names and not about clamping.
  FolderView f{};
  f.entryCount = count;
  f.storedStart = start;
  f.windowStart = start;
  f.names = std::move(names);
  return f;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Name i of a window belongs to entry (start + i) modulo the count. Four names from 2 in a folder
// of 3 are therefore entries 2, 0, 1 and 2 again. The listing is complete once each entry has a
// name, in whatever order the windows came.
TEST(FolderListing, PiecesTheFolderTogetherFromRotatingWindows) {
  using T = FolderListing::Taken;
  struct Case {
    const char* name;
    std::vector<FolderView> windows;
    T lastTaken;
    bool complete;
    int32_t count;
    int32_t known;
    int restarts;
    std::string lines;  // complete listings only
  };
  // Two kinds of contradiction are kept apart. A window that disagrees with what is known, by
  // count or by name, means another folder: the listing is emptied and begun again with that
  // window. One that disagrees with itself, such as b, a, x from entry 1 of 2, where entry 1 is
  // both b and x, is dropped whole, and not even its a may be counted. Until a window has been
  // placed the count is -1, which differs from an empty folder's 0.
  const Case cases[] = {
      {"one window holds the folder, lap after lap",
       {Window(3, 0, {"a", "b", "c", "a", "b", "c", "a"})}, T::Added, true, 3, 3, 0,
       "0  a\n1  b\n2  c\n"},
      {"a window that wraps past the end",
       {Window(3, 2, {"c", "a", "b", "c"})}, T::Added, true, 3, 3, 0, "0  a\n1  b\n2  c\n"},
      {"each window goes on where the last stopped",
       {Window(5, 0, {"a", "b"}), Window(5, 2, {"c", "d", "e", "a"})}, T::Added, true, 5, 5, 0,
       "0  a\n1  b\n2  c\n3  d\n4  e\n"},
      {"windows out of order and overlapping",
       {Window(4, 3, {"d"}), Window(4, 1, {"b", "c"}), Window(4, 0, {"a", "b"})}, T::Added, true,
       4, 4, 0, "0  a\n1  b\n2  c\n3  d\n"},
      {"a window that repeats what is known adds nothing",
       {Window(4, 0, {"a", "b"}), Window(4, 0, {"a", "b"}), Window(4, 1, {"b"})}, T::Added, false,
       4, 2, 0, ""},
      {"the count changes: begun again from the new window",
       {Window(3, 0, {"a", "b"}), Window(2, 1, {"y"})}, T::Restarted, false, 2, 1, 1, ""},
      {"the count changes and the new folder completes",
       {Window(3, 0, {"a", "b"}), Window(2, 1, {"y"}), Window(2, 0, {"x", "y", "x"})}, T::Added,
       true, 2, 2, 1, "0  x\n1  y\n"},
      {"same count, another name: another folder",
       {Window(2, 0, {"a"}), Window(2, 0, {"..", "Live"})}, T::Restarted, true, 2, 2, 1,
       "0  ..\n1  Live\n"},
      {"an empty folder is complete at once", {Window(0, 0, {})}, T::Added, true, 0, 0, 0,
       "(the folder is empty)\n"},
      {"an empty area says only the count", {Window(3, 1, {})}, T::Added, false, 3, 0, 0, ""},
      {"a start outside the folder cannot be placed", {Window(3, 3, {"a"})}, T::Ignored, false,
       -1, 0, 0, ""},
      {"nor a negative start", {Window(3, -1, {"a"})}, T::Ignored, false, -1, 0, 0, ""},
      {"nor a negative count", {Window(-2, 0, {"a"})}, T::Ignored, false, -1, 0, 0, ""},
      {"a window whose laps disagree is dropped, the listing kept",
       {Window(2, 0, {"a"}), Window(2, 1, {"b", "a", "x"})}, T::Ignored, false, 2, 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderListing listing;
    // Holds the result of the last window only; what the earlier ones did shows in the restart
    // count and the known entries.
    T taken = T::Added;
    for (const FolderView& w : c.windows) taken = listing.Take(w);
    EXPECT_EQ(taken, c.lastTaken);
    EXPECT_EQ(listing.complete(), c.complete);
    EXPECT_EQ(listing.count(), c.count);
    EXPECT_EQ(listing.known(), c.known);
    EXPECT_EQ(listing.restarts(), c.restarts);
    if (c.complete) {
      EXPECT_EQ(Joined(listing.Lines()), c.lines);
    }
  }
}

// The width is that of the largest index, 10, so the indices 0 to 9 get one leading space. Two
// spaces separate index and name.
TEST(FolderListing, IndicesLineUpUnderTheWidest) {
  FolderListing listing;
  std::vector<std::string> names;
  for (int i = 0; i < 11; ++i) names.push_back("n" + std::to_string(i));
  listing.Take(Window(11, 0, names));
  ASSERT_TRUE(listing.complete());
  std::vector<std::string> lines = listing.Lines();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], " 0  n0");
  EXPECT_EQ(lines[9], " 9  n9");
  EXPECT_EQ(lines[10], "10  n10");
}

// The largest entry is 16777215, 2 to the 24th less one, since the index shares a 32-bit word with
// an 8-bit operation. A larger number must be refused and not spill into the operation. Leading
// zeros are allowed and don't mean octal. The Help mode in refused rows is a filler that isn't
// checked.
TEST(Options, FolderCommandsTakeAnEntryIndexOf24Bits) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    Mode mode;
    uint32_t entry;
  };
  const Case cases[] = {
      {{"browse"}, true, Mode::Browse, 0},
      {{"browse", "--host", "10.0.0.2", "--port", "1234"}, true, Mode::Browse, 0},
      {{"back"}, true, Mode::Back, 0},
      {{"enter", "0"}, true, Mode::Enter, 0},
      {{"enter", "16777215"}, true, Mode::Enter, 16777215},
      {{"playdir", "7", "--port", "9000"}, true, Mode::PlayDir, 7},
      {{"playdir", "00000012"}, true, Mode::PlayDir, 12},
      {{"enter"}, false, Mode::Help, 0},
      {{"playdir"}, false, Mode::Help, 0},
      {{"enter", "16777216"}, false, Mode::Help, 0},
      {{"enter", "99999999999"}, false, Mode::Help, 0},
      {{"enter", "-1"}, false, Mode::Help, 0},
      {{"enter", "+1"}, false, Mode::Help, 0},
      {{"enter", "1x"}, false, Mode::Help, 0},
      {{"enter", ""}, false, Mode::Help, 0},
      {{"enter", "--port", "9000"}, false, Mode::Help, 0},
      {{"back", "3"}, false, Mode::Help, 0},
      {{"browse", "--wav", "x.wav"}, false, Mode::Help, 0},
      {{"browse", "--count", "3"}, false, Mode::Help, 0},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"orvanta-remote"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    Options o;
    std::string error;
    EXPECT_EQ(ParseOptions(int(argv.size()), argv.data(), o, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(o.mode, c.mode);
      EXPECT_EQ(o.entry, c.entry);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

// The plugin's side of the browser, as far as a remote can tell: one list per
// folder, the current one, and the stored window start each folder datagram
// goes on from. Its datagrams are written by the wire module, as the
// plugin's are.
struct FolderPlugin {
  // The commands run against this as against a live plugin: a command may change the current list,
  // and the answers then show it. The stored start is kept when the folder changes, so a client
  // can't count on a new folder's first window beginning at 0.
  struct List {
    std::vector<std::string> names;
    // Index for index with names. FolderDatagram uses only the names, but entering looks up the
    // link, so both must have the same length.
    std::vector<int> links;  // the list each entry leads to
  };
  std::vector<List> lists;  // 0 is the root
  int current = 0;
  int32_t stored = 0;
  std::vector<std::pair<int, int>> played;  // (list, entry) of each play
  int folderDatagrams = 0;
  // Runs when the datagram is already built and the stored start moved on, so whatever it changes
  // is first seen in the next datagram.
  std::function<void(FolderPlugin&)> afterFolder;  // a change between two datagrams
  int answerFrom = 0;  // commands before this one go unanswered (lost)
  int commands = 0;

  // Handed to FillListArea to fetch one name. The text points into the list's own string, so the
  // list must not change while the area is being filled. The index is trusted to be within the
  // list.
  static bool Name(void* context, int32_t index, const char** text, size_t* length) {
    const std::string& name = static_cast<const List*>(context)->names[size_t(index)];
    *text = name.data();
    *length = name.size();
    return true;
  }

  std::vector<uint8_t> FolderDatagram() {
    const List& list = lists[size_t(current)];
    FolderHead head{};
    head.entryCount = int32_t(list.names.size());
    head.storedStart = stored;
    // The datagram carries both the raw start and the one used. They differ when the stored start
    // lies outside the current folder, for instance 900 in a folder of 40 entries.
    head.windowStart = ClampWindowStart(stored, head.entryCount);
    std::vector<uint8_t> d(DatagramBytes);
    PutFolderHead(d.data(), head);
    // The const is cast away because the context is a plain void pointer; Name puts it back and
    // only reads. The fill tells where it stopped, and that becomes the next window's start, so
    // that successive datagrams go round the folder.
    ListFill fill = FillListArea(d.data(), FolderListOffset, head.entryCount, head.windowStart,
                                 Name, const_cast<List*>(&list));
    stored = fill.stoppedAt;
    ++folderDatagrams;
    if (afterFolder) afterFolder(*this);
    return d;
  }

  void Answer(const std::vector<uint8_t>& bytes, Script& script) {
    // With answerFrom at 1, command 0 is passed over and command 1 is answered. It returns before
    // parsing, so a lost command changes nothing in the plugin either.
    if (commands++ < answerFrom) return;
    Command command = ParseCommand(bytes.data(), int(bytes.size()));
    int refreshes = 1;
    if (command.browse) {
      // The top byte of the word is the operation and the low 24 bits the entry. The bytes 1, 0,
      // 0, 2 read as 0x02000001: play entry 1.
      const uint32_t operation = command.browseWord >> 24;
      const uint32_t index = command.browseWord & BrowseIndexMask;
      const List& list = lists[size_t(current)];
      // An index past the end does nothing and gives no error, but the refreshes still follow. A
      // client therefore can't learn from an answer that its entry was refused, and has to check
      // the range itself beforehand.
      if (index < list.names.size()) {
        if (operation == BrowseEnter) current = list.links[index];
        if (operation == BrowsePlay) played.push_back({current, int(index)});
      }
      // A browse command brings two rounds of answers, a plain ask one. The folder was changed
      // above, so both rounds already describe the folder entered.
      refreshes = 2;
    }
    for (int i = 0; i < refreshes; ++i) {
      script.waiting.push_back(StatusDatagram(1000, 0));
      script.waiting.push_back(FolderDatagram());
    }
  }
};

// Root: Rock (holding Live), Jazz.
FolderPlugin SmallTree() {
  FolderPlugin p;
  // List 0 is the root, 1 is Rock, 2 is Jazz and 3 is Live. In the lists below the root entry 0 is
  // ".." and links to the parent: Live leads to 1, Rock and Jazz lead to 0. The root has no such
  // entry, and that is how a client recognises it.
  p.lists = {{{"Rock", "Jazz"}, {1, 2}}, {{"..", "Live"}, {0, 3}}, {{".."}, {0}}, {{".."}, {1}}};
  return p;
}

std::shared_ptr<Script> ScriptFor(FolderPlugin& plugin) {
  auto script = std::make_shared<Script>();
  // The answer function is stored in the script itself. Holding a shared pointer there would make
  // the script own itself and never be freed, so it holds a plain one. The plugin is held by
  // reference and must outlive the run.
  Script* s = script.get();
  script->answer = [&plugin, s](const std::vector<uint8_t>& c) { plugin.Answer(c, *s); };
  return script;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> b;
  for (int v : values) b.push_back(uint8_t(v));
  return b;
}

// Leaves out the plain asks, whose number depends on timing, so that the rest can be compared
// exactly. Whatever else was sent stays in, so a stray button press would show as well.
std::vector<std::vector<uint8_t>> BrowseWordsSent(const Script& script) {
  std::vector<std::vector<uint8_t>> words;
  for (const auto& c : script.sent)
    if (c != Transport(0)) words.push_back(c);
  return words;
}

// The text a complete listing should print for the folder made by Names with the same count and
// stem. For 40 entries the indices are two wide, so entry 7 begins with a space.
std::string NumberedNames(int n, const char* stem) {
  std::string lines;
  const size_t width = std::to_string(n - 1).size();
  for (int i = 0; i < n; ++i) {
    std::string number = std::to_string(i);
    lines += std::string(width - number.size(), ' ') + number + "  " + stem + number + "\n";
  }
  return lines;
}

std::vector<std::string> Names(int n, const char* stem) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(stem + std::to_string(i));
  return names;
}

TEST(Program, BrowseGathersAFolderTooBigForOneDatagram) {
  struct Case {
    const char* name;
    int32_t storedStart;  // where the plugin's next window begins
  };
  // 40 names of about 60 bytes: three datagrams at the least.
  const char* stem = "A folder whose name takes most of sixty bytes, number ";
  // The stored start belongs to the plugin, so the first window can begin anywhere. Begun at 23,
  // the windows have to go round the end to reach entries 0 to 22, and the printed list must still
  // start at 0. The output is compared whole, so progress text on that stream would fail the test.
  for (Case c : {Case{"from the first entry", 0}, Case{"from the middle", 23}, Case{"from past the end", 900}}) {
    SCOPED_TRACE(c.name);
    FolderPlugin plugin;
    plugin.lists = {{Names(40, stem), std::vector<int>(40, 0)}};
    plugin.stored = c.storedStart;
    auto script = ScriptFor(plugin);
    Outcome run = RunWith({"browse"}, script);
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, NumberedNames(40, stem));
    EXPECT_GE(plugin.folderDatagrams, 3);
    EXPECT_TRUE(BrowseWordsSent(*script).empty());  // 0 commands only
    // Never faster than the plugin's command budget refills.
    for (size_t i = 1; i < script->sentAt.size(); ++i)
      EXPECT_GE(script->sentAt[i] - script->sentAt[i - 1],
                std::chrono::milliseconds(CommandIntervalMs)) << "command " << i;
  }
}

TEST(Program, FolderCommandsSendTheirBrowseWordAndListTheFolderTheyLeadTo) {
  const std::string root = "0  Rock\n1  Jazz\n", rock = "0  ..\n1  Live\n";
  struct Case {
    std::vector<const char*> args;
    int startIn;  // the plugin's current list
    int exit;
    std::vector<std::vector<uint8_t>> words;  // browse commands sent
    std::string out;
    int endIn;
    std::vector<std::pair<int, int>> played;
    const char* err;  // part of the diagnostic
  };
  // The last four bytes are the browse word with its lowest byte first, so 1, 0, 0, 2 is entry 1
  // with operation 2, play, and a final 1 is enter. The back command has no operation of its own:
  // it enters entry 0, after the listing has shown that entry 0 is "..". From Live, list 3, that
  // leads to Rock.
  const Case cases[] = {
      {{"browse"}, 0, 0, {}, root, 0, {}, ""},
      {{"browse"}, 1, 0, {}, rock, 1, {}, ""},
      {{"enter", "0"}, 0, 0, {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1})}, rock, 1, {}, ""},
      {{"enter", "1"}, 1, 0, {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 1})}, "0  ..\n", 3, {}, ""},
      {{"enter", "0"}, 1, 0, {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1})}, root, 0, {}, ""},
      {{"back"}, 1, 0, {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1})}, root, 0, {}, ""},
      {{"back"}, 3, 0, {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1})}, rock, 1, {}, ""},
      {{"playdir", "1"}, 0, 0, {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 2})}, root, 0, {{0, 1}}, ""},
      {{"playdir", "1"}, 1, 0, {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 2})}, rock, 1, {{1, 1}}, ""},
      // Refused before anything is sent: the root has nothing above it, ...
      {{"back"}, 0, 1, {}, "", 0, {}, "the current folder is the root (its entry 0 is \"Rock\""},
      // ... the plugin would ignore an entry past the end, ...
      {{"enter", "2"}, 0, 1, {}, "", 0, {}, "enter 2: the current folder has 2 entries, 0 to 1"},
      {{"playdir", "16777215"}, 1, 1, {}, "", 1, {}, "has 2 entries"},
      // ... and the back entry has no folder to play.
      {{"playdir", "0"}, 1, 1, {}, "", 1, {}, "entry 0 is the back entry"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line + "in list " + std::to_string(c.startIn));
    FolderPlugin plugin = SmallTree();
    // The start is set in the plugin and not told to the program, which has to find out from the
    // listing where it is before it can judge an entry.
    plugin.current = c.startIn;
    auto script = ScriptFor(plugin);
    Outcome run = RunWith(c.args, script);
    EXPECT_EQ(run.exit, c.exit) << run.err;
    EXPECT_EQ(BrowseWordsSent(*script), c.words);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(plugin.current, c.endIn);
    EXPECT_EQ(plugin.played, c.played);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
}

// With no entries there is no ".." either, so back must see an empty folder as the root and not
// look at an entry 0 that doesn't exist. For browse an empty folder is a proper result with exit
// 0, not a missing answer.
TEST(Program, AnEmptyRootIsSaidToBeEmptyAndHasNothingAbove) {
  struct Case {
    const char* command;
    int exit;
    const char* out;
    const char* err;
  };
  const Case cases[] = {{"browse", 0, "(the folder is empty)\n", ""},
                        {"back", 1, "", "the current folder is the root (it has no entries)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    FolderPlugin plugin;
    plugin.lists = {{}};
    auto script = ScriptFor(plugin);
    Outcome run = RunWith({c.command}, script);
    EXPECT_EQ(run.exit, c.exit) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_TRUE(BrowseWordsSent(*script).empty());
  }
}

TEST(Program, BrowseStartsOverWhenTheFolderChangesBetweenDatagrams) {
  struct Case {
    const char* name;
    int otherCount;  // entries of the folder another client enters meanwhile
  };
  const char* stem = "Another folder with a name of some fifty bytes, no. ";
  // A changed count gives itself away in the next head. With the same count only a name can: an
  // entry already known has to come round again under another name. The printed list must be
  // wholly the second folder's in both cases, with no names left from the first.
  for (Case c : {Case{"another count", 30}, Case{"the same count", 40}}) {
    SCOPED_TRACE(c.name);
    FolderPlugin plugin;
    plugin.lists = {{Names(40, "A first folder with a name of some fifty bytes, no. "),
                     std::vector<int>(40, 1)},
                    {Names(c.otherCount, stem), std::vector<int>(size_t(c.otherCount), 0)}};
    // After the first datagram, another client enters list 1.
    plugin.afterFolder = [](FolderPlugin& p) {
      if (p.folderDatagrams == 1) p.current = 1;
    };
    auto script = ScriptFor(plugin);
    Outcome run = RunWith({"browse"}, script);
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, NumberedNames(c.otherCount, stem));
  }
}

// Silence after the first ask is taken as a lost datagram and not as a failure. The second ask
// must wait at least the askAgainMs of the default bounds, so that a slow answer isn't met with a
// burst of commands.
TEST(Program, AFolderAnswerLostIsAskedForAgain) {
  FolderPlugin plugin = SmallTree();
  plugin.answerFrom = 1;  // the first command's answers are lost
  auto script = ScriptFor(plugin);
  Outcome run = RunWith({"browse"}, script);
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "0  Rock\n1  Jazz\n");
  ASSERT_GE(script->sent.size(), 2u);
  EXPECT_GE(script->sentAt[1] - script->sentAt[0], std::chrono::milliseconds(GatherBounds{}.askAgainMs));
}

// Without a listing the program can't tell whether the entry exists or where it is, so the
// commands that would change something send no browse word at all. They fail with 1, and standard
// output stays empty for scripts that read it.
TEST(Program, FolderCommandsWithoutAnAnswerFail) {
  for (const char* command : {"browse", "back", "enter"}) {
    SCOPED_TRACE(command);
    auto script = std::make_shared<Script>();
    script->answerCommands = false;
    std::vector<const char*> args = {command};
    if (std::string(command) == "enter") args.push_back("1");
    Outcome run = RunWith(args, script);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("no folder came back from 192.0.2.1:9883"), std::string::npos) << run.err;
    EXPECT_TRUE(BrowseWordsSent(*script).empty());
    EXPECT_EQ(run.out, "");
  }
}

TEST(GatherFolder, EndsWithinItsBoundsOnAFolderThatNeverCompletes) {
  struct Case {
    const char* name;
    std::function<void(FolderPlugin&)> change;
    int restartsAtLeast;
    bool total;  // ended by the total bound, not by a stall
  };
  // Two hundred names are far beyond one datagram, so no single window can complete either folder
  // and both cases run until a bound ends them.
  const std::vector<std::string> big = Names(200, "a name long enough to need more datagrams, no. ");
  const Case cases[] = {
      // Every window begins again at 0: nothing new after the first.
      {"stalls", [](FolderPlugin& p) { p.stored = 0; }, 0, false},
      // Every window is of another folder: always news, never complete.
      {"keeps changing", [](FolderPlugin& p) { p.current = 1 - p.current; }, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderPlugin plugin;
    plugin.lists = {{big, std::vector<int>(big.size(), 0)},
                    {Names(150, "another name too long for one datagram to hold them all, no. "),
                     std::vector<int>(150, 0)}};
    plugin.afterFolder = c.change;
    auto script = ScriptFor(plugin);
    ScriptedLink link(script);
    CommandPacer pacer(link);
    FolderListing listing;
    std::string error;
    // The stall bound of 150 ms lies well below the total of 400 ms. A changing folder that still
    // lasts 400 ms therefore shows that news put the stall bound off.
    GatherBounds bounds;
    bounds.firstAnswerMs = 500;
    bounds.askAgainMs = 100;
    bounds.stallMs = 150;
    bounds.totalMs = 400;
    const auto start = std::chrono::steady_clock::now();
    Gathered g = GatherFolder(pacer, link, listing, true,
                              [](const FolderListing& l) { return l.complete(); }, bounds, error);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(g, Gathered::Incomplete);
    EXPECT_FALSE(listing.complete());
    EXPECT_GT(listing.known(), 0);
    EXPECT_GE(listing.restarts(), c.restartsAtLeast);
    // Its bound ended it, not an answer.
    EXPECT_GE(took, std::chrono::milliseconds(c.total ? bounds.totalMs : bounds.stallMs));
  }
}

// --- orders, gaps and wraps ---------------------------------------------------

// One datagram of a table: its block (from the table's start), 'L' first
// channel or 'R' second.
struct Dgram {
  int block;
  char channel;
};

TEST(StreamAssembler, OrdersGapsAndWrapsPlayEachBlockOnceInItsSlot) {
  struct Case {
    const char* name;
    uint32_t start;  // stream position of block 0
    std::vector<Dgram> sent;
    int blocks;      // played in all, one segment, each block with its own audio
    uint64_t lost;
  };
  // The upper end is not included, so pairs(2, 12) is blocks 2 to 11, and the counts in the table
  // are the upper ends of the last range.
  auto pairs = [](int from, int to) {
    std::vector<Dgram> d;
    for (int k = from; k < to; ++k) d.insert(d.end(), {{k, 'L'}, {k, 'R'}});
    return d;
  };
  auto join = [](std::vector<Dgram> a, const std::vector<Dgram>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The table numbers blocks from its own start, so that orders across the wrap can be written
  // like others. Blocks 0 to 2 are the last before the modulus and block 3 is position 0.
  const uint32_t wrap = AudioPositionModulus - 3 * B;  // block 3 is position 0
  // Several rows bring one channel of position 0 after later blocks. That looks like a restart,
  // but the channel had not been taken yet, so it has to complete its old slot and stay in segment
  // 0. In the reversed row the blocks come as 6, 5, 4, 3, 2 after 0 and 1, so block 2 is four
  // places behind and still in time.
  const Case cases[] = {
      {"second channel of position 0 after the next block", 0,
       join({{0, 'L'}, {1, 'L'}, {1, 'R'}, {0, 'R'}}, pairs(2, 12)), 12, 0},
      {"position 0 two blocks late", 0, join({{0, 'L'}, {1, 'L'}, {1, 'R'}, {2, 'L'}, {2, 'R'}, {0, 'R'}}, pairs(3, 12)),
       12, 0},
      {"second channel of position 0 after the wrap, late", wrap,
       join(join(pairs(0, 3), {{3, 'L'}, {4, 'L'}, {4, 'R'}, {3, 'R'}}), pairs(5, 12)), 12, 0},
      {"first channel of position 0 after the wrap, late", wrap,
       join(join(pairs(0, 3), {{3, 'R'}, {4, 'L'}, {4, 'R'}, {3, 'L'}}), pairs(5, 12)), 12, 0},
      {"blocks swapped across the wrap", wrap,
       join(join(pairs(0, 2), join(pairs(3, 4), pairs(2, 3))), pairs(4, 12)), 12, 0},
      {"reversed within the window", 0, join(join(pairs(0, 2), join(pairs(6, 7), join(pairs(5, 6), join(pairs(4, 5), join(pairs(3, 4), pairs(2, 3)))))), pairs(7, 14)),
       14, 0},
      {"a gap of 10 after 40 blocks, filled", 0, join(pairs(0, 40), pairs(50, 60)), 60, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    for (const Dgram& d : c.sent) h.Send((c.start + uint32_t(d.block) * B) % AudioPositionModulus, d.channel == 'L');
    h.assembler.Finish();
    ASSERT_EQ(h.played.size(), size_t(c.blocks));
    EXPECT_EQ(h.counts().segments, 1);
    EXPECT_EQ(h.counts().lost, c.lost);
    EXPECT_EQ(h.counts().late, 0u);
    EXPECT_EQ(h.counts().duplicates, 0u);
    for (size_t k = 0; k < h.played.size(); ++k) {
      const uint32_t at = (c.start + uint32_t(k) * B) % AudioPositionModulus;
      ASSERT_EQ(h.played[k].position, at) << k;
      if (h.played[k].shape == BlockShape::Missing) continue;
      EXPECT_EQ(h.played[k].shape, BlockShape::Stereo) << k;
      EXPECT_EQ(h.played[k].left, Decoded(at, true)) << k;
      EXPECT_EQ(h.played[k].right, Decoded(at, false)) << k;
    }
  }
}

// Silence is played only in proportion to real audio, so a few stray positions can't make a long
// file. A jump from block 3 to 44 leaves 40 slots empty after only 4 blocks, so it starts a
// segment and fills nothing. A jump from 29 to 50 leaves 20 empty after 30 blocks and may be
// filled.
TEST(StreamAssembler, WhatIsPlayedNeverOutgrowsWhatArrived) {
  struct Case {
    const char* name;
    int real;      // blocks of a real stream first
    std::vector<int> forged;  // then single first-channel datagrams at these blocks
    uint64_t maxSilent;       // slots played as silence, at most
  };
  const Case cases[] = {
      // Each forged datagram far ahead of the last: no silence at all.
      {"leaps of 256 blocks", 4, {300, 556, 812, 1068, 1324, 1580, 1836, 2092}, 0},
      // Within the gap limit but beyond the audio that came: a new segment.
      {"leaps of 40 blocks after 4", 4, {44, 84, 124, 164}, 0},
      {"a leap of 20 after 30", 30, {50}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    for (int k = 0; k < c.real; ++k) h.Pair(uint32_t(k) * B);
    for (int k : c.forged) h.Send(uint32_t(k) * B, true);
    h.assembler.Finish();
    EXPECT_LE(h.counts().lost, c.maxSilent);
    EXPECT_LE(h.played.size(), size_t(c.real) + c.forged.size() + c.maxSilent);
  }
}

TEST(StreamAssembler, PositionZeroWithItsChannelAlreadyTakenIsANewStream) {
  // A track of two blocks, then the next track from 0: its left channel of
  // position 0 was taken already, so it starts a segment, and its second
  // channel, coming before its first, is not taken for the old one's.
  Harness h;
  h.Pair(0);
  h.Pair(B);
  h.Send(0, false);
  h.Send(0, true);
  for (uint32_t k = 1; k < 10; ++k) h.Pair(k * B);
  h.assembler.Finish();
  // Two blocks of the first track and ten of the second. Had the early second channel been counted
  // as a duplicate, block 0 of the new track would have come out as a half.
  ASSERT_EQ(h.played.size(), 12u);
  EXPECT_EQ(h.counts().segments, 2);
  EXPECT_EQ(h.played[2].segment, 1);
  EXPECT_EQ(h.played[2].position, 0u);
  EXPECT_EQ(h.played[2].shape, BlockShape::Stereo);
  EXPECT_EQ(h.counts().late + h.counts().duplicates, 0u);
}

// --- staying connected ---------------------------------------------------------

StatusView PlayingStatus(bool playing) {
  // The flag marks a player that is not playing, so playing is flags 0. The keeper needs this to
  // know whether missing audio is a fault or simply a pause.
  StatusView s{};
  s.flags = playing ? 0 : StatusIdleFlag;
  s.title = "Bravo";
  s.entryCount = 3;
  return s;
}

// Audio heard at 44.1 samples a ms from t0 to t1 (ms), from position at.
uint32_t Stream(StreamKeeper& k, double t0, double t1, uint32_t at) {
  // One block lasts BlockSamples / 44.1 ms, and both channels are reported at the same moment. The
  // end is not included, so the last block heard lies a little before t1. The position returned is
  // the one that would follow, which lets a caller resume exactly there or skip ahead.
  for (double t = t0; t < t1; t += BlockSamples / 44.1) {
    k.HeardAudio(t, at, true);
    k.HeardAudio(t, at, false);
    at = (at + B) % AudioPositionModulus;
  }
  return at;
}

// Times are passed in, so no real waiting happens. Tick says whether to ask, and the caller
// reports the ask with Asked, from which the next one is timed. A fresh keeper wants to ask at
// once, since it has heard nothing yet.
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
  // A short gap is handled quietly: the keeper asks again but has nothing to tell the user.
  EXPECT_TRUE(k.TakeNotices().empty());
  (void)at;
}

// The position on return is the evidence. A stream that moved on by about the time away was
// playing to someone else; one that resumes where it stopped had merely stalled; one that begins
// at 0 is a new track and proves nothing.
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
    // For the stalled case resumeAhead is 0, so the stream goes on at the very block that would
    // have come next. The modulus keeps the jump valid near the wrap.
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
  // The player is paused, so missing audio is expected and the silence has to be judged from the
  // unanswered asks alone.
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
  // One notice for six seconds of silence, not one for each unanswered ask. Taking the notices
  // empties the list, so the answer at 6000 ms is again the only entry below.
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].event, StreamKeeper::Event::Silent);
  k.HeardStatus(6000, PlayingStatus(false));
  n = k.TakeNotices();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].event, StreamKeeper::Event::Answers);
}

// --- the WAV file, kept valid ---------------------------------------------------

TEST(WavWriter, HeaderIsCurrentAfterEachUpdateAndAStreamGetsAllOnes) {
  const std::string path = TempPath("orvanta_wav_update.wav");
  WavWriter w;
  ASSERT_TRUE(w.Open(path, 2, 44100));
  std::vector<int16_t> a(2 * 1000, 7);
  ASSERT_TRUE(w.Write(a.data(), 1000));
  ASSERT_TRUE(w.UpdateHeader());
  // What a killed listener leaves: the file as it is now, still open.
  WavSamples mid;
  std::string error;
  ASSERT_TRUE(ReadWav16(path, mid, error)) << error;
  EXPECT_EQ(mid.frames(), 1000u);
  ASSERT_TRUE(w.Write(a.data(), 500));
  ASSERT_TRUE(w.Close());
  ASSERT_TRUE(ReadWav16(path, mid, error)) << error;
  EXPECT_EQ(mid.frames(), 1500u);
  std::remove(path.c_str());

  // A pipe cannot seek: the sizes say "unknown", all ones.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Opening this name gives the writer an end of the pipe of its own, so the header can't be
  // rewritten once it has been sent. Nobody reads until the writer is closed; the 244 bytes fit
  // into the pipe's buffer, but a much larger write would block here.
  const std::string fifo = "/dev/fd/" + std::to_string(fds[1]);
  WavWriter s;
  ASSERT_TRUE(s.Open(fifo, 1, 44100));
  ASSERT_TRUE(s.streaming());
  ASSERT_TRUE(s.Write(a.data(), 100));
  ASSERT_TRUE(s.Close());
  // The test's own write end has to go as well. While it stayed open the read loop would wait for
  // more and never see the end.
  close(fds[1]);
  // One byte more than expected, so that surplus output would be seen as a count of 245 instead of
  // being left unread. The loop may get the data in pieces, so it adds them up until a read
  // returns 0.
  std::vector<uint8_t> got(44 + 200 + 1);
  ssize_t n = 0, r;
  while ((r = read(fds[0], got.data() + n, got.size() - size_t(n))) > 0) n += r;
  close(fds[0]);
  ASSERT_EQ(n, 44 + 200);
  EXPECT_EQ(Le32(got, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(got, 40), 0xFFFFFFFFu);
  // Drops the spare byte before parsing. The header gives no usable length, so the reader has to
  // take the sample data up to the end of what it is given.
  got.resize(size_t(n));
  WavSamples streamed;
  ASSERT_TRUE(ParseWav16(got.data(), got.size(), streamed, error)) << error;
  EXPECT_EQ(streamed.frames(), 100u);
}

// The file is replaced by the first audio, not by starting to listen. A status alone leaves the
// old bytes as they were; two blocks then replace them completely, with no remainder of the old
// text.
TEST(ListenSession, AnExistingFileIsLeftAsItWasUntilAudioComes) {
  const std::string path = TempPath("orvanta_session_keep.wav");
  {
    std::ofstream f(path, std::ios::binary);
    f << "precious";
  }
  {
    ListenSession s(path);
    ASSERT_TRUE(s.ready()) << s.error();
    std::vector<uint8_t> st = StatusDatagram(1000, 0);
    s.Take(st.data(), st.size(), st.size());
    ASSERT_TRUE(s.Finish());
    EXPECT_NE(s.Summary().find("no audio came"), std::string::npos) << s.Summary();
  }
  std::vector<uint8_t> f = ReadAll(path);
  EXPECT_EQ(std::string(f.begin(), f.end()), "precious");
  {
    ListenSession s(path);
    Feed("SS", [&](const std::vector<uint8_t>& d) { s.Take(d.data(), d.size(), d.size()); });
    ASSERT_TRUE(s.Finish());
  }
  WavSamples file;
  std::string error;
  ASSERT_TRUE(ReadWav16(path, file, error)) << error;
  EXPECT_EQ(file.frames(), 2u * B);
  std::remove(path.c_str());

  // A file that is not there is not made by a listen that hears nothing.
  {
    ListenSession s(path);
    ASSERT_TRUE(s.ready());
    ASSERT_TRUE(s.Finish());
  }
  // An empty result fits both a missing and an empty file, so access has to settle that the file
  // was not made.
  EXPECT_TRUE(ReadAll(path).empty());
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// On /dev/full opening works and writing fails for lack of space, so the failure comes in the
// middle of the run. The run was allowed 20 seconds and must end within 5, which shows that the
// error and not the clock stopped it. The summary still goes to standard output, with exit 1.
TEST(Program, ListenStopsAtOnceOnAWriteFailureWithItsSummary) {
  auto script = std::make_shared<Script>();
  // Far more than a buffer's worth: the device fills at the first flush.
  Feed(std::string(40, 'S'), [&](const std::vector<uint8_t>& d) { script->waiting.push_back(d); });
  const auto start = std::chrono::steady_clock::now();
  Outcome run = RunWith({"listen", "--wav", "/dev/full", "--seconds", "20"}, script);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("write failed"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("summary: "), std::string::npos) << run.out;
}

TEST(Program, SendPrintsTheStateOnceTheButtonShows) {
  auto script = std::make_shared<Script>();
  // A player that pauses a little after the button: the plugin's own answer
  // still says playing; asked again, it says paused.
  int asksAfterPause = -1;
  script->answer = [&](const std::vector<uint8_t>& command) {
    // The counter is -1 before the button, 0 at the press and grows with each later command. The
    // press itself is thus answered with playing and the next ask with paused. The program must
    // not print the first answer, since it doesn't show the button's effect yet.
    if (command == Transport(TransportPause)) asksAfterPause = 0;
    else if (asksAfterPause >= 0) ++asksAfterPause;
    script->waiting.push_back(StatusDatagram(1000, asksAfterPause >= 1 ? StatusIdleFlag : 0));
  };
  Outcome run = RunWith({"send", "pause"}, script);
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("paused"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("playing"), std::string::npos) << run.out;

  Outcome json = RunWith({"status", "--json"}, std::make_shared<Script>());
  EXPECT_EQ(json.exit, 0) << json.err;
  EXPECT_NE(json.out.find("\"title\":\"Bravo\""), std::string::npos) << json.out;
}

// Each command has to end by itself when nothing answers, listen too, although it was given no
// --seconds. The bounds are upper limits with some room for a slow machine. The message names the
// peer, so the user can see which address was silent.
TEST(Program, NoAnswerIsExitOneWithinItsBound) {
  struct Case {
    std::vector<const char*> args;
    int boundMs;
  };
  const Case cases[] = {{{"status"}, 3000}, {{"send", "next"}, 3000}, {{"ping"}, 4500}, {{"listen"}, 6500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto script = std::make_shared<Script>();
    script->answerCommands = false;
    const auto start = std::chrono::steady_clock::now();
    Outcome run = RunWith(c.args, script);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.boundMs));
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("192.0.2.1:9883"), std::string::npos) << run.err;
  }
}

TEST(Program, CommandLineForms) {
  struct Case {
    std::vector<const char*> args;
    int exit;
    std::string host;
    uint16_t port;
  };
  // The environment takes the place of the built-in defaults, and an option on the command line
  // goes before it. The variables hold for the whole process, so they must be removed at the end
  // or later tests that expect the defaults would fail. The loop uses EXPECT, which doesn't leave
  // the test early, so the removal is reached.
  setenv("ORVANTA_HOST", "10.9.8.7", 1);
  setenv("ORVANTA_PORT", "9100", 1);
  const Case cases[] = {
      {{"status"}, 0, "10.9.8.7", 9100},
      {{"status", "--host=10.0.0.1", "--port=9200"}, 0, "10.0.0.1", 9200},
      {{"status", "-H", "10.0.0.2", "-p", "9300"}, 0, "10.0.0.2", 9300},
      {{"status", "--port=0"}, 2, "", 0},
      {{"listen", "--seconds=-1"}, 2, "", 0},
      {{"listen", "--buffer=5"}, 2, "", 0},
      {{"send", "pause", "--wav", "x.wav"}, 2, "", 0},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    Outcome run = RunWith(c.args, std::make_shared<Script>());
    EXPECT_EQ(run.exit, c.exit) << run.err;
    EXPECT_EQ(run.host, c.host);
    EXPECT_EQ(run.port, c.port);
    if (c.exit == 2) {
      // A usage error points to --help in a line or so. The text of the full help must not appear,
      // since it would push the actual error out of sight.
      EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("Subcommands:"), std::string::npos) << "no whole usage on an error";
    }
  }
  unsetenv("ORVANTA_HOST");
  unsetenv("ORVANTA_PORT");
}

// --- playing it live -------------------------------------------------------------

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
  // Samples i and i - 2 are the same channel in neighbouring frames. The loop runs over both block
  // borders, so the fade out, the fade in and the joins are all covered.
  for (size_t i = 2; i < out.size(); ++i) worst = std::max(worst, std::abs(out[i] - out[i - 2]));
  // 20000 over a 64-frame fade: about 313 a frame, never the full step.
  EXPECT_LE(worst, 20000 / BlockRenderer::FadeFrames + 1);
  // The lost block takes the samples from 2 * B to 4 * B. After its fade of FadeFrames frames,
  // twice as many samples, it must be exactly zero.
  for (size_t i = 2 * B + 2 * BlockRenderer::FadeFrames; i < 4u * B; ++i) ASSERT_EQ(out[i], 0) << i;

  // One channel: on both.
  std::vector<int16_t> left(B, 1234), silence(B, 0);
  std::vector<int16_t> mono;
  BlockRenderer m;
  m.Block({0, 0, BlockShape::MissingRight, left.data(), silence.data()}, mono);
  // Frame 100 is past the 64-frame fade at the start, so the sample has its full value. The right
  // side gets the left channel instead of the silence supplied for it.
  EXPECT_EQ(mono[2 * 100], 1234);
  EXPECT_EQ(mono[2 * 100 + 1], 1234);
}

// A title of 300 characters must be shortened, not the figures pushed out. The line has to stay
// below the column count, not equal it, because a full last column makes many terminals wrap. The
// half-played track of 30 of 60 seconds gives the start of the bar checked below.
TEST(LiveLine, FitsTheTerminalAndShowsWhatItKnows) {
  LiveFigures f;
  f.hasStatus = true;
  f.status = PlayingStatus(true);
  f.status.title = std::string(300, 'x');
  f.status.positionMs = 30000;
  f.status.lengthMs = 60000;
  f.bufferMs = 150;
  f.lost = 3;
  f.late = 1;
  for (int columns : {20, 40, 80, 200}) {
    SCOPED_TRACE(columns);
    std::string line = LiveLine(f, columns);
    EXPECT_LT(line.size(), size_t(columns));
  }
  std::string line = LiveLine(f, 120);
  EXPECT_NE(line.find("0:30/1:00"), std::string::npos) << line;
  EXPECT_NE(line.find("buf 150 ms"), std::string::npos) << line;
  EXPECT_NE(line.find("lost 3"), std::string::npos) << line;
  EXPECT_NE(line.find("late 1"), std::string::npos) << line;
  EXPECT_NE(line.find("[#####"), std::string::npos) << line;
}

// A card that takes frames at about 20 times real time and keeps them.
class RecordingDevice : public AudioDevice {
 public:
  explicit RecordingDevice(std::shared_ptr<std::vector<int16_t>> frames) : frames_(std::move(frames)) {}
  bool Write(const int16_t* frames, size_t count, std::string&) override {
    // Count is in frames, so 2205 of them, 50 ms of sound, take 2.5 ms. The wait comes before the
    // lock, so the test isn't kept from looking at the frames meanwhile.
    std::this_thread::sleep_for(std::chrono::microseconds(count * 1000000 / 44100 / 20));
    std::lock_guard<std::mutex> lock(mutex);
    frames_->insert(frames_->end(), frames, frames + 2 * count);
    return true;
  }
  // Write has stored the frames when it returns, so there is nothing left to wait for.
  void Drain() override {}
  static std::mutex mutex;

 private:
  std::shared_ptr<std::vector<int16_t>> frames_;
};
std::mutex RecordingDevice::mutex;

TEST(LivePlayer, FillsTheJitterBufferBeforeItPlaysAndConcealsALostBlock) {
  auto frames = std::make_shared<std::vector<int16_t>>();
  LivePlayer player(std::make_unique<RecordingDevice>(frames), 150);
  const int prime = JitterBlocks(150);
  ASSERT_EQ(prime, 4);
  std::vector<int16_t> loud(B, 8000);
  PlayedBlock full{0, 0, BlockShape::Stereo, loud.data(), loud.data()};
  PlayedBlock lost{0, 0, BlockShape::Missing, nullptr, nullptr};
  // One block of the four needed. After 100 ms the device may have been given silence, but no
  // sound, and nothing may count as played yet.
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
  // The third push above fills the buffer to four blocks and playing can start. Finish has to play
  // out what is queued; the frames are read afterwards without the lock, which relies on the
  // device no longer being written to.
  player.Finish();
  LivePlayer::Counts c = player.counts();
  // The concealed block is one of the four played, not an extra one: it takes up its time like the
  // others.
  EXPECT_EQ(c.played, 4u);
  EXPECT_EQ(c.concealed, 1u);
  EXPECT_EQ(c.dropped, 0u);
  size_t loudFrames = 0;
  // Looks at the left sample of each frame and counts those at full level. Frames of a fade are
  // below 8000, so the fade out within the lost block adds none.
  for (size_t i = 0; i < frames->size(); i += 2) loudFrames += (*frames)[i] == 8000;
  // Three blocks of sound, less the fade-ins out of the silence before the
  // first and after the lost one.
  EXPECT_EQ(loudFrames, 3u * B - 2 * size_t(BlockRenderer::FadeFrames));
}

TEST(Program, ListenJsonIsOneObjectALineAndQuietOnlyTheSummary) {
  // A new script for each run, because the waiting datagrams are used up by the first.
  auto feed = [] {
    auto script = std::make_shared<Script>();
    Feed("SSSS", [&](const std::vector<uint8_t>& d) { script->waiting.push_back(d); });
    return script;
  };
  Outcome json = RunWith({"listen", "--json", "--seconds", "0.3"}, feed());
  EXPECT_EQ(json.exit, 0) << json.err;
  std::vector<std::string> types;
  size_t from = 0;
  for (size_t nl; (nl = json.out.find('\n', from)) != std::string::npos; from = nl + 1) {
    // Parsed with exceptions turned off, so a line that isn't JSON gives a value that is no
    // object, and the assertion below can show the text. Plain text mixed into the output would
    // fail here.
    Json line = Json::parse(json.out.substr(from, nl - from), nullptr, false);
    ASSERT_TRUE(line.is_object()) << json.out.substr(from, nl - from);
    types.push_back(line.value("type", ""));
    if (types.back() == "summary") {
      EXPECT_EQ(line["blocks"], 4);
      EXPECT_EQ(line["lost"], 0);
    }
  }
  EXPECT_NE(std::find(types.begin(), types.end(), "status"), types.end());
  // The summary has to be the last line, so a reader can take it as the end of the run.
  EXPECT_EQ(types.back(), "summary");

  Outcome quiet = RunWith({"listen", "--quiet", "--seconds", "0.3"}, feed());
  EXPECT_EQ(quiet.exit, 0) << quiet.err;
  // Searching backwards from position 0 can match at the very start only, so this means that the
  // output begins with the summary.
  EXPECT_EQ(quiet.out.rfind("summary: 4 blocks received", 0), 0u) << quiet.out;
  EXPECT_EQ(quiet.out.find("] "), std::string::npos) << quiet.out;  // no transcript line
}

}  // namespace
}  // namespace orvanta::desktop
