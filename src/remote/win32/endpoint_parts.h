// What the endpoint's files share: the lock every send takes, the receive
// thread (receive_loop.cpp) and its start, and the sockets of the port.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>

namespace orvanta {

// Sends come from two threads (audio from the output thread, refreshes after
// a command from the window thread). Wine fails one of two simultaneous
// sendto calls on a socket with WSAEWOULDBLOCK, so sends take this lock, and
// nothing but the sendto runs under it. The peer sockets change under it,
// and the event that tells of a moved client is set under it.
extern SRWLOCK SendLock;

// What the receive thread reads. The endpoint keeps it until the thread
// has ended.
struct ReceiveStart {
  SOCKET socket;      // the port's shared socket
  WSAEVENT readable;  // the shared socket has datagrams waiting
  HANDLE stop;        // CloseEndpoint wants the thread to end
  HANDLE moved;       // the stream's client moved (StreamClientMoved)
  uint16_t port;
};
// Stop as a flag the thread reads between datagrams without a system call.
extern std::atomic<bool> Stopping;

DWORD WINAPI ReceiveLoop(LPVOID start);

// Tells the thread that opened the endpoint that commands wait; false when
// the message could not be posted (its queue full).
bool TellEndpointWindow();

// A socket on 0.0.0.0:port that shares the port with the others of the
// endpoint (SO_REUSEADDR); INVALID_SOCKET when it cannot be made, refused
// set when the system would not share the port.
SOCKET OpenSharedSocket(uint16_t port, bool& refused);

}  // namespace orvanta
