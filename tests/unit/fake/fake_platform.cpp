#include "fake/fake_platform.h"

#include <cstring>

namespace orvanta::fake {

static Platform& Instance() {
  static Platform p;
  return p;
}
Platform& Fake() { return Instance(); }
void ResetFake() { Instance() = Platform{}; }

}  // namespace orvanta::fake

namespace orvanta::platform {
using fake::Fake;

uint32_t TickCount() {
  uint32_t now = Fake().tick;
  if (Fake().onTick) {
    auto run = Fake().onTick;  // may replace itself
    run();
  }
  return now;
}

HostAnswer SendHostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, uint32_t timeoutMs) {
  fake::HostCall call{msg, wParam, lParam, timeoutMs};
  Fake().hostCalls.push_back(call);
  if (Fake().host) return Fake().host(call);
  return {true, 0};
}

bool OnHostWindowThread() { return Fake().onHostThread; }

bool OpenEndpoint(uint16_t) {
  if (Fake().endpointFails) return false;
  Fake().endpointOpen = true;
  return true;
}
void CloseEndpoint() { Fake().endpointOpen = false; }
bool EndpointOpen() { return Fake().endpointOpen; }

int SendDatagram(uint32_t ipv4, uint16_t port, const uint8_t* data, int length) {
  Fake().datagrams.push_back({ipv4, port, std::vector<uint8_t>(data, data + length)});
  return Fake().sendResult != 0 ? Fake().sendResult : length;
}

void DrainMessages() {
  ++Fake().drains;
  if (Fake().onDrain) {
    auto run = Fake().onDrain;  // may replace itself
    run();
  }
}

void ShowMessageBox(HostWindow owner, const char* text, const char* caption) {
  Fake().messageBoxes.push_back(std::to_string(reinterpret_cast<uintptr_t>(owner)) + "|" + text +
                                "|" + caption);
}

}  // namespace orvanta::platform
