// The bridge's bounds against one host, on a real server on loopback:
// WebSockets per address, and the deadline of a request head.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "web/hub.h"
#include "web/web_server.h"

namespace orvanta::web {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// A bridge on 127.0.0.1 of its own, served on a thread while it lives.
struct Bridge {
  // The hub outlives the io_context, whose handlers hold its sessions.
  Hub hub{AccessPolicy(""), [](const PageCommand&) { return true; }};
  net::io_context ioc{1};
  tcp::endpoint at;
  std::thread thread;

  Bridge() {
    net::io_context probe;
    tcp::acceptor free(probe, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    at = free.local_endpoint();
    free.close();
    std::string error;
    EXPECT_TRUE(StartServer(ioc, at, hub, nullptr, error)) << error;
    thread = std::thread([this] { ioc.run(); });
  }
  // As the bridge ends: its listeners closed while the io_context their
  // sockets belong to is still there.
  ~Bridge() {
    ioc.stop();
    thread.join();
    hub.CloseAll();
  }
};

using Ws = websocket::stream<tcp::socket>;

// A WebSocket to the bridge from the loopback address from; null when the
// bridge declines it.
std::unique_ptr<Ws> Open(net::io_context& ioc, const tcp::endpoint& at, const char* from) {
  auto ws = std::make_unique<Ws>(ioc);
  ws->next_layer().open(tcp::v4());
  ws->next_layer().bind(tcp::endpoint(net::ip::make_address(from), 0));
  ws->next_layer().connect(at);
  beast::error_code e;
  ws->handshake("127.0.0.1:" + std::to_string(at.port()), "/ws", e);
  if (e) return nullptr;
  return ws;
}

TEST(BridgeBounds, FourHundredWebSocketsFromOneAddressLeaveRoomForAPage) {
  Bridge bridge;
  net::io_context ioc;
  std::vector<std::unique_ptr<Ws>> held;
  int refused = 0;
  for (int i = 0; i < 400; ++i) {
    auto ws = Open(ioc, bridge.at, "127.0.0.1");
    if (ws)
      held.push_back(std::move(ws));
    else
      ++refused;
  }
  EXPECT_EQ(held.size(), MaxListenersPerAddress);
  EXPECT_EQ(refused, 400 - int(MaxListenersPerAddress));
  // A page from another host still gets in, and more than one.
  auto page = Open(ioc, bridge.at, "127.0.0.2");
  auto second = Open(ioc, bridge.at, "127.0.0.2");
  EXPECT_TRUE(page && second);
  // One of the 32 gone: its address has room again.
  held.pop_back();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(Open(ioc, bridge.at, "127.0.0.1"));
}

// A head trickled a byte a second is not waited for past its deadline
// (5 s), however it trickles.
TEST(BridgeBounds, ARequestHeadTrickledIsClosedAtItsDeadline) {
  Bridge bridge;
  net::io_context ioc;
  tcp::socket s(ioc);
  s.connect(bridge.at);
  const auto start = std::chrono::steady_clock::now();
  const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaa";
  bool closed = false;
  for (size_t i = 0; i < head.size() && !closed; ++i) {
    beast::error_code e;
    net::write(s, net::buffer(&head[i], 1), e);
    // Whether the bridge closed it: a read that ends (or fails) at once.
    s.non_blocking(true);
    char byte;
    s.read_some(net::buffer(&byte, 1), e);
    s.non_blocking(false);
    closed = e && e != net::error::would_block;
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(closed);
  EXPECT_GT(seconds, 4.5);
  EXPECT_LT(seconds, 6.5);
}

}  // namespace
}  // namespace orvanta::web
