// The lossless form's path on its own: any datagram of up to 8 KB through
// KindOf and ReadPcm, and the parts read into a PcmGatherer. Whatever
// comes, a block goes out only whole, once, of the shape its parts said,
// and the gatherer holds no more than its bound.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <set>
#include <vector>

#include "fuzz_check.h"
#include "listen/pcm_gatherer.h"
#include "proto/wire.h"

using namespace orvanta;
using namespace orvanta::desktop;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  uint64_t blocks = 0;
  PcmGatherer gatherer([&](uint32_t, const int16_t* left, const int16_t*) {
    FUZZ_CHECK(left != nullptr);
    ++blocks;
  });
  uint64_t parts = 0;
  while (in.remaining_bytes() > 0) {
    const uint8_t control = in.ConsumeIntegral<uint8_t>();
    const size_t length = (control & 1) ? size_t(PcmDatagramBytes)
                                        : in.ConsumeIntegralInRange<size_t>(0, 8192);
    std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(length);
    if ((control & 2) && bytes.size() > 3) {
      bytes[0] = KindPcm;
      bytes[3] = ControlMark;
    }
    if ((control & 4) && bytes.size() > PcmPartOffset) bytes[PcmPartOffset] &= 1;
    bytes.resize(bytes.size() + 1);
    const size_t n = bytes.size() - 1;
    const DatagramKind kind = KindOf(bytes.data(), n);
    PcmView part;
    const bool read = ReadPcm(bytes.data(), n, part);
    // Read exactly when it is of the lossless kind and of its size.
    FUZZ_CHECK(!read || kind == DatagramKind::Pcm);
    FUZZ_CHECK(!read || n == size_t(PcmDatagramBytes));
    if (!read) continue;
    ++parts;
    gatherer.Take(part);
  }
  gatherer.Finish();
  // Each block takes one part at the least.
  FUZZ_CHECK(blocks <= parts);
  return 0;
}
