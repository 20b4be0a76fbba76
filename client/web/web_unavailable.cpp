// `web` in builds without the browser bridge (the win32 one): the
// subcommand is known, and says why it cannot run.
#include "command_web.h"

namespace orvanta::web {

void RegisterWeb(desktop::CommandLine& cli) {
  desktop::AddCommand(cli, "web", "the remote in a browser (not part of this build)",
                      desktop::Mode::Other, [](const desktop::Invocation& call) {
                        return call.Fail("web is not part of this build: use the Linux one");
                      });
}

}  // namespace orvanta::web
