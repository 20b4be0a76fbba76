// orvanta-remote's commands against any UdpLink: main() hands in the real
// socket, the unit tests a scripted one.
#pragma once
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "udp_link.h"

namespace orvanta::desktop {

// Resolves host and connects to it; null, with error set, when it cannot.
using Connector =
    std::function<std::unique_ptr<UdpLink>(const std::string& host, uint16_t port, std::string& error)>;

// Set by a signal handler: listen and ping end at their next turn.
extern volatile std::sig_atomic_t Interrupted;

// The command line argv (argv[0] the program) parsed, connect called with
// its host and port, and the command run: its lines to out, diagnostics to
// err. Answers the exit code: 0 done, 1 the command failed, 2 a bad command
// line or no connection.
int RunProgram(int argc, const char* const* argv, const Connector& connect, std::FILE* out,
               std::FILE* err);

}  // namespace orvanta::desktop
