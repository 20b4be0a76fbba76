// The endpoint's receive thread: waits on the port's shared socket and on
// the peer sockets of recent clients (peer_sockets.h), and reads them in
// turn, a bounded batch from each, so that no queue, however full, keeps
// the thread from the others.
#include <winsock2.h>
#include <windows.h>

#include "platform/platform.h"
#include "proto/wire.h"
#include "remote/win32/endpoint_parts.h"
#include "remote/win32/peer_sockets.h"

namespace orvanta {

// Takes one waiting datagram off a socket per call, on the receive thread.
class TListener {
 public:
  // Answers false when nothing was received, which ends the round until
  // the socket announces more; Refused() then tells whether the network
  // reported a port unreachable instead, and where.
  bool DataAvailable(SOCKET socket);
  bool Refused(sockaddr_in& where) const {
    where = refusedBy_;
    return refused_;
  }

 private:
  bool refused_ = false;
  sockaddr_in refusedBy_ = {};
  // The receive thread's own: a telling whose post failed (the window
  // thread's queue full) is made again at the next command.
  bool tellingOwed_ = false;
};

namespace {

// Datagrams one socket gives up per turn.
constexpr int Batch = 16;
// Where the shared socket stands among the sources: after the peers.
constexpr int SharedSource = PeerSlots;

TListener Listener;

void ReportUnreachable(const sockaddr_in& where) {
  platform::PortUnreachable(ntohl(where.sin_addr.s_addr), ntohs(where.sin_port));
}

// Up to a batch off the shared socket. An ICMP port unreachable for an
// earlier send (SIO_UDP_CONNRESET left on) names where that send went; the
// next datagram may wait already.
void ReadShared(const ReceiveStart& start) {
  WSAResetEvent(start.readable);
  for (int n = 0; n < Batch; ++n) {
    if (Stopping.load(std::memory_order_relaxed)) return;
    sockaddr_in where;
    if (Listener.DataAvailable(start.socket)) continue;
    if (!Listener.Refused(where)) return;
    ReportUnreachable(where);
  }
  // More may wait: the next turn of the shared socket comes after the
  // peers have had theirs.
  WSASetEvent(start.readable);
}

// A port unreachable, as either system reports it. A host unreachable is
// not one: a handheld whose wireless drops for a moment stays the client.
bool IsRefusal(int error) { return error == WSAECONNRESET || error == WSAECONNREFUSED; }

// Up to a batch off a peer's socket. A refusal ends the peer: Windows
// reports it on the receive (WSAECONNRESET), Wine as the socket's error,
// an FD_CLOSE with WSAECONNREFUSED.
void ReadPeer(PeerSocket& peer) {
  WSANETWORKEVENTS events = {};
  bool refused = WSAEnumNetworkEvents(peer.socket, peer.readable, &events) == 0 &&
                 (events.lNetworkEvents & FD_CLOSE) && IsRefusal(events.iErrorCode[FD_CLOSE_BIT]);
  int n = 0;
  while (!refused && n < Batch && !Stopping.load(std::memory_order_relaxed)) {
    sockaddr_in where;
    if (Listener.DataAvailable(peer.socket)) {
      ++n;
    } else {
      refused = Listener.Refused(where);
      break;
    }
  }
  if (refused) {
    sockaddr_in where = {};
    where.sin_addr.s_addr = htonl(peer.ipv4);
    where.sin_port = htons(peer.port);
    ClosePeer(peer);
    ReportUnreachable(where);
  } else if (n == Batch) {
    WSASetEvent(peer.readable);
  }
}

// The client the stream goes to gets a peer socket (bounded, FollowPeer).
// Answers how long the wait may be: until the bound lets the client have
// its socket, or without end.
DWORD FollowClient(uint16_t localPort) {
  uint32_t ipv4;
  uint16_t port;
  if (!platform::StreamClient(ipv4, port) || FollowPeer(ipv4, port, localPort, GetTickCount()))
    return INFINITE;
  return PeerOpenEveryMs;
}

constexpr int StopSource = -1;
constexpr int MovedSource = -2;

// Waits (at most timeoutMs) for Stop, a move of the client, or a source
// with datagrams: of those, the first from source number `first` on, round
// the peers and the shared socket. Answers which.
int WaitForSource(const ReceiveStart& start, int first, DWORD timeoutMs) {
  HANDLE events[2 + PeerSlots + 1];
  int sources[2 + PeerSlots + 1];
  int count = 0;
  events[count] = start.stop;
  sources[count++] = StopSource;
  events[count] = start.moved;
  sources[count++] = MovedSource;
  for (int k = 0; k <= PeerSlots; ++k) {
    const int source = (first + k) % (PeerSlots + 1);
    if (source == SharedSource) {
      events[count] = start.readable;
    } else if (Peers[source].socket != INVALID_SOCKET) {
      events[count] = Peers[source].readable;
    } else {
      continue;
    }
    sources[count++] = source;
  }
  const DWORD woke = WaitForMultipleObjects(count, events, FALSE, timeoutMs);
  if (woke == WAIT_TIMEOUT) return MovedSource;          // time to follow the client again
  if (woke >= WAIT_OBJECT_0 + count) return StopSource;  // the wait itself failed
  return sources[woke - WAIT_OBJECT_0];
}

}  // namespace

bool TListener::DataAvailable(SOCKET socket) {
  refused_ = false;
  // One byte more than the plugin's own longest datagrams, so that the core
  // can tell each of its own sizes from a longer one.
  uint8_t buffer[PcmDatagramBytes + 1];
  sockaddr_in from = {};
  int fromLength = sizeof from;
  int received = recvfrom(socket, reinterpret_cast<char*>(buffer), sizeof buffer, 0,
                          reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (received == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    if (IsRefusal(error)) {
      refused_ = true;
      refusedBy_ = from;
      return false;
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
  if (tell || tellingOwed_) tellingOwed_ = !TellEndpointWindow();
  return true;
}

// Until Stop: each turn takes a batch from one source with datagrams, the
// next turn looking first at the source after it, so every queue is read
// in turn. Between turns, and as soon as it moves, the client the stream
// goes to is followed.
DWORD WINAPI ReceiveLoop(LPVOID param) {
  const ReceiveStart& start = *static_cast<const ReceiveStart*>(param);
  int first = 0;
  for (;;) {
    const DWORD timeoutMs = FollowClient(start.port);
    const int source = WaitForSource(start, first, timeoutMs);
    if (source == StopSource) break;
    if (source == MovedSource) continue;
    if (source == SharedSource) {
      ReadShared(start);
    } else {
      ReadPeer(Peers[source]);
    }
    first = source + 1;
  }
  return 0;
}

}  // namespace orvanta
