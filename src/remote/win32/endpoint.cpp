// The UDP endpoint: one Winsock socket on 0.0.0.0:port whose arrivals are
// announced (WSAAsyncSelect FD_READ) to a hidden message-only window of the
// thread that opened it, and handed one datagram at a time to the portable
// core (platform::DatagramReceived). Also the thread's message drain that
// the pump runs.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "proto/wire.h"

namespace orvanta {

// Takes one waiting datagram off the socket per call.
class TListener {
 public:
  // Answers false when nothing was received, which ends the receive loop.
  bool DataAvailable(SOCKET socket);
};

namespace {

constexpr UINT SocketMessage = WM_APP + 1;  // the window is ours alone
constexpr char WindowClass[] = "OrvantaEndpoint";

// Sends come from two threads (audio from the output thread, refreshes after
// a command from the window thread). Wine fails one of two simultaneous
// sendto calls on a socket with WSAEWOULDBLOCK, so sends take this lock, and
// nothing but the sendto runs under it.
SRWLOCK SendLock = SRWLOCK_INIT;
std::atomic<SOCKET> Socket{INVALID_SOCKET};

// The thread whose window gets the socket's notices; 0 without an endpoint.
std::atomic<DWORD> EndpointThread{0};

// Touched only by the threads that open and close the endpoint.
HWND Window = nullptr;
TListener Listener;

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ThisModule), &module);
  return module;
}

// One notification: datagrams are taken while they keep coming. An error out
// of a datagram's handling ends the handling of that datagram and of this
// notification; the endpoint stays open, and whatever is still waiting is
// announced again (every recvfrom re-arms FD_READ while data remains).
void ReceiveWaiting(SOCKET socket) {
  try {
    while (Listener.DataAvailable(socket)) {
    }
  } catch (...) {
  }
}

LRESULT CALLBACK EndpointProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == SocketMessage) {
    SOCKET socket = static_cast<SOCKET>(wParam);
    // A notice still queued for a socket closed since is dropped.
    if (socket == Socket.load() && WSAGETSELECTEVENT(lParam) == FD_READ) ReceiveWaiting(socket);
    return 0;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

HWND CreateEndpointWindow() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = EndpointProc;
  wc.hInstance = ThisModule();
  wc.lpszClassName = WindowClass;
  if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  // Message-only: never shown, and needs no desktop.
  return CreateWindowExA(0, WindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                         nullptr);
}

void DestroyEndpointWindow(HWND wnd) {
  if (GetWindowThreadProcessId(wnd, nullptr) == GetCurrentThreadId()) {
    DestroyWindow(wnd);
    UnregisterClassA(WindowClass, ThisModule());
  } else {
    // Only the creating thread may destroy a window; it does so (WM_CLOSE's
    // default handling) at its next dispatch, which may come after the player
    // has freed this DLL. So the window gets the system's own procedure first
    // and calls nothing of ours again. The class stays registered.
    SetWindowLongPtrA(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcA));
    PostMessageA(wnd, WM_CLOSE, 0, 0);
  }
}

}  // namespace

bool TListener::DataAvailable(SOCKET socket) {
  // One byte more than the plugin's own datagrams, so that the core can tell
  // one of those (exactly DatagramBytes) from a longer one.
  uint8_t buffer[DatagramBytes + 1];
  sockaddr_in from = {};
  int fromLength = sizeof from;
  int received = recvfrom(socket, reinterpret_cast<char*>(buffer), sizeof buffer, 0,
                          reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (received == SOCKET_ERROR) {
    // A longer datagram fills the buffer and is reported this way; it is a
    // datagram received all the same, cut to its first bytes.
    if (WSAGetLastError() != WSAEMSGSIZE) return false;
    received = sizeof buffer;
  }
  platform::DatagramReceived(buffer, received, ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
  return true;
}

namespace platform {

bool OpenEndpoint(uint16_t port) {
  if (EndpointOpen()) CloseEndpoint();
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
  HWND wnd = CreateEndpointWindow();
  if (wnd == nullptr) {
    WSACleanup();
    return false;
  }
  SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  // WSAAsyncSelect also makes the socket non-blocking.
  if (socket == INVALID_SOCKET ||
      bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) == SOCKET_ERROR ||
      WSAAsyncSelect(socket, wnd, SocketMessage, FD_READ) == SOCKET_ERROR) {
    if (socket != INVALID_SOCKET) closesocket(socket);
    DestroyEndpointWindow(wnd);
    WSACleanup();
    return false;
  }
  Window = wnd;
  EndpointThread.store(GetCurrentThreadId());
  AcquireSRWLockExclusive(&SendLock);
  Socket.store(socket);
  ReleaseSRWLockExclusive(&SendLock);
  return true;
}

void CloseEndpoint() {
  AcquireSRWLockExclusive(&SendLock);
  SOCKET socket = Socket.exchange(INVALID_SOCKET);
  ReleaseSRWLockExclusive(&SendLock);
  if (socket == INVALID_SOCKET) return;
  EndpointThread.store(0);
  closesocket(socket);
  DestroyEndpointWindow(Window);
  Window = nullptr;
  WSACleanup();
}

bool EndpointOpen() { return Socket.load() != INVALID_SOCKET; }

// GetCurrentThreadId reads the thread's own block: no call into the system.
bool OnEndpointThread() {
  DWORD owner = EndpointThread.load();
  return owner != 0 && owner == GetCurrentThreadId();
}

int SendDatagram(uint32_t ipv4, uint16_t port, const uint8_t* data, int length) {
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(ipv4);
  AcquireSRWLockExclusive(&SendLock);
  SOCKET socket = Socket.load();
  int sent = socket == INVALID_SOCKET
                 ? SOCKET_ERROR
                 : sendto(socket, reinterpret_cast<const char*>(data), length, 0,
                          reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ReleaseSRWLockExclusive(&SendLock);
  return sent;
}

void DrainMessages() {
  MSG msg;
  bool quit = false;
  WPARAM exitCode = 0;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Not ours to act on; handed back below so the thread's own loop ends.
      quit = true;
      exitCode = msg.wParam;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (quit) PostQuitMessage(static_cast<int>(exitCode));
}

}  // namespace platform
}  // namespace orvanta
