// Three threads as a player runs the plugin: an output thread that writes
// and pumps (Open, CanWrite, Write, Pause, Flush, Close), the host window's
// thread (Init's) on which commands arrive, changing the client, the mono
// flag and the folder being browsed, and a third on which the host calls
// Config, whose OK changes every setting and replaces the folder tree under
// the other two. Built with ThreadSanitizer: any data race fails it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "frame/output_ops.h"
#include "frame/plugin.h"
#include "proto/wire.h"
#include "remote/dispatch.h"
#include "settings/settings.h"
#include "stress_platform.h"

namespace orvanta {
namespace {

constexpr int OutputSteps = 20000;

// Interleaved 16-bit stereo, a tone of sorts.
std::vector<char> HostBuffer() {
  std::vector<char> out;
  for (int i = 0; i < 1152; ++i) {
    const int16_t l = static_cast<int16_t>(i * 37), r = static_cast<int16_t>(-i * 11);
    for (int16_t s : {l, r}) {
      out.push_back(static_cast<char>(s & 0xFF));
      out.push_back(static_cast<char>((s >> 8) & 0xFF));
    }
  }
  return out;
}

void OutputThread(std::atomic<bool>& done) {
  const std::vector<char> buffer = HostBuffer();
  Open(44100, 2, 16, 2000, 500);
  for (int step = 0; step < OutputSteps; ++step) {
    stress::Tick.fetch_add(10);  // 10 ms a step; the pump owes 441 samples
    int32_t room = CanWrite();
    if (room > static_cast<int32_t>(buffer.size())) room = static_cast<int32_t>(buffer.size());
    room -= room % 4;
    if (room > 0) Write(buffer.data(), room);
    if (step % 997 == 500) Pause(1);
    if (step % 997 == 600) Pause(0);
    if (step % 4001 == 3000) Flush(0);
    if (step % 6007 == 6006) {
      Close();
      Open(44100, 2, 16, 2000, 500);
    }
  }
  Close();
  done = true;
}

void Command(uint8_t* bytes, int length, uint32_t ip, uint16_t port) {
  DispatchDatagram(bytes, length, ip, port);
}

TEST(TwoThreads, OutputAndCommandsRunTogetherWithoutARace) {
  ResetPlugin();
  Init();
  ShowConfig(nullptr);  // the first tree
  std::atomic<bool> done{false};
  std::thread output(OutputThread, std::ref(done));
  // A host may call Config on any thread: new settings and a new tree.
  uint64_t configs = 0;
  std::thread config([&done, &configs] {
    while (!done) {
      ShowConfig(nullptr);
      ++configs;
      std::this_thread::yield();
    }
  });

  uint64_t commands = 0;
  uint8_t datagram[8];
  while (!done) {
    const uint32_t n = static_cast<uint32_t>(commands++);
    // Four clients in turn, as when handhelds take over from each other.
    const uint32_t ip = 0xC0A80100 + (n & 3);
    const uint16_t port = static_cast<uint16_t>(40000 + (n & 7));
    switch (n % 6) {
      case 0: Command(datagram, BuildTransportCommand(datagram, 0), ip, port); break;
      case 1: Command(datagram, BuildTransportCommand(datagram, TransportNext), ip, port); break;
      case 2: Command(datagram, BuildBrowseCommand(datagram, BrowseEnter, n % 4), ip, port); break;
      case 3: Command(datagram, BuildBrowseCommand(datagram, BrowsePlay, n % 4), ip, port); break;
      case 4: DownMono = !DownMono; break;
      case 5: stress::DialogMono = (n & 8) != 0; break;
    }
    std::this_thread::yield();
  }
  output.join();
  config.join();
  Quit();
  EXPECT_GT(configs, 10u) << "the dialog's OK ran meanwhile";

  EXPECT_GT(commands, 100u) << "the threads did overlap";
  EXPECT_GT(stress::Datagrams.load(), 1000u);
  EXPECT_EQ(stress::BadDatagrams.load(), 0u);
  EXPECT_GT(stress::Buttons.load(), 0u);
}

}  // namespace
}  // namespace orvanta
