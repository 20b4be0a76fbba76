// The desktop remote's own logic: putting blocks back in order, accounting
// for lost and late ones, the WAV file, the command line.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "proto/adpcm.h"
#include "listen_session.h"
#include "options.h"
#include "proto/wire.h"
#include "remote_view.h"
#include "stream_assembler.h"
#include "wav_writer.h"

namespace orvanta::remote {
namespace {

// A test signal that differs by position and channel, so a block played in
// the wrong slot or channel shows.
std::vector<int16_t> Signal(uint32_t position, bool left) {
  std::vector<int16_t> s(BlockSamples);
  double f = left ? 440.0 : 650.0;
  for (int i = 0; i < BlockSamples; ++i)
    s[i] = int16_t(9000 * std::sin(2 * M_PI * f * double(position + uint32_t(i)) / 44100.0));
  return s;
}

std::vector<uint8_t> AudioDatagram(uint32_t position, bool first) {
  std::vector<uint8_t> d(DatagramBytes, 0);
  std::vector<int16_t> s = Signal(position, first);
  AdpcmHeader h = EncodeAdpcmBlock(s.data(), BlockSamples, d.data() + AudioCodesOffset);
  PutAudioPrefix(d.data(), position, first, h);
  return d;
}

// What a correct remote plays for that datagram: its own decoding.
std::vector<int16_t> Decoded(uint32_t position, bool first) {
  std::vector<uint8_t> d = AudioDatagram(position, first);
  AudioView v{};
  EXPECT_TRUE(ReadAudio(d.data(), d.size(), v));
  std::vector<int16_t> out(BlockSamples);
  DecodeAdpcmBlock(v.header, v.codes, BlockSamples, out.data());
  return out;
}

struct Played {
  int segment;
  uint32_t position;
  BlockShape shape;
  std::vector<int16_t> left, right;
};

struct Harness {
  std::vector<Played> played;
  StreamAssembler assembler{[this](const PlayedBlock& b) {
    played.push_back({b.segment, b.position, b.shape,
                      std::vector<int16_t>(b.left, b.left + BlockSamples),
                      std::vector<int16_t>(b.right, b.right + BlockSamples)});
  }};

  void Send(uint32_t position, bool first) {
    std::vector<uint8_t> d = AudioDatagram(position, first);
    AudioView v{};
    ASSERT_TRUE(ReadAudio(d.data(), d.size(), v));
    assembler.Take(v);
  }
  void Pair(uint32_t position) {
    Send(position, true);
    Send(position, false);
  }
  const StreamCounts& counts() const { return assembler.counts(); }
};

constexpr uint32_t B = BlockSamples;

bool Silent(const std::vector<int16_t>& s) {
  for (int16_t v : s)
    if (v != 0) return false;
  return true;
}

TEST(StreamAssembler, StereoPairsPlayInOrderWithEachChannelDecoded) {
  Harness h;
  for (uint32_t k = 0; k < 20; ++k) h.Pair(k * B);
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

TEST(StreamAssembler, PositionsRestartingAtZeroBeginANewSegment) {
  struct Case {
    const char* name;
    uint32_t firstBlocks;  // blocks of the first stream before the restart
  };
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

TEST(StreamAssembler, StreamJoinedMidwayStartsWhereItIsWithoutLoss) {
  Harness h;
  for (uint32_t k = 100; k < 110; ++k) h.Pair(k * B);
  h.assembler.Finish();
  ASSERT_EQ(h.played.size(), 10u);
  EXPECT_EQ(h.played[0].position, 100 * B);
  EXPECT_EQ(h.counts().lost, 0u);
}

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

TEST(StreamAssembler, GapWithinTheLimitIsFilledAndCountedLost) {
  Harness h;
  for (uint32_t k = 0; k < 4; ++k) h.Pair(k * B);
  for (uint32_t k = 54; k < 58; ++k) h.Pair(k * B);
  h.assembler.Finish();
  EXPECT_EQ(h.played.size(), 58u);
  EXPECT_EQ(h.counts().segments, 1);
  EXPECT_EQ(h.counts().lost, 50u);
}

TEST(StreamAssembler, DuplicateAndMisalignedDatagramsAreCountedNotPlayed) {
  Harness h;
  h.Pair(0);
  h.Pair(B);
  h.Send(B, true);  // (position 0 again would be a new stream)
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

// --- WAV -------------------------------------------------------------------

std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + name;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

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
    for (size_t i = 0; i < b.size(); ++i) b[i] = int16_t(-32768 + int(i));
    ASSERT_TRUE(w.Write(a.data(), 3000));
    ASSERT_TRUE(w.Write(b.data(), 5));
    ASSERT_TRUE(w.Close());

    std::vector<uint8_t> f = ReadAll(path);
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
    EXPECT_EQ(int16_t(Le16(f, 44 + 3000 * 2 * c.channels)), b[0]);
    EXPECT_EQ(int16_t(Le16(f, f.size() - 2)), b.back());
    std::remove(path.c_str());
  }
}

TEST(WavWriter, FileThatCannotBeMadeSaysWhy) {
  WavWriter w;
  EXPECT_FALSE(w.Open(TempPath("no-such-dir/x.wav"), 2, 44100));
  EXPECT_NE(w.error().find("no-such-dir"), std::string::npos);
  EXPECT_FALSE(w.Write(nullptr, 0));
}

TEST(ReadWav, ReadsWhatTheWriterWroteAndPassesOverOtherChunks) {
  const std::string path = TempPath("orvanta_read_test.wav");
  std::vector<int16_t> pcm = {1, -2, 300, -32768, 32767, 0};
  {
    WavWriter w;
    ASSERT_TRUE(w.Open(path, 2, 44100));
    ASSERT_TRUE(w.Write(pcm.data(), 3));
    ASSERT_TRUE(w.Close());
  }
  WavData d;
  std::string error;
  ASSERT_TRUE(ReadWav(path, d, error)) << error;
  EXPECT_EQ(d.channels, 2);
  EXPECT_EQ(d.sampleRate, 44100);
  EXPECT_EQ(d.samples, pcm);

  // A LIST chunk of odd size (padded) between the format and the data.
  std::vector<uint8_t> f = ReadAll(path);
  std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  f.insert(f.begin() + 36, list.begin(), list.end());
  { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size()); }
  ASSERT_TRUE(ReadWav(path, d, error)) << error;
  EXPECT_EQ(d.samples, pcm);

  // A streaming writer's sizes, all ones: the frames the file holds, in
  // memory for those alone (the claimed 4 GB would not fit under the limit).
  for (size_t at : {size_t(4), f.size() - pcm.size() * 2 - 4})
    for (size_t i = 0; i < 4; ++i) f[at + i] = 0xFF;
  { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size()); }
  EXPECT_EXIT(
      {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t(1) << 30;
        setrlimit(RLIMIT_AS, &limit);
        WavData big;
        std::string why;
        std::exit(ReadWav(path, big, why) && big.samples == pcm ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");

  { std::ofstream(path, std::ios::binary) << "RIFF....WAVEjunk"; }
  EXPECT_FALSE(ReadWav(path, d, error));
  EXPECT_FALSE(ReadWav(TempPath("no-such-file.wav"), d, error));
  std::remove(path.c_str());
}

// --- a listening session -----------------------------------------------------

std::vector<int16_t> WavSamples(const std::vector<uint8_t>& f) {
  std::vector<int16_t> s;
  for (size_t i = 44; i + 1 < f.size(); i += 2) s.push_back(int16_t(Le16(f, i)));
  return s;
}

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
  std::vector<int16_t> pcm = WavSamples(f);
  ASSERT_EQ(pcm.size(), size_t(5 * B * 2));
  for (uint32_t k = 0; k < 5; ++k) {
    std::vector<int16_t> l = Decoded(k * B, true), r = Decoded(k * B, false);
    for (uint32_t i = 0; i < B; i += 97) {
      ASSERT_EQ(pcm[2 * (k * B + i)], l[i]) << k << " " << i;
      ASSERT_EQ(pcm[2 * (k * B + i) + 1], r[i]) << k << " " << i;
    }
  }
  std::remove(path.c_str());
}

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
  std::vector<int16_t> pcm = WavSamples(f);
  ASSERT_EQ(pcm.size(), size_t(12 * B));
  EXPECT_EQ(std::vector<int16_t>(pcm.begin() + 3 * B, pcm.begin() + 4 * B), Decoded(3 * B, true));
  std::remove(path.c_str());
}

std::vector<uint8_t> StatusDatagram(int32_t positionMs, uint8_t flags) {
  std::vector<uint8_t> d(DatagramBytes, 0);
  d[0] = KindStatus;
  d[1] = flags;
  d[3] = ControlMark;
  PutU32(&d[StatusPositionOffset], uint32_t(positionMs));
  PutU32(&d[StatusLengthOffset], 200000);
  PutU32(&d[StatusCountOffset], 3);
  PutU16(&d[StatusIndexOffset], 1);
  PutU16(&d[StatusWindowOffset], 2);
  int p = PutShortText(d.data(), StatusTitleOffset, "Bravo", 5);
  const char* titles[] = {"Charlie", "Alpha", "Bravo"};
  for (int i = 0; p + 8 < TextAreaEnd; ++i) p = PutShortText(d.data(), p, titles[i % 3], std::char_traits<char>::length(titles[i % 3]));
  return d;
}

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
  s.Take(d.data(), d.size(), d.size() + 10);  // truncated by the receive buffer
  s.Take(d.data(), 100, 100);
  ASSERT_TRUE(s.Finish());
  EXPECT_EQ(s.unknown(), 2u);
  EXPECT_EQ(s.counts().datagrams, 0u);
}

// --- command line --------------------------------------------------------------

TEST(Options, PortsAreOneTo65535InDigits) {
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
  ASSERT_TRUE(ParseOptions(5, send, o, error));
  EXPECT_EQ(o.mode, Mode::Send);
  EXPECT_EQ(o.flags, TransportStop);
  EXPECT_EQ(o.port, 9000);
}

}  // namespace
}  // namespace orvanta::remote
