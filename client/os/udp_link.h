// orvanta-remote's one UDP socket, connected to the plugin's address and port so
// that only its datagrams come in. Only the implementations know the
// socket API: udp_link_posix.cpp and udp_link_win32.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace orvanta::desktop {

enum class Received { Data, Timeout, Refused, Error };

class UdpLink {
 public:
  // Resolves host to an IPv4 address and connects a UDP socket to it.
  // Answers null, with error set, when the host is unknown or no socket can
  // be made.
  static std::unique_ptr<UdpLink> Connect(const std::string& host, uint16_t port,
                                          std::string& error);
  virtual ~UdpLink() = default;

  // One datagram; false (error set) when it could not be sent.
  virtual bool Send(const uint8_t* data, size_t length, std::string& error) = 0;

  // Waits up to timeoutMs for one datagram. Refused: the peer's host said
  // nothing listens on that port.
  virtual Received Receive(uint8_t* buffer, size_t capacity, int timeoutMs, size_t& length,
                           std::string& error) = 0;

  // "a.b.c.d:port" of the peer.
  virtual std::string Peer() const = 0;
};

}  // namespace orvanta::desktop
