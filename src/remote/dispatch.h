// Command dispatch: what a datagram from the client makes the plugin do.
// The endpoint hands every datagram to platform::DatagramReceived, which is
// DispatchDatagram.
#pragma once
#include <cstdint>

#include "proto/wire.h"

namespace orvanta {

// Loopback, private, link-local and shared (CGN) IPv4 sources only: the
// handheld sits on the local network, and accepting any sender would let a
// forged source turn the plugin into a reflector.
bool IsAcceptedSource(uint32_t ipv4);

// Source ports below this are the well-known services (echo, chargen,
// daytime, DNS, NTP, ...) that answer whatever reaches them: a command
// forged from one of them would start a loop between the plugin and the
// service. A handheld never sends from one.
constexpr uint16_t FirstClientPort = 1024;

// CommandBurst and CommandIntervalMs (proto/wire.h) bound what a burst of
// commands can make the plugin do (press buttons, send refreshes), whatever
// arrives.

// One received datagram (see platform::DatagramReceived). A datagram of the
// plugin's own size is one of the plugin's own kinds (audio, status, folder),
// its own or another plugin's, echoed or forged, and never a command: taking
// it as one would answer it with more of them, a loop without end. Anything
// else from an accepted sender (address and port) makes that sender the
// client; then, while
// the command budget allows, the command runs and a refresh is forced.
void DispatchDatagram(const uint8_t* data, int length, uint32_t senderIpv4, uint16_t senderPort);

// Presses the host buttons for transport flag bits 0..4, in that order.
void HandleTransport(uint8_t flags);

void ResetDispatch();  // load-time state: a full command budget

}  // namespace orvanta
