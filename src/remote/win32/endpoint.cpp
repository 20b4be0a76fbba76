// The UDP endpoint: a Winsock socket on 0.0.0.0:port shared by everyone,
// and one connected to each recent client (peer_sockets.h), read by a
// thread of the endpoint's own, and a hidden message-only window of the
// thread that opened it, where the commands that thread must run are
// announced. Also the thread's message drain that the pump runs.
//
// Why a thread of its own: under Wine the socket's notices to a window
// (WSAAsyncSelect) queue ahead of the host's own posted messages, so a flood,
// even of refused datagrams, held the player's window thread for seconds
// however few datagrams each notice read. The receive thread drops refused
// datagrams by itself and wakes the window thread once per batch of
// commands (remote/command_queue.h). The thread itself is receive_loop.cpp.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "remote/command_queue.h"
#include "remote/win32/endpoint_parts.h"
#include "remote/win32/peer_sockets.h"

namespace orvanta {

SRWLOCK SendLock = SRWLOCK_INIT;
std::atomic<bool> Stopping{false};

namespace {

constexpr UINT CommandsMessage = WM_APP + 1;  // the window is ours alone
constexpr char WindowClass[] = "OrvantaEndpoint";

std::atomic<SOCKET> Socket{INVALID_SOCKET};

// The thread whose window gets the commands; 0 without an endpoint.
std::atomic<DWORD> EndpointThread{0};
// The window the receive thread tells; null while none is open.
std::atomic<HWND> Window{nullptr};

// Touched only by the threads that open and close the endpoint.
HANDLE ReceiveThread = nullptr;
WSAEVENT Readable = WSA_INVALID_EVENT;  // the shared socket has datagrams waiting
HANDLE Stop = nullptr;                  // CloseEndpoint wants the thread to end
// Auto-reset, so each move wakes the thread once. Set and closed under
// SendLock: StreamClientMoved may come from any thread.
HANDLE Moved = nullptr;
ReceiveStart Start = {};  // the receive thread's, while it runs

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ThisModule), &module);
  return module;
}

LRESULT CALLBACK EndpointProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == CommandsMessage) {
    // A telling still queued for an endpoint closed since finds nothing.
    if (wnd == Window.load()) platform::CommandsArrived();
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

void CloseEvents() {
  if (Readable != WSA_INVALID_EVENT) WSACloseEvent(Readable);
  if (Stop != nullptr) CloseHandle(Stop);
  Readable = WSA_INVALID_EVENT;
  Stop = nullptr;
  AcquireSRWLockExclusive(&SendLock);
  HANDLE moved = Moved;
  Moved = nullptr;
  ReleaseSRWLockExclusive(&SendLock);
  if (moved != nullptr) CloseHandle(moved);
}

bool BindAnyAddress(SOCKET socket, uint16_t port) {
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  return bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != SOCKET_ERROR;
}

bool SharePort(SOCKET socket) {
  const BOOL share = TRUE;
  return setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&share),
                    sizeof share) != SOCKET_ERROR;
}

// The port's shared socket, announcing arrivals to Readable (which also
// makes it non-blocking), or INVALID_SOCKET. It is bound alone first, so a
// port another socket holds (a second player's plugin, anything else) is
// refused; only then does it let the peer sockets share the port (where
// the system allows that after the bind: see peer_sockets.h).
SOCKET OpenSocket(uint16_t port) {
  SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (socket == INVALID_SOCKET) return socket;
  if (!BindAnyAddress(socket, port) || !SharePort(socket) ||
      WSAEventSelect(socket, Readable, FD_READ) == SOCKET_ERROR) {
    closesocket(socket);
    return INVALID_SOCKET;
  }
  return socket;
}

}  // namespace

bool TellEndpointWindow() { return PostMessageA(Window.load(), CommandsMessage, 0, 0) != 0; }

SOCKET OpenSharedSocket(uint16_t port, bool& refused) {
  SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (socket == INVALID_SOCKET) return socket;
  if (!SharePort(socket)) {
    closesocket(socket);
    return INVALID_SOCKET;
  }
  if (!BindAnyAddress(socket, port)) {
    const int error = WSAGetLastError();
    refused = error == WSAEACCES || error == WSAEADDRINUSE;
    closesocket(socket);
    return INVALID_SOCKET;
  }
  return socket;
}

namespace platform {

bool OpenEndpoint(uint16_t port) {
  if (EndpointOpen()) CloseEndpoint();
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
  HWND wnd = CreateEndpointWindow();
  Readable = WSACreateEvent();
  Stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE moved = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  AcquireSRWLockExclusive(&SendLock);
  Moved = moved;
  ReleaseSRWLockExclusive(&SendLock);
  SOCKET socket = wnd != nullptr && Readable != WSA_INVALID_EVENT && Stop != nullptr &&
                          Moved != nullptr
                      ? OpenSocket(port)
                      : INVALID_SOCKET;
  if (socket != INVALID_SOCKET) {
    Window.store(wnd);
    Stopping.store(false);
    ClearCommandQueue();
    Start = ReceiveStart{socket, Readable, Stop, Moved, port};
    ReceiveThread = CreateThread(nullptr, 0, ReceiveLoop, &Start, 0, nullptr);
  }
  if (ReceiveThread == nullptr) {
    Window.store(nullptr);
    if (socket != INVALID_SOCKET) closesocket(socket);
    if (wnd != nullptr) DestroyEndpointWindow(wnd);
    CloseEvents();
    WSACleanup();
    return false;
  }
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
  // The thread ends at its next look at Stop: at once when waiting, after
  // the datagram in hand when receiving.
  Stopping.store(true);
  SetEvent(Stop);
  WaitForSingleObject(ReceiveThread, INFINITE);
  CloseHandle(ReceiveThread);
  ReceiveThread = nullptr;
  ClearCommandQueue();  // commands the window thread has not run yet go too
  CloseAllPeers();
  closesocket(socket);
  CloseEvents();
  HWND wnd = Window.exchange(nullptr);
  DestroyEndpointWindow(wnd);
  WSACleanup();
}

bool EndpointOpen() { return Socket.load() != INVALID_SOCKET; }

uint64_t MicroTick() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  const uint64_t ticks = static_cast<uint64_t>(count.QuadPart);
  const uint64_t perSecond = static_cast<uint64_t>(frequency.QuadPart);
  return ticks / perSecond * 1000000 + ticks % perSecond * 1000000 / perSecond;
}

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
  const char* bytes = reinterpret_cast<const char*>(data);
  AcquireSRWLockExclusive(&SendLock);
  SOCKET socket = Socket.load();
  // A peer's datagrams go out through its own socket, where the network
  // tells of its port becoming unreachable.
  SOCKET peer = socket == INVALID_SOCKET ? INVALID_SOCKET : PeerSocketFor(ipv4, port);
  int sent = socket == INVALID_SOCKET ? SOCKET_ERROR
             : peer != INVALID_SOCKET ? send(peer, bytes, length, 0)
                                      : sendto(socket, bytes, length, 0,
                                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ReleaseSRWLockExclusive(&SendLock);
  return sent;
}

void StreamClientMoved() {
  AcquireSRWLockShared(&SendLock);
  if (Moved != nullptr) SetEvent(Moved);
  ReleaseSRWLockShared(&SendLock);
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
