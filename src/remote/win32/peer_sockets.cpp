#include "remote/win32/peer_sockets.h"

#include "remote/win32/endpoint_parts.h"

namespace orvanta {

PeerSocket Peers[PeerSlots];

namespace {

bool EverOpened = false;
uint32_t LastOpenTick = 0;
// The system refused to share the port with a peer socket: it will again.
bool SharingRefused = false;

// The slot a new peer takes: its address's own, else a free one, else the
// one followed longest ago.
PeerSocket& SlotFor(uint32_t ipv4) {
  PeerSocket* oldest = &Peers[0];
  for (PeerSocket& peer : Peers) {
    if (peer.socket != INVALID_SOCKET && peer.ipv4 == ipv4) return peer;
  }
  for (PeerSocket& peer : Peers) {
    if (peer.socket == INVALID_SOCKET) return peer;
    if (peer.followedTick - oldest->followedTick > 0x7FFFFFFFu) oldest = &peer;
  }
  return *oldest;
}

// A socket on localPort connected to ipv4:port, announcing to readable.
SOCKET OpenConnected(uint32_t ipv4, uint16_t port, uint16_t localPort, WSAEVENT readable) {
  SOCKET socket = OpenSharedSocket(localPort, SharingRefused);
  if (socket == INVALID_SOCKET) return socket;
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(ipv4);
  if (connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) == SOCKET_ERROR ||
      WSAEventSelect(socket, readable, FD_READ | FD_CLOSE) == SOCKET_ERROR) {
    closesocket(socket);
    return INVALID_SOCKET;
  }
  return socket;
}

}  // namespace

bool FollowPeer(uint32_t ipv4, uint16_t port, uint16_t localPort, uint32_t now) {
  for (PeerSocket& peer : Peers) {
    if (peer.socket != INVALID_SOCKET && peer.ipv4 == ipv4 && peer.port == port) {
      peer.followedTick = now;
      return true;
    }
  }
  if (SharingRefused) return true;  // the shared socket serves it
  if (EverOpened && now - LastOpenTick < PeerOpenEveryMs) return false;
  EverOpened = true;
  LastOpenTick = now;
  PeerSocket& slot = SlotFor(ipv4);
  ClosePeer(slot);
  WSAEVENT readable = WSACreateEvent();
  if (readable == WSA_INVALID_EVENT) return true;
  SOCKET socket = OpenConnected(ipv4, port, localPort, readable);
  if (socket == INVALID_SOCKET) {
    WSACloseEvent(readable);
    return true;  // the shared socket serves it
  }
  AcquireSRWLockExclusive(&SendLock);
  slot.socket = socket;
  slot.readable = readable;
  slot.ipv4 = ipv4;
  slot.port = port;
  slot.followedTick = now;
  ReleaseSRWLockExclusive(&SendLock);
  return true;
}

void ClosePeer(PeerSocket& peer) {
  if (peer.socket == INVALID_SOCKET) return;
  AcquireSRWLockExclusive(&SendLock);
  SOCKET socket = peer.socket;
  WSAEVENT readable = peer.readable;
  peer = PeerSocket{};
  ReleaseSRWLockExclusive(&SendLock);
  closesocket(socket);
  WSACloseEvent(readable);
}

void CloseAllPeers() {
  for (PeerSocket& peer : Peers) ClosePeer(peer);
  EverOpened = false;
  SharingRefused = false;
}

SOCKET PeerSocketFor(uint32_t ipv4, uint16_t port) {
  for (const PeerSocket& peer : Peers) {
    if (peer.socket != INVALID_SOCKET && peer.ipv4 == ipv4 && peer.port == port) return peer.socket;
  }
  return INVALID_SOCKET;
}

}  // namespace orvanta
