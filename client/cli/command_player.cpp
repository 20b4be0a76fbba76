// status, send BUTTON and ping: their registration on the command line.
#include <string>

#include "cli/command_line.h"
#include "cli/run_player.h"

namespace orvanta::desktop {

void RegisterPlayerCommands(CommandLine& cli) {
  const std::string bound = "Waits at most " + std::to_string(StatusBoundMs / 1000) +
                            " s for the plugin's answer; none: exit 1.";
  AddCommand(cli, "status", "print the player's state and exit", Mode::Status,
             LinkedRunner(RunStatus))
      ->footer(bound);

  CLI::App* send = AddCommand(cli, "send",
                              "press a button of the player and print the state it leads to",
                              Mode::Send, LinkedRunner(RunSend));
  AddRead(send, "BUTTON", "prev, play, pause, stop or next",
          [&cli](const std::string& text) {
            return ParseButton(text, cli.options.flags)
                       ? std::string()
                       : "send needs a button: prev, play, pause, stop or next, not '" + text + "'";
          })
      ->required()
      ->type_name("");
  send->footer(bound +
               " The state printed is the first that shows the button's effect, or the "
               "last seen " +
               std::to_string(EffectBoundMs / 1000.0).substr(0, 3) + " s after the press.");

  CLI::App* ping = AddCommand(cli, "ping", "measure command-to-status delays", Mode::Ping,
                              LinkedRunner(RunPing));
  ping->add_option("--count,-c", cli.options.count, "commands sent (default 200)")
      ->check(CLI::Range(1, 999999).description(""))
      ->type_name("N");
  ping->footer(
      "Each command waits up to 1 s for its status; three unanswered before any answer: "
      "exit 1. Any unanswered: exit 1.");
}

}  // namespace orvanta::desktop
