// Small pieces every command uses to talk to the plugin over a UdpLink.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "proto/wire.h"
#include "os/clock.h"
#include "os/udp_link.h"

namespace orvanta::desktop {

// Room to tell a datagram longer than the plugin's from one of its own.
constexpr size_t ReceiveBytes = 2 * PcmDatagramBytes;

// Milliseconds from startMs (a NowMs()) to now.
inline double MsSince(double startMs) { return NowMs() - startMs; }

// A transport command: flags 0 presses nothing and asks for the state.
bool SendFlags(UdpLink& link, uint8_t flags, std::string& error);

// Waits up to timeoutMs for a status datagram; other kinds are passed over.
Received WaitStatus(UdpLink& link, int timeoutMs, StatusView& status, std::string& error);

}  // namespace orvanta::desktop
