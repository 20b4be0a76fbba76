#include "ws_session.h"

namespace orvanta::web {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr size_t PageMessageMax = 1024;  // a command is a few bytes

}  // namespace

void WsSession::Accept(http::request<http::empty_body> request) {
  beast::get_lowest_layer(ws_).expires_never();
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(PageMessageMax);
  ws_.auto_fragment(false);
  boost::system::error_code ec;
  // A stalled listener shows in its own queue soon, not after megabytes.
  beast::get_lowest_layer(ws_).socket().set_option(net::socket_base::send_buffer_size(
                                                       ListenerSendBufferBytes),
                                                   ec);
  beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ec);
  ws_.async_accept(request, [self = shared_from_this()](beast::error_code e) {
    if (e) return;
    self->Opened();
  });
}

void WsSession::Opened() {
  hub_.Join(shared_from_this());
  if (auto m = hub_.StateMessage()) Send(m);
  Send(hub_.StatsMessage());
  Read();
}

void WsSession::Send(const std::shared_ptr<const Outgoing>& m) {
  if (gone_) return;
  if (queue_.size() >= (feed_ == DatagramFeed::Off ? MaxQueuedMessages : MaxQueuedDatagrams)) {
    Drop(true);
    return;
  }
  queue_.push_back(m);
  if (!writing_) WriteNext();
}

void WsSession::Drop(bool slow) {
  if (gone_) return;
  gone_ = true;
  queue_.clear();
  boost::system::error_code ec;
  beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
  beast::get_lowest_layer(ws_).socket().close(ec);
  hub_.Leave(this, slow);
}

void WsSession::WriteNext() {
  writing_ = true;
  const auto& m = queue_.front();
  ws_.binary(m->binary);
  ws_.async_write(net::buffer(m->data), [self = shared_from_this()](beast::error_code e, size_t) {
    self->writing_ = false;
    if (self->gone_) return;
    if (e) return self->Drop(false);
    self->queue_.pop_front();
    if (!self->queue_.empty()) self->WriteNext();
  });
}

void WsSession::Read() {
  ws_.async_read(in_, [self = shared_from_this()](beast::error_code e, size_t) {
    if (self->gone_) return;
    if (e) return self->Drop(false);
    const std::string message = beast::buffers_to_string(self->in_.data());
    self->Heard(self->ws_.got_text() ? ParsePageCommand(message) : ParseWordCommand(message));
    self->in_.consume(self->in_.size());
    self->Read();
  });
}

void WsSession::Heard(const PageCommand& c) {
  if (c.kind == PageCommand::Audio) {
    audio_ = c.audio;
  } else if (c.kind == PageCommand::Feed) {
    feed_ = c.feed;
    if (c.feed != DatagramFeed::Off) hub_.Answer(*this);
  } else if (c.IsAsk()) {
    // The bridge keeps the stream coming; the asker needs only the state.
    hub_.Answer(*this);
  } else if (c.kind != PageCommand::None) {
    hub_.Command(*this, c);
  }
}

}  // namespace orvanta::web
