// A scriptable stand-in for the platform seam: a clock the test sets, a host
// window the test answers for, and a record of every datagram and message.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace orvanta::fake {

struct HostCall {
  uint32_t msg;
  uintptr_t wParam;
  intptr_t lParam;
  uint32_t timeoutMs;
};

struct SentDatagram {
  uint32_t ipv4;
  uint16_t port;
  std::vector<uint8_t> bytes;
};

struct Platform {
  uint32_t tick = 0;
  // Runs each time the clock has been read, before the reader goes on: what
  // another thread does in between.
  std::function<void()> onTick;
  // Host window: answers every message; default answers 0.
  std::function<platform::HostAnswer(const HostCall&)> host;
  bool onHostThread = false;  // true: host messages are direct calls, never bounded
  std::vector<HostCall> hostCalls;
  std::vector<SentDatagram> datagrams;
  int sendResult = 0;  // 0: answer the length sent; otherwise answer this
  bool endpointOpen = false;
  bool endpointFails = false;  // OpenEndpoint answers false (port taken)
  int drains = 0;
  std::function<void()> onDrain;  // runs inside DrainMessages (a command arriving)
  std::vector<std::string> messageBoxes;  // "owner|text|caption"
};

Platform& Fake();
void ResetFake();  // a fresh fake, tick 0

}  // namespace orvanta::fake
