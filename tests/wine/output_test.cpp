// The output operations through the real exports, on an output thread of
// their own while the player's main thread pumps. Paused, the pump gives no
// room back, so CanWrite shows exactly what Write stored.
#include "harness.h"

namespace wt {
namespace {

class Output : public PluginTest {
 protected:
  // Stores frames (paused) in chunks a decoder might use; answers false if
  // any chunk was refused.
  bool Queue(int32_t frames) {
    std::vector<char> chunk;
    uint32_t done = 0;
    while (done < static_cast<uint32_t>(frames)) {
      uint32_t n = std::min<uint32_t>(16384, frames - done);
      FillFrames(chunk, done, n);
      if (plugin->Write(chunk.data(), static_cast<int32_t>(chunk.size())) != 0) return false;
      done += n;
    }
    return true;
  }
  void CloseOnHost() {
    ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
  }
};

struct WriteCase {
  const char* what;
  int32_t queued;  // frames stored before the write under test
  bool nullBuffer;
  int32_t length;  // bytes offered
  int32_t result;  // 0: taken, always
  int32_t roomAfter;
};

// Offered: the frames CanWrite offers of an empty ring; beyond them the
// headroom takes what players write past the answer.
constexpr int32_t Offered = OfferedBytes / 4;

const WriteCase WriteCases[] = {
    {"room for exactly 2048 frames takes 8192 bytes", Offered - 2048, false, 8192, 0, 0},
    {"room for 2047 frames takes 8192 bytes, the headroom the last", Offered - 2047, false, 8192, 0,
     0},
    {"past the answer the headroom takes a frame", Offered, false, 4, 0, 0},
    // The bytes of a frame a buffer ends inside wait for the rest of it.
    {"19 bytes store 4 frames and keep 3", 0, false, 19, 0, OfferedBytes - 19},
    {"3 bytes store nothing and are kept", 0, false, 3, 0, OfferedBytes - 3},
    {"a negative length stores nothing", 0, false, -4, 0, OfferedBytes},
    {"Write(NULL, 0) at the end of a stream", 100, true, 0, 0, OfferedBytes - 400},
};

TEST_F(Output, WriteTakesWhatFitsAndCanWriteAnswersTheFreeRoom) {
  std::vector<char> buffer;
  FillFrames(buffer, 0, 4096);
  for (const WriteCase& c : WriteCases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(plugin->Open(44100, 2, 16, 500, 0), 256);
    plugin->Pause(1);
    EXPECT_EQ(plugin->CanWrite(), OfferedBytes);
    ASSERT_TRUE(Queue(c.queued));
    EXPECT_EQ(plugin->CanWrite(), OfferedBytes - 4 * c.queued);
    const int32_t queuedAfter = c.queued + (c.nullBuffer || c.length < 4 ? 0 : c.length / 4);
    EXPECT_EQ(plugin->Write(c.nullBuffer ? nullptr : buffer.data(), c.length), c.result);
    EXPECT_EQ(plugin->CanWrite(), c.roomAfter);
    // Paused, nothing leaves: a whole block queued plays on, less does not.
    EXPECT_EQ(plugin->IsPlaying(), queuedAfter >= 2048 ? 1 : 0);
    CloseOnHost();
  }
}

// CanWrite counts bytes of the stream's own format: as much of it as the
// rings hold once converted to 44.1 kHz 16-bit stereo, the headroom kept
// back (less what the resampler holds back, and a few frames of rounding).
// What it answers is taken, and a chunk past it too: the headroom.
TEST_F(Output, OpenTakesEveryPlayableFormatAndCanWriteCountsItsBytes) {
  struct {
    int32_t rate, channels, bits;
    int32_t room;  // CanWrite on an empty ring
  } const formats[] = {
      {44100, 2, 16, OfferedBytes},         {44100, 1, 8, OfferedBytes / 4},
      {44100, 2, 24, OfferedBytes / 4 * 6}, {22050, 1, 16, 57342 * 2},
      {48000, 2, 16, 124827 * 4},           {8000, 1, 8, 20804},
      {192000, 6, 32, 499308 * 24},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(::testing::Message()
                 << f.rate << " Hz, " << f.channels << " ch, " << f.bits << " bit");
    const int32_t frameBytes = f.channels * f.bits / 8;
    ASSERT_EQ(plugin->Open(f.rate, f.channels, f.bits, 2000, 500), 256);
    plugin->Pause(1);  // the pump gives nothing back
    EXPECT_EQ(plugin->CanWrite(), f.room);
    std::vector<char> bytes(static_cast<size_t>(f.room) + 1152 * frameBytes, 0x11);
    EXPECT_EQ(plugin->Write(bytes.data(), 576 * frameBytes + 1), 0);
    int32_t room = plugin->CanWrite();
    // 576 frames and a byte less, what the resampler holds back counted too
    // (a frame either way of rounding).
    EXPECT_LE(room, f.room - 576 * frameBytes - 1);
    EXPECT_GE(room, f.room - 578 * frameBytes);
    EXPECT_EQ(plugin->Write(bytes.data(), room), 0);
    // Full, but for the margin kept for what the resampler holds back.
    EXPECT_LE(plugin->CanWrite() / frameBytes, 600 * f.rate / 44100);
    // A doubled chunk past the answer goes into the headroom, all of it.
    EXPECT_EQ(plugin->Write(bytes.data(), 1152 * frameBytes), 0);
    EXPECT_EQ(plugin->CanWrite(), 0);
    CloseOnHost();
  }
}

// A format the plugin cannot feed its rings from fails Open, as a player
// expects of an output that cannot play the stream; nothing is stored.
TEST_F(Output, OpenRefusesFormatsOutsideTheRange) {
  const int32_t formats[][3] = {
      {44100, 0, 16}, {44100, 2, 12}, {4000, 2, 16}, {400000, 2, 16}, {44100, 9, 16}};
  std::vector<char> buffer;
  FillFrames(buffer, 0, 100);
  for (const auto& f : formats) {
    SCOPED_TRACE(::testing::Message() << f[0] << " Hz, " << f[1] << " ch, " << f[2] << " bit");
    EXPECT_EQ(plugin->Open(f[0], f[1], f[2], 2000, 500), -1);
    plugin->Pause(1);
    EXPECT_EQ(plugin->Write(buffer.data(), 400), 0);
    EXPECT_EQ(plugin->CanWrite(), OfferedBytes) << "nothing stored";
    plugin->Pause(0);
  }
  ASSERT_EQ(plugin->Open(44100, 2, 16, 2000, 500), 256);
  CloseOnHost();
}

TEST_F(Output, PauseAnswersTheStoredPreviousValue) {
  CloseOnHost();  // the state a player meets after stopping a track
  const int32_t steps[][2] = {{1, 0}, {0, 1}, {7, 0}, {-1, 7}, {0, -1}, {5, 0}};
  for (const auto& s : steps) EXPECT_EQ(plugin->Pause(s[0]), s[1]) << "Pause(" << s[0] << ")";
  CloseOnHost();  // Close unpauses
  EXPECT_EQ(plugin->Pause(1), 0);
  EXPECT_EQ(plugin->Pause(0), 1);
}

TEST_F(Output, FlushEmptiesTheRingsAndKeepsThePause) {
  ASSERT_EQ(plugin->Open(44100, 2, 16, 500, 0), 256);
  plugin->Pause(1);
  ASSERT_TRUE(Queue(5000));
  EXPECT_EQ(plugin->CanWrite(), OfferedBytes - 20000);
  plugin->SetVolume(128);
  plugin->SetPan(-20);
  EXPECT_EQ(plugin->CanWrite(), OfferedBytes - 20000);
  plugin->Flush(0);
  EXPECT_EQ(plugin->CanWrite(), OfferedBytes);
  EXPECT_EQ(plugin->Pause(1), 1);
  CloseOnHost();
}

// Without a pass-through: the output time is what has been sent, the
// written time that and what is queued, both from the Flush value, at 44.1
// samples per ms; 0 with no stream open.
TEST_F(Output, TheTimesCountWhatIsQueuedFromTheFlushValue) {
  EXPECT_EQ(plugin->GetOutputTime(), 0);
  EXPECT_EQ(plugin->GetWrittenTime(), 0);
  ASSERT_EQ(plugin->Open(44100, 2, 16, 500, 0), 256);
  plugin->Pause(1);
  ASSERT_TRUE(Queue(3000));
  plugin->CanWrite();
  EXPECT_EQ(plugin->GetOutputTime(), 0);
  EXPECT_EQ(plugin->GetWrittenTime(), 68);  // 3000 samples: 68.03 ms
  plugin->Flush(5000);
  EXPECT_EQ(plugin->GetOutputTime(), 5000);
  EXPECT_EQ(plugin->GetWrittenTime(), 5000);
  ASSERT_TRUE(Queue(4096));
  EXPECT_EQ(plugin->GetOutputTime(), 5000);
  EXPECT_EQ(plugin->GetWrittenTime(), 5092);
  CloseOnHost();
  EXPECT_EQ(plugin->GetOutputTime(), 0);
  EXPECT_EQ(plugin->GetWrittenTime(), 0);
}

}  // namespace
}  // namespace wt
