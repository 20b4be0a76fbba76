// hostsim: a simulated player that hosts any output plugin DLL. See README.md.
#include <windows.h>

#include <cstdio>
#include <string>

#include "decoder.h"
#include "event_log.h"
#include "host.h"
#include "input_style.h"
#include "options.h"

namespace {

// The decode thread's ways are the same for every track.
void SetDecodeWays(const hostsim::Options& o) {
  hostsim::Input = o.input;
  hostsim::Dsp = o.dsp;
  hostsim::EndWithBuffer = o.endWithBuffer;
  hostsim::LogWrites = o.logWrites;
  hostsim::SlowCallMicros = o.slowCallMicros;
}

}  // namespace

int main(int argc, char** argv) {
  hostsim::Options o;
  std::string complaint;
  switch (hostsim::ParseCommandLine(argc, argv, o, complaint)) {
    case hostsim::Parsed::Help: fputs(hostsim::Usage, stdout); return 0;
    case hostsim::Parsed::Bad:
      fprintf(stderr, "hostsim: %s\n%s", complaint.c_str(), hostsim::Usage);
      return 2;
    case hostsim::Parsed::Run: break;
  }
  SetDecodeWays(o);

  if (!hostsim::Log.Open(o.logPath)) {
    fprintf(stderr, "hostsim: cannot create log %s\n", o.logPath.c_str());
    return 2;
  }
  hostsim::Log.WriteWithText("start plugin", o.plugin.data(), o.plugin.size());

  hostsim::Host host(o);
  if (!host.Setup()) {
    hostsim::Log.Write("exit code=3");
    return 3;
  }
  return host.Run();
}
