/*
 * Sends transport commands and waits for the status they bring, passing over other datagrams under
 * one deadline for the whole wait.
 */
#include "cli/exchange.h"

namespace orvanta::desktop {

bool SendFlags(UdpLink& link, uint8_t flags, std::string& error) {
  uint8_t command[8];
  int n = BuildTransportCommand(command, flags);
  return link.Send(command, size_t(n), error);
}

Received WaitStatus(UdpLink& link, int timeoutMs, StatusView& status, std::string& error) {
  const double start = NowMs();
  uint8_t buffer[ReceiveBytes];
  for (;;) {
    // The time left is counted from the start, so a run of other datagrams cannot stretch the wait
    // past timeoutMs.
    int left = timeoutMs - int(MsSince(start));
    if (left <= 0) return Received::Timeout;
    size_t n = 0;
    Received r = link.Receive(buffer, sizeof buffer, left, n, error);
    if (r != Received::Data) {
      if (r == Received::Timeout) continue;
      return r;
    }
    if (n <= sizeof buffer && ReadStatus(buffer, n, status)) return Received::Data;
  }
}

}  // namespace orvanta::desktop
