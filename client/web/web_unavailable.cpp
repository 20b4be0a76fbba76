// `web` and --bridge in builds without the browser bridge (the win32 one):
// the subcommand and the option are known, and say why they cannot run.
#include "bridge_link.h"
#include "command_web.h"

namespace orvanta::web {

void RegisterWeb(desktop::CommandLine& cli) {
  desktop::AddCommand(cli, "web", "the remote in a browser (not part of this build)",
                      desktop::Mode::Other, [](const desktop::Invocation& call) {
                        return call.Fail("web is not part of this build: use the Linux one");
                      });
}

std::unique_ptr<desktop::UdpLink> ConnectLink(const std::string& host, uint16_t port,
                                              std::string& error) {
  if (IsBridgeUrl(host)) {
    error = "--bridge is not part of this build: use the Linux one";
    return nullptr;
  }
  return desktop::UdpLink::Connect(host, port, error);
}

}  // namespace orvanta::web
