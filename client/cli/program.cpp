#include "cli/program.h"

#include <string>

#include "os/terminal.h"

namespace orvanta::desktop {

// A volatile sig_atomic_t is a type a signal handler may portably write.
volatile std::sig_atomic_t Interrupted = 0;

int RunProgram(int argc, const char* const* argv, const Connector& connect, std::FILE* out,
               std::FILE* err, const std::vector<Registration>& extra) {
  CommandLine cli;
  for (Registration r : BuiltInCommands()) r(cli);
  for (Registration r : extra) r(cli);
  try {
    cli.app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version: what was asked for, on out.
    if (dynamic_cast<const CLI::CallForVersion*>(&e)) {
      std::fprintf(out, "%s\n", e.what());
      return ExitOk;
    }
    if (e.get_exit_code() == 0) {
      std::fprintf(out, "%s", cli.app.help().c_str());
      return ExitOk;
    }
    std::string command;
    for (const CLI::App* sub : cli.app.get_subcommands()) command = " " + sub->get_name();
    std::fprintf(err, "orvanta-remote: %s\nRun orvanta-remote%s --help for the %s.\n",
                 UsageComplaint(cli, e).c_str(), command.c_str(),
                 command.empty() ? "commands" : "options");
    return ExitUsage;
  }
  if (!cli.run) return ExitUsage;
  const Invocation call{cli.options, connect, out, err};
  const int result = cli.run(call);
  // A result that could not be written is an I/O failure, whatever the command.
  if (std::fflush(out) != 0 || OutputGone(out)) {
    if (result != ExitOk) return result;
    return call.Fail("cannot write standard output: nothing reads it, or it is full");
  }
  return result;
}

}  // namespace orvanta::desktop
