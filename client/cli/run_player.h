// status, send BUTTON and ping, run over any UdpLink, and the bounds they
// keep (which their --help states).
#pragma once
#include "cli/command_line.h"

namespace orvanta::desktop {

// After StatusBoundMs without a status the plugin counts as not answering.
constexpr int StatusBoundMs = 2000;
// How long send waits for its button to show in the status.
constexpr int EffectBoundMs = 1500;

int RunStatus(const Invocation& call, UdpLink& link);
int RunSend(const Invocation& call, UdpLink& link);
int RunPing(const Invocation& call, UdpLink& link);

}  // namespace orvanta::desktop
