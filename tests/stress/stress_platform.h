// What the thread-safe stand-in for the platform seam counts, and its
// clock, which the output thread moves on.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace orvanta::stress {

extern std::atomic<uint32_t> Tick;
extern std::atomic<uint64_t> Datagrams;     // every datagram sent
extern std::atomic<uint64_t> BadDatagrams;  // of another length than the plugin's own
extern std::atomic<uint64_t> Buttons;       // WM_COMMAND presses
extern std::atomic<uint64_t> Adds;          // WM_COPYDATA file additions
extern std::atomic<bool> DialogMono;        // what the dialog's mono box is left at

}  // namespace orvanta::stress
