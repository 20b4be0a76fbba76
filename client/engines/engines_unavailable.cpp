// snapcast-control and icecast in builds without the bridge (the win32
// one): the subcommands are known, and say why they cannot run.
#include "engines/command_engines.h"

namespace orvanta::engines {

void RegisterEngines(desktop::CommandLine& cli) {
  for (const char* name : {"snapcast-control", "icecast"}) {
    CLI::App* sub = desktop::AddCommand(cli, name, "(not part of this build)", desktop::Mode::Other,
                                        [name](const desktop::Invocation& call) {
                                          return call.Fail(
                                              std::string(name) +
                                              " is not part of this build: use the Linux one");
                                        });
    sub->allow_extras();
  }
}

}  // namespace orvanta::engines
