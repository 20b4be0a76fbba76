#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "os/udp_link.h"

namespace orvanta::desktop {

namespace {

class PosixLink : public UdpLink {
 public:
  PosixLink(int fd, sockaddr_in peer) : fd_(fd), peer_(peer) {}
  ~PosixLink() override { close(fd_); }

  bool Send(const uint8_t* data, size_t length, std::string& error) override {
    ssize_t n = send(fd_, data, length, 0);
    if (n == ssize_t(length)) return true;
    if (n < 0 && errno == ECONNREFUSED) {
      error = "nothing listens at " + Peer();
    } else {
      error = std::string("send to ") + Peer() + " failed: " + std::strerror(errno);
    }
    return false;
  }

  Received Receive(uint8_t* buffer, size_t capacity, int timeoutMs, size_t& length,
                   std::string& error) override {
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (r == 0) return Received::Timeout;
    if (r < 0) {
      if (errno == EINTR) return Received::Timeout;
      error = std::string("poll: ") + std::strerror(errno);
      return Received::Error;
    }
    ssize_t n = recv(fd_, buffer, capacity, MSG_TRUNC);
    if (n < 0) {
      if (errno == ECONNREFUSED) {
        error = "nothing listens at " + Peer();
        return Received::Refused;
      }
      if (errno == EINTR || errno == EAGAIN) return Received::Timeout;
      error = std::string("receive: ") + std::strerror(errno);
      return Received::Error;
    }
    length = size_t(n);  // may exceed capacity: the datagram was longer
    return Received::Data;
  }

  std::string Peer() const override {
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer_.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(peer_.sin_port));
  }

 private:
  int fd_;
  sockaddr_in peer_;
};

}  // namespace

std::unique_ptr<UdpLink> UdpLink::Connect(const std::string& host, uint16_t port,
                                          std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || !found) {
    error = "cannot resolve host '" + host + "': " + gai_strerror(rc);
    return nullptr;
  }
  sockaddr_in peer{};
  std::memcpy(&peer, found->ai_addr, sizeof peer);
  freeaddrinfo(found);
  peer.sin_port = htons(port);

  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  // Room for a burst: after a pause the plugin sends up to 128 datagrams at once.
  int bytes = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    error = "cannot reach " + host + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  return std::make_unique<PosixLink>(fd, peer);
}

}  // namespace orvanta::desktop
