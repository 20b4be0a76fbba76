// The options of `orvanta-remote web`, and the reading of its --listen.
#pragma once
#include <cstdint>
#include <string>

namespace orvanta::web {

constexpr const char* DefaultListen = "127.0.0.1:8093";

struct WebOptions {
  std::string listenAddress = "127.0.0.1";  // where the page is served
  uint16_t listenPort = 8093;
  std::string host = "127.0.0.1";  // the PC that runs the plugin
  uint16_t port = 9883;            // its UDP port
  double seconds = 0;              // 0: until interrupted
  bool lossless = false;           // ask the plugin for its lossless stream form
  bool quiet = false;              // only the page's address (and errors)
  bool json = false;               // every line a JSON object
  std::string tlsCert, tlsKey;     // both set: the page served over TLS
};

// "ADDR:PORT", "[v6]:PORT" or ":PORT" (all addresses, 0.0.0.0). Answers
// false on anything else.
bool ParseListen(const std::string& text, std::string& address, uint16_t& port);

}  // namespace orvanta::web
