// The UDP endpoint: one Winsock socket on 0.0.0.0:port, read by a thread of
// the endpoint's own, and a hidden message-only window of the thread that
// opened it, where the commands that thread must run are announced. Also the
// thread's message drain that the pump runs.
//
// Why a thread of its own: under Wine the socket's notices to a window
// (WSAAsyncSelect) queue ahead of the host's own posted messages, so a flood,
// even of refused datagrams, held the player's window thread for seconds
// however few datagrams each notice read. The receive thread drops refused
// datagrams by itself and wakes the window thread once per batch of
// commands (remote/command_queue.h).
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "proto/wire.h"
#include "remote/command_queue.h"

namespace orvanta {

// Takes one waiting datagram off the socket per call, on the receive thread.
class TListener {
 public:
  // Answers false when nothing was received, which ends the receive loop
  // until the socket announces more.
  bool DataAvailable(SOCKET socket);
};

namespace {

constexpr UINT CommandsMessage = WM_APP + 1;  // the window is ours alone
constexpr char WindowClass[] = "OrvantaEndpoint";

// Sends come from two threads (audio from the output thread, refreshes after
// a command from the window thread). Wine fails one of two simultaneous
// sendto calls on a socket with WSAEWOULDBLOCK, so sends take this lock, and
// nothing but the sendto runs under it.
SRWLOCK SendLock = SRWLOCK_INIT;
std::atomic<SOCKET> Socket{INVALID_SOCKET};

// The thread whose window gets the commands; 0 without an endpoint.
std::atomic<DWORD> EndpointThread{0};
// The window the receive thread tells; null while none is open.
std::atomic<HWND> Window{nullptr};

// Touched only by the threads that open and close the endpoint.
HANDLE ReceiveThread = nullptr;
WSAEVENT Readable = WSA_INVALID_EVENT;  // the socket has datagrams waiting
HANDLE Stop = nullptr;                  // CloseEndpoint wants the thread to end
// Stop as a flag the thread reads between datagrams without a system call.
std::atomic<bool> Stopping{false};
TListener Listener;

// The receive thread's own: a telling whose post failed (the window
// thread's queue full) is made again at the next command.
bool TellingOwed = false;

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

// Until Stop: waits for datagrams and takes every one waiting. An error of
// one receive ends only that round; the socket announces what still waits.
DWORD WINAPI ReceiveLoop(LPVOID param) {
  SOCKET socket = static_cast<SOCKET>(reinterpret_cast<uintptr_t>(param));
  HANDLE events[] = {Stop, Readable};
  for (;;) {
    DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (woke != WAIT_OBJECT_0 + 1) return 0;  // Stop, or the wait itself failed
    WSAResetEvent(Readable);
    while (!Stopping.load(std::memory_order_relaxed) && Listener.DataAvailable(socket)) {
    }
  }
}

void CloseEvents() {
  if (Readable != WSA_INVALID_EVENT) WSACloseEvent(Readable);
  if (Stop != nullptr) CloseHandle(Stop);
  Readable = WSA_INVALID_EVENT;
  Stop = nullptr;
}

// The socket bound, announcing arrivals to Readable (which also makes it
// non-blocking), or INVALID_SOCKET.
SOCKET OpenSocket(uint16_t port) {
  SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (socket == INVALID_SOCKET) return socket;
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) == SOCKET_ERROR ||
      WSAEventSelect(socket, Readable, FD_READ) == SOCKET_ERROR) {
    closesocket(socket);
    return INVALID_SOCKET;
  }
  return socket;
}

}  // namespace

bool TListener::DataAvailable(SOCKET socket) {
  // One byte more than the plugin's own longest datagrams, so that the core
  // can tell each of its own sizes from a longer one.
  uint8_t buffer[PcmDatagramBytes + 1];
  sockaddr_in from = {};
  int fromLength = sizeof from;
  int received = recvfrom(socket, reinterpret_cast<char*>(buffer), sizeof buffer, 0,
                          reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (received == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    // An ICMP port unreachable for an earlier send (SIO_UDP_CONNRESET left
    // on), naming where that send went. The next datagram may wait already.
    if (error == WSAECONNRESET) {
      platform::PortUnreachable(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
      return true;
    }
    // A longer datagram fills the buffer and is reported this way; it is a
    // datagram received all the same, cut to its first bytes.
    if (error != WSAEMSGSIZE) return false;
    received = sizeof buffer;
  }
  bool tell = false;
  try {
    tell = platform::DatagramReceived(buffer, received, ntohl(from.sin_addr.s_addr),
                                      ntohs(from.sin_port));
  } catch (...) {
  }
  if (tell || TellingOwed) TellingOwed = !PostMessageA(Window.load(), CommandsMessage, 0, 0);
  return true;
}

namespace platform {

bool OpenEndpoint(uint16_t port) {
  if (EndpointOpen()) CloseEndpoint();
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
  HWND wnd = CreateEndpointWindow();
  Readable = WSACreateEvent();
  Stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SOCKET socket = wnd != nullptr && Readable != WSA_INVALID_EVENT && Stop != nullptr
                      ? OpenSocket(port)
                      : INVALID_SOCKET;
  if (socket != INVALID_SOCKET) {
    Window.store(wnd);
    TellingOwed = false;
    Stopping.store(false);
    ClearCommandQueue();
    ReceiveThread = CreateThread(nullptr, 0, ReceiveLoop,
                                 reinterpret_cast<LPVOID>(static_cast<uintptr_t>(socket)), 0,
                                 nullptr);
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
