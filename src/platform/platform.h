// The one seam between the portable core and the operating system, both
// directions. The DLL links the Win32 implementation (the win32/ folder of
// each subsystem); native unit tests link a scriptable fake (tests/unit/fake).
#pragma once
#include <cstddef>
#include <cstdint>

#include "proto/host_abi.h"

namespace orvanta::platform {

// --- the core calls the platform ---------------------------------------------

// GetTickCount: milliseconds, 32 bits, wrapping after ~49.7 days.
uint32_t TickCount();

// A message to the host's main window (hMainWindow of the record at the time
// of sending). On the window's own thread this is a plain direct SendMessage
// and always answered. From any other thread the wait is bounded by
// timeoutMs (SMTO_ABORTIFHUNG): answered is false when the host did not
// answer in time. A null or destroyed window answers 0 at once, as a direct
// SendMessage to it would.
struct HostAnswer {
  bool answered;
  intptr_t value;
};
HostAnswer SendHostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, uint32_t timeoutMs);

// True on the thread that owns the host's main window, where host messages
// are direct calls.
bool OnHostWindowThread();

// The UDP endpoint on 0.0.0.0:port. Answers false when the socket could not
// be made or bound; the plugin then runs without one.
bool OpenEndpoint(uint16_t port);
void CloseEndpoint();
bool EndpointOpen();

// Sends one datagram from the endpoint to ipv4:port (host byte order).
// Answers the bytes sent, or a negative number; never blocks or retries.
int SendDatagram(uint32_t ipv4, uint16_t port, const uint8_t* data, int length);

// Removes and dispatches every window message waiting for the calling thread.
void DrainMessages();

// The about box: MessageBoxA(owner, text, caption, MB_ICONINFORMATION).
void ShowMessageBox(HostWindow owner, const char* text, const char* caption);

// --- the platform calls the core ---------------------------------------------

// One datagram received by the endpoint, on the thread that opened it, with
// its sender (host byte order). data holds at least the first
// min(length, CommandBufferBytes) bytes; length is the datagram's real
// length, or more than DatagramBytes for any datagram longer than that. Implemented by remote/dispatch.
void DatagramReceived(const uint8_t* data, int length, uint32_t senderIpv4, uint16_t senderPort);

}  // namespace orvanta::platform
