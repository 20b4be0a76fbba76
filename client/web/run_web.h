// `orvanta-remote web`: the one entry of the bridge. The command line
// (command_web.h) fills WebOptions and calls RunWeb.
#pragma once
#include <cstdio>

#include "cli/program.h"
#include "web_options.h"

namespace orvanta::web {

// Serves until interrupted (desktop::Interrupted) or options.seconds have
// passed. Answers the exit code: 0 done, 1 it could not serve, 2 a bad
// address.
int RunWeb(const WebOptions& options, const desktop::Connector& connect, std::FILE* out,
           std::FILE* err);

}  // namespace orvanta::web
