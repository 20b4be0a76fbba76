// Three threads as the endpoint runs them: a receive thread that hands every
// datagram to the core (refused ones among them), the host window's thread
// that dispatches the commands it is told of, and an output thread that
// writes and pumps. Built with ThreadSanitizer: any data race fails it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "frame/output_ops.h"
#include "frame/plugin.h"
#include "platform/platform.h"
#include "proto/wire.h"
#include "stress_platform.h"

namespace orvanta {
namespace {

constexpr int Arrivals = 40000;

void Receive(std::atomic<int>& tellings, std::atomic<bool>& done) {
  uint8_t datagram[16] = {};
  for (int n = 0; n < Arrivals; ++n) {
    const uint32_t ip = n % 5 == 4 ? 0xC6336407 : 0xC0A80100 + (n & 3);  // every fifth public
    int length = BuildTransportCommand(datagram, n % 3 == 0 ? TransportNext : 0);
    if (n % 7 == 6) length = BuildBrowseCommand(datagram, BrowseEnter, 0);
    if (platform::DatagramReceived(datagram, length, ip, static_cast<uint16_t>(40000 + (n & 7))))
      tellings.fetch_add(1);
    if (n % 64 == 0) std::this_thread::yield();
  }
  done = true;
}

void Output(std::atomic<bool>& done) {
  std::vector<char> buffer(4 * 576, 1);
  Open(44100, 2, 16, 2000, 500);
  while (!done) {
    stress::Tick.fetch_add(10);
    if (CanWrite() >= static_cast<int32_t>(buffer.size()))
      Write(buffer.data(), static_cast<int32_t>(buffer.size()));
    std::this_thread::yield();
  }
  Close();
}

TEST(ReceiveThread, ArrivalsWindowThreadAndOutputRunTogetherWithoutARace) {
  ResetPlugin();
  Init();
  std::atomic<int> tellings{0};
  std::atomic<bool> received{false};
  std::atomic<bool> outputDone{false};
  std::thread receiver(Receive, std::ref(tellings), std::ref(received));
  std::thread output(Output, std::ref(outputDone));
  int told = 0;
  int batches = 0;
  // The window thread: one batch per telling, as the posted message brings.
  while (!received || told < tellings.load()) {
    if (told < tellings.load()) {
      ++told;
      platform::CommandsArrived();
      ++batches;
    } else {
      stress::Tick.fetch_add(1);  // the budget refills now and then
      std::this_thread::yield();
    }
  }
  platform::CommandsArrived();
  receiver.join();
  outputDone = true;
  output.join();
  Quit();

  EXPECT_GT(batches, 10) << "the threads did overlap";
  EXPECT_GT(stress::Buttons.load(), 0u);
  EXPECT_EQ(stress::BadDatagrams.load(), 0u);
}

}  // namespace
}  // namespace orvanta
