#include "engines/command_engines.h"

#include <memory>

#include "engines/run_icecast.h"

namespace orvanta::engines {

namespace {

constexpr const char* BridgeHelp =
    "the running `orvanta-remote web` to go through (its page's address, for instance "
    "http://127.0.0.1:8093/)";

void AddSnapcast(desktop::CommandLine& cli) {
  auto bridge = std::make_shared<std::string>();
  auto ignored = std::make_shared<std::string>();
  CLI::App* sub = desktop::AddCommand(
      cli, "snapcast-control",
      "control a Snapcast stream of the player: snapserver's stream plugin protocol on standard "
      "input and output",
      desktop::Mode::Other,
      // The runner holds both places the options are read into.
      [bridge, ignored](const desktop::Invocation& call) {
        return RunSnapcastControl(call, *bridge);
      });
  sub->add_option("--bridge,-B", *bridge, BridgeHelp)->type_name("URL")->required();
  // What snapserver passes every stream plugin; the bridge has all it needs.
  for (const char* name : {"--stream", "--snapcast-host", "--snapcast-port"})
    sub->add_option(name, *ignored, "given by snapserver, not used")->group("");
  sub->footer(
      "Run by snapserver as a stream's controlscript (see contrib/snapserver.conf): it answers "
      "the stream's properties (state, position, title, length) and carries out play, pause, "
      "playPause, stop, next and previous as the player's buttons.");
}

}  // namespace

void RegisterEngines(desktop::CommandLine& cli) {
  AddSnapcast(cli);
  RegisterIcecast(cli, BridgeHelp);
}

}  // namespace orvanta::engines
