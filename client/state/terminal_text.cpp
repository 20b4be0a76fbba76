#include "state/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace orvanta::desktop {

namespace {

// Length of the well-formed UTF-8 sequence at text[at], 0 when there is none.
size_t Utf8Length(const std::string& text, size_t at) {
  const uint8_t lead = uint8_t(text[at]);
  const size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (lead >= 0xF5 || n == 0 || at + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((uint8_t(text[at + k]) & 0xC0) != 0x80) return 0;
  return n;
}

std::string Hex(const char* form, unsigned value) {
  char out[8];
  std::snprintf(out, sizeof out, form, value);
  return out;
}

}  // namespace

std::string Visible(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = uint8_t(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\t' ? "\\t" : Hex("\\x%02x", c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    const size_t n = Utf8Length(text, i);
    if (n == 2 && c == 0xC2 && uint8_t(text[i + 1]) < 0xA0) {
      out += Hex("\\u%04x", uint8_t(text[i + 1]));  // C1 as UTF-8
    } else if (n > 0) {
      out.append(text, i, n);
    } else {
      // A byte outside UTF-8 (text still in the player's code page): only
      // the C1 range is a control.
      out += c < 0xA0 ? Hex("\\x%02x", c) : std::string(1, char(c));
      i += 1;
      continue;
    }
    i += n;
  }
  return out;
}

}  // namespace orvanta::desktop
