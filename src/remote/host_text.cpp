#include "remote/host_text.h"

namespace orvanta {

size_t ReadHostText(intptr_t address, char* out, size_t max) {
  if (address == 0) return 0;
  const char* text = reinterpret_cast<const char*>(address);
  size_t n = 0;
  while (n < max && text[n] != 0) {
    out[n] = text[n];
    ++n;
  }
  return n;
}

}  // namespace orvanta
