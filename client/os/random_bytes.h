// Bytes from the system's random source, for the bridge's tokens. Only
// random_bytes_posix.cpp knows the call (getrandom).
#pragma once
#include <cstddef>

namespace orvanta::desktop {

// Fills out with length random bytes; false when the source failed.
bool RandomBytes(void* out, size_t length);

}  // namespace orvanta::desktop
