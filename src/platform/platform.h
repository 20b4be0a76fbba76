// The one seam between the portable core and the operating system.
// The DLL links the Win32 implementation (platform/win32); native unit tests
// link a scriptable fake (tests/unit/fake).
#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/out_module.h"

namespace orvanta::platform {

// GetTickCount: milliseconds, 32 bits, wrapping after ~49.7 days.
uint32_t TickCount();

// A message to the host's main window (OutModule.hMainWindow at the time of
// sending). On the window's own thread this is a plain direct SendMessage and
// always answered. From any other thread the wait is bounded by timeoutMs
// (SMTO_ABORTIFHUNG): answered is false when the host did not answer in time.
struct HostAnswer {
  bool answered;
  intptr_t value;
};
HostAnswer SendHostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, uint32_t timeoutMs);

// True on the thread that owns the host's main window, where host messages
// are direct calls.
bool OnHostWindowThread();

// WM_COPYDATA to the host window: COPYDATASTRUCT {dwData, bytes, data}, wParam
// the host window itself.
HostAnswer SendHostCopyData(uintptr_t dwData, const void* data, uint32_t bytes,
                            uint32_t timeoutMs);

// The UDP endpoint on 0.0.0.0:port. Its datagrams are handed, one per call,
// to DispatchDatagram (remote/dispatch.h) on the thread that opened it. Answers false when
// the socket could not be made or bound; the plugin then runs without one.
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

}  // namespace orvanta::platform
