#include "bridge_link.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "url.h"

namespace orvanta::web {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr auto ConnectBound = std::chrono::seconds(5);
// About 20 s of a stereo stream: a reader that stops this long loses the
// oldest, as a socket's buffer would.
constexpr size_t HeldMax = 1024;
constexpr size_t MessageMax = 64 * 1024;
// A bridge that takes none of our words for this long, or lets this many
// wait, is gone: Send says so instead of queueing without end.
constexpr auto WriteBound = std::chrono::seconds(5);
constexpr size_t OutgoingMax = 256;

class BridgeLink : public desktop::UdpLink {
 public:
  explicit BridgeLink(BridgeUrl url)
      : url_(std::move(url)), ws_(net::make_strand(ioc_)), writeTimer_(ws_.get_executor()) {}

  ~BridgeLink() override {
    // What is still pending is dropped with the stream; nothing waits on it.
    ioc_.stop();
    if (thread_.joinable()) thread_.join();
  }

  bool Open(DatagramFeed feed, std::string& error) {
    boost::system::error_code result = net::error::timed_out;
    tcp::resolver resolver(ioc_);
    resolver.async_resolve(
        url_.host, url_.port, [&](beast::error_code e, tcp::resolver::results_type r) {
          if (e) return void(result = e);
          beast::get_lowest_layer(ws_).expires_after(ConnectBound);
          beast::get_lowest_layer(ws_).async_connect(r, [&](beast::error_code e2,
                                                            const tcp::endpoint&) {
            if (e2) return void(result = e2);
            beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), e2);
            ws_.async_handshake(url_.host + ":" + url_.port, url_.target,
                                [&](beast::error_code e3) { result = e3; });
          });
        });
    ioc_.run_for(ConnectBound + std::chrono::seconds(1));
    if (result == websocket::error::upgrade_declined) {
      // The bridge's access rules: off loopback its URL needs the token.
      error = "the bridge at " + url_.shown +
              " refused the connection (give its page's address as it printed it, with the "
              "?token=... it needs off loopback)";
      return false;
    }
    if (result) {
      error = "no bridge at " + url_.shown + ": " + result.message();
      return false;
    }
    ioc_.restart();
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    ws_.read_message_max(MessageMax);
    const char* name = feed == DatagramFeed::All ? "all" : "control";
    Write(std::string("{\"datagrams\":\"") + name + "\"}", false);
    Read();
    thread_ = std::thread([this] { ioc_.run(); });
    return true;
  }

  bool Send(const uint8_t* data, size_t length, std::string& error) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) {
        error = closedText_;
        return false;
      }
    }
    std::string bytes(reinterpret_cast<const char*>(data), length);
    net::post(ws_.get_executor(),
              [this, bytes = std::move(bytes)]() mutable { Write(std::move(bytes), true); });
    return true;
  }

  desktop::Received Receive(uint8_t* buffer, size_t capacity, int timeoutMs, size_t& length,
                            std::string& error) override {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                   [this] { return !held_.empty() || closed_; });
    if (!held_.empty()) {
      const std::string& m = held_.front();
      length = m.size();
      std::memcpy(buffer, m.data(), std::min(capacity, m.size()));
      held_.pop_front();
      return desktop::Received::Data;
    }
    if (closed_) {
      error = closedText_;
      return desktop::Received::Error;
    }
    return desktop::Received::Timeout;
  }

  std::string Peer() const override { return url_.shown; }

 private:
  // On the io thread from here on.
  void Write(std::string bytes, bool binary) {
    if (outgoing_.size() >= OutgoingMax) return Stalled();
    outgoing_.push_back({std::move(bytes), binary});
    if (outgoing_.size() == 1) WriteNext();
  }

  void WriteNext() {
    ws_.binary(outgoing_.front().second);
    writeTimer_.expires_after(WriteBound);
    writeTimer_.async_wait([this](beast::error_code e) {
      if (!e) Stalled();
    });
    ws_.async_write(net::buffer(outgoing_.front().first), [this](beast::error_code e, size_t) {
      writeTimer_.cancel();
      if (e) return Close("the bridge at " + url_.shown + " went away: " + e.message());
      outgoing_.pop_front();
      if (!outgoing_.empty()) WriteNext();
    });
  }

  void Read() {
    ws_.async_read(in_, [this](beast::error_code e, size_t) {
      if (e) {
        const bool byPeer = e == websocket::error::closed;
        return Close("the bridge at " + url_.shown +
                     (byPeer ? " closed the connection" : " went away: " + e.message()));
      }
      if (ws_.got_binary()) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (held_.size() >= HeldMax) held_.pop_front();
        held_.push_back(beast::buffers_to_string(in_.data()));
        wake_.notify_all();
      }
      in_.consume(in_.size());
      Read();
    });
  }

  void Stalled() {
    Close("the bridge at " + url_.shown + " stopped reading");
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  void Close(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!closed_) closedText_ = why;
    closed_ = true;
    wake_.notify_all();
  }

  BridgeUrl url_;
  net::io_context ioc_{1};
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer in_;
  net::steady_timer writeTimer_;
  std::deque<std::pair<std::string, bool>> outgoing_;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> held_;  // guarded by mutex_
  bool closed_ = false;           // guarded by mutex_
  std::string closedText_;        // guarded by mutex_
};

}  // namespace

bool ParseBridgeUrl(const std::string& text, BridgeUrl& out, std::string& error) {
  auto bad = [&](const std::string& why) {
    error = "bad bridge URL (" + why +
            "): give the page's address, for instance http://127.0.0.1:8093/";
    return false;
  };
  UrlParts parts;
  std::string why;
  if (!SplitUrl(text, {"http://", "ws://"}, "80", parts, why)) return bad(why);
  if (parts.hasUserinfo) return bad("no user part");
  BridgeUrl u;
  u.host = parts.host;
  u.port = parts.port;
  const size_t q = parts.rest.find('?');
  u.target = "/ws" + (q == std::string::npos ? "" : parts.rest.substr(q));
  u.shown = "ws://" + HostPort(u.host, u.port) + "/ws";
  out = u;
  return true;
}

std::unique_ptr<desktop::UdpLink> ConnectBridge(const std::string& url, DatagramFeed feed,
                                                std::string& error) {
  BridgeUrl parsed;
  if (!ParseBridgeUrl(url, parsed, error)) return nullptr;
  auto link = std::make_unique<BridgeLink>(parsed);
  if (!link->Open(feed, error)) return nullptr;
  return link;
}

std::unique_ptr<desktop::UdpLink> ConnectLink(const std::string& host, uint16_t port,
                                              std::string& error) {
  if (IsBridgeUrl(host)) return ConnectBridge(host, DatagramFeed::All, error);
  return desktop::UdpLink::Connect(host, port, error);
}

}  // namespace orvanta::web
