// orvanta-web-listeners HOST PORT LISTENERS SECONDS [STALLED]: that many
// WebSocket listeners of orvanta-remote web, each asking for the audio and
// reading every frame, plus STALLED ones that ask for it and never read.
// After SECONDS it prints one JSON line: how many stayed connected, the
// blocks each got, the gaps in their sequence numbers (a block a listener
// missed), and how many of each kind the bridge closed.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr size_t FrameHeaderBytes = 16;

struct Counts {
  bool connected = false, closed = false;
  uint64_t frames = 0, texts = 0, gaps = 0;
  int64_t last = -1;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(net::io_context& ioc, bool stalled) : ws_(ioc), stalled_(stalled) {}

  // then: called once the handshake is over, either way.
  // from: the source address (unspecified: the system's choice).
  void Start(const tcp::endpoint& at, const net::ip::address& from, const std::string& host,
             std::function<void()> then) {
    boost::system::error_code ec;
    ws_.next_layer().open(tcp::v4(), ec);
    if (!from.is_unspecified()) ws_.next_layer().bind(tcp::endpoint(from, 0), ec);
    if (stalled_) ws_.next_layer().set_option(net::socket_base::receive_buffer_size(4096), ec);
    ws_.next_layer().async_connect(at, [self = shared_from_this(), host,
                                        then](beast::error_code e) {
      if (e) return then();
      self->ws_.async_handshake(host, "/ws", [self, then](beast::error_code e2) {
        then();
        if (e2) return;
        self->counts.connected = true;
        self->ws_.text(true);
        self->ws_.async_write(net::buffer(std::string(R"({"audio":true})")),
                              [self](beast::error_code e3, size_t) {
                                if (e3) return;
                                if (!self->stalled_) self->Read();
                              });
      });
    });
  }

  void Stop() {
    boost::system::error_code ec;
    ws_.next_layer().close(ec);
  }

  // A stalled listener learns of its drop only by trying: it reads (and
  // throws away) until the read fails, which says the bridge closed it.
  void Probe() {
    probe_.resize(1 << 16);
    ws_.next_layer().async_read_some(net::buffer(probe_),
                                     [self = shared_from_this()](beast::error_code e, size_t) {
                                       if (e) {
                                         self->counts.closed = true;
                                         return;
                                       }
                                       self->Probe();
                                     });
  }

  Counts counts;

 private:
  void Read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code e, size_t n) {
      if (e) {
        self->counts.closed = true;
        return;
      }
      if (self->ws_.got_binary() && n >= FrameHeaderBytes) {
        auto* b = static_cast<const unsigned char*>(self->in_.data().data());
        int64_t seq = int64_t(b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24);
        if (self->counts.last >= 0 && seq > self->counts.last + 1)
          self->counts.gaps += uint64_t(seq - self->counts.last - 1);
        self->counts.last = seq;
        ++self->counts.frames;
      } else {
        ++self->counts.texts;
      }
      self->in_.consume(self->in_.size());
      self->Read();
    });
  }

  websocket::stream<tcp::socket> ws_;
  bool stalled_;
  beast::flat_buffer in_;
  std::vector<char> probe_;
};

// One JSON line: the readers' connections, gaps and blocks, and what became
// of the stalled ones.
void PrintTotals(const std::vector<std::shared_ptr<Listener>>& readers,
                 const std::vector<std::shared_ptr<Listener>>& stalled) {
  const int listeners = static_cast<int>(readers.size());
  const int stalledCount = static_cast<int>(stalled.size());
  uint64_t connected = 0, closed = 0, gaps = 0, minFrames = UINT64_MAX, maxFrames = 0;
  for (auto& r : readers) {
    connected += r->counts.connected;
    closed += r->counts.closed;
    gaps += r->counts.gaps;
    minFrames = std::min(minFrames, r->counts.frames);
    maxFrames = std::max(maxFrames, r->counts.frames);
  }
  uint64_t stalledConnected = 0, stalledClosed = 0;
  for (auto& s : stalled) {
    stalledConnected += s->counts.connected;
    stalledClosed += s->counts.closed;
  }
  if (readers.empty()) minFrames = 0;
  std::printf(
      "{\"listeners\": %d, \"connected\": %llu, \"closed\": %llu, \"gaps\": %llu, "
      "\"min_blocks\": %llu, \"max_blocks\": %llu, \"stalled\": %d, "
      "\"stalled_connected\": %llu, \"stalled_closed\": %llu}\n",
      listeners, (unsigned long long)connected, (unsigned long long)closed,
      (unsigned long long)gaps, (unsigned long long)minFrames, (unsigned long long)maxFrames,
      stalledCount, (unsigned long long)stalledConnected, (unsigned long long)stalledClosed);
}

// The bridge holds 32 listeners of one address: on loopback each 32 come
// from an address of their own, 127.0.0.2 on, as many hosts would.
net::ip::address SourceOf(const tcp::endpoint& at, size_t listener) {
  if (!at.address().is_loopback() || !at.address().is_v4()) return {};
  return net::ip::address_v4(0x7F000002u + uint32_t(listener / 32));
}

int Usage() {
  std::fprintf(stderr, "usage: orvanta-web-listeners HOST PORT LISTENERS SECONDS [STALLED]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Usage();
  const std::string host = argv[1];
  const auto port = static_cast<unsigned short>(std::atoi(argv[2]));
  const int listeners = std::atoi(argv[3]);
  const double seconds = std::atof(argv[4]);
  const int stalledCount = argc > 5 ? std::atoi(argv[5]) : 0;

  net::io_context ioc(1);
  tcp::endpoint at(net::ip::make_address(host), port);
  const std::string hostHeader = host + ":" + std::to_string(port);
  std::vector<std::shared_ptr<Listener>> readers, stalled, all;
  for (int i = 0; i < listeners; ++i) readers.push_back(std::make_shared<Listener>(ioc, false));
  for (int i = 0; i < stalledCount; ++i) stalled.push_back(std::make_shared<Listener>(ioc, true));
  all = readers;
  all.insert(all.end(), stalled.begin(), stalled.end());
  // One after another, as listeners join: the bridge takes at most 32
  // connections of one address at once that have not sent a whole request.
  std::function<void(size_t)> join = [&](size_t i) {
    if (i < all.size()) all[i]->Start(at, SourceOf(at, i), hostHeader, [&join, i] { join(i + 1); });
  };
  join(0);
  net::steady_timer end(ioc);
  end.expires_after(std::chrono::milliseconds(int(seconds * 1000)));
  end.async_wait([&](beast::error_code) {
    for (auto& s : stalled) s->Probe();
    // A moment for the probes, then stop everything.
    auto last = std::make_shared<net::steady_timer>(ioc, std::chrono::milliseconds(500));
    last->async_wait([&, last](beast::error_code) {
      for (auto& r : readers) r->Stop();
      for (auto& s : stalled) s->Stop();
      ioc.stop();
    });
  });
  ioc.run();

  PrintTotals(readers, stalled);
  return 0;
}
