// The ADPCM decoder on any header (step index above 88, any first sample)
// and any codes, for any block length up to a whole block. The codes are
// given in a buffer of exactly the bytes the block needs.
#include <cstdint>
#include <cstring>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "proto/adpcm.h"
#include "proto/wire.h"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const AdpcmHeader header = in.ConsumeIntegral<uint32_t>();
  const int count = 1 + in.ConsumeIntegral<uint16_t>() % BlockSamples;  // 1..2048 samples
  const size_t codeBytes = static_cast<size_t>(count) / 2;  // count - 1 codes, two a byte
  std::vector<uint8_t> rest = in.ConsumeRemainingBytes<uint8_t>();
  rest.resize(codeBytes, 0);
  std::vector<uint8_t> codes(rest.begin(), rest.begin() + static_cast<long>(codeBytes));
  std::vector<int16_t> out(static_cast<size_t>(count));
  DecodeAdpcmBlock(header, codes.data(), count, out.data());
  FUZZ_CHECK(out[0] == static_cast<int16_t>(header & 0xFFFF));

  // An index above 88 decodes as 88.
  if ((header >> 16) > 88) {
    std::vector<int16_t> clamped(static_cast<size_t>(count));
    DecodeAdpcmBlock((header & 0xFFFF) | 88u << 16, codes.data(), count, clamped.data());
    FUZZ_CHECK(clamped == out);
  }
  return 0;
}
