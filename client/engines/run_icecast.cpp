#include "engines/run_icecast.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/exchange.h"
#include "cli/program.h"
#include "engines/icecast_mount.h"
#include "engines/mount_silence.h"
#include "listen/listen_session.h"
#include "listen/live_player.h"
#include "listen/raw_writer.h"
#include "listen/stream_keeper.h"
#include "os/child_process.h"
#include "os/clock.h"
#include "os/private_file.h"
#include "os/terminal.h"
#include "state/ansi_text.h"
#include "state/terminal_text.h"

namespace orvanta::engines {

namespace {

constexpr double RetryMs = 1000;
constexpr double NoAnswerMs = 5000;

struct IcecastOptions {
  std::string url;
  int bitrate = 128;
  std::string name = "Winamp";
  std::string ffmpeg = "ffmpeg";
  std::string passwordFile;
};

using desktop::NowMs;

// The source's end: Ctrl-C, or --seconds run out (endAt, 0: none). Read by
// the feeder too, since the loop that would tell it may wait on the
// encoder while the feeder waits on the server.
struct SourceEnd {
  double endAt = 0;
  std::atomic<bool> told{false};
  bool operator()() const {
    return told || desktop::Interrupted || (endAt > 0 && NowMs() >= endAt);
  }
};

// The encoder's output to the mount, on a thread of its own: connects when
// there is something to send, tries again every RetryMs while the server
// is away, and sets the title after each connect and each change. Once the
// source ends it only drains the encoder, so the encoder ends.
class MountFeeder {
 public:
  MountFeeder(IcecastMount& mount, desktop::ChildProcess& encoder, std::FILE* log,
              const SourceEnd& end)
      : mount_(mount), encoder_(encoder), log_(log), end_(end) {
    thread_ = std::thread([this] { Run(); });
  }
  ~MountFeeder() { thread_.join(); }  // the encoder's end ends it

  void Title(const std::string& title) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (title == title_) return;
    title_ = title;
    titleSet_ = false;
  }

 private:
  void Say(const std::string& line) {
    std::fprintf(log_, "icecast: %s\n", line.c_str());
    std::fflush(log_);
  }

  void Run() {
    char buffer[16 * 1024];
    double nextTry = 0;
    std::string said;
    for (size_t n; (n = encoder_.Read(buffer, sizeof buffer)) > 0;) {
      if (end_()) continue;
      std::string error;
      if (!mount_.connected() && NowMs() >= nextTry) {
        if (mount_.Connect(error)) {
          said.clear();
          Say("feeding the mount");
          std::lock_guard<std::mutex> lock(mutex_);
          titleSet_ = false;
        } else {
          nextTry = NowMs() + RetryMs;
          if (error != said) Say(error + " (trying again every second)");
          said = error;
        }
      }
      if (!mount_.connected()) continue;
      if (!mount_.Send(buffer, n, error)) {
        if (end_()) continue;  // cut short by the end
        Say(error);
        said = error;
        nextTry = NowMs() + RetryMs;
        continue;
      }
      std::string title;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (titleSet_ || title_.empty()) continue;
        titleSet_ = true;
        title = title_;
      }
      if (mount_.SetTitle(title, error))
        Say("title: " + desktop::Visible(title));
      else
        Say(error);
    }
  }

  IcecastMount& mount_;
  desktop::ChildProcess& encoder_;
  std::FILE* log_;
  const SourceEnd& end_;
  std::mutex mutex_;
  std::string title_;     // guarded by mutex_
  bool titleSet_ = true;  // guarded by mutex_
  std::thread thread_;
};

std::vector<std::string> EncoderArgs(const IcecastOptions& o) {
  return {o.ffmpeg,    "-hide_banner",
          "-loglevel", "error",
          "-f",        "s16le",
          "-ar",       "44100",
          "-ac",       "2",
          "-i",        "pipe:0",
          "-c:a",      "libmp3lame",
          "-b:a",      std::to_string(o.bitrate) + "k",
          "-f",        "mp3",
          "pipe:1"};
}

// Silent blocks to the encoder, while the stream brings none (MountSilence).
void WriteSilence(desktop::RawWriter& raw, int64_t blocks) {
  static const std::vector<int16_t> zeros(BlockSamples, 0);
  for (int64_t k = 0; k < blocks; ++k)
    raw.Write({0, 0, desktop::BlockShape::Stereo, zeros.data(), zeros.data()});
}

// The stream keeper's notices, as the source's lines.
void SayNotices(std::FILE* out, desktop::StreamKeeper& keeper) {
  for (const auto& n : keeper.TakeNotices()) {
    std::fprintf(out, "icecast: %s\n", n.text.c_str());
    std::fflush(out);
  }
}

// Keeps the stream coming from the link as listen does; every block to the
// encoder, every new title to the feeder. Answers the exit code.
int Pump(const desktop::Invocation& call, desktop::UdpLink& link, desktop::RawWriter& raw,
         MountFeeder& feeder, const SourceEnd& end) {
  desktop::ListenSession session("", desktop::LiveReorderBlocks);
  MountSilence silence(NowMs());
  session.OnBlock([&](const desktop::PlayedBlock& b) {
    raw.Write(b);
    silence.Played(NowMs());
  });
  desktop::StreamKeeper keeper;
  std::string error;
  if (!desktop::SendFlags(link, 0, error)) return call.Fail(error);
  keeper.Asked(NowMs());
  const double start = NowMs();
  uint8_t buffer[desktop::ReceiveBytes];
  while (!end()) {
    double now = NowMs();
    if (keeper.Tick(now)) {
      if (!desktop::SendFlags(link, 0, error)) return call.Fail(error);
      keeper.Asked(now);
    }
    SayNotices(call.out, keeper);
    // Its notices read by nobody: end, as every command does.
    if (desktop::OutputGone(call.out))
      return call.Fail("cannot write standard output: nothing reads it");
    if (!keeper.heard() && now - start >= NoAnswerMs)
      return call.Fail("no answer from " + link.Peer() + " within 5 s");
    WriteSilence(raw, silence.Owed(now));
    size_t n = 0;
    desktop::Received r = link.Receive(buffer, sizeof buffer, 100, n, error);
    if (r == desktop::Received::Error) return call.Fail(error);
    if (r != desktop::Received::Data || n > sizeof buffer) continue;
    now = NowMs();
    StatusView status;
    if (keeper.HeardDatagram(now, buffer, n, status))
      feeder.Title(desktop::AnsiToUtf8(status.title));
    session.Take(buffer, n, n);
    if (!raw.error().empty()) return call.Fail("the encoder ended: " + raw.error());
  }
  return desktop::ExitOk;
}

int RunIcecast(const desktop::Invocation& call, desktop::UdpLink& link, const IcecastOptions& o) {
  IcecastUrl url;
  std::string error, filed;
  if (!o.passwordFile.empty() && !desktop::ReadPrivateFile(o.passwordFile, filed, error)) {
    std::fprintf(call.err, "orvanta-remote: %s\n", error.c_str());
    return desktop::ExitUsage;
  }
  const char* given = o.passwordFile.empty() ? std::getenv(IcecastPasswordEnv) : filed.c_str();
  if (!ParseIcecastUrl(o.url, given, url, error)) {
    std::fprintf(call.err, "orvanta-remote: %s\n", error.c_str());
    return desktop::ExitUsage;
  }
  if (url.passwordInUrl)
    std::fprintf(call.err,
                 "orvanta-remote: warning: the password in the URL is on the command line, which "
                 "every local user can read; give it in $%s or --password-file\n",
                 IcecastPasswordEnv);
  std::unique_ptr<desktop::ChildProcess> encoder =
      desktop::ChildProcess::Start(EncoderArgs(o), error, {IcecastPasswordEnv});
  if (!encoder) return call.Fail(error);
  std::fprintf(call.out, "icecast: %s to %s, MP3 at %d kbit/s\n", link.Peer().c_str(),
               url.shown.c_str(), o.bitrate);
  std::fflush(call.out);
  SourceEnd end;
  if (call.options.seconds > 0) end.endAt = NowMs() + call.options.seconds * 1000;
  IcecastMount mount(url, "audio/mpeg", o.name, [&end] { return end(); });
  int code;
  {
    desktop::RawWriter raw;
    raw.Attach(encoder->input());
    MountFeeder feeder(mount, *encoder, call.out, end);
    code = Pump(call, link, raw, feeder, end);
    end.told = true;
    raw.Close();
    encoder->CloseInput();
  }
  encoder->Wait(3000);
  return code;
}

}  // namespace

void RegisterIcecast(desktop::CommandLine& cli, const char* bridgeHelp) {
  auto o = std::make_shared<IcecastOptions>();
  CLI::App* sub = desktop::AddCommand(
      cli, "icecast", "feed an Icecast mount with the player's stream, encoded as MP3 by ffmpeg",
      desktop::Mode::Other,
      desktop::LinkedRunner([o](const desktop::Invocation& call, desktop::UdpLink& link) {
        return RunIcecast(call, link, *o);
      }));
  sub->add_option("url", o->url,
                  "the mount: http://HOST:PORT/MOUNT (the password in $" +
                      std::string(IcecastPasswordEnv) + " or --password-file)")
      ->required()
      ->type_name("URL");
  sub->add_option("--bridge,-B", cli.options.bridge, bridgeHelp)->type_name("URL");
  sub->add_option("--bitrate", o->bitrate, "MP3 bit rate in kbit/s (default 128)")
      ->check(CLI::Range(32, 320))
      ->type_name("KBITS");
  sub->add_option("--name", o->name, "the stream's name on the server (default Winamp)");
  sub->add_option("--password-file", o->passwordFile,
                  "the source password: the first line of FILE, which only its owner may read")
      ->type_name("FILE");
  sub->add_option("--ffmpeg", o->ffmpeg, "the ffmpeg to run (default: ffmpeg in PATH)");
  desktop::AddRead(sub, "--seconds,-t", "stop after N seconds; 0 (the default): until Ctrl-C",
                   [&cli](const std::string& text) {
                     return desktop::ParseSeconds(text, cli.options.seconds)
                                ? std::string()
                                : "bad --seconds '" + text + "'";
                   })
      ->type_name("N");
  sub->footer(
      "The mount is fed while the player plays, and with silence while it does not, so its "
      "listeners stay. When the server goes away the source tries again every second. The "
      "title is set on the mount at each new track.");
}

}  // namespace orvanta::engines
