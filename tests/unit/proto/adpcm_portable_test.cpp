// The block encoders' plain C++ selects (used off x86) built beside the x86
// ones and held to the same bytes.
#include "proto/adpcm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

// A second copy of the encoder in its own namespace, sharing the types.
namespace orvanta_portable {
using orvanta::AdpcmHeader;
using orvanta::AdpcmState;
}  // namespace orvanta_portable
#define ORV_ADPCM_STEP_HEADER "proto/adpcm_step_portable.h"
#define orvanta orvanta_portable
#include "proto/adpcm.cpp"
#undef orvanta

namespace {

TEST(AdpcmPortable, SameBytesAsX86Path) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> full(-32768, 32767);
  for (int round = 0; round < 200; ++round) {
    const int n = round < 20 ? 2 + round : 2048;
    std::vector<int16_t> l(n), r(n);
    const int kind = round % 4;
    for (int i = 0; i < n; ++i) {
      switch (kind) {
        case 0: l[i] = static_cast<int16_t>(full(rng)); break;
        case 1: l[i] = (i / 13) % 2 ? 32767 : -32768; break;
        case 2: l[i] = static_cast<int16_t>(full(rng) / 512); break;
        default: l[i] = static_cast<int16_t>(i * 97 % 65536 - 32768); break;
      }
      r[i] = static_cast<int16_t>(full(rng) / (1 + kind * 40));
    }
    const size_t bytes = 4 * ((n - 1 + 7) / 8);
    std::vector<uint8_t> al(bytes), ar(bytes), bl(bytes), br(bytes), single(bytes);
    orvanta::AdpcmHeader alh, arh, blh, brh;
    orvanta::EncodeAdpcmBlockPair(l.data(), r.data(), n, al.data(), ar.data(), alh, arh);
    orvanta_portable::EncodeAdpcmBlockPair(l.data(), r.data(), n, bl.data(), br.data(), blh, brh);
    const orvanta::AdpcmHeader sh = orvanta_portable::EncodeAdpcmBlock(l.data(), n, single.data());
    ASSERT_EQ(alh, blh) << round;
    ASSERT_EQ(arh, brh) << round;
    ASSERT_EQ(sh, alh) << round;
    ASSERT_EQ(al, bl) << round;
    ASSERT_EQ(ar, br) << round;
    ASSERT_EQ(single, al) << round;
  }
}

}  // namespace
