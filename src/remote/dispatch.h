// Command dispatch: what a datagram from the client makes the plugin do.
// The endpoint's receive thread hands every datagram to
// platform::DatagramReceived, which keeps only commands from a possible
// client (command_queue.h); the window thread dispatches those here.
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

// Whether a datagram (data holding its first min(length, CommandBufferBytes)
// bytes) is a command a handheld sends: a transport word with no bits but the
// five buttons', or BrowseMark and a browse word, either followed only by
// zeros within the CommandBufferBytes read. Nothing else is: not a datagram
// of the plugin's own size (one of its own kinds, its own or another
// plugin's, echoed or forged), nor a reply that echoes one of them (a
// service that answers every datagram with its first bytes and an error
// text), nor a datagram shorter than its form (an empty reply, or a few of
// the request's first bytes). Taking such a datagram as a command would
// answer it with more of them, a loop without end.
bool IsCommandDatagram(const uint8_t* data, int length);

// A command from a sender that may be the client: an accepted address, a
// port at or above FirstClientPort, a command form. Pure, for any thread:
// the endpoint's receive thread drops everything else at once.
bool IsCommandFromClient(const uint8_t* data, int length, uint32_t senderIpv4,
                         uint16_t senderPort);

// One datagram received (see platform::CommandsArrived). A command from an
// accepted sender (address and port) makes that sender the client; then,
// while the command budget allows, it runs and a refresh is forced. Anything
// else changes nothing and is answered with nothing.
void DispatchDatagram(const uint8_t* data, int length, uint32_t senderIpv4, uint16_t senderPort);

// Presses the host buttons for transport flag bits 0..4, in that order.
void HandleTransport(uint8_t flags);

void ResetDispatch();  // load-time state: a full command budget, no command waiting

}  // namespace orvanta
