// orvanta-remote: listens to the plugin's stream, presses its buttons and
// browses its folders, speaking the handheld's protocol. Everything but the
// sockets and the signals is RunProgram's (program.cpp), which the unit
// tests run too.
#include <csignal>
#include <cstdio>
#include <string>

#include "cli/program.h"
#include "engines/command_engines.h"
#include "web/bridge_link.h"
#include "web/command_web.h"
#include "web/run_web.h"

namespace {
void OnInterrupt(int) { orvanta::desktop::Interrupted = 1; }
}  // namespace

int main(int argc, char** argv) {
  // Ctrl-C, a kill and a hang-up end a listen cleanly: its WAV file
  // complete, its summary printed, the terminal as it was.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
#ifdef SIGHUP
  std::signal(SIGHUP, OnInterrupt);
#endif
#ifdef SIGPIPE
  // A reader of standard output that goes away is a write failure, not death.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  return orvanta::desktop::RunProgram(argc, argv, orvanta::web::ConnectLink, stdout, stderr,
                                      {orvanta::web::RegisterWeb,
                                       orvanta::engines::RegisterEngines});
}
