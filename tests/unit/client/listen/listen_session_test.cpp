#include "client/client_fixture.h"

namespace orvanta::desktop {
namespace {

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
  std::vector<int16_t> pcm = PcmOf(f);
  ASSERT_EQ(pcm.size(), size_t(12 * B));
  EXPECT_EQ(std::vector<int16_t>(pcm.begin() + 3 * B, pcm.begin() + 4 * B), Decoded(3 * B, true));
  std::remove(path.c_str());
}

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
  const Case cases[] = {
      {"DownMono on throughout", "LLLL", 1, "llll"},
      {"DownMono turned off", std::string(10, 'L') + "SSSS", 1, std::string(10, 'l') + "aaaa"},
      {"DownMono turned off, a first channel lost", std::string(10, 'L') + "SRS", 1,
       std::string(10, 'l') + "ara"},
      {"stereo throughout", "SSS", 2, "SSS"},
      {"DownMono turned on", "SS" + std::string(20, 'L'), 2,
       "SS" + std::string(8, 'H') + std::string(12, 'D')},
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
          case 'a': want.push_back(int16_t((int(l[i]) + int(r[i])) / 2)); break;
          case 'S': want.insert(want.end(), {l[i], r[i]}); break;
          case 'D': want.insert(want.end(), {l[i], l[i]}); break;
          case 'H': want.insert(want.end(), {l[i], int16_t(0)}); break;
        }
      }
      const size_t n = want.size();
      EXPECT_EQ(std::vector<int16_t>(file.samples.begin() + k * n,
                                     file.samples.begin() + (k + 1) * n),
                want)
          << "block " << k << " (" << c.frames[k] << ")";
    }
    std::remove(path.c_str());
  }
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

TEST(ListenSession, RecordsKeepTheLastOnesAndCountTheRest) {
  ListenSession s("");
  // Statuses that change the track at every turn, and a stream whose
  // positions restart at 0 every block: a new segment each.
  const int turns = 5000;
  for (int k = 0; k < turns; ++k) {
    std::vector<uint8_t> st = StatusDatagram(1000, 0);
    PutU16(&st[StatusIndexOffset], uint16_t(k % 2));
    s.Take(st.data(), st.size(), st.size());
    for (bool first : {true, false}) {
      std::vector<uint8_t> d = AudioDatagram(0, first);
      s.Take(d.data(), d.size(), d.size());
    }
  }
  ASSERT_TRUE(s.Finish());
  EXPECT_EQ(s.view().tracks().size(), PlayerView::TracksKept);
  EXPECT_EQ(s.view().tracksForgotten(), turns - PlayerView::TracksKept);
  EXPECT_EQ(s.view().tracks().back().index, (turns - 1) % 2);
  EXPECT_EQ(s.segments().size(), ListenSession::SegmentsKept);
  EXPECT_EQ(s.segmentsForgotten() + s.segments().size(), uint64_t(turns));
  const std::string summary = s.Summary();
  EXPECT_NE(summary.find("segment " + std::to_string(turns) + ": "), std::string::npos);
  EXPECT_EQ(summary.find("\nsegment 1: "), std::string::npos);
  EXPECT_NE(summary.find("earlier changes of track not kept"), std::string::npos);
  // Each kept record a line; those before, one line for all.
  EXPECT_LT(summary.size(), size_t(200) * (PlayerView::TracksKept + ListenSession::SegmentsKept));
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
  EXPECT_TRUE(ReadAll(path).empty());
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// The lossless form: the file holds the plugin's samples exactly, a block
// whose part was lost is concealed as a lost block, and the two forms are
// counted apart.
TEST(ListenSession, LosslessPartsGiveTheSamplesAsTheyAre) {
  const std::string path = TempPath("orvanta_session_lossless.wav");
  auto sample = [](uint32_t at, bool right) {
    return int16_t((at * (right ? 7919u : 104729u)) & 0xFFFF);  // every bit pattern alike
  };
  {
    ListenSession s(path);
    std::vector<int16_t> left(B), right(B);
    for (uint32_t k = 0; k < 12; ++k) {
      for (uint32_t i = 0; i < B; ++i) {
        left[i] = sample(k * B + i, false);
        right[i] = sample(k * B + i, true);
      }
      for (int part = 0; part < PcmStereoParts; ++part) {
        if (k == 5 && part == 1) continue;  // lost on the way
        std::vector<uint8_t> d(PcmDatagramBytes);
        PutPcmPart(d.data(), k * B, part, left.data(), right.data());
        EXPECT_EQ(s.Take(d.data(), d.size(), d.size()), "");
      }
    }
    ASSERT_TRUE(s.Finish());
    EXPECT_EQ(s.losslessDatagrams(), 12u * PcmStereoParts - 1);
    EXPECT_EQ(s.adpcmDatagrams(), 0u);
    EXPECT_EQ(s.counts().lost, 1u);
    EXPECT_EQ(s.unknown(), 0u);
  }
  std::vector<int16_t> pcm = PcmOf(ReadAll(path));
  ASSERT_EQ(pcm.size(), size_t(12 * B * 2));
  for (uint32_t at = 0; at < 12 * B; ++at) {
    if (at / B == 5) {
      ASSERT_EQ(pcm[2 * at], 0) << at;
      continue;
    }
    ASSERT_EQ(pcm[2 * at], sample(at, false)) << at;
    ASSERT_EQ(pcm[2 * at + 1], sample(at, true)) << at;
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace orvanta::desktop
