// FNV-1a, 32 bits: the checksum the tools log for the bytes they were
// handed (hostsim, the probe, the web bridge), so that two logs can be held
// against each other call by call.
#pragma once
#include <cstddef>
#include <cstdint>

namespace orvanta {

inline uint32_t Fnv1a(const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; ++i) {
    h ^= bytes[i];
    h *= 16777619u;
  }
  return h;
}

}  // namespace orvanta
