// listen, run: the loop that asks for the stream and stays with it, one
// step after another (scheduled presses, keys, staying connected, one
// datagram received, the live line), over any UdpLink.
#pragma once
#include "cli/command_line.h"

namespace orvanta::desktop {

int RunListen(const Invocation& call, UdpLink& link);

}  // namespace orvanta::desktop
