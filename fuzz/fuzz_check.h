// A target's own checks: a failed one stops the run with a message
// libFuzzer reports as a crash. The inputs are read with clang's
// FuzzedDataProvider (<fuzzer/FuzzedDataProvider.h>).
#pragma once

namespace orvanta::fuzz {

[[noreturn]] void Fail(const char* what);
#define FUZZ_CHECK(cond)                       \
  do {                                         \
    if (!(cond)) ::orvanta::fuzz::Fail(#cond); \
  } while (0)

}  // namespace orvanta::fuzz
