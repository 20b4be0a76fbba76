#include "run_web.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>
#include <functional>
#include <vector>

#include "access.h"
#include "plugin_side.h"
#include "web_server.h"

namespace orvanta::web {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// The IPv4 addresses of this machine's interfaces that are up, loopback aside:
// where a page bound to all addresses can be reached from the LAN.
std::vector<std::string> LanAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN];
    auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.push_back(text);
  }
  freeifaddrs(list);
  return out;
}

std::string UrlHost(const net::ip::address& a) {
  return a.is_v6() ? "[" + a.to_string() + "]" : a.to_string();
}

}  // namespace

int RunWeb(const WebOptions& options, const desktop::Connector& connect, std::FILE* out,
           std::FILE* err) {
  auto fail = [&](const std::string& message, int code) {
    std::fprintf(err, "orvanta-remote: %s\n", message.c_str());
    return code;
  };
  boost::system::error_code ec;
  // The one name taken: every other must be an address, or what is served
  // to whom would hang on a resolver.
  const std::string listen =
      options.listenAddress == "localhost" ? "127.0.0.1" : options.listenAddress;
  net::ip::address address = net::ip::make_address(listen, ec);
  if (ec) return fail("bad --listen address '" + options.listenAddress + "'", 2);

  std::string token;
  if (!address.is_loopback()) {
    token = MakeToken();
    if (token.empty()) return fail("no random source for the access token", 1);
  }

  std::string error;
  std::unique_ptr<desktop::UdpLink> link = connect(options.host, options.port, error);
  if (!link) return fail(error, 1);
  const std::string peer = link->Peer();

  std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<PluginSide> plugin;
  Hub hub(AccessPolicy(token), [&plugin](const PageCommand& c) { return plugin->Enqueue(c); });
  // Its pending handlers hold sessions that refer to hub: it goes first.
  auto iocHolder = std::make_unique<net::io_context>(1);
  net::io_context& ioc = *iocHolder;
  if (!StartServer(ioc, tcp::endpoint(address, options.listenPort), hub, error))
    return fail(error, 1);

  // Events of the plugin's thread are handed to the server's thread.
  PluginEvents events;
  events.audio = [&](std::string frame, const BlockRecord& record) {
    net::post(ioc, [&hub, frame = std::move(frame), record]() mutable {
      hub.Audio(std::move(frame), record);
    });
  };
  events.state = [&](nlohmann::json state) {
    net::post(ioc, [&hub, state = std::move(state)]() mutable { hub.State(std::move(state)); });
  };
  events.stats = [&](nlohmann::json stats) {
    net::post(ioc, [&hub, stats = std::move(stats)]() mutable { hub.Stats(std::move(stats)); });
  };
  events.datagram = [&](std::string datagram, DatagramKind kind) {
    net::post(ioc, [&hub, datagram = std::move(datagram), kind]() mutable {
      hub.Datagram(std::move(datagram), kind);
    });
  };
  events.log = [&](const std::string& line) {
    net::post(ioc, [out, line] {
      std::fprintf(out, "web: %s\n", line.c_str());
      std::fflush(out);
    });
  };
  plugin = std::make_unique<PluginSide>(std::move(link), events);
  plugin->AskLossless(options.lossless);

  const std::string query = token.empty() ? "" : "/?token=" + token;
  std::fprintf(out, "web: the plugin at %s\n", peer.c_str());
  if (address.is_unspecified()) {
    std::vector<std::string> lan = LanAddresses();
    if (lan.empty()) lan.push_back("THIS-PC");  // no interface up yet: the user fills it in
    for (const std::string& a : lan)
      std::fprintf(out, "web: open http://%s:%u%s\n", a.c_str(), options.listenPort,
                   query.empty() ? "/" : query.c_str());
  } else {
    std::fprintf(out, "web: open http://%s:%u%s\n", UrlHost(address).c_str(), options.listenPort,
                 query.empty() ? "/" : query.c_str());
  }
  if (!token.empty())
    std::fprintf(out, "web: anyone with this address can listen and press the buttons\n");
  std::fflush(out);

  plugin->Start();
  const auto start = std::chrono::steady_clock::now();
  auto timer = std::make_unique<net::steady_timer>(ioc);
  std::function<void()> watch = [&] {
    timer->expires_after(std::chrono::milliseconds(100));
    timer->async_wait([&](boost::system::error_code e) {
      if (e) return;
      double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (desktop::Interrupted || (options.seconds > 0 && elapsed >= options.seconds)) {
        ioc.stop();
        return;
      }
      watch();
    });
  };
  watch();
  ioc.run();
  plugin->Stop();
  hub.CloseAll();
  timer.reset();
  iocHolder.reset();
  std::fprintf(out, "web: %llu listeners served, %llu dropped for falling behind\n",
               static_cast<unsigned long long>(hub.served()),
               static_cast<unsigned long long>(hub.dropped()));
  return 0;
}

}  // namespace orvanta::web
