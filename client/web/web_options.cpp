#include "web_options.h"

#include "cli/options.h"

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

}  // namespace orvanta::web
