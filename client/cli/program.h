// orvanta-remote's commands against any UdpLink: main() hands in the real
// socket, the unit tests a scripted one.
#pragma once
#include <csignal>
#include <cstdio>
#include <vector>

#include "cli/command_line.h"

namespace orvanta::desktop {

// Set by a signal handler (SIGINT, SIGTERM, SIGHUP): listen and ping end at
// their next turn, with their summary.
extern volatile std::sig_atomic_t Interrupted;

// The command line argv (argv[0] the program) parsed with the built-in
// subcommands and those of extra, and the chosen one run: its results to
// out, diagnostics to err. Answers the exit code: ExitOk, ExitFailed (no
// answer, an I/O failure) or ExitUsage (a bad command line).
int RunProgram(int argc, const char* const* argv, const Connector& connect, std::FILE* out,
               std::FILE* err, const std::vector<Registration>& extra = {});

}  // namespace orvanta::desktop
