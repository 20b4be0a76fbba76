// orvanta-remote: listens to the plugin's stream, presses its buttons and
// browses its folders, speaking the handheld's protocol. Everything but the
// sockets and the signals is RunProgram's (program.cpp), which the unit
// tests run too.
#include <csignal>
#include <cstdio>
#include <string>

#include "program.h"
#include "udp_link.h"
#include "web/run_web.h"

namespace {
void OnInterrupt(int) { orvanta::desktop::Interrupted = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  // The browser bridge has a command line of its own (client/web).
  if (argc >= 2 && std::string(argv[1]) == "web")
    return orvanta::web::RunWebCommand(argc, argv, orvanta::desktop::UdpLink::Connect, stdout, stderr);
  return orvanta::desktop::RunProgram(argc, argv, orvanta::desktop::UdpLink::Connect, stdout,
                                      stderr);
}
