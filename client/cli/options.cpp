/*
 * Checks and converts single values of the command line: buttons, ports, seconds, timed presses
 * and entry indices. The number parsers set their output only once the whole text has passed, and
 * ParsePress is put together from ParseButton and ParseSeconds.
 */
#include "cli/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "proto/wire.h"

namespace orvanta::desktop {

namespace {

struct ButtonName {
  const char* name;
  uint8_t flag;
};
constexpr ButtonName Buttons[] = {
    {"prev", TransportPrev}, {"play", TransportPlay}, {"pause", TransportPause},
    {"stop", TransportStop}, {"next", TransportNext},
};

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool ParseButton(const std::string& name, uint8_t& flags) {
  for (const auto& b : Buttons) {
    if (name == b.name) {
      flags = b.flag;
      return true;
    }
  }
  return false;
}

// The flag must equal one table entry, so two flags combined also give "?".
const char* ButtonName(uint8_t flag) {
  for (const auto& b : Buttons)
    if (flag == b.flag) return b.name;
  return "?";
}

bool ParsePort(const std::string& text, uint16_t& port) {
  // Five digits give at most 99999, which a long holds. Leading zeros count: 00080 is port 80,
  // 000080 is refused.
  if (!AllDigits(text) || text.size() > 5) return false;
  long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return false;
  port = uint16_t(value);
  return true;
}

bool ParseSeconds(const std::string& text, double& seconds) {
  // strtod would skip a leading space and take a sign, so both are refused first.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(text.c_str(), &end);
  // "5s" stops short of the end, "1e999" sets errno, and strtod accepts "inf", which isfinite then
  // refuses.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0)
    return false;
  seconds = value;
  return true;
}

bool ParsePress(const std::string& text, Press& press) {
  size_t at = text.find('@');
  if (at == std::string::npos) return false;
  return ParseButton(text.substr(0, at), press.flags) &&
         ParseSeconds(text.substr(at + 1), press.atSeconds);
}

bool ParseEntry(const std::string& text, uint32_t& entry) {
  if (!AllDigits(text) || text.size() > 8) return false;
  long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > long(BrowseIndexMask)) return false;
  entry = uint32_t(value);
  return true;
}

}  // namespace orvanta::desktop
