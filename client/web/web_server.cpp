#include "web_server.h"

#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <optional>

#include "audio_frame.h"
#include "web_assets.h"

namespace orvanta::web {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;

namespace {

// A request head (the first, or the next on a kept connection) that takes
// longer is not waited for: a trickle of bytes holds no connection long.
constexpr auto RequestHeadDeadline = std::chrono::seconds(5);
constexpr size_t RequestHeaderLimit = 8 * 1024;
constexpr size_t PageMessageMax = 1024;  // a command is a few bytes

// Written into the page where it fetches its other files, so that a page
// opened with the token passes it on.
constexpr std::string_view TokenMark = "%TOKEN_QUERY%";

std::string_view View(beast::string_view s) { return {s.data(), s.size()}; }

const char* ContentType(std::string_view name) {
  auto ends = [&](std::string_view ext) {
    return name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace

// ------------------------------------------------------------------ WebSocket

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, Hub& hub) : ws_(std::move(socket)), hub_(hub) {}

  void Accept(http::request<http::empty_body> request) {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(PageMessageMax);
    ws_.auto_fragment(false);
    boost::system::error_code ec;
    // A stalled listener shows in its own queue soon, not after megabytes.
    beast::get_lowest_layer(ws_).socket().set_option(
        net::socket_base::send_buffer_size(ListenerSendBufferBytes), ec);
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ec);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code e) {
      if (e) return;
      self->hub_.Join(self);
      if (auto m = self->hub_.StateMessage()) self->Send(m);
      self->Send(self->hub_.StatsMessage());
      self->Read();
    });
  }

  bool wantsAudio() const { return audio_ && feed_ == DatagramFeed::Off; }
  DatagramFeed feed() const { return feed_; }

  void Send(const std::shared_ptr<const Outgoing>& m) {
    if (gone_) return;
    if (queue_.size() >= (feed_ == DatagramFeed::Off ? MaxQueuedMessages : MaxQueuedDatagrams)) {
      Drop(true);
      return;
    }
    queue_.push_back(m);
    if (!writing_) WriteNext();
  }

  void Drop(bool slow) {
    if (gone_) return;
    gone_ = true;
    queue_.clear();
    boost::system::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
    hub_.Leave(this, slow);
  }

 private:
  void WriteNext() {
    writing_ = true;
    const auto& m = queue_.front();
    ws_.binary(m->binary);
    ws_.async_write(net::buffer(m->data),
                    [self = shared_from_this()](beast::error_code e, size_t) {
                      self->writing_ = false;
                      if (self->gone_) return;
                      if (e) return self->Drop(false);
                      self->queue_.pop_front();
                      if (!self->queue_.empty()) self->WriteNext();
                    });
  }

  void Read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code e, size_t) {
      if (self->gone_) return;
      if (e) return self->Drop(false);
      const std::string message = beast::buffers_to_string(self->in_.data());
      PageCommand c = self->ws_.got_text() ? ParsePageCommand(message) : ParseWordCommand(message);
      if (c.kind == PageCommand::Audio) {
        self->audio_ = c.audio;
      } else if (c.kind == PageCommand::Feed) {
        self->feed_ = c.feed;
        if (c.feed != DatagramFeed::Off) self->hub_.Answer(*self);
      } else if (c.IsAsk()) {
        // The bridge keeps the stream coming; the asker needs only the state.
        self->hub_.Answer(*self);
      } else if (c.kind != PageCommand::None) {
        self->hub_.Command(*self, c);
      }
      self->in_.consume(self->in_.size());
      self->Read();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  Hub& hub_;
  beast::flat_buffer in_;
  std::deque<std::shared_ptr<const Outgoing>> queue_;
  bool writing_ = false, gone_ = false, audio_ = false;
  DatagramFeed feed_ = DatagramFeed::Off;
};

// ------------------------------------------------------------------ HTTP

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, Hub& hub, uint64_t id)
      : stream_(std::move(socket)), hub_(hub), id_(id) {}
  ~HttpSession() {
    hub_.httpSlots().Closed(id_);
    hub_.httpSessions().erase(id_);
  }

  void Read() {
    hub_.httpSlots().Waiting(id_);
    parser_.emplace();
    parser_->header_limit(RequestHeaderLimit);
    parser_->body_limit(0);
    stream_.expires_after(RequestHeadDeadline);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code e, size_t) {
                       if (e) return self->Close();
                       self->hub_.httpSlots().Requested(self->id_);
                       self->Handle(self->parser_->release());
                     });
  }

  void Close() {
    boost::system::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

 private:
  using Request = http::request<http::empty_body>;
  using Response = http::response<http::string_body>;

  void Handle(Request request) {
    const Target target = SplitTarget(View(request.target()));
    const bool upgrade = websocket::is_upgrade(request);
    if (hub_.policy().Check(target, View(request[http::field::host]), upgrade,
                            View(request[http::field::origin])) != Verdict::Allow)
      return Reply(request, http::status::forbidden, "forbidden\n", "text/plain; charset=utf-8");
    if (upgrade) {
      if (target.path != "/ws")
        return Reply(request, http::status::not_found, "not found\n", "text/plain; charset=utf-8");
      if (hub_.Full())
        return Reply(request, http::status::service_unavailable, "too many listeners\n",
                     "text/plain; charset=utf-8");
      auto session = std::make_shared<WsSession>(stream_.release_socket(), hub_);
      session->Accept(std::move(request));
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head)
      return Reply(request, http::status::method_not_allowed, "GET only\n",
                   "text/plain; charset=utf-8");

    if (target.path == "/status.json")
      return Reply(request, http::status::ok, hub_.StatusText(), "application/json");
    if (target.path == "/blocks.json")
      return Reply(request, http::status::ok, hub_.BlocksText(), "application/json");
    // A browser asks for /favicon.ico of its own accord: the page's icon.
    std::string name = target.path == "/"              ? "index.html"
                       : target.path == "/favicon.ico" ? "favicon.svg"
                                                       : target.path.substr(1);
    const Asset* asset = name.find('/') == std::string::npos ? FindAsset(name) : nullptr;
    if (!asset)
      return Reply(request, http::status::not_found, "not found\n", "text/plain; charset=utf-8");
    std::string body(reinterpret_cast<const char*>(asset->data), asset->size);
    if (name == "index.html") {
      std::string query = hub_.policy().token().empty() ? "" : "?token=" + hub_.policy().token();
      for (size_t at; (at = body.find(TokenMark)) != std::string::npos;)
        body.replace(at, TokenMark.size(), query);
    }
    Reply(request, http::status::ok, std::move(body), ContentType(name));
  }

  void Reply(const Request& request, http::status status, std::string body, const char* type) {
    auto response = std::make_shared<Response>(status, request.version());
    response->set(http::field::server, "orvanta-remote");
    response->set(http::field::content_type, type);
    response->set(http::field::cache_control, "no-store");
    response->set("X-Content-Type-Options", "nosniff");
    // The token is in the page's address: no other site learns it.
    response->set("Referrer-Policy", "no-referrer");
    response->set("Content-Security-Policy",
                  "default-src 'self'; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'");
    response->keep_alive(request.keep_alive());
    if (request.method() == http::verb::head) {
      response->content_length(body.size());
    } else {
      response->body() = std::move(body);
      response->prepare_payload();
    }
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code e, size_t) {
                        if (e || !response->keep_alive()) return self->Close();
                        self->Read();
                      });
  }

  beast::tcp_stream stream_;
  Hub& hub_;
  uint64_t id_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
};

// ------------------------------------------------------------------ Hub

void Hub::Join(const std::shared_ptr<WsSession>& s) {
  sessions_.insert(s);
  ++served_;
}

void Hub::Leave(WsSession* s, bool dropped) {
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (it->get() == s) {
      if (dropped) ++dropped_;
      sessions_.erase(it);
      return;
    }
  }
}

void Hub::CloseAll() {
  std::vector<std::shared_ptr<WsSession>> all(sessions_.begin(), sessions_.end());
  for (auto& s : all) s->Drop(false);
}

void Hub::Command(WsSession&, const PageCommand& c) { commands_(c); }

void Hub::Broadcast(const std::shared_ptr<const Outgoing>& m, bool audioOnly) {
  // Send can drop a session, which leaves the set: walk a copy.
  std::vector<std::shared_ptr<WsSession>> all(sessions_.begin(), sessions_.end());
  for (auto& s : all)
    if (!audioOnly || s->wantsAudio()) s->Send(m);
}

void Hub::Audio(std::string frame, const BlockRecord& record) {
  blocks_.push_back(record);
  if (blocks_.size() > BlocksKept) blocks_.pop_front();
  // One copy for every listener: each queue holds a reference.
  auto m = std::make_shared<Outgoing>(Outgoing{std::move(frame), true});
  Broadcast(m, true);
}

void Hub::State(json state) {
  state_ = std::move(state);
  stateMessage_ = std::make_shared<Outgoing>(Outgoing{state_.dump(), false});
  Broadcast(stateMessage_, false);
}

json Hub::ListenerCounts() const {
  size_t audio = 0;
  for (const auto& s : sessions_) audio += s->wantsAudio() ? 1 : 0;
  return {{"listeners", sessions_.size()}, {"audioListeners", audio},
          {"served", served_}, {"dropped", dropped_}};
}

std::shared_ptr<const Outgoing> Hub::StatsMessage() const {
  json stats = {{"type", "stats"}, {"stream", stream_}};
  stats.update(ListenerCounts());
  return std::make_shared<Outgoing>(Outgoing{stats.dump(), false});
}

void Hub::Stats(json stats) {
  stream_ = std::move(stats);
  Broadcast(StatsMessage(), false);
}

void Hub::Datagram(std::string datagram, DatagramKind kind) {
  auto m = std::make_shared<Outgoing>(Outgoing{std::move(datagram), true});
  if (kind == DatagramKind::Status) lastStatus_ = m;
  if (kind == DatagramKind::Folder) lastFolder_ = m;
  std::vector<std::shared_ptr<WsSession>> all(sessions_.begin(), sessions_.end());
  for (auto& s : all)
    if (s->feed() == DatagramFeed::All || (s->feed() == DatagramFeed::Control && kind != DatagramKind::Audio))
      s->Send(m);
}

void Hub::Answer(WsSession& to) {
  if (to.feed() == DatagramFeed::Off) return;
  if (lastStatus_) to.Send(lastStatus_);
  if (lastFolder_) to.Send(lastFolder_);
}

std::string Hub::StatusText() const {
  json s = state_;
  s.erase("type");
  s["stream"] = stream_;
  s.update(ListenerCounts());
  return s.dump(2) + "\n";
}

std::string Hub::BlocksText() const {
  json list = json::array();
  char hex[9];
  for (const BlockRecord& b : blocks_) {
    std::snprintf(hex, sizeof hex, "%08x", b.checksum);
    list.push_back({{"sequence", b.sequence}, {"segment", b.segment}, {"position", b.position},
                    {"shape", ShapeName(b.shape)}, {"fnv", hex}});
  }
  return json{{"blocks", list}}.dump() + "\n";
}

// ------------------------------------------------------------------ listener

namespace {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(net::io_context& ioc, Hub& hub) : acceptor_(ioc), hub_(hub) {}

  bool Open(const tcp::endpoint& endpoint, std::string& error) {
    boost::system::error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
      error = "cannot listen on " + endpoint.address().to_string() + ":" +
              std::to_string(endpoint.port()) + ": " + ec.message();
      return false;
    }
    return true;
  }

  void Accept() {
    acceptor_.async_accept([self = shared_from_this()](beast::error_code e, tcp::socket socket) {
      if (!e) self->Admit(std::move(socket));
      if (e == net::error::operation_aborted) return;
      self->Accept();
    });
  }

 private:
  // Room for the new connection is made by closing ones that have not sent
  // a whole request; one that finds no room is closed unread.
  void Admit(tcp::socket socket) {
    boost::system::error_code ec;
    const std::string address = socket.remote_endpoint(ec).address().to_string();
    if (ec) return;
    std::vector<uint64_t> evict;
    const uint64_t id = hub_.httpSlots().Open(address, evict);
    for (uint64_t old : evict) {
      auto it = hub_.httpSessions().find(old);
      if (it == hub_.httpSessions().end()) continue;
      if (auto session = it->second.lock()) session->Close();
      hub_.httpSessions().erase(it);
    }
    if (id == 0) return;
    auto session = std::make_shared<HttpSession>(std::move(socket), hub_, id);
    hub_.httpSessions()[id] = session;
    session->Read();
  }

  tcp::acceptor acceptor_;
  Hub& hub_;
};

}  // namespace

bool StartServer(net::io_context& ioc, const tcp::endpoint& endpoint, Hub& hub, std::string& error) {
  auto listener = std::make_shared<Listener>(ioc, hub);
  if (!listener->Open(endpoint, error)) return false;
  listener->Accept();
  return true;
}

}  // namespace orvanta::web
