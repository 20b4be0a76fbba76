#include "engines/icecast_mount.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <istream>

#include "web/url.h"

namespace orvanta::engines {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr auto ExchangeBound = std::chrono::seconds(3);
constexpr size_t ReplyHeadMax = 16 * 1024;

// The status code of an HTTP reply's first line; 0 when it is none.
int StatusCode(const std::string& head) {
  const size_t space = head.find(' ');
  if (head.rfind("HTTP/", 0) != 0 || space == std::string::npos) return 0;
  return std::atoi(head.c_str() + space + 1);
}

std::string Reason(int code) {
  switch (code) {
    case 401: return "the server refused the credentials";
    case 403: return "the server refused the source (the mount is taken, or not allowed)";
    case 0: return "the server's answer is not HTTP";
    default: return "the server answered " + std::to_string(code);
  }
}

}  // namespace

// One TCP connection; every exchange bounded by running the io_context for
// ExchangeBound at most.
struct IcecastMount::Socket {
  net::io_context ioc{1};
  tcp::socket socket{ioc};

  bool Run(boost::system::error_code& result) {
    ioc.restart();
    ioc.run_for(ExchangeBound);
    if (!ioc.stopped()) {
      // Timed out: cancel what is pending and let it finish.
      boost::system::error_code ignored;
      socket.close(ignored);
      ioc.restart();
      ioc.run_for(std::chrono::milliseconds(200));
      result = net::error::timed_out;
    }
    return !result;
  }

  bool Open(const IcecastUrl& url, std::string& error) {
    boost::system::error_code result = net::error::timed_out;
    tcp::resolver resolver(ioc);
    resolver.async_resolve(url.host, url.port, [&](boost::system::error_code e, tcp::resolver::results_type r) {
      if (e) return void(result = e);
      net::async_connect(socket, r, [&](boost::system::error_code e2, const tcp::endpoint&) { result = e2; });
    });
    if (Run(result)) return true;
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
    if (!Run(result)) {
      error = result.message();
      return 0;
    }
    std::string head(net::buffers_begin(reply.data()), net::buffers_end(reply.data()));
    return StatusCode(head.substr(0, head.find("\r\n")));
  }
};

bool ParseIcecastUrl(const std::string& text, const char* envPassword, IcecastUrl& out,
                     std::string& error) {
  auto bad = [&](const std::string& why) {
    error = "bad Icecast URL (" + why + "): give http://HOST:PORT/MOUNT, the password in " +
            IcecastPasswordEnv + " or as http://source:PASSWORD@HOST:PORT/MOUNT";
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
  return "PUT " + url.mount + " HTTP/1.1\r\nHost: " + url.host + ":" + url.port +
         "\r\nAuthorization: Basic " + Base64(url.user + ":" + url.password) +
         "\r\nUser-Agent: orvanta-remote\r\nContent-Type: " + contentType +
         "\r\nIce-Name: " + name + "\r\nIce-Public: 0\r\nExpect: 100-continue\r\n\r\n";
}

// The title is UTF-8; an MP3 mount reads a song without a charset as Latin-1.
std::string MetadataTarget(const IcecastUrl& url, const std::string& title) {
  return "/admin/metadata?mount=" + UrlEscape(url.mount) + "&mode=updinfo&song=" + UrlEscape(title) +
         "&charset=UTF-8";
}

IcecastMount::IcecastMount(IcecastUrl url, std::string contentType, std::string name)
    : url_(std::move(url)), contentType_(std::move(contentType)), name_(std::move(name)) {}

IcecastMount::~IcecastMount() = default;

bool IcecastMount::connected() const { return socket_ != nullptr; }

void IcecastMount::Close() { socket_.reset(); }

bool IcecastMount::Connect(std::string& error) {
  Close();
  auto s = std::make_unique<Socket>();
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
  net::write(socket_->socket, net::buffer(data, length), ec);
  if (!ec) return true;
  error = "the server at " + url_.shown + " went away: " + ec.message();
  Close();
  return false;
}

bool IcecastMount::SetTitle(const std::string& title, std::string& error) {
  Socket s;
  if (!s.Open(url_, error)) return false;
  const std::string request = "GET " + MetadataTarget(url_, title) + " HTTP/1.0\r\nHost: " +
                              url_.host + ":" + url_.port + "\r\nAuthorization: Basic " +
                              Base64(url_.user + ":" + url_.password) +
                              "\r\nUser-Agent: orvanta-remote\r\n\r\n";
  const int code = s.Exchange(request, error);
  if (code == 200) return true;
  if (error.empty()) error = Reason(code);
  error = "the title on " + url_.shown + ": " + error;
  return false;
}

}  // namespace orvanta::engines
