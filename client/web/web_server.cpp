#include "web_server.h"

#include <vector>

#include "http_session.h"

namespace orvanta::web {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(net::io_context& ioc, Hub& hub, net::ssl::context* tls)
      : acceptor_(ioc), hub_(hub), tls_(tls) {}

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
    auto session = std::make_shared<HttpSession>(tls_ ? WebStream(std::move(socket), *tls_)
                                                      : WebStream(std::move(socket)),
                                                 hub_, id);
    hub_.httpSessions()[id] = session;
    session->Start();
  }

  tcp::acceptor acceptor_;
  Hub& hub_;
  net::ssl::context* tls_;
};

}  // namespace

bool StartServer(net::io_context& ioc, const tcp::endpoint& endpoint, Hub& hub,
                 net::ssl::context* tls, std::string& error) {
  auto listener = std::make_shared<Listener>(ioc, hub, tls);
  if (!listener->Open(endpoint, error)) return false;
  listener->Accept();
  return true;
}

}  // namespace orvanta::web
