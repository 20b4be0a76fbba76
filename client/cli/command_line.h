// orvanta-remote's command line (CLI11). Each subcommand lives in a file of
// its own and registers itself through one function of type Registration:
// it adds its CLI11 subcommand with AddCommand, binds its options, and
// hands over the runner that RunProgram calls when it is the one chosen.
#pragma once
#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "os/udp_link.h"

namespace orvanta::desktop {

// Exit codes, the same for every subcommand.
constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;  // no answer, or an I/O failure
constexpr int ExitUsage = 2;   // a bad command line

// Resolves host and connects to it; null, with error set, when it cannot.
// With --bridge, host is the bridge's URL (http:// or ws://).
using Connector = std::function<std::unique_ptr<UdpLink>(const std::string& host, uint16_t port,
                                                         std::string& error)>;

// What a chosen subcommand is run with.
struct Invocation {
  const Options& options;
  const Connector& connect;
  std::FILE* out;  // results
  std::FILE* err;  // diagnostics
  // "orvanta-remote: message" on err; answers ExitFailed.
  int Fail(const std::string& message) const;
};

using Runner = std::function<int(const Invocation&)>;

// The options every command takes, given before the command's name or
// after it.
struct CommonOptions {
  std::string host;
  int port = 0;
  bool quiet = false;
  bool json = false;
  CLI::Option* hostOption = nullptr;
  CLI::Option* portOption = nullptr;
};

struct CommandLine {
  CommandLine();
  CLI::App app;
  Options options;
  Runner run;            // set by the subcommand chosen
  CommonOptions before;  // the program's own, ORVANTA_HOST and ORVANTA_PORT standing in
};

// A subcommand with --host/-H, --port/-p, --quiet/-q and --json (also
// taken before its name, where the environment stands in for the first
// two); when it is chosen, options.mode becomes mode and run becomes runner.
CLI::App* AddCommand(CommandLine& cli, const std::string& name, const std::string& about, Mode mode,
                     Runner runner);

// Reads an argument's text into its place; answers what is wrong with it,
// empty when it was taken.
using ArgumentReader = std::function<std::string(const std::string& text)>;

// An option (name "--long,-s") or a positional argument (name "N") whose
// text read checks and stores: a complaint of read is a usage error.
CLI::Option* AddRead(CLI::App* sub, const std::string& name, const std::string& about,
                     ArgumentReader read);

// A runner that first connects a link to the options' host and port (or
// their bridge) and
// hands it to body; a failure to connect is an I/O failure (ExitFailed).
Runner LinkedRunner(std::function<int(const Invocation&, UdpLink&)> body);

using Registration = void (*)(CommandLine&);

// What is wrong with a command line CLI11 refused.
std::string UsageComplaint(const CommandLine& cli, const CLI::ParseError& e);

// Parses argv with the subcommands registered in cli, without running one;
// false, with error set, on a usage error (--help and --version included).
bool ParseCommandLine(CommandLine& cli, int argc, const char* const* argv, std::string& error);

// listen, status, send, ping, browse, enter, back, playdir.
const std::vector<Registration>& BuiltInCommands();

// Each registration of its own file.
void RegisterListen(CommandLine& cli);
void RegisterPlayerCommands(CommandLine& cli);  // status, send, ping
void RegisterFolderCommands(CommandLine& cli);  // browse, enter, back, playdir

// The version --version prints.
const char* RemoteVersion();

}  // namespace orvanta::desktop
