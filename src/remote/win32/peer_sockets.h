// Sockets of the endpoint's port, each connected to one recent client.
//
// Under Wine the sockets are the host's (Linux, BSD), which hand a datagram
// to the socket connected to its sender before the one that takes anyone's,
// so each of these clients has a receive queue of its own: a flood from any
// other sender fills only the shared socket's queue, and a client's presses
// still arrive however fast the flood comes (the receive thread reads about
// 10,000 datagrams a second there, far fewer than a LAN can send). Sends to
// a peer go out through its socket, which is where the network reports the
// peer's port unreachable (Wine reports none on the shared socket).
//
// Windows does not route datagrams by a connected peer: sockets sharing a
// port take turns, and a connected one drops what comes from others. There
// a socket shares its port only when it asked before its bind, and the
// shared socket asks after, so every peer's bind is refused (WSAEACCES):
// the endpoint stops trying and the shared socket serves everyone, as
// before, read fast enough by Windows' own receive path.
//
// Touched on the receive thread only, but for the sends, which look a peer
// up under SendLock; every change of a slot is made under it too.
#pragma once
#include <winsock2.h>

#include <cstdint>

namespace orvanta {

// Clients, one per address: a sender that changes its port takes over its
// own address's slot, so it never pushes another address's client out.
constexpr int PeerSlots = 4;
// At most one peer socket is opened in this long: a sender that keeps
// changing port costs a few sockets a second, not one a datagram.
constexpr uint32_t PeerOpenEveryMs = 100;

struct PeerSocket {
  SOCKET socket = INVALID_SOCKET;
  WSAEVENT readable = WSA_INVALID_EVENT;  // FD_READ, and FD_CLOSE for an error
  uint32_t ipv4 = 0;                      // host byte order
  uint16_t port = 0;
  uint32_t followedTick = 0;  // when it was last seen as the client
};

extern PeerSocket Peers[PeerSlots];

// The client ipv4:port gets a socket of its own on localPort, unless it has
// one or one was opened less than PeerOpenEveryMs before now (GetTickCount).
// Answers false only in that last case: the client waits for its socket.
bool FollowPeer(uint32_t ipv4, uint16_t port, uint16_t localPort, uint32_t now);
void ClosePeer(PeerSocket& peer);
void CloseAllPeers();
// Under SendLock: the socket connected to ipv4:port, or INVALID_SOCKET.
SOCKET PeerSocketFor(uint32_t ipv4, uint16_t port);

}  // namespace orvanta
