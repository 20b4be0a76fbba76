// Command dispatch: what a datagram from the client makes the plugin do.
#pragma once
#include <cstdint>

namespace orvanta {

// Loopback, private, link-local and shared (CGN) IPv4 sources only: the
// handheld sits on the local network, and accepting any sender would let a
// forged source turn the plugin into a reflector.
bool IsAcceptedSource(uint32_t ipv4);

// One received datagram (at most CommandBufferBytes of it), with its sender
// (host byte order). Called by the endpoint's TListener::DataAvailable on the
// thread that opened it, once per datagram: an accepted sender becomes the
// client, the command runs, and a refresh is forced.
void DispatchDatagram(const uint8_t* data, int length, uint32_t senderIpv4, uint16_t senderPort);

// Presses the host buttons for transport flag bits 0..4, in that order.
void HandleTransport(uint8_t flags);

}  // namespace orvanta
