#include "cli/command_line.h"

#include <cstdlib>

namespace orvanta::desktop {

#ifndef ORV_REMOTE_VERSION
#define ORV_REMOTE_VERSION "0"
#endif

const char* RemoteVersion() { return "orvanta-remote " ORV_REMOTE_VERSION; }

CLI::Option* AddRead(CLI::App* sub, const std::string& name, const std::string& about,
                     ArgumentReader read) {
  // CLI11 checks first (a complaint is its usage error), then hands the text over.
  return sub
      ->add_option_function<std::string>(
          name, [read](const std::string& text) { read(text); }, about)
      ->check(CLI::Validator([read](std::string& text) { return read(text); }, "", ""));
}

int Invocation::Fail(const std::string& message) const {
  std::fprintf(err, "orvanta-remote: %s\n", message.c_str());
  std::fflush(err);
  return ExitFailed;
}

CommandLine::CommandLine()
    : app("orvanta-remote: listens to the Orvanta plugin's stream, presses the player's buttons "
          "and browses its folders, speaking the handheld's protocol over UDP.",
          "orvanta-remote") {
  app.require_subcommand(1);
  app.set_version_flag("--version,-V", RemoteVersion());
  // A repeated option: the last one given counts.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.footer(
      "Exit codes: 0 done; 1 no answer, or an I/O failure; 2 a bad command line.\n"
      "ORVANTA_HOST and ORVANTA_PORT stand in for --host and --port.\n"
      "Run orvanta-remote COMMAND --help for a command's options.");
}

CLI::App* AddCommand(CommandLine& cli, const std::string& name, const std::string& about, Mode mode,
                     Runner runner) {
  CLI::App* sub = cli.app.add_subcommand(name, about);
  Options& o = cli.options;
  AddRead(sub, "--host,-H",
          "the plugin's PC, a name or an IPv4 address (default: $ORVANTA_HOST, else " +
              std::string(DefaultHost) + ")",
          [&cli](const std::string& text) {
            cli.hostText = text;
            return text.empty() ? std::string("--host needs a name or an address") : std::string();
          })
      ->type_name("HOST");
  AddRead(sub, "--port,-p",
          "the plugin's UDP port (default: $ORVANTA_PORT, else " + std::to_string(DefaultPort) + ")",
          [&cli](const std::string& text) {
            cli.portText = text;
            uint16_t port;
            return ParsePort(text, port) ? std::string()
                                         : "bad port '" + text + "': give a number from 1 to 65535";
          })
      ->type_name("PORT");
  sub->add_flag("--quiet,-q", o.quiet, "print only the result: no transcript, no notices");
  sub->add_flag("--json", o.json, "print results as JSON, one object a line");
  sub->callback([&cli, name, mode, runner] {
    cli.options.command = name;
    cli.options.mode = mode;
    // The environment stands in for an option not given (CLI11's own
    // environment option would take it over one that is).
    if (cli.hostText.empty()) {
      if (const char* env = std::getenv("ORVANTA_HOST")) cli.hostText = env;
    }
    if (cli.portText.empty()) {
      if (const char* env = std::getenv("ORVANTA_PORT")) {
        cli.portText = env;
        uint16_t port;
        if (!ParsePort(cli.portText, port))
          throw CLI::ValidationError("ORVANTA_PORT", "bad port '" + cli.portText +
                                                         "': give a number from 1 to 65535");
      }
    }
    if (!cli.hostText.empty()) cli.options.host = cli.hostText;
    if (!cli.portText.empty()) ParsePort(cli.portText, cli.options.port);
    cli.run = runner;
  });
  return sub;
}

Runner LinkedRunner(std::function<int(const Invocation&, UdpLink&)> body) {
  return [body](const Invocation& call) {
    std::string error;
    std::unique_ptr<UdpLink> link = call.connect(call.options.host, call.options.port, error);
    if (!link) return call.Fail(error);
    return body(call, *link);
  };
}

const std::vector<Registration>& BuiltInCommands() {
  static const std::vector<Registration> all = {RegisterListen, RegisterPlayerCommands,
                                                RegisterFolderCommands};
  return all;
}

bool ParseCommandLine(CommandLine& cli, int argc, const char* const* argv, std::string& error) {
  try {
    cli.app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    error = e.what();
    if (error.empty()) error = "bad command line";
    return false;
  }
  return true;
}

bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error) {
  CommandLine cli;
  for (Registration r : BuiltInCommands()) r(cli);
  if (!ParseCommandLine(cli, argc, argv, error)) return false;
  out = cli.options;
  return true;
}

}  // namespace orvanta::desktop
