#include "web_options.h"

#include "options.h"

namespace orvanta::web {

bool ParseListen(const std::string& text, std::string& address, uint16_t& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  if (!desktop::ParsePort(text.substr(colon + 1), port)) return false;
  if (host.empty()) host = "0.0.0.0";
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;  // a v6 address needs its brackets
  }
  address = host;
  return true;
}

bool ParseWebOptions(int argc, const char* const* argv, WebOptions& out, std::string& error) {
  out = WebOptions{};
  for (int i = 2; i < argc; ++i) {
    std::string option = argv[i];
    if (i + 1 >= argc) {
      error = option + (option.rfind("--", 0) == 0 ? " needs a value" : ": unknown option for web");
      return false;
    }
    std::string v = argv[++i];
    if (option == "--listen") {
      if (!ParseListen(v, out.listenAddress, out.listenPort)) {
        error = "bad --listen '" + v + "': give ADDRESS:PORT, for instance " + DefaultListen;
        return false;
      }
    } else if (option == "--host") {
      if (v.empty()) {
        error = "--host needs a name or address";
        return false;
      }
      out.host = v;
    } else if (option == "--port") {
      if (!desktop::ParsePort(v, out.port)) {
        error = "bad port '" + v + "': give a number from 1 to 65535";
        return false;
      }
    } else if (option == "--seconds") {
      if (!desktop::ParseSeconds(v, out.seconds)) {
        error = "bad --seconds '" + v + "'";
        return false;
      }
    } else {
      error = "unknown option '" + option + "' for web";
      return false;
    }
  }
  return true;
}

const char* WebUsage() {
  return "  orvanta-remote web [--listen ADDRESS:PORT] [--host H] [--port P] [--seconds N]\n";
}

}  // namespace orvanta::web
