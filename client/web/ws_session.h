// One listener's WebSocket: the page's commands in, the hub's messages out
// through a bounded queue (hub.h), written one at a time.
#pragma once
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>

#include "hub.h"
#include "web_stream.h"

namespace orvanta::web {

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  // address: the peer's, whose slot (Hub::TakeAddressSlot) it holds.
  WsSession(WebStream stream, Hub& hub, std::string address)
      : ws_(std::move(stream)), hub_(hub), address_(std::move(address)) {}
  ~WsSession() { hub_.GiveAddressSlot(address_); }

  // Answers the upgrade request; once open, the session joins the hub.
  void Accept(boost::beast::http::request<boost::beast::http::empty_body> request);

  bool wantsAudio() const { return audio_ && feed_ == DatagramFeed::Off; }
  DatagramFeed feed() const { return feed_; }

  void Send(const std::shared_ptr<const Outgoing>& m);
  // Closes the connection and leaves the hub; slow: for falling behind.
  void Drop(bool slow);

 private:
  void Opened();
  void WriteNext();
  void Read();
  void Heard(const PageCommand& c);

  boost::beast::websocket::stream<WebStream> ws_;
  Hub& hub_;
  std::string address_;
  boost::beast::flat_buffer in_;
  std::deque<std::shared_ptr<const Outgoing>> queue_;
  bool writing_ = false, gone_ = false, audio_ = false;
  DatagramFeed feed_ = DatagramFeed::Off;
};

}  // namespace orvanta::web
