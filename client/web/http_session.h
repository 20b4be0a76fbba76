// One HTTP connection: reads a request head within a deadline, checks it
// against the access policy, answers it (page_routes.h) or hands the
// connection to a WsSession, and on a kept connection reads the next.
#pragma once
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "hub.h"
#include "web_stream.h"

namespace orvanta::web {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(WebStream stream, Hub& hub, uint64_t id)
      : stream_(std::move(stream)), hub_(hub), id_(id) {}
  ~HttpSession();

  // The TLS handshake, when the connection has TLS, then the first request.
  void Start();
  void Read();
  void Close();

 private:
  using Request = boost::beast::http::request<boost::beast::http::empty_body>;
  using Response = boost::beast::http::response<boost::beast::http::string_body>;

  void Handle(Request request);
  void Upgrade(Request request, const std::string& path);
  void Reply(const Request& request, boost::beast::http::status status, std::string body,
             const char* type);

  WebStream stream_;
  Hub& hub_;
  uint64_t id_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
};

}  // namespace orvanta::web
