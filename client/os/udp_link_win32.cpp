#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "os/udp_link.h"

namespace orvanta::desktop {

namespace {

std::string WinsockError(int code) { return "Winsock error " + std::to_string(code); }

class WinsockLink : public UdpLink {
 public:
  WinsockLink(SOCKET s, sockaddr_in peer) : s_(s), peer_(peer) {}
  ~WinsockLink() override {
    closesocket(s_);
    WSACleanup();
  }

  bool Send(const uint8_t* data, size_t length, std::string& error) override {
    int n = send(s_, reinterpret_cast<const char*>(data), int(length), 0);
    if (n == int(length)) return true;
    int code = WSAGetLastError();
    error = code == WSAECONNRESET ? "nothing listens at " + Peer()
                                  : "send to " + Peer() + " failed: " + WinsockError(code);
    return false;
  }

  Received Receive(uint8_t* buffer, size_t capacity, int timeoutMs, size_t& length,
                   std::string& error) override {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s_, &readable);
    timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int r = select(0, &readable, nullptr, nullptr, &wait);
    if (r == 0) return Received::Timeout;
    if (r == SOCKET_ERROR) {
      error = "select: " + WinsockError(WSAGetLastError());
      return Received::Error;
    }
    int n = recv(s_, reinterpret_cast<char*>(buffer), int(capacity), 0);
    if (n == SOCKET_ERROR) {
      int code = WSAGetLastError();
      if (code == WSAECONNRESET) {  // an ICMP port unreachable came back
        error = "nothing listens at " + Peer();
        return Received::Refused;
      }
      if (code == WSAEMSGSIZE) {  // longer than the buffer
        length = capacity + 1;
        return Received::Data;
      }
      if (code == WSAEWOULDBLOCK || code == WSAEINTR) return Received::Timeout;
      error = "receive: " + WinsockError(code);
      return Received::Error;
    }
    length = size_t(n);
    return Received::Data;
  }

  std::string Peer() const override {
    const uint8_t* a = reinterpret_cast<const uint8_t*>(&peer_.sin_addr);
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]) + ":" + std::to_string(ntohs(peer_.sin_port));
  }

 private:
  SOCKET s_;
  sockaddr_in peer_;
};

}  // namespace

std::unique_ptr<UdpLink> UdpLink::Connect(const std::string& host, uint16_t port,
                                          std::string& error) {
  WSADATA wsa;
  int started = WSAStartup(MAKEWORD(2, 2), &wsa);
  if (started != 0) {
    error = "WSAStartup: " + WinsockError(started);
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
    error = "cannot resolve host '" + host + "': " + WinsockError(WSAGetLastError());
    WSACleanup();
    return nullptr;
  }
  sockaddr_in peer = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  freeaddrinfo(found);
  peer.sin_port = htons(port);

  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    error = "socket: " + WinsockError(WSAGetLastError());
    WSACleanup();
    return nullptr;
  }
  int bytes = 1 << 20;  // room for the burst after a pause
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
  if (connect(s, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == SOCKET_ERROR) {
    error = "cannot reach " + host + ": " + WinsockError(WSAGetLastError());
    closesocket(s);
    WSACleanup();
    return nullptr;
  }
  return std::make_unique<WinsockLink>(s, peer);
}

}  // namespace orvanta::desktop
