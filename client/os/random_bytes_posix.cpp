#include <sys/random.h>

#include <cstdint>

#include "os/random_bytes.h"

namespace orvanta::desktop {

bool RandomBytes(void* out, size_t length) {
  auto* bytes = static_cast<uint8_t*>(out);
  size_t got = 0;
  while (got < length) {
    ssize_t n = getrandom(bytes + got, length - got, 0);
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

}  // namespace orvanta::desktop
