#include "http_session.h"

#include <boost/beast/websocket.hpp>
#include <chrono>
#include <string_view>

#include "page_routes.h"
#include "ws_session.h"

namespace orvanta::web {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// A request head (the first, or the next on a kept connection) that takes
// longer is not waited for: a trickle of bytes holds no connection long.
constexpr auto RequestHeadDeadline = std::chrono::seconds(5);
constexpr size_t RequestHeaderLimit = 8 * 1024;
constexpr const char* PlainText = "text/plain; charset=utf-8";

std::string_view View(beast::string_view s) { return {s.data(), s.size()}; }

// The headers of every answer, whatever it carries.
void SetCommonHeaders(http::response<http::string_body>& response, const char* type) {
  response.set(http::field::server, "orvanta-remote");
  response.set(http::field::content_type, type);
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  // The token is in the page's address: no other site learns it.
  response.set("Referrer-Policy", "no-referrer");
  response.set("Content-Security-Policy",
               "default-src 'self'; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'");
}

}  // namespace

void HttpSession::Start() {
  WebStream::Tls* tls = stream_.tls();
  if (!tls) return Read();
  hub_.httpSlots().Waiting(id_);
  stream_.next_layer().expires_after(RequestHeadDeadline);
  tls->async_handshake(net::ssl::stream_base::server,
                       [self = shared_from_this()](beast::error_code e) {
                         if (e) return self->Close();
                         self->Read();
                       });
}

HttpSession::~HttpSession() {
  hub_.httpSlots().Closed(id_);
  hub_.httpSessions().erase(id_);
}

void HttpSession::Read() {
  hub_.httpSlots().Waiting(id_);
  parser_.emplace();
  parser_->header_limit(RequestHeaderLimit);
  parser_->body_limit(0);
  stream_.next_layer().expires_after(RequestHeadDeadline);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code e, size_t) {
                     if (e) return self->Close();
                     self->hub_.httpSlots().Requested(self->id_);
                     self->Handle(self->parser_->release());
                   });
}

void HttpSession::Close() {
  boost::system::error_code ec;
  stream_.next_layer().socket().shutdown(tcp::socket::shutdown_send, ec);
  stream_.next_layer().close();
}

void HttpSession::Handle(Request request) {
  const Target target = SplitTarget(View(request.target()));
  const bool upgrade = websocket::is_upgrade(request);
  boost::system::error_code ec;
  const auto peer = stream_.next_layer().socket().remote_endpoint(ec).address();
  if (hub_.policy().Check(target, View(request[http::field::host]), upgrade,
                          View(request[http::field::origin]), stream_.tls() != nullptr,
                          !ec && IsLoopbackAddress(peer.to_string())) != Verdict::Allow)
    return Reply(request, http::status::forbidden, "forbidden\n", PlainText);
  if (upgrade) return Upgrade(std::move(request), target.path);
  if (request.method() != http::verb::get && request.method() != http::verb::head)
    return Reply(request, http::status::method_not_allowed, "GET only\n", PlainText);
  PageAnswer answer = AnswerGet(target.path, hub_);
  if (!answer.found) return Reply(request, http::status::not_found, "not found\n", PlainText);
  Reply(request, http::status::ok, std::move(answer.body), answer.type);
}

void HttpSession::Upgrade(Request request, const std::string& path) {
  if (path != "/ws") return Reply(request, http::status::not_found, "not found\n", PlainText);
  if (hub_.Full())
    return Reply(request, http::status::service_unavailable, "too many listeners\n", PlainText);
  boost::system::error_code ec;
  std::string address = stream_.next_layer().socket().remote_endpoint(ec).address().to_string();
  if (ec || !hub_.TakeAddressSlot(address))
    return Reply(request, http::status::service_unavailable,
                 "too many listeners from this address\n", PlainText);
  auto session = std::make_shared<WsSession>(std::move(stream_), hub_, std::move(address));
  session->Accept(std::move(request));
}

void HttpSession::Reply(const Request& request, http::status status, std::string body,
                        const char* type) {
  auto response = std::make_shared<Response>(status, request.version());
  SetCommonHeaders(*response, type);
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

}  // namespace orvanta::web
