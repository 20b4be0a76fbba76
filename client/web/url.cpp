#include "url.h"

namespace orvanta::web {

bool SplitUrl(const std::string& text, std::initializer_list<const char*> schemes,
              const std::string& defaultPort, UrlParts& out, std::string& why) {
  UrlParts u;
  for (const char* scheme : schemes)
    if (u.scheme.empty() && text.rfind(scheme, 0) == 0) u.scheme = scheme;
  if (u.scheme.empty()) {
    why = "not ";
    for (const char* scheme : schemes) why += (why.size() > 4 ? " or " : "") + std::string(scheme);
    return false;
  }
  const std::string afterScheme = text.substr(u.scheme.size());
  const size_t end = afterScheme.find_first_of("/?#");
  std::string authority = afterScheme.substr(0, end);
  u.rest = end == std::string::npos ? "" : afterScheme.substr(end);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    u.hasUserinfo = true;
    u.userinfo = authority.substr(0, at);
    authority.erase(0, at + 1);
  }
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return why = "an unclosed [", false;
    u.host = authority.substr(1, close - 1);
    authority.erase(0, close + 1);
    if (!authority.empty() && authority.front() != ':') return why = "text after ]", false;
    u.port = authority.empty() ? "" : authority.substr(1);
  } else {
    const size_t colon = authority.find(':');
    u.host = authority.substr(0, colon);
    u.port = colon == std::string::npos ? "" : authority.substr(colon + 1);
  }
  if (u.host.empty()) return why = "no host", false;
  if (u.port.empty()) u.port = defaultPort;
  if (u.port.empty() || u.port.size() > 5 ||
      u.port.find_first_not_of("0123456789") != std::string::npos || std::stoul(u.port) == 0 ||
      std::stoul(u.port) > 65535)
    return why = "a port is 1 to 65535", false;
  out = u;
  return true;
}

std::string HostPort(const std::string& host, const std::string& port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}

}  // namespace orvanta::web
