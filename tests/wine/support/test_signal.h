// The sample stream the tests play, and a decoder's way of writing it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "handheld.h"
#include "host_thread.h"
#include "proto/host_abi.h"

namespace wt {

// A test sample stream: frame i has left Left(i) and right Right(i).
int16_t Left(uint32_t frame);
int16_t Right(uint32_t frame);
void FillFrames(std::vector<char>& out, uint32_t firstFrame, uint32_t frames);

// The command budget refills with time alone, so there is no event to wait
// for: this lets a whole burst's worth of time pass, after which the budget
// is full whatever earlier tests spent.
void RefillCommandBudget();

// Streams the test signal as a decoder does (576 frames whenever CanWrite
// has room for them, else a decoder's 10 ms wait, cut short by an arriving
// datagram) until stop() holds; false when boundMs ran out first. took, if
// given, hears how long each Write and CanWrite call lasted, in ms.
bool Stream(orvanta::TOutModule* plugin, UdpClient& client, uint32_t& frame,
            const std::function<bool()>& stop, DWORD boundMs = Bound,
            const std::function<void(double)>& took = nullptr);

}  // namespace wt
