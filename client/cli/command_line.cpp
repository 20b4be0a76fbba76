#include "cli/command_line.h"

#include <cstdlib>
#include <memory>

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

namespace {

const CLI::Validator NonEmptyHost(
    [](std::string& text) {
      return text.empty() ? std::string("give a name or an address") : std::string();
    },
    "", "");

void AddCommonOptions(CLI::App* app, CommonOptions& o) {
  o.hostOption =
      app->add_option("--host,-H", o.host,
                      "the plugin's PC, a name or an IPv4 address (default: $ORVANTA_HOST, else " +
                          std::string(DefaultHost) + ")")
          ->type_name("HOST")
          ->check(NonEmptyHost);
  o.portOption = app->add_option("--port,-p", o.port,
                                 "the plugin's UDP port (default: $ORVANTA_PORT, else " +
                                     std::to_string(DefaultPort) + ")")
                     ->type_name("PORT")
                     ->check(CLI::Range(1, 65535));
  app->add_flag("--quiet,-q", o.quiet, "print only the result: no transcript, no notices");
  app->add_flag("--json", o.json, "print results as JSON, one object a line");
}

// A command's own option wins over the program's, which wins over the
// environment (CLI11 reads that only for an option not given).
void Settle(const CommonOptions& before, const CommonOptions& after, Options& out) {
  if (after.hostOption->count() > 0) {
    out.host = after.host;
  } else if (!before.host.empty()) {
    out.host = before.host;
  }
  if (after.portOption->count() > 0) {
    out.port = uint16_t(after.port);
  } else if (before.port != 0) {
    out.port = uint16_t(before.port);
  }
  out.quiet = before.quiet || after.quiet;
  out.json = before.json || after.json;
}

}  // namespace

CommandLine::CommandLine()
    : app("orvanta-remote: listens to the Orvanta plugin's stream, presses the player's buttons "
          "and browses its folders, speaking the handheld's protocol over UDP.",
          "orvanta-remote") {
  app.require_subcommand(1);
  app.set_version_flag("--version,-V", RemoteVersion());
  // A repeated option: the last one given counts.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  AddCommonOptions(&app, before);
  before.hostOption->envname("ORVANTA_HOST");
  before.portOption->envname("ORVANTA_PORT");
  app.footer(
      "Exit codes: 0 done; 1 no answer, or an I/O failure; 2 a bad command line.\n"
      "ORVANTA_HOST and ORVANTA_PORT stand in for --host and --port.\n"
      "Run orvanta-remote COMMAND --help for a command's options.");
}

CLI::App* AddCommand(CommandLine& cli, const std::string& name, const std::string& about, Mode mode,
                     Runner runner) {
  CLI::App* sub = cli.app.add_subcommand(name, about);
  auto after = std::make_shared<CommonOptions>();
  AddCommonOptions(sub, *after);
  sub->callback([&cli, after, name, mode, runner] {
    cli.options.command = name;
    cli.options.mode = mode;
    Settle(cli.before, *after, cli.options);
    cli.run = runner;
  });
  return sub;
}

Runner LinkedRunner(std::function<int(const Invocation&, UdpLink&)> body) {
  return [body](const Invocation& call) {
    std::string error;
    // Through a bridge, its URL stands in for the plugin's host.
    const std::string& host = call.options.bridge.empty() ? call.options.host : call.options.bridge;
    std::unique_ptr<UdpLink> link = call.connect(host, call.options.port, error);
    if (!link) return call.Fail(error);
    return body(call, *link);
  };
}

const std::vector<Registration>& BuiltInCommands() {
  static const std::vector<Registration> all = {RegisterListen, RegisterPlayerCommands,
                                                RegisterFolderCommands};
  return all;
}

std::string UsageComplaint(const CommandLine& cli, const CLI::ParseError& e) {
  // CLI11 finds the subcommand missing before it looks at what was left
  // over: a word that names no command is what the user wants to hear of.
  if (cli.app.get_subcommands().empty()) {
    const std::vector<std::string> left = cli.app.remaining();
    if (!left.empty()) {
      const std::string& word = left.front();
      return (word.rfind("-", 0) == 0 ? "unknown option '" : "unknown command '") + word + "'";
    }
  }
  std::string what = e.what();
  return what.empty() ? "bad command line" : what;
}

bool ParseCommandLine(CommandLine& cli, int argc, const char* const* argv, std::string& error) {
  try {
    cli.app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    error = UsageComplaint(cli, e);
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
