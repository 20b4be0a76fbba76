// Shared set-up for tests of the rings, the pump and the lifecycle: every
// module-level value back to its load-time state, a fresh fake platform, and
// a few helpers to queue recognisable frames.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/output.h"
#include "audio/pump.h"
#include "browser/folder_tree.h"
#include "fake/fake_platform.h"
#include "frame/output_ops.h"
#include "frame/plugin.h"
#include "proto/wire.h"
#include "remote/client.h"
#include "remote/refresh.h"
#include "settings/settings.h"

namespace orvanta::streamtest {

// Each module resets its own state; a new global gets its reset next to it.
inline void ResetStreamState() {
  fake::ResetFake();
  ResetPlugin();
}

// Interleaved little-endian 16-bit stereo, as a player hands it over.
inline void PutFrame(std::vector<char>& out, int16_t left, int16_t right) {
  auto l = static_cast<uint16_t>(left);
  auto r = static_cast<uint16_t>(right);
  out.push_back(static_cast<char>(l & 0xFF));
  out.push_back(static_cast<char>(l >> 8));
  out.push_back(static_cast<char>(r & 0xFF));
  out.push_back(static_cast<char>(r >> 8));
}

// Frame i of a recognisable stream: no two nearby frames alike, channels differ.
inline int16_t LeftOf(uint32_t i) { return static_cast<int16_t>(i * 7 + 3); }
inline int16_t RightOf(uint32_t i) {
  return static_cast<int16_t>(-static_cast<int32_t>(i * 5) - 11);
}

inline std::vector<char> Frames(uint32_t first, uint32_t count) {
  std::vector<char> out;
  out.reserve(count * 4);
  for (uint32_t i = first; i < first + count; ++i) PutFrame(out, LeftOf(i), RightOf(i));
  return out;
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStreamState(); }
  void TearDown() override { ResetStreamState(); }

  // A client at 192.168.1.20:4000.
  static constexpr uint32_t ClientIp = 0xC0A80114;
  static constexpr uint16_t ClientPort = 4000;
  void KnowClient() { StoreClient({ClientIp, ClientPort}); }
};

}  // namespace orvanta::streamtest
