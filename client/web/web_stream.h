// A connection of the bridge, plain TCP or TLS over it (web --tls-cert),
// chosen at run time so that one HttpSession and one WsSession serve
// both: Beast's reads, writes and the WebSocket's teardown go to the one
// the connection has.
#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <optional>
#include <utility>

namespace orvanta::web {

class WebStream {
 public:
  using Tcp = boost::beast::tcp_stream;
  using Tls = boost::beast::ssl_stream<boost::beast::tcp_stream>;
  using executor_type = Tcp::executor_type;

  explicit WebStream(boost::asio::ip::tcp::socket socket)
      : tcp_(std::in_place, std::move(socket)) {}
  WebStream(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls)
      : tls_(std::in_place, std::move(socket), tls) {}

  Tls* tls() { return tls_ ? &*tls_ : nullptr; }
  Tcp& next_layer() { return tls_ ? tls_->next_layer() : *tcp_; }
  const Tcp& next_layer() const { return tls_ ? tls_->next_layer() : *tcp_; }
  executor_type get_executor() { return next_layer().get_executor(); }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    if (tls_) {
      tls_->async_read_some(buffers, std::forward<Handler>(handler));
    } else {
      tcp_->async_read_some(buffers, std::forward<Handler>(handler));
    }
  }

  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    if (tls_) {
      tls_->async_write_some(buffers, std::forward<Handler>(handler));
    } else {
      tcp_->async_write_some(buffers, std::forward<Handler>(handler));
    }
  }

  template <class Handler>
  friend void async_teardown(boost::beast::role_type role, WebStream& s, Handler&& handler) {
    if (s.tls_) {
      boost::beast::async_teardown(role, *s.tls_, std::forward<Handler>(handler));
    } else {
      boost::beast::async_teardown(role, *s.tcp_, std::forward<Handler>(handler));
    }
  }

  friend void teardown(boost::beast::role_type role, WebStream& s, boost::beast::error_code& ec) {
    if (s.tls_) {
      boost::beast::teardown(role, *s.tls_, ec);
    } else {
      boost::beast::teardown(role, *s.tcp_, ec);
    }
  }

 private:
  std::optional<Tcp> tcp_;
  std::optional<Tls> tls_;
};

}  // namespace orvanta::web
