// listen: asks for the stream and stays with it, decodes it into a WAV file
// or standard output and plays it live, shows the player's state, and takes
// the keys of a terminal as the player's buttons.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "cli/command_line.h"
#include "cli/exchange.h"
#include "state/json_out.h"
#include "listen/listen_display.h"
#include "listen/listen_session.h"
#include "listen/live_player.h"
#include "cli/program.h"
#include "listen/stream_keeper.h"
#include "os/terminal.h"

namespace orvanta::desktop {

namespace {

// Nothing heard by then: the plugin does not answer.
constexpr double NoAnswerMs = 5000;

// A key of the terminal to the button it presses; 0 for none. Space is
// play when the player is stopped (position 0), pause (which toggles)
// otherwise.
uint8_t ButtonOfKey(int key, const StreamKeeper& keeper) {
  switch (key) {
    case ' ': {
      const StatusView& s = keeper.lastStatus();
      const bool stopped = keeper.hasStatus() && (s.flags & StatusIdleFlag) && s.positionMs <= 0;
      return stopped ? TransportPlay : TransportPause;
    }
    case 'n': case 'N': return TransportNext;
    case 'p': case 'P': return TransportPrev;
    case 's': case 'S': return TransportStop;
    default: return 0;
  }
}

// "standard output" or "standard error" when the transcript's stream, or
// the audio's, is written to in vain; empty while both are read.
std::string GoneOutput(const Invocation& call, std::FILE* text) {
  const bool audioOut = call.options.wav == StdoutPath;
  if (OutputGone(text)) return text == call.err ? "standard error" : "standard output";
  if (audioOut && OutputGone(call.out)) return "standard output";
  return {};
}

Json SummaryJson(const ListenSession& session, const LivePlayer* player) {
  const StreamCounts& c = session.counts();
  Json j = {{"type", "summary"},
            {"blocks", c.blocks},
            {"lost", c.lost},
            {"late", c.late},
            {"datagrams", c.datagrams},
            {"halves", c.halves},
            {"duplicates", c.duplicates},
            {"skipped", c.skipped},
            {"misaligned", c.misaligned},
            {"segments", c.segments},
            {"statuses", session.statuses()},
            {"folders", session.folders()},
            {"unknown", session.unknown()}};
  if (session.wav().open() || session.wav().frames() > 0) j["wav_frames"] = session.wav().frames();
  if (player) {
    LivePlayer::Counts p = player->counts();
    j["played"] = p.played;
    j["concealed"] = p.concealed;
    j["underruns"] = p.underruns;
    j["dropped"] = p.dropped;
    j["cut"] = p.cut;
  }
  return j;
}

int RunListen(const Invocation& call, UdpLink& link) {
  const Options& o = call.options;
  // With the audio on standard output, everything else goes to standard error.
  std::FILE* text = o.wav == StdoutPath ? call.err : call.out;
  const int reorder = o.play ? LiveReorderBlocks : 8;
  ListenSession session(o.wav, reorder);
  if (!session.ready()) return call.Fail(session.error());

  std::unique_ptr<LivePlayer> player;
  if (o.play) {
    std::string error;
    // The card's own buffer: a third of the jitter buffer, at least 40 ms.
    std::unique_ptr<AudioDevice> device =
        AudioDevice::OpenDefault(WavSampleRate, std::max(40, o.bufferMs / 3), error);
    if (!device) return call.Fail(error);
    player = std::make_unique<LivePlayer>(std::move(device), o.bufferMs);
    session.OnBlock([&](const PlayedBlock& b) { player->Push(b); });
  }

  const bool live = !o.json && !o.quiet && IsTerminal(text);
  const DisplayStyle style = o.json ? DisplayStyle::Json
                             : o.quiet ? DisplayStyle::Quiet
                             : live    ? DisplayStyle::Live
                                       : DisplayStyle::Plain;
  ListenDisplay display(text, style, [text] { return TerminalColumns(text); });
  // Keys only where someone types them, and never from the audio's own stream.
  std::unique_ptr<KeyInput> keys = live ? KeyInput::FromStdin() : nullptr;

  const auto start = Clock::now();
  auto stamp = [&] { return MsSince(start) / 1000.0; };
  std::vector<Press> presses = o.presses;
  std::stable_sort(presses.begin(), presses.end(),
                   [](const Press& a, const Press& b) { return a.atSeconds < b.atSeconds; });
  size_t nextPress = 0;

  StreamKeeper keeper;
  std::string error;
  int failure = ExitOk;
  std::string failureText;
  auto press = [&](uint8_t flags, const char* how) {
    if (!SendFlags(link, flags, error)) return false;
    keeper.Asked(MsSince(start));
    display.Line(stamp(), std::string(how) + " " + ButtonName(flags));
    return true;
  };

  if (!SendFlags(link, 0, error)) return call.Fail(error);
  keeper.Asked(0);
  display.Line(stamp(), "listening to " + link.Peer() +
                            (keys ? " (keys: space pause/play, n next, p prev, s stop, q quit)" : ""));

  uint64_t playlistShown = 0;
  bool refusedShown = false;
  double lastLive = -1e9;
  uint8_t buffer[ReceiveBytes];

  while (!Interrupted) {
    double now = MsSince(start);
    if (o.seconds > 0 && now >= o.seconds * 1000) break;
    while (nextPress < presses.size() && now >= presses[nextPress].atSeconds * 1000) {
      if (!press(presses[nextPress].flags, "pressed")) break;
      ++nextPress;
    }
    if (!error.empty()) {
      failure = ExitFailed;
      failureText = error;
      break;
    }
    if (keys) {
      bool quit = false;
      for (int key; (key = keys->Poll()) >= 0;) {
        if (key == 'q' || key == 'Q') quit = true;
        uint8_t flags = ButtonOfKey(key, keeper);
        if (flags && !press(flags, "key:")) break;
      }
      if (quit) break;
    }
    if (keeper.Tick(now)) {
      if (!SendFlags(link, 0, error)) {
        failure = ExitFailed;
        failureText = error;
        break;
      }
      keeper.Asked(now);
    }
    for (const StreamKeeper::Notice& n : keeper.TakeNotices()) display.Notice(stamp(), n.text);
    // The header current every second, also while nothing comes.
    session.KeepFileCurrent();
    if (!session.ready()) break;
    if (std::string gone = GoneOutput(call, text); !gone.empty()) {
      failure = ExitFailed;
      failureText = "cannot write " + gone + ": nothing reads it";
      break;
    }
    if (!keeper.heard() && now >= NoAnswerMs) {
      failure = ExitFailed;
      failureText = "no answer from " + link.Peer() + " within " +
                    std::to_string(int(NoAnswerMs / 1000)) + " s";
      break;
    }
    if (live && now - lastLive >= 100) {
      lastLive = now;
      LiveFigures f;
      f.hasStatus = keeper.hasStatus();
      f.status = keeper.lastStatus();
      // Statuses come every 2 s: the position moves on between them.
      if (keeper.playing() && f.status.positionMs >= 0) {
        int64_t at = f.status.positionMs + int64_t(now - keeper.statusAt());
        if (f.status.lengthMs > 0) at = std::min<int64_t>(at, f.status.lengthMs);
        f.status.positionMs = int32_t(at);
      }
      f.bufferMs = player ? player->queuedMs() : -1;
      f.lost = session.counts().lost;
      f.late = session.counts().late;
      display.Live(f);
    }

    double wait = keys || live ? 50 : 200;
    if (o.seconds > 0) wait = std::min(wait, o.seconds * 1000 - now);
    if (nextPress < presses.size()) wait = std::min(wait, presses[nextPress].atSeconds * 1000 - now);
    size_t n = 0;
    Received r = link.Receive(buffer, sizeof buffer, int(std::max(0.0, wait)) + 1, n, error);
    if (r == Received::Timeout) continue;
    if (r == Received::Refused) {
      if (!keeper.heard()) {
        failure = ExitFailed;
        failureText = error;
        break;
      }
      if (!refusedShown) display.Notice(stamp(), error);
      refusedShown = true;
      error.clear();
      continue;
    }
    if (r == Received::Error) {
      failure = ExitFailed;
      failureText = error;
      break;
    }
    refusedShown = false;
    now = MsSince(start);
    const size_t stored = std::min(n, sizeof buffer);
    StatusView status;
    AudioView audio;
    if (stored == n && ReadAudio(buffer, n, audio)) {
      keeper.HeardAudio(now, audio.position % AudioPositionModulus, audio.firstChannel);
    } else if (stored == n && ReadStatus(buffer, n, status)) {
      keeper.HeardStatus(now, status);
    } else {
      keeper.HeardOther(now);
    }
    std::string line = session.Take(buffer, stored, n);
    if (!line.empty()) display.Status(stamp(), line, keeper.lastStatus());
    const PlayerView& view = session.view();
    if (view.complete() && view.revision() != playlistShown) {
      playlistShown = view.revision();
      display.Playlist(stamp(), view, keeper.hasStatus() ? keeper.lastStatus().currentIndex : -1);
    }
    // A write that failed (a full disk, a reader gone) ends the listen at once.
    if (!session.ready()) break;
    if (player && !player->error().empty()) {
      failure = ExitFailed;
      failureText = player->error();
      break;
    }
  }

  keys.reset();  // the terminal as it was, before anything more is printed
  display.End();
  const bool finished = session.Finish();
  if (player) {
    player->Stop();
    if (failureText.empty() && !player->error().empty()) {
      failure = ExitFailed;
      failureText = player->error();
    }
  }
  // A transcript nobody reads any more: the summary where it can be seen.
  if (text != call.err && OutputGone(text)) text = call.err;
  if (o.json) {
    Json summary = SummaryJson(session, player.get());
    PrintJson(text, summary);
  } else {
    std::string summary = session.Summary();
    if (player) {
      LivePlayer::Counts p = player->counts();
      summary += "played: " + std::to_string(p.played) + " blocks, " + std::to_string(p.concealed) +
                 " concealed, " + std::to_string(p.underruns) + " underruns, " +
                 std::to_string(p.dropped) + " dropped, " + std::to_string(p.cut) +
                 " cut off at the end\n";
    }
    std::fputs(summary.c_str(), text);
    std::fflush(text);
  }
  if (!finished) return call.Fail(session.error());
  if (failure != ExitOk) return call.Fail(failureText);
  if (!keeper.heard()) return call.Fail("no answer from " + link.Peer());
  return ExitOk;
}

}  // namespace

void RegisterListen(CommandLine& cli) {
  Options& o = cli.options;
  CLI::App* listen = AddCommand(cli, "listen",
                                "ask for the stream and stay with it: decode it to a WAV file, "
                                "play it, show the player's state",
                                Mode::Listen, LinkedRunner(RunListen));
  listen->add_option("--wav,-w", o.wav, "write the decoded audio to FILE; - for standard output")
      ->type_name("FILE");
  listen->add_flag("--play", o.play, "play the stream through the sound card");
  listen->add_option("--buffer,-b", o.bufferMs,
                     "jitter buffer of --play in ms (default " + std::to_string(DefaultBufferMs) + ")")
      ->check(CLI::Range(20, 5000).description(""))
      ->type_name("MS");
  AddRead(listen, "--seconds,-t", "stop after N seconds; 0 (the default): until Ctrl-C, q, or a hang-up",
          [&o](const std::string& text) {
            return ParseSeconds(text, o.seconds) ? std::string() : "bad --seconds '" + text + "'";
          })
      ->type_name("N");
  listen->add_option_function<std::vector<std::string>>(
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
  listen->footer(
      "With --wav - the WAV goes to standard output (its sizes all ones: a stream of unknown "
      "length) and everything else to standard error. A file is made only when the first audio "
      "comes, and its header is brought up to date every second. Nothing heard within 5 s, or a "
      "write that fails: exit 1. The stream is asked for again when nothing comes for 1 s, or no "
      "audio while the player plays. On a terminal: space pause/play, n next, p prev, s stop, q "
      "quit.");
}

}  // namespace orvanta::desktop
