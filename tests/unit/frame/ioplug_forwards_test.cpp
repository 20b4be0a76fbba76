// The pass-through's forwards: every output operation handed on to a
// recording record, with the host's arguments, after the plugin's own work.
#include "ioplug_fixture.h"

namespace orvanta {
namespace {

class IoPlugForwardsTest : public IoPlugFixture {};

// --- the forwarding table ------------------------------------------------------

struct Row {
  const char* what;
  std::function<void()> call;
  Calls forwarded;  // exactly what the record hears
};

TEST_F(IoPlugForwardsTest, EachOperationIsForwardedWithTheHostsArgumentsOrNotAtAll) {
  static std::vector<char> buf = Frames(0, 576);
  const std::string write = "Write " + Ptr(buf.data()) + " " + std::to_string(buf.size());
  int window = 0;
  const Row rows[] = {
      {"Open", [] { Open(48000, 1, 8, 2000, 500); }, {"Open 48000 1 8 2000 500"}},
      {"Close", [] { Close(); }, {"Close"}},
      {"Write", [] { Write(buf.data(), static_cast<int32_t>(buf.size())); }, {write}},
      {"Write of the end of a stream", [] { Write(nullptr, 0); }, {"Write " + Ptr(nullptr) + " 0"}},
      {"CanWrite", [] { CanWrite(); }, {"CanWrite"}},
      {"IsPlaying", [] { IsPlaying(); }, {"IsPlaying"}},
      {"Pause 1", [] { Pause(1); }, {"Pause 1"}},
      {"Pause 0", [] { Pause(0); }, {"Pause 0"}},
      {"SetVolume", [] { SetVolume(173); }, {"SetVolume 173"}},
      {"SetPan", [] { SetPan(-127); }, {"SetPan -127"}},
      {"Flush", [] { Flush(61000); }, {"Flush 61000"}},
      {"Config", [&window] { OutModule.Config(&window); }, {}},
      {"About", [&window] { OutModule.About(&window); }, {}},
      {"GetOutputTime", [] { GetOutputTime(); }, {"GetOutputTime"}},
      {"GetWrittenTime", [] { GetWrittenTime(); }, {"GetWrittenTime"}},
  };
  StartCleared();
  fake::Fake().tick = 100;
  Open(44100, 2, 16, 2000, 500);
  for (const Row& r : rows) {
    Rec().calls.clear();
    r.call();
    EXPECT_EQ(Rec().calls, r.forwarded) << r.what;
  }
  Quit();
}

// What the plugin has done by the time the record hears the call.
TEST_F(IoPlugForwardsTest, EachForwardComesAfterThePluginsOwnWork) {
  std::vector<char> buf = Frames(0, 1000);
  const int32_t bytes = static_cast<int32_t>(buf.size());
  StartCleared();
  KnowClient();
  fake::Fake().tick = 100;
  std::vector<std::string> seen;
  Rec().onCall = [&](const std::string& call) {
    const std::string name = call.substr(0, call.find(' '));
    if (name == "Open")
      seen.push_back("Open is16=" + std::to_string(Is16Bit.load()));
    else if (name == "Write")
      seen.push_back("Write free=" + std::to_string(FreeSamples.load()) +
                     " left999=" + std::to_string(LeftRing[999]) +
                     " drains=" + std::to_string(fake::Fake().drains));
    else if (name == "CanWrite")
      seen.push_back("CanWrite drains=" + std::to_string(fake::Fake().drains));
    else if (name == "Pause")
      seen.push_back("Pause paused=" + std::to_string(Paused.load()));
    else if (name == "Flush" || name == "Close")
      seen.push_back(name + " free=" + std::to_string(FreeSamples.load()) +
                     " datagrams=" + std::to_string(fake::Fake().datagrams.size()));
  };
  Open(44100, 2, 16, 2000, 500);
  Write(buf.data(), bytes);
  CanWrite();
  Pause(1);
  Pause(0);
  Write(buf.data(), bytes);
  Flush(0);
  Write(buf.data(), bytes);
  fake::Fake().datagrams.clear();
  Close();
  const std::string full = std::to_string(RingSamples);
  const std::string after1 = std::to_string(RingSamples - 1000);
  const std::string left999 = std::to_string(streamtest::LeftOf(999));
  EXPECT_EQ(seen, (Calls{
                      "Open is16=1",
                      "Write free=" + after1 + " left999=" + left999 + " drains=1",
                      "CanWrite drains=2",
                      "Pause paused=1",
                      "Pause paused=0",
                      "Write free=" + std::to_string(RingSamples - 2000) + " left999=" + left999 +
                          " drains=3",
                      "Flush free=" + full + " datagrams=0",
                      "Write free=" + after1 + " left999=" + left999 + " drains=4",
                      // Close's forced refresh (status and folder) has gone out.
                      "Close free=" + full + " datagrams=2",
                  }));
  Quit();
}

TEST_F(IoPlugForwardsTest, CanWriteAnswersTheSmallerOfBothCounts) {
  StartCleared();
  fake::Fake().tick = 100;
  Open(44100, 2, 16, 2000, 500);
  std::vector<char> buf = Frames(0, 5000);
  ASSERT_EQ(Write(buf.data(), static_cast<int32_t>(buf.size())), 0);
  const int32_t own = FreeBytes();
  ASSERT_EQ(own, (RingSamples - HeadroomSamples - 5000) * 4);
  for (int32_t theirs : {INT_MAX, own + 1, own, own - 1, 2304, 1, 0, -1}) {
    Rec().canWrite = theirs;
    EXPECT_EQ(CanWrite(), std::min(own, theirs)) << "the pass-through answers " << theirs;
  }
  Quit();
}

TEST_F(IoPlugForwardsTest, IsPlayingIsThePassThrusAnswer) {
  StartCleared();
  for (int32_t theirs : {0, 1, 7, -3}) {
    Rec().isPlaying = theirs;
    EXPECT_EQ(IsPlaying(), theirs);
  }
  Quit();
}

// While a whole block waits for the client the stream plays on, whatever the
// pass-through says; a pass-through that plays answers for itself.
TEST_F(IoPlugForwardsTest, IsPlayingWhileABlockIsQueuedOrThePassThruPlays) {
  StartCleared();
  fake::Fake().tick = 100;
  Open(44100, 2, 16, 2000, 500);
  std::vector<char> buf = Frames(0, 2048);
  ASSERT_EQ(Write(buf.data(), static_cast<int32_t>(buf.size())), 0);
  for (int32_t theirs : {0, 1, 7}) {
    Rec().isPlaying = theirs;
    Rec().calls.clear();
    EXPECT_EQ(IsPlaying(), theirs != 0 ? theirs : 1) << "the pass-through answers " << theirs;
    EXPECT_EQ(Rec().calls, Calls{"IsPlaying"}) << "forwarded once, and nothing else";
  }
  Quit();
}

// With a pass-through the player's clock is the local one.
TEST_F(IoPlugForwardsTest, TheTimesAreThePassThrusOwn) {
  StartCleared();
  fake::Fake().tick = 100;
  Open(44100, 2, 16, 2000, 500);
  std::vector<char> buf = Frames(0, 8192);
  ASSERT_EQ(Write(buf.data(), static_cast<int32_t>(buf.size())), 0);
  fake::Fake().tick = 200;
  CanWrite();
  ASSERT_GT(StreamPos, 0u);
  EXPECT_EQ(GetOutputTime(), 7);
  EXPECT_EQ(GetWrittenTime(), 7);
  Quit();
}

TEST_F(IoPlugForwardsTest, OpenAnswers256WhateverThePassThruAnswers) {
  StartCleared();
  fake::Fake().tick = 100;
  std::vector<char> buf = Frames(0, 576);
  for (int32_t theirs : {-1, 0, 1, 256, 100000}) {
    Rec().open = theirs;
    EXPECT_EQ(Open(44100, 2, 16, 2000, 500), 256) << "the pass-through answers " << theirs;
    // A failed Open on its side stops no forward.
    Rec().calls.clear();
    EXPECT_EQ(Write(buf.data(), static_cast<int32_t>(buf.size())), 0);
    EXPECT_EQ(Rec().calls.size(), 1u);
    Close();
  }
  Quit();
}

// The pass-through plays the stream itself: it gets the host's format and
// bytes as they are, whatever the plugin converts them to for the client,
// including a buffer that ends inside a frame.
TEST_F(IoPlugForwardsTest, AConvertedStreamReachesThePassThruAsTheHostWroteIt) {
  StartCleared();
  fake::Fake().tick = 100;
  ASSERT_EQ(Open(22050, 1, 8, 2000, 500), 256);
  std::vector<char> buf(577, 0x40);
  ASSERT_EQ(Write(buf.data(), 577), 0);
  ASSERT_EQ(Write(buf.data() + 1, 3), 0);
  int32_t room = FreeBytes();
  Rec().canWrite = room + 1000;
  EXPECT_EQ(CanWrite(), room) << "counted in the stream's bytes, like the pass-through's";
  EXPECT_EQ(Rec().calls, (Calls{"Open 22050 1 8 2000 500", "Write " + Ptr(buf.data()) + " 577",
                                "Write " + Ptr(buf.data() + 1) + " 3", "CanWrite"}));
  Close();
  Quit();
}

// A format the rings cannot take still plays locally: Open answers as for
// any stream and every call goes on to the pass-through, while the client,
// already known, gets no audio and a status that says nothing plays.
TEST_F(IoPlugForwardsTest, AFormatTheRingsCannotTakePlaysThroughThePassThruAlone) {
  const int32_t formats[][3] = {
      {384000, 2, 16}, {44100, 2, 12}, {4000, 2, 16}, {44100, 9, 16}, {44100, 0, 16}};
  for (const auto& f : formats) {
    SCOPED_TRACE(::testing::Message() << f[0] << " Hz, " << f[1] << " ch, " << f[2] << " bit");
    StartCleared();
    StoreClient({0x7F000001, 1234});
    fake::Fake().datagrams.clear();
    fake::Fake().tick = 100;
    const std::string open = "Open " + std::to_string(f[0]) + " " + std::to_string(f[1]) + " " +
                             std::to_string(f[2]) + " 2000 500";
    ASSERT_EQ(Open(f[0], f[1], f[2], 2000, 500), 256);
    std::vector<char> buf(4608, 0x55);
    Rec().canWrite = 3000;
    Rec().isPlaying = 1;
    int writes = 0;
    for (int step = 0; step < 200; ++step) {  // 2 s of the fake clock
      fake::Fake().tick += 10;
      ASSERT_EQ(CanWrite(), 3000) << "the pass-through's room";
      ASSERT_EQ(Write(buf.data(), 2304), 0) << "every Write taken";
      ++writes;
    }
    EXPECT_EQ(IsPlaying(), 1);
    EXPECT_EQ(Pause(1), 0);
    Flush(500);
    Write(nullptr, 0);
    Close();
    EXPECT_EQ(Rec().calls.front(), open);
    EXPECT_EQ(std::count(Rec().calls.begin(), Rec().calls.end(),
                         "Write " + Ptr(buf.data()) + " 2304"),
              writes);
    const Calls tail = {"IsPlaying", "Pause 1", "Flush 500", "Write " + Ptr(nullptr) + " 0",
                        "Close"};
    EXPECT_EQ(Calls(Rec().calls.end() - 5, Rec().calls.end()), tail);
    int audio = 0, playing = 0;
    for (const fake::SentDatagram& d : fake::Fake().datagrams) {
      if (d.bytes.size() != DatagramBytes) continue;
      if (d.bytes[3] != 0x40)
        ++audio;
      else if (d.bytes[0] == 0 && (d.bytes[1] & StatusIdleFlag) == 0)
        ++playing;
    }
    EXPECT_EQ(audio, 0) << "nothing of the stream reaches the client";
    EXPECT_EQ(playing, 0) << "every status says nothing plays";
    EXPECT_GT(fake::Fake().datagrams.size(), 0u) << "the client is still served";
    Quit();
  }
}

// Without a pass-through nothing could play such a stream: Open fails, as
// a player expects of an output that cannot play it.
TEST_F(IoPlugForwardsTest, WithoutAPassThruAFormatTheRingsCannotTakeFailsOpen) {
  PassThruModule = nullptr;
  EXPECT_EQ(Open(384000, 2, 16, 2000, 500), -1);
  EXPECT_EQ(Open(48000, 2, 24, 2000, 500), 256);
  Close();
}

TEST_F(IoPlugForwardsTest, PauseAnswersThePluginsPreviousState) {
  StartCleared();
  Rec().pause = 77;
  EXPECT_EQ(Pause(1), 0);
  EXPECT_EQ(Pause(1), 1);
  EXPECT_EQ(Pause(0), 1);
  EXPECT_EQ(Pause(0), 0);
  EXPECT_EQ(Rec().calls, (Calls{"Pause 1", "Pause 1", "Pause 0", "Pause 0"}));
  Quit();
}

// Players do not offer a buffer again: one beyond CanWrite's answer, even
// beyond the rings, is taken and reaches the pass-through whole and once.
TEST_F(IoPlugForwardsTest, AWriteBeyondTheRoomIsForwardedWholeAndOnce) {
  StartCleared();
  fake::Fake().tick = 100;
  Open(44100, 2, 16, 2000, 500);
  std::vector<char> most = Frames(0, RingSamples - 100);
  ASSERT_EQ(Write(most.data(), static_cast<int32_t>(most.size())), 0);
  std::vector<char> more = Frames(0, 101);  // one frame more than the rings hold
  Rec().calls.clear();
  EXPECT_EQ(Write(more.data(), static_cast<int32_t>(more.size())), 0);
  EXPECT_EQ(Rec().calls, Calls{"Write " + Ptr(more.data()) + " 404"});
  EXPECT_EQ(DroppedFrames.load(), 1);
  Close();
  Quit();
}

// The player loads every Plugins\out_*.dll itself, Inits it and Quits it:
// such a pass-through (its out_wave.dll, say) is the player's own record,
// and gets neither a second Init nor a second Quit, nor our fields.
TEST_F(IoPlugForwardsTest, VolumeAndPanChangeNothingOfTheStream) {
  StartCleared();
  KnowClient();
  fake::Fake().tick = 100;
  Open(44100, 2, 16, 2000, 500);
  std::vector<char> buf = Frames(0, 4096);
  ASSERT_EQ(Write(buf.data(), static_cast<int32_t>(buf.size())), 0);
  SetVolume(0);
  SetPan(127);
  fake::Fake().datagrams.clear();
  fake::Fake().tick = 200;  // two blocks owed
  CanWrite();
  std::vector<std::vector<uint8_t>> withVolume;
  for (const auto& d : fake::Fake().datagrams)
    if (KindOf(d.bytes.data(), d.bytes.size()) == DatagramKind::Audio)
      withVolume.push_back(d.bytes);
  Quit();

  // The same stream with no pass-through and no volume or pan.
  ResetStreamState();
  Init();
  KnowClient();
  fake::Fake().tick = 100;
  Open(44100, 2, 16, 2000, 500);
  ASSERT_EQ(Write(buf.data(), static_cast<int32_t>(buf.size())), 0);
  fake::Fake().tick = 200;
  CanWrite();
  std::vector<std::vector<uint8_t>> without;
  for (const auto& d : fake::Fake().datagrams)
    if (KindOf(d.bytes.data(), d.bytes.size()) == DatagramKind::Audio) without.push_back(d.bytes);
  EXPECT_EQ(withVolume.size(), 4u);
  EXPECT_EQ(withVolume, without);
  Quit();
}
}  // namespace
}  // namespace orvanta
