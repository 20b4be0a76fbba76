// The one reading of the URLs the program is given (the bridge's page or
// WebSocket, an Icecast mount): scheme://[userinfo@]host[:port][/path][?query].
// Only the split is here; what each caller accepts (a user part, a mount, a
// query) is its own rule.
#pragma once
#include <initializer_list>
#include <string>

namespace orvanta::web {

struct UrlParts {
  std::string scheme;  // as given in schemes, "http://" for instance
  bool hasUserinfo = false;
  std::string userinfo;  // before the authority's last '@'
  std::string host;      // an IPv6 address without its brackets
  std::string port;      // digits, 1 to 65535; the default when none is given
  std::string rest;      // the path, query and fragment as written, "" when none
};

// False, with why set to a short reason, when text starts with none of
// schemes, has no host, an unclosed '[' or a port that is not 1 to 65535.
bool SplitUrl(const std::string& text, std::initializer_list<const char*> schemes,
              const std::string& defaultPort, UrlParts& out, std::string& why);

// host:port, the host bracketed when it is an IPv6 address.
std::string HostPort(const std::string& host, const std::string& port);

}  // namespace orvanta::web
