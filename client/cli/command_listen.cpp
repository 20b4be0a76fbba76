// listen: registers the subcommand and its options; cli/run_listen.cpp runs it.
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/run_listen.h"

namespace orvanta::desktop {

namespace {

// Where the stream goes and in which form it is asked for.
void AddOutputs(CLI::App* listen, Options& o) {
  listen->add_option("--wav,-w", o.wav, "write the decoded audio to FILE; - for standard output")
      ->type_name("FILE");
  listen
      ->add_option("--raw,-r", o.raw,
                   "write the decoded audio as bare PCM (s16le, 44100 Hz, 2 channels) to FILE; - "
                   "for standard output")
      ->type_name("FILE");
  listen
      ->add_option("--bridge,-B", o.bridge,
                   "listen through a running `orvanta-remote web` at URL (its page's address), "
                   "sharing its stream; --host and --port are then the bridge's business")
      ->type_name("URL");
  listen->add_flag("--lossless,-L", o.lossless,
                   "ask for the player's own samples instead of ADPCM (falls back to ADPCM, "
                   "saying so, with a plugin that does not send them)");
  listen->add_flag("--play", o.play, "play the stream through the sound card");
  listen
      ->add_option("--buffer,-b", o.bufferMs,
                   "jitter buffer of --play in ms (default " + std::to_string(DefaultBufferMs) +
                       ")")
      ->check(CLI::Range(20, 5000).description(""))
      ->type_name("MS");
}

// How long to listen and the buttons to press meanwhile.
void AddSchedule(CLI::App* listen, Options& o) {
  AddRead(listen, "--seconds,-t",
          "stop after N seconds; 0 (the default): until Ctrl-C, q, or a hang-up",
          [&o](const std::string& text) {
            return ParseSeconds(text, o.seconds) ? std::string() : "bad --seconds '" + text + "'";
          })
      ->type_name("N");
  listen
      ->add_option_function<std::vector<std::string>>(
          "--press",
          [&o](const std::vector<std::string>& texts) {
            for (const std::string& t : texts) {
              Press p{};
              if (ParsePress(t, p)) o.presses.push_back(p);
            }
          },
          "press BUTTON SECONDS after the start, for instance next@5 (repeatable)")
      ->type_name("BUTTON@SECONDS")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(CLI::Validator(
          [](std::string& text) {
            Press p{};
            return ParsePress(text, p)
                       ? std::string()
                       : "bad --press '" + text + "': give BUTTON@SECONDS, for instance next@5";
          },
          "", "press"));
}

}  // namespace

void RegisterListen(CommandLine& cli) {
  Options& o = cli.options;
  CLI::App* listen = AddCommand(cli, "listen",
                                "ask for the stream and stay with it: decode it to a WAV file, "
                                "play it, show the player's state",
                                Mode::Listen, LinkedRunner(RunListen));
  AddOutputs(listen, o);
  AddSchedule(listen, o);
  listen->footer(
      "With --wav - the WAV goes to standard output (its sizes all ones: a stream of unknown "
      "length) and everything else to standard error. A file is made only when the first audio "
      "comes, and its header is brought up to date every second. Nothing heard within 5 s, or a "
      "write that fails: exit 1. The stream is asked for again when nothing comes for 1 s, or no "
      "audio while the player plays. On a terminal: space pause/play, n next, p prev, s stop, q "
      "quit.");
}

}  // namespace orvanta::desktop
