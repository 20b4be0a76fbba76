// The bridge's side facing the plugin on any datagrams (up to 8 KB, the
// lossless form's among them) and any page commands between them, on its
// own thread as it runs: whatever the plugin sends, the bridge neither
// crashes nor sends the plugin more than its commands and asks.
#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "plugin_side.h"
#include "proto/wire.h"

using namespace orvanta;
using namespace orvanta::web;

namespace {

// The plugin's datagrams from the input, then silence.
class FeedLink : public desktop::UdpLink {
 public:
  explicit FeedLink(std::deque<std::string> feed) : feed_(std::move(feed)) {}
  bool Send(const uint8_t*, size_t length, std::string&) override {
    FUZZ_CHECK(length == 4 || length == 8);  // a transport word or a browse command
    ++sent;
    return true;
  }
  desktop::Received Receive(uint8_t* buffer, size_t capacity, int, size_t& length,
                            std::string&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (feed_.empty()) {
      drained = true;
      return desktop::Received::Timeout;
    }
    const std::string d = std::move(feed_.front());
    feed_.pop_front();
    length = d.size();
    std::copy(d.begin(), d.begin() + std::min(d.size(), capacity), buffer);
    return desktop::Received::Data;
  }
  std::string Peer() const override { return "192.0.2.1:9883"; }

  std::atomic<bool> drained{false};
  std::atomic<int> sent{0};

 private:
  std::mutex mutex_;
  std::deque<std::string> feed_;
};

std::string Datagram(FuzzedDataProvider& in) {
  const uint8_t control = in.ConsumeIntegral<uint8_t>();
  const size_t length = (control & 3) == 0   ? size_t(PcmDatagramBytes)
                        : (control & 3) != 3 ? size_t(DatagramBytes)
                                             : in.ConsumeIntegralInRange<size_t>(0, 8192);
  std::string d = in.ConsumeBytesAsString(length);
  if (d.size() > 3 && (control & 4)) d[3] = char(ControlMark);
  if (d.size() > 3 && (control & 3) == 0) {
    d[0] = char(KindPcm);
    d[3] = char(ControlMark);
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::deque<std::string> feed;
  std::vector<PageCommand> commands;
  while (in.remaining_bytes() > 0 && feed.size() < 64) {
    if (in.ConsumeIntegralInRange(0, 7) == 0)
      commands.push_back(ParsePageCommand(in.ConsumeRandomLengthString(64)));
    else
      feed.push_back(Datagram(in));
  }
  auto link = std::make_unique<FeedLink>(std::move(feed));
  FeedLink* seen = link.get();
  PluginEvents events;
  events.state = [](nlohmann::json state) { FUZZ_CHECK(!state.dump().empty()); };
  events.audio = [](std::string frame, const BlockRecord&) { FUZZ_CHECK(!frame.empty()); };
  PluginSide side(std::move(link), events);
  side.AskLossless(size % 2 == 1);
  side.Start();
  for (const PageCommand& c : commands) side.Enqueue(c);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!seen->drained && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  side.Stop();
  FUZZ_CHECK(seen->drained);
  return 0;
}
