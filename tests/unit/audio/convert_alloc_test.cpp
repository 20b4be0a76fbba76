// Write allocates nothing once a stream is under way, whatever it converts:
// every allocation of this program is counted while a test asks for it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <vector>

#include "audio/convert.h"
#include "stream_fixture.h"

#if !defined(__SANITIZE_ADDRESS__) && defined(__GLIBC__)
#define ORV_COUNTS_ALLOCATIONS 1

namespace {
std::atomic<bool> Counting{false};
std::atomic<long> Allocations{0};
void Count() {
  if (Counting.load(std::memory_order_relaxed)) Allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// glibc's own entry points, behind the ones this program puts in front of
// them (for itself and every library it loads).
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* malloc(size_t n) {
  Count();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  Count();
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  Count();
  return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) {
  Count();
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
  Count();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
  Count();
  *out = __libc_memalign(alignment, n);
  return *out != nullptr ? 0 : 12;  // ENOMEM
}
}
#endif

namespace orvanta {
namespace {

class ConvertAllocationTest : public streamtest::StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    fake::Fake().tick = 1000;
    AllocateRings();
  }
};

TEST_F(ConvertAllocationTest, WriteAllocatesNothingOnceTheStreamIsUnderWay) {
#ifndef ORV_COUNTS_ALLOCATIONS
  GTEST_SKIP() << "allocations are counted only on glibc without AddressSanitizer";
#else
  const int32_t formats[][3] = {{48000, 2, 16}, {22050, 1, 16},  {96000, 2, 24},
                                {8000, 1, 8},   {192000, 6, 32}, {44100, 2, 24}};
  for (const auto& f : formats) {
    SCOPED_TRACE(::testing::Message() << f[0] << " Hz, " << f[1] << " ch, " << f[2] << " bit");
    const int32_t frameBytes = f[1] * f[2] / 8;
    std::vector<char> chunk(576 * static_cast<size_t>(frameBytes) + 1, 0x23);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 37);
    ASSERT_EQ(Open(f[0], f[1], f[2], 2000, 500), 256);
    // Half a second to warm up, then a second and a half counted, in writes
    // of 576 frames and a byte (the partial frame carried each time).
    int32_t warm = f[0] / 576, counted = 3 * warm / 2;
    for (int32_t i = 0; i < warm; ++i)
      ASSERT_EQ(Write(chunk.data(), static_cast<int32_t>(chunk.size())), 0);
    Allocations = 0;
    Counting = true;
    int32_t refused = 0;
    for (int32_t i = 0; i < counted; ++i) {
      refused += CanWrite() < static_cast<int32_t>(chunk.size());
      refused += Write(chunk.data(), static_cast<int32_t>(chunk.size()));
    }
    Counting = false;
    EXPECT_EQ(refused, 0) << "the rings had room for all of it";
    EXPECT_EQ(Allocations.load(), 0);
    Close();
  }
#endif
}

// The converter alone, for longer than the rings hold: 20 s of every rate
// after the first, in pieces of 1 and 575 frames as a buffer ending inside
// a frame leaves them.
void Discard(const int16_t*, int32_t) {}

TEST(ConvertAllocation, TheResamplerAllocatesNothingAfterItsFirstSecond) {
#ifndef ORV_COUNTS_ALLOCATIONS
  GTEST_SKIP() << "allocations are counted only on glibc without AddressSanitizer";
#else
  const int32_t rates[] = {8000, 11025, 16000, 22050, 32000, 48000, 88200, 96000, 192000};
  std::vector<uint8_t> input(576 * 4);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 37);
  for (int32_t rate : rates) {
    SCOPED_TRACE(::testing::Message() << rate << " Hz");
    ASSERT_TRUE(StartConversion({rate, 2, 16}));
    long after = -1;
    for (int32_t second = 0; second < 21; ++second) {
      if (second == 1) {
        Allocations = 0;
        Counting = true;
      }
      for (int32_t at = 0; at < rate; at += 576) {
        ConvertFrames(input.data(), 1, Discard);
        ConvertFrames(input.data() + 4, 575, Discard);
      }
    }
    Counting = false;
    after = Allocations.load();
    EXPECT_EQ(after, 0);
    StopConversion();
  }
#endif
}

}  // namespace
}  // namespace orvanta
