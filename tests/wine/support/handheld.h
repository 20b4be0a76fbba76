// The handheld's side: a UDP client on 127.0.0.1 that keeps, echoes or
// reflects what the plugin sends, read through the wire module.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "proto/wire.h"

namespace wt {

// Winsock, started once for the process (the clients below start it).
bool StartWinsock();

// One received datagram, as the handheld sees it: read through the wire
// module, as the plugin builds it.
struct Datagram {
  std::vector<uint8_t> bytes;
  DWORD tick;  // GetTickCount at arrival

  orvanta::DatagramKind kind() const { return orvanta::KindOf(bytes.data(), bytes.size()); }
  bool status() const { return kind() == orvanta::DatagramKind::Status; }
  bool folder() const { return kind() == orvanta::DatagramKind::Folder; }
  bool audio() const { return kind() == orvanta::DatagramKind::Audio; }
  // False (and the view untouched) when the datagram is not of that kind.
  bool Read(orvanta::StatusView& out) const;
  bool Read(orvanta::FolderView& out) const;
  bool Read(orvanta::AudioView& out) const;
  bool firstChannel() const;
  uint32_t audioPosition() const;  // 0 for anything but audio
};

struct Counts {
  size_t status = 0, folder = 0, audio = 0;
};
Counts CountOf(const std::vector<Datagram>& all);

// A UDP socket on 127.0.0.1 with a receiver thread that keeps every datagram.
// An echoing one also sends every datagram straight back to its sender, as
// an echo service does; a reflecting one answers each with its first
// ReflectedBytes and an error text, as memcached's UDP frame header does.
class UdpClient {
 public:
  enum Mode { Keep, Echo, Reflect };
  static constexpr int ReflectedBytes = 8;
  explicit UdpClient(Mode mode = Keep);
  ~UdpClient();
  uint16_t port() const { return port_; }

  void Send(const void* data, int length, uint16_t to = orvanta::RemotePort);
  void SendWord(uint32_t word);       // a 4-byte command, little-endian
  void SendTransport(uint8_t flags);  // the command the handheld sends for its buttons

  std::vector<Datagram> Received();
  Counts Count();
  size_t size();
  void Clear();
  // Waits until pred holds over everything received so far (bounded).
  bool WaitUntil(const std::function<bool(const std::vector<Datagram>&)>& pred, DWORD timeoutMs);
  bool WaitCounts(size_t status, size_t folder, size_t audio, DWORD timeoutMs);
  size_t echoed() const { return echoed_.load(); }  // datagrams sent back

 private:
  void Receive();

  Mode mode_;
  std::atomic<size_t> echoed_{0};
  SOCKET socket_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Datagram> received_;
};

// A UDP socket of the test's own bound to 0.0.0.0:port; answers
// INVALID_SOCKET and the error in *error when the port is taken.
SOCKET BindUdp(uint16_t port, int* error);

}  // namespace wt
