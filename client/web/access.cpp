#include "access.h"

#include <boost/asio/ip/address.hpp>
#include <cstdint>

#include "os/random_bytes.h"

namespace orvanta::web {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The query value with %XX and + decoded.
std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

// Compares without an early exit, so the time taken tells nothing of how
// much of a guessed token was right.
bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= unsigned(uint8_t(a[i]) ^ uint8_t(b[i]));
  return diff == 0;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string MakeToken() {
  unsigned char bytes[16];
  if (!desktop::RandomBytes(bytes, sizeof bytes)) return {};
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  return token;
}

Target SplitTarget(std::string_view target) {
  Target t;
  size_t q = target.find('?');
  t.path = std::string(target.substr(0, q));
  if (q == std::string_view::npos) return t;
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (pair.substr(0, 6) == "token=") t.token = Unescape(pair.substr(6));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return t;
}

bool IsLoopbackAddress(const std::string& address) {
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address(address, ec);
  if (ec) return false;
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6()).is_loopback();
  return a.is_loopback();
}

bool IsLoopbackHostHeader(std::string_view host) {
  std::string h = Lower(host);
  std::string name;
  if (!h.empty() && h.front() == '[') {
    size_t close = h.find(']');
    if (close == std::string::npos) return false;
    name = h.substr(1, close - 1);
    std::string rest = h.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
  } else {
    name = h.substr(0, h.find(':'));
  }
  if (name == "localhost") return true;
  return IsLoopbackAddress(name);
}

Verdict AccessPolicy::Check(const Target& target, std::string_view host, bool upgrade,
                            std::string_view origin, bool tls, bool peerLoopback) const {
  // A name of another site that resolves here (DNS rebinding) arrives with
  // that name as its Host: the loopback's Host from a loopback peer is a
  // program of this machine.
  const bool local = peerLoopback && IsLoopbackHostHeader(host);
  if (token_.empty() ? !local : !local && !SameSecret(target.token, token_))
    return Verdict::Forbidden;
  if (upgrade && !origin.empty() && Lower(origin) != (tls ? "https://" : "http://") + Lower(host))
    return Verdict::Forbidden;
  return Verdict::Allow;
}

}  // namespace orvanta::web
