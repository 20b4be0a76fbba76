// `orvanta-remote web` on the program's command line: the subcommand and its
// options (--listen, --seconds besides the common ones), run by RunWeb.
#pragma once
#include <string>

#include "cli/command_line.h"
#include "web_options.h"

namespace orvanta::web {

// Adds the `web` subcommand. In a build without the bridge (win32) the
// subcommand is there too and says so.
void RegisterWeb(desktop::CommandLine& cli);

// The `web` command line alone (argv[0] the program, argv[1] "web") into
// out; false, with error set, on a usage error.
bool ParseWebOptions(int argc, const char* const* argv, WebOptions& out, std::string& error);

}  // namespace orvanta::web
