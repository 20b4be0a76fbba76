#include "run_web.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>
#include <functional>
#include <vector>

#include "access.h"
#include "os/clock.h"
#include "os/lan_addresses.h"
#include "os/terminal.h"
#include "state/json_out.h"
#include "plugin_side.h"
#include "tls_files.h"
#include "web_server.h"

namespace orvanta::web {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

std::string UrlHost(const net::ip::address& a) {
  return a.is_v6() ? "[" + a.to_string() + "]" : a.to_string();
}

// Nothing from the plugin by then: it does not answer (as listen's bound).
constexpr double NoAnswerSeconds = 5;
// How often the serving loop looks at Ctrl-C and the clock.
constexpr auto WatchEvery = std::chrono::milliseconds(50);

// The bridge's lines: "web: TEXT"; with --quiet only the page's address;
// with --json each an object {"type": kind, ...fields}.
struct Say {
  std::FILE* out;
  bool quiet, json;
  void operator()(const char* kind, const std::string& text, nlohmann::json fields = {}) const {
    const bool result = std::string(kind) == "open";
    if (quiet && !result) return;
    if (json) {
      nlohmann::json line = {{"type", kind}, {"text", text}};
      if (fields.is_object()) line.update(fields);
      desktop::PrintJson(out, line);
      return;
    }
    const bool url = quiet && fields.is_object() && fields.contains("url");
    std::fprintf(out, quiet ? "%s\n" : "web: %s\n",
                 url ? fields["url"].get<std::string>().c_str() : text.c_str());
    std::fflush(out);
  }
};

int Fail(std::FILE* err, const std::string& message, int code) {
  std::fprintf(err, "orvanta-remote: %s\n", message.c_str());
  return code;
}

// The one name taken: every other must be an address, or what is served
// to whom would hang on a resolver.
bool ListenAddress(const std::string& given, net::ip::address& address) {
  boost::system::error_code ec;
  address = net::ip::make_address(given == "localhost" ? "127.0.0.1" : given, ec);
  return !ec;
}

// Where to serve and, away from loopback, the token that opens the page;
// else the exit code, said.
int Access(const WebOptions& options, std::FILE* err, net::ip::address& address,
           std::string& token) {
  if (!ListenAddress(options.listenAddress, address))
    return Fail(err, "bad --listen address '" + options.listenAddress + "'", 2);
  if (address.is_loopback()) return 0;
  token = MakeToken();
  return token.empty() ? Fail(err, "no random source for the access token", 1) : 0;
}

// Events of the plugin's thread, handed to the server's thread.
PluginEvents PostedTo(net::io_context& ioc, Hub& hub, const Say& say) {
  PluginEvents events;
  events.audio = [&ioc, &hub](std::string frame, const BlockRecord& record) {
    net::post(ioc, [&hub, frame = std::move(frame), record]() mutable {
      hub.Audio(std::move(frame), record);
    });
  };
  events.state = [&ioc, &hub](nlohmann::json state) {
    net::post(ioc, [&hub, state = std::move(state)]() mutable { hub.State(std::move(state)); });
  };
  events.stats = [&ioc, &hub](nlohmann::json stats) {
    net::post(ioc, [&hub, stats = std::move(stats)]() mutable { hub.Stats(std::move(stats)); });
  };
  events.datagram = [&ioc, &hub](std::string datagram, DatagramKind kind) {
    net::post(ioc, [&hub, datagram = std::move(datagram), kind]() mutable {
      hub.Datagram(std::move(datagram), kind);
    });
  };
  events.log = [&ioc, say](const std::string& line) {
    net::post(ioc, [say, line] { say("log", line); });
  };
  return events;
}

// The plugin's address, and the page's at every address it can be opened.
void Announce(const Say& say, const std::string& peer, const net::ip::address& address,
              uint16_t port, const std::string& token, bool tls) {
  const std::string query = token.empty() ? "" : "/?token=" + token;
  say("plugin", "the plugin at " + peer, {{"plugin", peer}});
  std::vector<std::string> hosts = {UrlHost(address)};
  if (address.is_unspecified()) {
    hosts = desktop::LanAddresses();
    if (hosts.empty()) hosts.push_back("THIS-PC");  // no interface up yet: the user fills it in
  }
  for (const std::string& h : hosts) {
    const std::string url = (tls ? "https://" : "http://") + h + ":" + std::to_string(port) +
                            (query.empty() ? "/" : query);
    say("open", "open " + url, {{"url", url}});
  }
  if (!token.empty()) say("notice", "anyone with this address can listen and press the buttons");
}

void SaySummary(const Say& say, const Hub& hub) {
  say("summary",
      std::to_string(hub.served()) + " listeners served, " + std::to_string(hub.dropped()) +
          " dropped for falling behind",
      {{"served", hub.served()}, {"dropped", hub.dropped()}});
}

// Stops the serving loop on Ctrl-C, after --seconds, when the plugin has
// not answered in time, or when nothing reads standard output any more.
class Watch {
 public:
  Watch(net::io_context& ioc, const PluginSide& plugin, const WebOptions& options, std::FILE* out)
      : ioc_(ioc),
        plugin_(plugin),
        options_(options),
        out_(out),
        timer_(std::make_unique<net::steady_timer>(ioc)) {}

  void Arm() {
    timer_->expires_after(WatchEvery);
    timer_->async_wait([this](boost::system::error_code e) {
      if (e) return;
      if (Over()) {
        ioc_.stop();
        return;
      }
      Arm();
    });
  }
  void Stop() { timer_.reset(); }

  bool noAnswer = false, outputGone = false;

 private:
  bool Over() {
    const double elapsed = (desktop::NowMs() - startMs_) / 1000;
    noAnswer = !plugin_.everHeard() && elapsed >= NoAnswerSeconds;
    outputGone = desktop::OutputGone(out_);
    return desktop::Interrupted || (options_.seconds > 0 && elapsed >= options_.seconds) ||
           noAnswer || outputGone;
  }

  net::io_context& ioc_;
  const PluginSide& plugin_;
  const WebOptions& options_;
  std::FILE* out_;
  const double startMs_ = desktop::NowMs();
  std::unique_ptr<net::steady_timer> timer_;
};

// With --tls-cert: the context its connections take, or null with error set.
std::unique_ptr<net::ssl::context> TlsContext(const WebOptions& options, std::string& error) {
  if (options.tlsCert.empty()) return nullptr;
  auto tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
  if (!LoadTlsFiles(options.tlsCert, options.tlsKey, *tls, error)) return nullptr;
  return tls;
}

std::string NoAnswerText(const std::string& peer) {
  return "no answer from " + peer + " within " + std::to_string(int(NoAnswerSeconds)) + " s";
}

}  // namespace

int RunWeb(const WebOptions& options, const desktop::Connector& connect, std::FILE* out,
           std::FILE* err) {
  net::ip::address address;
  std::string token;
  if (const int code = Access(options, err, address, token)) return code;
  std::string error;
  std::unique_ptr<net::ssl::context> tls = TlsContext(options, error);
  if (!error.empty()) return Fail(err, error, 2);
  std::unique_ptr<desktop::UdpLink> link = connect(options.host, options.port, error);
  if (!link) return Fail(err, error, 1);
  const std::string peer = link->Peer();

  std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<PluginSide> plugin;
  Hub hub(AccessPolicy(token), [&plugin](const PageCommand& c) { return plugin->Enqueue(c); });
  // Its pending handlers hold sessions that refer to hub: it goes first.
  auto iocHolder = std::make_unique<net::io_context>(1);
  net::io_context& ioc = *iocHolder;
  if (!StartServer(ioc, tcp::endpoint(address, options.listenPort), hub, tls.get(), error))
    return Fail(err, error, 1);
  const Say say{out, options.quiet, options.json};
  plugin = std::make_unique<PluginSide>(std::move(link), PostedTo(ioc, hub, say));
  plugin->AskLossless(options.lossless);
  Announce(say, peer, address, options.listenPort, token, tls != nullptr);

  plugin->Start();
  Watch watch(ioc, *plugin, options, out);
  watch.Arm();
  ioc.run();
  plugin->Stop();
  hub.CloseAll();
  watch.Stop();
  iocHolder.reset();
  if (watch.outputGone) return Fail(err, "cannot write standard output: nothing reads it", 1);
  if (watch.noAnswer) return Fail(err, NoAnswerText(peer), 1);
  SaySummary(say, hub);
  return 0;
}

}  // namespace orvanta::web
