// browse, enter N, back and playdir N: registers the folder browser's
// commands and their options; run_folder.cpp runs them.
#include "cli/command_line.h"
#include "cli/run_folder.h"

namespace orvanta::desktop {

namespace {

Runner FolderRunner() {
  return LinkedRunner([](const Invocation& call, UdpLink& link) {
    return RunFolderCommand(link, call.options, call.out, call.err);
  });
}

void AddEntry(CommandLine& cli, CLI::App* sub) {
  AddRead(sub, "N", "the entry's index as browse lists it",
          [&cli](const std::string& text) {
            return ParseEntry(text, cli.options.entry)
                       ? std::string()
                       : "needs an entry index from 0 to " + std::to_string(BrowseIndexMask) +
                             ", not '" + text + "'";
          })
      ->required()
      ->type_name("");
}

}  // namespace

void RegisterFolderCommands(CommandLine& cli) {
  const std::string bound =
      "No folder from the plugin within 1 s, or a folder that stops coming in for 3 s: exit 1.";
  AddCommand(cli, "browse", "list the folder being browsed, one 'N  name' line an entry",
             Mode::Browse, FolderRunner())
      ->footer(bound);
  CLI::App* enter = AddCommand(cli, "enter", "move into entry N and list the folder it leads to",
                               Mode::Enter, FolderRunner());
  AddEntry(cli, enter);
  enter->footer("Below the root, entry 0 is \"..\", the folder above. " + bound);
  AddCommand(cli, "back", "move up to the folder above and list it", Mode::Back, FolderRunner())
      ->footer("On the root there is nothing above: exit 1. " + bound);
  CLI::App* playdir = AddCommand(cli, "playdir",
                                 "replace the player's playlist with the files below folder N",
                                 Mode::PlayDir, FolderRunner());
  AddEntry(cli, playdir);
  playdir->footer("Entry 0 below the root is \"..\", not a folder to play: exit 1. " + bound);
}

}  // namespace orvanta::desktop
