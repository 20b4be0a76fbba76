// Who may use the bridge. Bound to a loopback address it serves this
// machine only; bound to any other it serves requests that carry its
// token, which it makes at start from the system's random source and prints
// in the page's URL, and, without the token, those of this machine's own
// programs: from a loopback peer, naming the loopback as their Host (the
// rule a loopback-bound bridge keeps, so a name of another site that
// resolves here still gets nothing). A WebSocket upgrade must also come from the bridge's own
// page (Origin equal to http:// and the Host it was asked for), so a page of
// another site that a browser on the LAN has open cannot drive the player.
#pragma once
#include <string>
#include <string_view>

namespace orvanta::web {

// 128 bits from getrandom(2) as 32 hex digits; empty when the system gives
// none (the caller must not serve then).
std::string MakeToken();

// The parts of a request target: "/path?query".
struct Target {
  std::string path;
  std::string token;  // the value of token= in the query, if any
};
Target SplitTarget(std::string_view target);

// A Host header (or the host part of a URL) that names this machine's
// loopback: localhost, 127.x.y.z or [::1], with any port or none.
bool IsLoopbackHostHeader(std::string_view host);

// true for 127.0.0.0/8, ::1 and 127.x.y.z mapped into IPv6.
bool IsLoopbackAddress(const std::string& address);

enum class Verdict { Allow, Forbidden };

class AccessPolicy {
 public:
  // token empty: loopback only.
  explicit AccessPolicy(std::string token) : token_(std::move(token)) {}

  const std::string& token() const { return token_; }

  // A request: its target's token, its Host header, for an upgrade its
  // Origin header (empty when absent: not sent by a browser), and whether
  // it came from a loopback address, and whether over TLS (the page's
  // Origin is then https://).
  Verdict Check(const Target& target, std::string_view host, bool upgrade, std::string_view origin,
                bool tls, bool peerLoopback) const;

 private:
  std::string token_;
};

}  // namespace orvanta::web
