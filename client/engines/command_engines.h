// The subcommands that put the player behind other engines, through a
// running bridge (`orvanta-remote web`): snapcast-control, the controller
// of a Snapcast stream, and icecast, a source for an Icecast mount. The
// native build only.
#pragma once
#include "cli/command_line.h"

namespace orvanta::engines {

void RegisterEngines(desktop::CommandLine& cli);

int RunSnapcastControl(const desktop::Invocation& call, const std::string& bridge);

}  // namespace orvanta::engines
