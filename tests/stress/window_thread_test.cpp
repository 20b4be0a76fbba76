// The player's window thread calls into the output while its decode thread
// writes: Flush and Pause (the fade-out stop, in_midi's resume, in_mp3's
// pause), SetVolume, SetPan and both clocks. The decode thread writes a
// 48 kHz stream, so the resampler runs under every Write, in in_mp3's way:
// a chunk whenever CanWrite covers it, then a second Write of the DSP's
// doubling without asking. Built with ThreadSanitizer: any data race fails
// it; the ring's positions must agree at every look.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/output.h"
#include "frame/output_ops.h"
#include "frame/plugin.h"
#include "stress_platform.h"

namespace orvanta {
namespace {

constexpr int DecodeSteps = 20000;
constexpr uint64_t MinWindowCalls = 100;  // calls of the window thread among the Writes
constexpr int32_t ChunkFrames = 1152;

std::vector<char> Chunk() {
  std::vector<char> out(ChunkFrames * 4);
  for (int i = 0; i < ChunkFrames; ++i) {
    const int16_t l = static_cast<int16_t>(i * 29), r = static_cast<int16_t>(-i * 13);
    out[i * 4] = static_cast<char>(l & 0xFF);
    out[i * 4 + 1] = static_cast<char>((l >> 8) & 0xFF);
    out[i * 4 + 2] = static_cast<char>(r & 0xFF);
    out[i * 4 + 3] = static_cast<char>((r >> 8) & 0xFF);
  }
  return out;
}

// Queued samples run from the next block to send up to the next slot to
// fill: a ring torn by a Flush inside a Write breaks this.
bool RingAgrees() {
  std::lock_guard<std::mutex> lock(StreamLock);
  const int32_t free = FreeSamples.load();
  if (free < 0 || free > RingSamples) return false;
  const uint32_t queued = static_cast<uint32_t>(RingSamples - free);
  return (StreamPos + queued) % RingSamples == static_cast<uint32_t>(WriteIndex);
}

TEST(WindowThread, FlushAndPauseDuringWritesLeaveTheRingWhole) {
  ResetPlugin();
  Init();
  ASSERT_EQ(Open(48000, 2, 16, -1, -1), 256);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<uint64_t> windowCalls{0};
  std::thread decode([&] {
    const std::vector<char> chunk = Chunk();
    // However the threads are scheduled, the Writes go on until the window
    // thread has made its calls among them (bounded).
    for (int step = 0;
         step < DecodeSteps || (windowCalls.load() <= MinWindowCalls && step < DecodeSteps * 100);
         ++step) {
      stress::Tick.fetch_add(13);  // about one chunk of real time a step
      if (CanWrite() >= static_cast<int32_t>(chunk.size()) * 2) {
        Write(chunk.data(), static_cast<int32_t>(chunk.size()));
        Write(chunk.data(), static_cast<int32_t>(chunk.size()));  // the DSP's doubling
      }
      if (!RingAgrees()) ++torn;
    }
    Write(chunk.data(), 0);  // the end of the stream, as in_vorbis writes it
    done = true;
  });
  uint64_t calls = 0;
  while (!done) {
    switch (calls++ % 8) {
      case 0: Flush(GetOutputTime()); break;
      case 1: Pause(1); break;
      case 2: Pause(0); break;
      case 3: SetVolume(static_cast<int32_t>(calls & 255)); break;
      case 4: SetPan(static_cast<int32_t>(calls % 255) - 127); break;
      case 5: GetOutputTime(); break;
      case 6: GetWrittenTime(); break;
      case 7: Flush(GetWrittenTime()); break;
    }
    if (!RingAgrees()) ++torn;
    windowCalls = calls;
    std::this_thread::yield();
  }
  decode.join();
  Close();
  Quit();
  EXPECT_GT(calls, MinWindowCalls) << "the threads did overlap";
  EXPECT_EQ(torn.load(), 0) << "the ring's positions disagreed";
}

}  // namespace
}  // namespace orvanta
