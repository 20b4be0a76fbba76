#include "test_signal.h"

#include <cstring>

#include "remote/dispatch.h"
#include "remote/sender_table.h"

namespace wt {

// Distinct, slowly varying values, so a block's first sample names its frame.
int16_t Left(uint32_t frame) { return static_cast<int16_t>((frame * 7) % 60000 - 30000); }
int16_t Right(uint32_t frame) { return static_cast<int16_t>(20000 - (frame * 3) % 40000); }

void FillFrames(std::vector<char>& out, uint32_t firstFrame, uint32_t frames) {
  out.resize(frames * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    int16_t l = Left(firstFrame + i), r = Right(firstFrame + i);
    std::memcpy(&out[i * 4], &l, 2);
    std::memcpy(&out[i * 4 + 2], &r, 2);
  }
}

void RefillCommandBudget() {
  // Presses and refreshes refill apart; the longer of the two.
  const DWORD presses = orvanta::PressBurst * orvanta::PressIntervalMs + orvanta::PressIntervalMs;
  const DWORD refreshes = orvanta::RefreshBurst * orvanta::RefreshEveryMs + orvanta::RefreshEveryMs;
  Sleep(presses > refreshes ? presses : refreshes);
}

bool Stream(orvanta::TOutModule* plugin, UdpClient& client, uint32_t& frame,
            const std::function<bool()>& stop, DWORD boundMs,
            const std::function<void(double)>& took) {
  std::vector<char> chunk;
  DWORD start = GetTickCount();
  while (!stop()) {
    if (GetTickCount() - start > boundMs) return false;
    double t0 = NowMs();
    int32_t room = plugin->CanWrite();
    if (took) took(NowMs() - t0);
    if (room >= 576 * 4) {
      FillFrames(chunk, frame, 576);
      t0 = NowMs();
      int32_t result = plugin->Write(chunk.data(), static_cast<int32_t>(chunk.size()));
      if (took) took(NowMs() - t0);
      if (result == 0) frame += 576;
    } else {
      size_t seen = client.size();
      client.WaitUntil([&](const std::vector<Datagram>& all) { return all.size() > seen; }, 10);
    }
  }
  return true;
}

}  // namespace wt
