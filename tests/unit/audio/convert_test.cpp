// Streams of every format the host may announce: what reaches the rings as
// 44.1 kHz 16-bit stereo, how room is counted in the stream's own bytes, and
// buffers that end inside a frame.
#include <gtest/gtest.h>

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/convert.h"
#include "stream_fixture.h"

namespace orvanta {
namespace {

using Bytes = std::vector<uint8_t>;

class ConvertTest : public streamtest::StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    fake::Fake().tick = 1000;  // a running clock that never moves by itself
    AllocateRings();
  }

  static int32_t WriteBytes(const Bytes& b, size_t from, size_t count) {
    return Write(reinterpret_cast<const char*>(b.data()) + from, static_cast<int32_t>(count));
  }
  static int32_t WriteAll(const Bytes& b) { return WriteBytes(b, 0, b.size()); }
  static int32_t Queued() { return RingSamples - FreeSamples.load(); }

  // The queued frames, left and right interleaved, oldest first.
  static std::vector<int16_t> Ring() {
    std::vector<int16_t> out;
    for (int32_t i = 0; i < Queued(); ++i) {
      int32_t slot = static_cast<int32_t>((StreamPos + i) % RingSamples);
      out.push_back(LeftRing[slot]);
      out.push_back(RightRing[slot]);
    }
    return out;
  }
};

// A sample of the given width, little-endian, 8 bits unsigned.
void PutSample(Bytes& out, int bits, int64_t value) {
  if (bits == 8) value += 128;
  for (int i = 0; i < bits / 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A signal of `channels` channels: two tones and a slow ramp, different in
// every channel, near three quarters of full scale.
Bytes Signal(int bits, int channels, int rate, int frames) {
  Bytes out;
  const double full = std::ldexp(1.0, bits - 1);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      double t = double(i) / rate;
      double v = 0.5 * std::sin(2 * M_PI * (300 + 170 * c) * t) +
                 0.25 * std::sin(2 * M_PI * (2500 + 40 * c) * t + c);
      PutSample(out, bits, static_cast<int64_t>(std::floor(v * (full - 1))));
    }
  return out;
}

struct SampleCase {
  const char* what;
  int32_t channels, bits;
  Bytes input;          // one frame
  int16_t left, right;  // what the rings hold
};

TEST_F(ConvertTest, EachWidthAndChannelCountAt44100) {
  const SampleCase cases[] = {
      {"8-bit silence", 1, 8, {0x80}, 0, 0},
      {"8-bit lowest, mono to both", 1, 8, {0x00}, -32768, -32768},
      {"8-bit highest", 1, 8, {0xFF}, 32512, 32512},
      {"8-bit stereo", 2, 8, {0x81, 0x7F}, 256, -256},
      {"16-bit mono", 1, 16, {0x34, 0x12}, 0x1234, 0x1234},
      {"16-bit mono, negative", 1, 16, {0xCD, 0xAB}, -0x5433, -0x5433},
      {"24-bit, rounded down", 2, 24, {0x56, 0x34, 0x12, 0x00, 0x00, 0x80}, 0x1234, -32768},
      {"24-bit, rounded up", 2, 24, {0xC0, 0x34, 0x12, 0x40, 0xCB, 0xED}, 0x1235, -0x1235},
      {"24-bit full scale", 1, 24, {0xFF, 0xFF, 0x7F}, 32767, 32767},
      {"32-bit", 2, 32, {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x80}, 0x1234, -32768},
      {"32-bit near the top", 1, 32, {0xFF, 0xFF, 0xFF, 0x7F}, 32767, 32767},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Open(44100, c.channels, c.bits, 2000, 500), 256);
    ASSERT_EQ(WriteAll(c.input), 0);
    ASSERT_EQ(Queued(), 1);
    EXPECT_EQ(LeftRing[0], c.left);
    EXPECT_EQ(RightRing[0], c.right);
    Close();
  }
}

TEST_F(ConvertTest, MoreChannelsMixDownToTwoWithoutClipping) {
  // 5.1 (front left, front right, centre, LFE, back left, back right), 16 bits.
  const double h = std::sqrt(0.5), norm = 1 + 2 * h;
  struct {
    int32_t channels;
    std::vector<int16_t> in;
    double left, right;
  } const cases[] = {
      {6,
       {1000, 2000, 3000, 30000, 4000, 5000},
       (1000 + h * 3000 + h * 4000) / norm,
       (2000 + h * 3000 + h * 5000) / norm},
      {6, {32767, 32767, 32767, 32767, 32767, 32767}, 32767, 32767},
      {6, {-32768, -32768, -32768, -32768, -32768, -32768}, -32768, -32768},
      {3, {1000, 0, 2000}, (1000 + h * 2000) / (1 + h), h * 2000 / (1 + h)},
      {4, {1000, 2000, 3000, -3000}, (1000 + h * 3000) / (1 + h), (2000 - h * 3000) / (1 + h)},
      {8, {0, 0, 0, 0, 0, 0, 8000, -8000}, h * 8000 / (1 + 3 * h), -h * 8000 / (1 + 3 * h)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channels << " channels, first " << c.in[0]);
    Bytes frame;
    for (int16_t v : c.in) PutSample(frame, 16, v);
    ASSERT_EQ(Open(44100, c.channels, 16, 2000, 500), 256);
    ASSERT_EQ(WriteAll(frame), 0);
    ASSERT_EQ(Queued(), 1);
    EXPECT_NEAR(LeftRing[0], c.left, 1.0);
    EXPECT_NEAR(RightRing[0], c.right, 1.0);
    Close();
  }
}

TEST_F(ConvertTest, FormatsOutsideTheRangeAreRefusedAndTheirWritesDropped) {
  const int32_t formats[][3] = {
      {44100, 0, 16},  {44100, 2, 12}, {44100, 2, 0},   {44100, 2, 64},
      {4000, 2, 16},   {7999, 1, 16},  {192001, 2, 16}, {0, 2, 16},
      {-44100, 2, 16}, {44100, 9, 16}, {44100, -2, 16},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(::testing::Message() << f[0] << " Hz, " << f[1] << " ch, " << f[2] << " bit");
    EXPECT_EQ(Open(f[0], f[1], f[2], 2000, 500), -1);
    Bytes noise(4000, 0x5A);
    EXPECT_EQ(WriteAll(noise), 0) << "taken, so a host that writes anyway is not held";
    EXPECT_EQ(Queued(), 0);
    EXPECT_EQ(Write(nullptr, 0), 0);
    EXPECT_EQ(Queued(), 0);
  }
  // The edges of the range are taken.
  for (int32_t rate : {8000, 192000}) {
    EXPECT_EQ(Open(rate, 8, 32, 2000, 500), 256) << rate;
    Close();
  }
  // A refused stream leaves nothing behind for the next one.
  ASSERT_EQ(Open(44100, 2, 16, 2000, 500), 256);
  std::vector<char> frames = streamtest::Frames(0, 3);
  ASSERT_EQ(Write(frames.data(), 12), 0);
  EXPECT_EQ(Queued(), 3);
  EXPECT_EQ(LeftRing[2], streamtest::LeftOf(2));
}

struct FormatCase {
  int32_t rate, channels, bits;
};

const FormatCase Formats[] = {
    {44100, 2, 16}, {44100, 1, 8}, {44100, 2, 24}, {44100, 6, 16},  {48000, 2, 16},
    {22050, 1, 16}, {8000, 1, 8},  {96000, 2, 24}, {192000, 6, 32}, {11025, 2, 32},
};

::testing::Message Describe(const FormatCase& f) {
  return ::testing::Message() << f.rate << " Hz, " << f.channels << " ch, " << f.bits << " bit";
}

// Bytes in chunks of odd sizes, most of them ending inside a frame: the
// rings hold exactly what one buffer of the whole gives.
TEST_F(ConvertTest, BuffersThatEndInsideAFrameLoseAndCorruptNothing) {
  const size_t chunks[] = {1, 2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 101, 577, 1151, 4099};
  for (const FormatCase& f : Formats) {
    SCOPED_TRACE(Describe(f));
    Bytes input = Signal(f.bits, f.channels, f.rate, 3000);
    ASSERT_EQ(Open(f.rate, f.channels, f.bits, 2000, 500), 256);
    ASSERT_EQ(WriteAll(input), 0);
    ASSERT_EQ(Write(nullptr, 0), 0);
    std::vector<int16_t> whole = Ring();
    Close();

    ASSERT_EQ(Open(f.rate, f.channels, f.bits, 2000, 500), 256);
    size_t at = 0;
    for (size_t k = 0; at < input.size(); ++k) {
      size_t n = std::min(chunks[k % (sizeof chunks / sizeof chunks[0])], input.size() - at);
      ASSERT_EQ(WriteBytes(input, at, n), 0) << "at byte " << at;
      at += n;
    }
    ASSERT_EQ(Write(nullptr, 0), 0);
    EXPECT_EQ(Ring(), whole);
    Close();
  }
}

TEST_F(ConvertTest, ResampledStreamIsTheLibrarysConversionOfTheWhole) {
  for (const FormatCase& f : Formats) {
    if (f.rate == 44100) continue;
    SCOPED_TRACE(Describe(f));
    const int frames = 5000;
    Bytes input = Signal(16, 2, f.rate, frames);
    // The library's one-shot conversion of the same samples, at the quality
    // and in the formats the converter uses.
    std::vector<float> in(frames * 2), out(frames * 12);
    for (int i = 0; i < frames * 2; ++i)
      in[i] = static_cast<int16_t>(input[2 * i] | (input[2 * i + 1] << 8)) / 32768.0f;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t made = 0;
    ASSERT_EQ(soxr_oneshot(f.rate, 44100, 2, in.data(), frames, nullptr, out.data(), frames * 6,
                           &made, &io, &quality, nullptr),
              nullptr);
    std::vector<int16_t> want(made * 2);
    for (size_t i = 0; i < want.size(); ++i)
      want[i] = static_cast<int16_t>(
          std::lrint(std::clamp(out[i] * 32768.0f, -32768.0f, 32767.0f)));
    EXPECT_NEAR(double(made), frames * 44100.0 / f.rate, 1.0);

    ASSERT_EQ(Open(f.rate, 2, 16, 2000, 500), 256);
    for (size_t at = 0; at < input.size(); at += 2306)  // 576.5 frames a write
      ASSERT_EQ(WriteBytes(input, at, std::min<size_t>(2306, input.size() - at)), 0);
    ASSERT_EQ(Write(nullptr, 0), 0);
    EXPECT_EQ(Ring(), want);

    // After a flush the stream starts afresh: nothing from before it comes
    // out again, nothing of the new audio is missing.
    Flush(0);
    for (size_t at = 0; at < input.size(); at += 4000)
      ASSERT_EQ(WriteBytes(input, at, std::min<size_t>(4000, input.size() - at)), 0);
    ASSERT_EQ(Write(nullptr, 0), 0);
    EXPECT_EQ(Ring(), want);
    Close();
  }
}

// What a call may give is known before it is made: every call, whatever its
// size, gives at most MaxRingFrames of its frames, however much the
// resampler held back before (that depends on the rate); the end gives the
// rest, and the whole is the input's length at 44.1 kHz.
std::vector<int32_t> Given;
void CountGiven(const int16_t*, int32_t count) { Given.back() += count; }

TEST(Converter, EveryCallGivesAtMostWhatWasCountedForIt) {
  const int32_t rates[] = {8000,  11025, 16000, 22050, 32000, 37800,  44056,
                           47999, 48000, 64000, 88200, 96000, 176400, 192000};
  const int32_t sizes[] = {1, 7, 576, 1, 4099, 13, 576, 20000, 2, 576};
  for (int32_t rate : rates) {
    SCOPED_TRACE(::testing::Message() << rate << " Hz");
    ASSERT_TRUE(StartConversion({rate, 2, 16}));
    Bytes input = Signal(16, 2, rate, 20000);
    int64_t fed = 0, given = 0;
    Given.clear();
    for (int round = 0; round < 12; ++round)
      for (int32_t n : sizes) {
        int64_t most = MaxRingFrames(n);
        Given.push_back(0);
        ConvertFrames(input.data(), n, CountGiven);
        ASSERT_LE(Given.back(), most) << "a call of " << n << " frames, round " << round;
        // What the next call is told to expect counts what this one kept.
        EXPECT_GE(MaxRingFrames(0), 0);
        fed += n;
        given += Given.back();
      }
    int64_t held = MaxRingFrames(0);
    Given.push_back(0);
    DrainConversion(CountGiven);
    EXPECT_LE(Given.back(), held);
    given += Given.back();
    EXPECT_NEAR(double(given), fed * 44100.0 / rate, 1.0) << "the rate holds, to the frame";
    EXPECT_LE(MaxRingFrames(0), 4) << "after the end nothing is held";
    StopConversion();
  }
}

// CanWrite answers bytes of the stream's format; a host that writes what
// it is told, in whatever pieces, is always taken and never overfills the
// rings.
TEST_F(ConvertTest, CanWriteCountsTheStreamsOwnBytes) {
  for (const FormatCase& f : Formats) {
    SCOPED_TRACE(Describe(f));
    const int32_t frameBytes = f.channels * f.bits / 8;
    ASSERT_EQ(Open(f.rate, f.channels, f.bits, 2000, 500), 256);
    int64_t room = CanWrite();
    EXPECT_EQ(room % frameBytes, 0);
    // Nearly the ring's length of the stream's own audio, the headroom
    // kept back.
    constexpr int32_t Offered = RingSamples - HeadroomSamples;
    double seconds = double(room / frameBytes) / f.rate;
    EXPECT_GT(seconds, (Offered - 600) / 44100.0);
    EXPECT_LE(seconds, Offered / 44100.0);
    if (f.rate == 44100) {
      EXPECT_EQ(room, int64_t(Offered) * frameBytes);
    }

    // A partial frame counts against the room.
    Bytes input = Signal(f.bits, f.channels, f.rate, f.rate * 4);
    ASSERT_EQ(WriteBytes(input, 0, 1), 0);
    if (frameBytes > 1) {
      EXPECT_EQ(CanWrite(), room - 1);
    }

    // Fill by CanWrite's answers, in 576-frame writes as players do.
    size_t at = 1;
    int64_t writes = 0;
    for (;;) {
      int32_t can = CanWrite();
      size_t want = std::min<size_t>(576 * frameBytes, input.size() - at);
      if (can < static_cast<int32_t>(want)) {
        // The exact answer is taken, and a chunk beyond it (the headroom).
        if (can > 0) {
          ASSERT_EQ(WriteBytes(input, at, can), 0);
          at += can;
        }
        ASSERT_EQ(WriteBytes(input, at, want), 0) << "past the answer";
        at += want;
        EXPECT_EQ(CanWrite(), 0);
        break;
      }
      ASSERT_EQ(WriteBytes(input, at, want), 0) << "write " << writes;
      at += want;
      ++writes;
    }
    EXPECT_GE(FreeSamples.load(), 0);
    EXPECT_EQ(at % frameBytes, 0u) << "the last write completed the partial frame";
    // The end of the stream gives what the resampler held back: then the
    // ring is full, and holds what went in at 44.1 kHz.
    ASSERT_EQ(Write(nullptr, 0), 0) << "what it held back was counted";
    EXPECT_GE(FreeSamples.load(), 0);
    EXPECT_LT(FreeSamples.load(), HeadroomSamples) << "the write beyond the answer is kept";
    EXPECT_EQ(DroppedFrames.load(), 0);
    double expected = double((at) / frameBytes) * 44100.0 / f.rate;
    EXPECT_NEAR(Queued(), expected, f.rate == 44100 ? 0.0 : 1.0);
    Close();
  }
}

TEST_F(ConvertTest, DownMonoMixesConvertedFramesToo) {
  DownMono = true;
  ASSERT_EQ(Open(44100, 2, 8, 2000, 500), 256);
  ASSERT_EQ(WriteAll(Bytes{0x90, 0x70}), 0);  // 4096, -4096
  EXPECT_EQ(LeftRing[0], 0);
  EXPECT_EQ(RightRing[0], -4096);
}

}  // namespace
}  // namespace orvanta
