#include <cstdio>
#include <cstdlib>

#include "fuzz_check.h"

namespace orvanta::fuzz {

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace orvanta::fuzz
