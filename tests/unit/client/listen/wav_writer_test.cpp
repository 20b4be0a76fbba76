/*
 * Checks the WAV files a writer makes, byte by byte at fixed header offsets and again through the
 * reader functions. The calls go Open, Write, Close, with UpdateHeader in between when a file must
 * be readable before it is closed. Output that can't seek keeps placeholder sizes in its header.
 */
#include "client/client_fixture.h"

namespace orvanta::desktop {
namespace {

TEST(WavWriter, HeaderDescribesTheSamplesWrittenAcrossCalls) {
  struct Case {
    int channels;
  };
  for (Case c : {Case{1}, Case{2}}) {
    SCOPED_TRACE(c.channels);
    const std::string path = TempPath("orvanta_wav_test.wav");
    WavWriter w;
    ASSERT_TRUE(w.Open(path, c.channels, 44100));
    // Samples are interleaved and Write counts frames, so the buffers hold frames times channels
    // values while the calls below pass 3000 and 5.
    std::vector<int16_t> a(size_t(3000 * c.channels)), b(size_t(5 * c.channels));
    for (size_t i = 0; i < a.size(); ++i) a[i] = int16_t(i * 37 - 20000);
    for (size_t i = 0; i < b.size(); ++i) b[i] = int16_t(-32768 + int(i));
    ASSERT_TRUE(w.Write(a.data(), 3000));
    ASSERT_TRUE(w.Write(b.data(), 5));
    ASSERT_TRUE(w.Close());

    std::vector<uint8_t> f = ReadAll(path);
    // 3005 frames of 2-byte samples: 6010 bytes in mono, 12020 in stereo.
    const uint32_t data = 3005u * uint32_t(c.channels) * 2;
    ASSERT_EQ(f.size(), 44 + data);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    // The RIFF size leaves out its own 8-byte chunk header, hence 36 and not 44.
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
    // The second Write must follow the first without a gap, at byte 6044 in mono and 12044 in
    // stereo.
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

TEST(WavWriter, FileThatCannotBeMadeSaysWhy) {
  WavWriter w;
  EXPECT_FALSE(w.Open(TempPath("no-such-dir/x.wav"), 2, 44100));
  EXPECT_NE(w.error().find("no-such-dir"), std::string::npos);
  // After a failed Open even an empty write reports failure.
  EXPECT_FALSE(w.Write(nullptr, 0));
}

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
  // Updating the header must leave the writer at the end of the data, or these 500 frames would
  // overwrite earlier ones.
  ASSERT_TRUE(w.Write(a.data(), 500));
  ASSERT_TRUE(w.Close());
  ASSERT_TRUE(ReadWav16(path, mid, error)) << error;
  EXPECT_EQ(mid.frames(), 1500u);
  std::remove(path.c_str());

  // A pipe cannot seek: the sizes say "unknown", all ones.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string fifo = "/dev/fd/" + std::to_string(fds[1]);
  WavWriter s;
  ASSERT_TRUE(s.Open(fifo, 1, 44100));
  ASSERT_TRUE(s.streaming());
  ASSERT_TRUE(s.Write(a.data(), 100));
  ASSERT_TRUE(s.Close());
  // The test's own write end has to be closed too, or the read loop would never see the end of the
  // pipe.
  close(fds[1]);
  // The spare byte makes surplus output visible: n would then be 245.
  std::vector<uint8_t> got(44 + 200 + 1);
  ssize_t n = 0, r;
  while ((r = read(fds[0], got.data() + n, got.size() - size_t(n))) > 0) n += r;
  close(fds[0]);
  ASSERT_EQ(n, 44 + 200);
  EXPECT_EQ(Le32(got, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(got, 40), 0xFFFFFFFFu);
  got.resize(size_t(n));
  WavSamples streamed;
  // The reader has to take all ones as "up to the end of the data", which gives 100 mono frames
  // from 200 bytes.
  ASSERT_TRUE(ParseWav16(got.data(), got.size(), streamed, error)) << error;
  EXPECT_EQ(streamed.frames(), 100u);
}

}  // namespace
}  // namespace orvanta::desktop
