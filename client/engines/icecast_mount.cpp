#include "engines/icecast_mount.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <sstream>

#include "web/url.h"

namespace orvanta::engines {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr auto ExchangeBound = std::chrono::seconds(3);
constexpr uint32_t ReplyHeadMax = 16 * 1024;
// Between two looks at the caller's stop.
constexpr auto Slice = std::chrono::milliseconds(50);

std::string Reason(int code) {
  switch (code) {
    case 401: return "the server refused the credentials";
    case 403: return "the server refused the source (the mount is taken, or not allowed)";
    case 0: return "the server's answer is not HTTP";
    default: return "the server answered " + std::to_string(code);
  }
}

std::string Text(const http::request<http::empty_body>& request) {
  std::ostringstream out;
  out << request;
  return out.str();
}

http::request<http::empty_body> Request(http::verb verb, const std::string& target, int version,
                                        const IcecastUrl& url) {
  http::request<http::empty_body> r{verb, target, version};
  r.set(http::field::host, web::HostPort(url.host, url.port));
  r.set(http::field::authorization, "Basic " + Base64(url.user + ":" + url.password));
  r.set(http::field::user_agent, "orvanta-remote");
  return r;
}

}  // namespace

// One TCP connection; every exchange bounded by running the io_context for
// its bound at most, in slices between which the caller's stop is read.
struct IcecastMount::Socket {
  explicit Socket(const std::function<bool()>& stop) : stopped(stop) {}

  net::io_context ioc{1};
  tcp::socket socket{ioc};
  const std::function<bool()>& stopped;

  bool Run(boost::system::error_code& result, std::chrono::milliseconds bound) {
    ioc.restart();
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!ioc.stopped() && std::chrono::steady_clock::now() < end && !(stopped && stopped()))
      ioc.run_for(Slice);
    if (!ioc.stopped()) {
      // Out of time or stopped: cancel what is pending and let it finish.
      boost::system::error_code ignored;
      socket.close(ignored);
      ioc.restart();
      ioc.run_for(std::chrono::milliseconds(200));
      result = stopped && stopped() ? net::error::operation_aborted : net::error::timed_out;
    }
    return !result;
  }

  bool Open(const IcecastUrl& url, std::string& error) {
    boost::system::error_code result = net::error::timed_out;
    tcp::resolver resolver(ioc);
    resolver.async_resolve(url.host, url.port,
                           [&](boost::system::error_code e, tcp::resolver::results_type r) {
                             if (e) return void(result = e);
                             net::async_connect(socket, r,
                                                [&](boost::system::error_code e2,
                                                    const tcp::endpoint&) { result = e2; });
                           });
    if (Run(result, ExchangeBound)) return true;
    error = "cannot reach " + url.shown + ": " + result.message();
    return false;
  }

  // Writes request and reads the reply's head: its status code, 0 on failure.
  int Exchange(const std::string& request, std::string& error) {
    boost::system::error_code result = net::error::timed_out;
    net::streambuf reply(ReplyHeadMax);
    net::async_write(socket, net::buffer(request), [&](boost::system::error_code e, size_t) {
      if (e) return void(result = e);
      net::async_read_until(socket, reply, "\r\n\r\n",
                            [&](boost::system::error_code e2, size_t) { result = e2; });
    });
    if (!Run(result, ExchangeBound)) {
      error = result.message();
      return 0;
    }
    return ReplyStatus(
        std::string(net::buffers_begin(reply.data()), net::buffers_end(reply.data())));
  }

  // Writes bytes within bound; false, error set, when they did not go.
  bool Write(const void* data, size_t length, std::chrono::milliseconds bound,
             boost::system::error_code& result) {
    result = net::error::timed_out;
    net::async_write(socket, net::buffer(data, length),
                     [&](boost::system::error_code e, size_t) { result = e; });
    return Run(result, bound);
  }
};

bool ParseIcecastUrl(const std::string& text, const char* envPassword, IcecastUrl& out,
                     std::string& error) {
  auto bad = [&](const std::string& why) {
    error = "bad Icecast URL (" + why + "): give http://HOST:PORT/MOUNT, the password in $" +
            IcecastPasswordEnv + " or in a file of yours alone (--password-file)";
    return false;
  };
  web::UrlParts parts;
  std::string why;
  if (!web::SplitUrl(text, {"icecast://", "http://"}, "8000", parts, why)) return bad(why);
  if (parts.rest.size() < 2 || parts.rest.front() != '/') return bad("no mount");
  IcecastUrl u;
  u.host = parts.host;
  u.port = parts.port;
  u.mount = parts.rest;
  if (u.mount.find_first_of("?# ") != std::string::npos) return bad("a mount is a plain path");
  if (parts.hasUserinfo) {
    const size_t colon = parts.userinfo.find(':');
    u.user = parts.userinfo.substr(0, colon);
    if (colon != std::string::npos) u.password = parts.userinfo.substr(colon + 1);
    u.passwordInUrl = !u.password.empty();
    if (u.user.empty()) u.user = "source";
  }
  if (u.password.empty() && envPassword) u.password = envPassword;
  if (u.password.empty()) return bad("no password");
  u.shown = "http://" + web::HostPort(u.host, u.port) + u.mount;
  out = u;
  return true;
}

std::string Base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                       uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += digits[(v >> s) & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string UrlEscape(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string SourceRequest(const IcecastUrl& url, const std::string& contentType,
                          const std::string& name) {
  http::request<http::empty_body> r = Request(http::verb::put, url.mount, 11, url);
  r.set(http::field::content_type, contentType);
  r.set("Ice-Name", name);
  r.set("Ice-Public", "0");
  r.set(http::field::expect, "100-continue");
  return Text(r);
}

int ReplyStatus(const std::string& head) {
  http::response_parser<http::empty_body> parser;
  parser.header_limit(ReplyHeadMax);
  parser.eager(false);
  boost::system::error_code e;
  const size_t end = head.find("\r\n\r\n");
  const std::string whole = end == std::string::npos ? head : head.substr(0, end + 4);
  parser.put(net::buffer(whole), e);
  if (e || !parser.is_header_done()) return 0;
  // Beast takes any three digits: "004" is no status either.
  const int code = int(parser.get().result_int());
  return code >= 100 ? code : 0;
}

// The title is UTF-8; an MP3 mount reads a song without a charset as Latin-1.
std::string MetadataTarget(const IcecastUrl& url, const std::string& title) {
  return "/admin/metadata?mount=" + UrlEscape(url.mount) +
         "&mode=updinfo&song=" + UrlEscape(title) + "&charset=UTF-8";
}

IcecastMount::IcecastMount(IcecastUrl url, std::string contentType, std::string name,
                           std::function<bool()> stop)
    : url_(std::move(url)),
      contentType_(std::move(contentType)),
      name_(std::move(name)),
      stop_(std::move(stop)) {}

IcecastMount::~IcecastMount() = default;

bool IcecastMount::connected() const { return socket_ != nullptr; }

void IcecastMount::Close() { socket_.reset(); }

bool IcecastMount::Connect(std::string& error) {
  Close();
  auto s = std::make_unique<Socket>(stop_);
  if (!s->Open(url_, error)) return false;
  const int code = s->Exchange(SourceRequest(url_, contentType_, name_), error);
  if (code == 0 && !error.empty()) {
    error = url_.shown + ": " + error;
    return false;
  }
  if (code != 100 && code != 200) {
    error = url_.shown + ": " + Reason(code);
    return false;
  }
  socket_ = std::move(s);
  return true;
}

bool IcecastMount::Send(const void* data, size_t length, std::string& error) {
  if (!socket_) return false;
  boost::system::error_code ec;
  if (socket_->Write(data, length, WriteBound, ec)) return true;
  if (ec == net::error::timed_out)
    error = "the server at " + url_.shown + " stopped taking the stream (nothing went for " +
            std::to_string(WriteBound.count() / 1000) + " s)";
  else
    error = "the server at " + url_.shown + " went away: " + ec.message();
  Close();
  return false;
}

bool IcecastMount::SetTitle(const std::string& title, std::string& error) {
  Socket s(stop_);
  if (!s.Open(url_, error)) return false;
  const int code = s.Exchange(Text(Request(http::verb::get, MetadataTarget(url_, title), 10, url_)),
                              error);
  if (code == 200) return true;
  if (error.empty()) error = Reason(code);
  error = "the title on " + url_.shown + ": " + error;
  return false;
}

}  // namespace orvanta::engines
