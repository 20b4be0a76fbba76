#include "cli/run_listen.h"

#include <algorithm>

#include "cli/exchange.h"
#include "cli/listen_loop.h"
#include "cli/listen_summary.h"
#include "cli/program.h"

namespace orvanta::desktop {

namespace {

// Nothing heard by then: the plugin does not answer.
constexpr double NoAnswerMs = 5000;

// "standard output" or "standard error" when the transcript's stream, or
// the audio's, is written to in vain; empty while both are read.
std::string GoneOutput(const Invocation& call, std::FILE* text) {
  const bool audioOut = call.options.wav == StdoutPath || call.options.raw == StdoutPath;
  if (OutputGone(text)) return text == call.err ? "standard error" : "standard output";
  if (audioOut && OutputGone(call.out)) return "standard output";
  return {};
}

}  // namespace

ListenLoop::ListenLoop(const Invocation& call, UdpLink& link)
    : call_(call),
      o_(call.options),
      link_(link),
      // With the audio on standard output, everything else goes to standard error.
      text_(o_.wav == StdoutPath || o_.raw == StdoutPath ? call.err : call.out),
      live_(!o_.json && !o_.quiet && IsTerminal(text_)),
      // A reader that plays as it comes waits for late datagrams only briefly.
      session_(o_.wav, o_.play || !o_.raw.empty() ? LiveReorderBlocks : 8),
      display_(text_,
               o_.json    ? DisplayStyle::Json
               : o_.quiet ? DisplayStyle::Quiet
               : live_    ? DisplayStyle::Live
                          : DisplayStyle::Plain,
               [this] { return TerminalColumns(text_); }),
      presses_(o_.presses),
      form_(o_.lossless) {
  std::stable_sort(presses_.begin(), presses_.end(),
                   [](const desktop::Press& a, const desktop::Press& b) {
                     return a.atSeconds < b.atSeconds;
                   });
}

bool ListenLoop::Failed(const std::string& text) {
  failure_ = text;
  return false;
}

// The stream asked for, in the form asked for, with the stream-form command:
// a user's listener takes the stream, as a press would (a plain command 0
// takes it only from a client gone quiet). A plugin that does not know the
// command takes it as a browse word out of range, and streams ADPCM.
// Through a bridge the bridge asks the plugin for its own form: a plain
// command 0 only says this listener is there.
bool ListenLoop::Ask() {
  if (!o_.bridge.empty() && !o_.lossless) return SendFlags(link_, 0, error_);
  uint8_t command[8];
  int n = BuildBrowseCommand(command, BrowseStreamForm,
                             o_.lossless ? StreamFormPcm : StreamFormAdpcm);
  return link_.Send(command, size_t(n), error_);
}

// Asked for the lossless form, the audio came as ADPCM: the plugin does not
// know the form. Said once; the stream plays on as it comes.
void ListenLoop::HeardForm(DatagramKind kind) {
  if (form_.Take(kind) != desktop::FormWatch::Heard::NoLossless) return;
  display_.Notice(Stamp(),
                  "the plugin sends no lossless stream (an older plugin?): "
                  "listening to its ADPCM");
}

// The sound card, the raw output and the keys, then the first ask.
bool ListenLoop::Start() {
  if (!session_.ready()) return Failed(session_.error());
  if (!o_.raw.empty() && !raw_.Open(o_.raw)) return Failed(raw_.error());
  if (o_.play) {
    // The card's own buffer: a third of the jitter buffer, at least 40 ms.
    std::unique_ptr<AudioDevice> device = AudioDevice::OpenDefault(WavSampleRate,
                                                                   std::max(40, o_.bufferMs / 3),
                                                                   error_);
    if (!device) return Failed(error_);
    player_ = std::make_unique<LivePlayer>(std::move(device), o_.bufferMs);
  }
  if (player_ || raw_.open()) {
    session_.OnBlock([this](const PlayedBlock& b) {
      if (player_) player_->Push(b);
      if (raw_.open()) raw_.Write(b);
    });
  }
  // Keys only where someone types them, and never from the audio's own stream.
  if (live_) keys_ = KeyInput::FromStdin();
  start_ = NowMs();
  if (!Ask()) return Failed(error_);
  keeper_.Asked(0);
  display_.Line(Stamp(),
                "listening to " + link_.Peer() +
                    (keys_ ? " (keys: space pause/play, n next, p prev, s stop, q quit)" : ""));
  return true;
}

bool ListenLoop::Press(uint8_t flags, const char* how) {
  if (!SendFlags(link_, flags, error_)) return Failed(error_);
  keeper_.Pressed(Now(), flags);
  display_.Line(Stamp(), std::string(how) + " " + ButtonName(flags));
  return true;
}

bool ListenLoop::Presses(double now) {
  for (; nextPress_ < presses_.size() && now >= presses_[nextPress_].atSeconds * 1000; ++nextPress_)
    if (!Press(presses_[nextPress_].flags, "pressed")) return false;
  return true;
}

// False on q, or when a key's command could not be sent.
bool ListenLoop::Keys(double now) {
  if (!keys_) return true;
  for (int key; (key = keys_->Poll()) >= 0;) {
    uint8_t flags = 0;
    switch (key) {
      case 'q':
      case 'Q': return false;
      case ' ': flags = keeper_.player().ToggleButton(now); break;
      case 'n':
      case 'N': flags = TransportNext; break;
      case 'p':
      case 'P': flags = TransportPrev; break;
      case 's':
      case 'S': flags = TransportStop; break;
      default: break;
    }
    if (flags && !Press(flags, "key:")) return false;
  }
  return true;
}

bool ListenLoop::KeepStream(double now) {
  if (keeper_.Tick(now)) {
    if (!Ask()) return Failed(error_);
    keeper_.Asked(now);
  }
  for (const StreamKeeper::Notice& n : keeper_.TakeNotices()) display_.Notice(Stamp(), n.text);
  // The header current every second, also while nothing comes.
  session_.KeepFileCurrent();
  if (!session_.ready()) return false;
  if (std::string gone = GoneOutput(call_, text_); !gone.empty())
    return Failed("cannot write " + gone + ": nothing reads it");
  if (!keeper_.heard() && now >= NoAnswerMs)
    return Failed("no answer from " + link_.Peer() + " within " +
                  std::to_string(int(NoAnswerMs / 1000)) + " s");
  return true;
}

void ListenLoop::Display(double now) {
  if (!live_ || now - lastLive_ < 100) return;
  lastLive_ = now;
  LiveFigures f;
  f.hasStatus = keeper_.hasStatus();
  f.status = keeper_.lastStatus();
  f.state = keeper_.player().state(now);
  // Statuses come every 2 s: the position moves on between them.
  if (f.state == PlayState::Playing && f.status.positionMs >= 0) {
    int64_t at = f.status.positionMs + int64_t(now - keeper_.statusAt());
    if (f.status.lengthMs > 0) at = std::min<int64_t>(at, f.status.lengthMs);
    f.status.positionMs = int32_t(at);
  }
  f.bufferMs = player_ ? player_->queuedMs() : -1;
  f.lost = session_.counts().lost;
  f.late = session_.counts().late;
  display_.Live(f);
}

// One datagram, or the wait for it, bounded by the next thing due.
bool ListenLoop::Receive(double now) {
  double wait = keys_ || live_ ? 50 : 200;
  if (o_.seconds > 0) wait = std::min(wait, o_.seconds * 1000 - now);
  if (nextPress_ < presses_.size())
    wait = std::min(wait, presses_[nextPress_].atSeconds * 1000 - now);
  uint8_t buffer[ReceiveBytes];
  size_t n = 0;
  Received r = link_.Receive(buffer, sizeof buffer, int(std::max(0.0, wait)) + 1, n, error_);
  if (r == Received::Timeout) return true;
  if (r == Received::Refused) {
    if (!keeper_.heard()) return Failed(error_);
    if (!refusedShown_) display_.Notice(Stamp(), error_);
    refusedShown_ = true;
    error_.clear();
    return true;
  }
  if (r == Received::Error) return Failed(error_);
  refusedShown_ = false;
  Take(buffer, std::min(n, sizeof buffer), n);
  // A write that failed (a full disk, a reader gone) ends the listen at once.
  if (!session_.ready()) return false;
  if (!raw_.error().empty()) return Failed(raw_.error());
  if (player_ && !player_->error().empty()) return Failed(player_->error());
  return true;
}

void ListenLoop::Take(const uint8_t* data, size_t stored, size_t length) {
  const double now = Now();
  StatusView status;
  bool isStatus = false;
  if (stored == length)
    isStatus = keeper_.HeardDatagram(now, data, length, status);
  else
    keeper_.HeardOther(now);
  // A line for a status, or a folder known in full, when it changed.
  std::string line = session_.Take(data, stored, length);
  if (stored == length) HeardForm(KindOf(data, length));
  if (!line.empty() && isStatus) display_.Status(Stamp(), line, status);
  if (!line.empty() && !isStatus) display_.Folder(Stamp(), line, session_.listing());
  const PlayerView& view = session_.view();
  if (view.complete() && view.revision() != playlistShown_) {
    playlistShown_ = view.revision();
    display_.Playlist(Stamp(), view, keeper_.hasStatus() ? keeper_.lastStatus().currentIndex : -1);
  }
}

int ListenLoop::Run() {
  if (o_.wav == StdoutPath && o_.raw == StdoutPath) {
    std::fprintf(call_.err, "orvanta-remote: --wav - and --raw - both want standard output\n");
    return ExitUsage;
  }
  if (!Start()) return call_.Fail(failure_);
  while (!Interrupted) {
    const double now = Now();
    if (o_.seconds > 0 && now >= o_.seconds * 1000) break;
    if (!Presses(now) || !Keys(now) || !KeepStream(now)) break;
    Display(now);
    if (!Receive(now)) break;
  }
  return End();
}

// The summary, and the exit code.
int ListenLoop::End() {
  keys_.reset();  // the terminal as it was, before anything more is printed
  display_.End();
  const bool finished = session_.Finish();
  if (!raw_.Close() && failure_.empty()) failure_ = raw_.error();
  if (player_) {
    player_->Stop();
    if (failure_.empty() && !player_->error().empty()) failure_ = player_->error();
  }
  // A transcript nobody reads any more: the summary where it can be seen.
  std::FILE* summaryTo = text_ != call_.err && OutputGone(text_) ? call_.err : text_;
  PrintListenSummary(summaryTo, o_.json, session_, player_.get(), raw_, o_.raw);
  if (!finished) return call_.Fail(session_.error());
  if (!failure_.empty()) return call_.Fail(failure_);
  if (!keeper_.heard()) return call_.Fail("no answer from " + link_.Peer());
  return ExitOk;
}

int RunListen(const Invocation& call, UdpLink& link) {
  ListenLoop loop(call, link);
  return loop.Run();
}

}  // namespace orvanta::desktop
