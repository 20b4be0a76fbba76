#include "handheld.h"

#include <algorithm>
#include <chrono>

namespace wt {

// --- datagrams and the client ------------------------------------------------

bool Datagram::Read(orvanta::StatusView& out) const {
  return orvanta::ReadStatus(bytes.data(), bytes.size(), out);
}

bool Datagram::Read(orvanta::FolderView& out) const {
  return orvanta::ReadFolder(bytes.data(), bytes.size(), out);
}

bool Datagram::Read(orvanta::AudioView& out) const {
  return orvanta::ReadAudio(bytes.data(), bytes.size(), out);
}

bool Datagram::firstChannel() const {
  orvanta::AudioView view;
  return Read(view) && view.firstChannel;
}

uint32_t Datagram::audioPosition() const {
  orvanta::AudioView view;
  return Read(view) ? view.position : 0;
}

bool StartWinsock() {
  static const bool started = [] {
    WSADATA wsa;
    return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  }();
  return started;
}

UdpClient::UdpClient(Mode mode) : mode_(mode) {
  StartWinsock();
  socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  int big = 4 << 20;  // bursts of 128 audio datagrams must not overflow us
  setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&big), sizeof big);
  DWORD timeout = 50;  // lets the receiver notice stop_
  setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
             sizeof timeout);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local);
  int len = sizeof local;
  getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &len);
  port_ = ntohs(local.sin_port);
  thread_ = std::thread([this] { Receive(); });
}

UdpClient::~UdpClient() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  closesocket(socket_);
}

void UdpClient::Receive() {
  std::vector<uint8_t> buffer(65536);
  while (!stop_) {
    sockaddr_in from = {};
    int fromLength = sizeof from;
    int n = recvfrom(socket_, reinterpret_cast<char*>(buffer.data()),
                     static_cast<int>(buffer.size()), 0, reinterpret_cast<sockaddr*>(&from),
                     &fromLength);
    if (n < 0) continue;  // timeout: look at stop_ again
    if (mode_ != Keep) {
      std::vector<uint8_t> answer(buffer.begin(), buffer.begin() + n);
      if (mode_ == Reflect) {
        static const char error[] = "SERVER_ERROR unknown command\r\n";
        answer.resize(std::min(n, ReflectedBytes));
        answer.insert(answer.end(), error, error + sizeof error - 1);
      }
      const int length = static_cast<int>(answer.size());
      if (sendto(socket_, reinterpret_cast<const char*>(answer.data()), length, 0,
                 reinterpret_cast<const sockaddr*>(&from), fromLength) == length)
        ++echoed_;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back({std::vector<uint8_t>(buffer.begin(), buffer.begin() + n), GetTickCount()});
    arrived_.notify_all();
  }
}

void UdpClient::Send(const void* data, int length, uint16_t to) {
  sockaddr_in dest = {};
  dest.sin_family = AF_INET;
  dest.sin_port = htons(to);
  dest.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(socket_, static_cast<const char*>(data), length, 0, reinterpret_cast<sockaddr*>(&dest),
         sizeof dest);
}

void UdpClient::SendWord(uint32_t word) {
  uint8_t b[4];
  orvanta::PutU32(b, word);
  Send(b, sizeof b);
}

void UdpClient::SendTransport(uint8_t flags) {
  uint8_t b[orvanta::CommandBufferBytes];
  Send(b, orvanta::BuildTransportCommand(b, flags));
}

std::vector<Datagram> UdpClient::Received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

Counts CountOf(const std::vector<Datagram>& all) {
  Counts c;
  for (const auto& d : all) {
    if (d.status()) ++c.status;
    if (d.folder()) ++c.folder;
    if (d.audio()) ++c.audio;
  }
  return c;
}

Counts UdpClient::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return CountOf(received_);
}

size_t UdpClient::size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_.size();
}

void UdpClient::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  received_.clear();
}

bool UdpClient::WaitUntil(const std::function<bool(const std::vector<Datagram>&)>& pred,
                          DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return pred(received_); });
}

bool UdpClient::WaitCounts(size_t status, size_t folder, size_t audio, DWORD timeoutMs) {
  return WaitUntil(
      [&](const std::vector<Datagram>& all) {
        Counts c = CountOf(all);
        return c.status >= status && c.folder >= folder && c.audio >= audio;
      },
      timeoutMs);
}

SOCKET BindUdp(uint16_t port, int* error) {
  StartWinsock();
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
    if (error) *error = WSAGetLastError();
    closesocket(s);
    return INVALID_SOCKET;
  }
  if (error) *error = 0;
  return s;
}

}  // namespace wt
