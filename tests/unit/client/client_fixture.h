// What the client's unit tests share: test signals and the datagrams a
// plugin would send, a harness around the assembler, and a scripted link
// that plays the plugin's side for RunProgram.
#pragma once

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "proto/adpcm.h"
#include "cli/run_folder.h"
#include "state/folder_listing.h"
#include "state/json_out.h"
#include "listen/listen_session.h"
#include "cli/options.h"
#include "proto/wav.h"
#include "proto/wire.h"
#include "state/player_view.h"
#include "cli/program.h"
#include "listen/listen_display.h"
#include "listen/live_player.h"
#include "listen/stream_assembler.h"
#include "listen/stream_keeper.h"
#include "listen/wav_writer.h"
#include "os/clock.h"
#include <unistd.h>

namespace orvanta::desktop {

// A test signal that differs by position and channel, so a block played in
// the wrong slot or channel shows.
inline std::vector<int16_t> Signal(uint32_t position, bool left) {
  std::vector<int16_t> s(BlockSamples);
  double f = left ? 440.0 : 650.0;
  for (int i = 0; i < BlockSamples; ++i)
    s[i] = int16_t(9000 * std::sin(2 * M_PI * f * double(position + uint32_t(i)) / 44100.0));
  return s;
}

inline std::vector<uint8_t> AudioDatagram(uint32_t position, bool first) {
  std::vector<uint8_t> d(DatagramBytes, 0);
  std::vector<int16_t> s = Signal(position, first);
  AdpcmHeader h = EncodeAdpcmBlock(s.data(), BlockSamples, d.data() + AudioCodesOffset);
  PutAudioPrefix(d.data(), position, first, h);
  return d;
}

// What a correct remote plays for that datagram: its own decoding.
inline std::vector<int16_t> Decoded(uint32_t position, bool first) {
  std::vector<uint8_t> d = AudioDatagram(position, first);
  AudioView v{};
  EXPECT_TRUE(ReadAudio(d.data(), d.size(), v));
  std::vector<int16_t> out(BlockSamples);
  DecodeAdpcmBlock(v.header, v.codes, BlockSamples, out.data());
  return out;
}

struct Played {
  int segment;
  uint32_t position;
  BlockShape shape;
  std::vector<int16_t> left, right;
};

struct Harness {
  std::vector<Played> played;
  StreamAssembler assembler{[this](const PlayedBlock& b) {
    played.push_back({b.segment, b.position, b.shape,
                      std::vector<int16_t>(b.left, b.left + BlockSamples),
                      std::vector<int16_t>(b.right, b.right + BlockSamples)});
  }};

  void Send(uint32_t position, bool first) {
    std::vector<uint8_t> d = AudioDatagram(position, first);
    AudioView v{};
    ASSERT_TRUE(ReadAudio(d.data(), d.size(), v));
    assembler.Take(v);
  }
  void Pair(uint32_t position) {
    Send(position, true);
    Send(position, false);
  }
  const StreamCounts& counts() const { return assembler.counts(); }
};

constexpr uint32_t B = BlockSamples;

inline bool Silent(const std::vector<int16_t>& s) {
  for (int16_t v : s)
    if (v != 0) return false;
  return true;
}

// Blocks as the plugin sends them, one letter each: S both channels, L the
// flagged (first) channel alone, as DownMono sends every block, R the
// unflagged one alone, - nothing (both lost).
inline void Feed(const std::string& blocks,
                 const std::function<void(const std::vector<uint8_t>&)>& take) {
  for (size_t k = 0; k < blocks.size(); ++k) {
    if (blocks[k] == '-') continue;
    if (blocks[k] != 'R') take(AudioDatagram(uint32_t(k) * B, true));
    if (blocks[k] != 'L') take(AudioDatagram(uint32_t(k) * B, false));
  }
}

inline char ShapeLetter(BlockShape shape) {
  switch (shape) {
    case BlockShape::Stereo: return 'S';
    case BlockShape::Mono: return 'M';
    case BlockShape::MissingRight: return 'H';
    case BlockShape::MissingLeft: return 'h';
    default: return '-';
  }
}

inline std::string TempPath(const char* name) { return std::string(::testing::TempDir()) + name; }

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return GetU32(b.data() + at); }
inline uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return GetU16(b.data() + at); }

inline std::vector<int16_t> PcmOf(const std::vector<uint8_t>& f) {
  std::vector<int16_t> s;
  for (size_t i = 44; i + 1 < f.size(); i += 2) s.push_back(int16_t(Le16(f, i)));
  return s;
}

inline std::vector<uint8_t> StatusDatagram(int32_t positionMs, uint8_t flags) {
  std::vector<uint8_t> d(DatagramBytes, 0);
  d[0] = KindStatus;
  d[1] = flags;
  d[3] = ControlMark;
  PutU32(&d[StatusPositionOffset], uint32_t(positionMs));
  PutU32(&d[StatusLengthOffset], 200000);
  PutU32(&d[StatusCountOffset], 3);
  PutU16(&d[StatusIndexOffset], 1);
  PutU16(&d[StatusWindowOffset], 2);
  int p = PutShortText(d.data(), StatusTitleOffset, "Bravo", 5);
  const char* titles[] = {"Charlie", "Alpha", "Bravo"};
  for (int i = 0; p + 8 < TextAreaEnd; ++i)
    p = PutShortText(d.data(), p, titles[i % 3], std::char_traits<char>::length(titles[i % 3]));
  return d;
}

// A clock that moves only when waited on: put in the client's place for as
// long as it lives.
class FakeClock : public ClockSource {
 public:
  explicit FakeClock(double startMs = 1e6) : now_(startMs) { UseClockSource(this); }
  ~FakeClock() override { UseClockSource(nullptr); }
  double NowMs() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  void SleepMs(double ms) override { Advance(ms); }
  void Advance(double ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ms > 0) now_ += ms;
  }

 private:
  std::mutex mutex_;
  double now_;
};

// What a scripted plugin sends and was sent; shared, so that it outlives the link.
struct Script {
  std::deque<std::vector<uint8_t>> waiting;  // datagrams still to be received
  bool answerCommands = true;                // every command brings a status, as the plugin's do
  // When set, answers each command instead (a simulated plugin).
  std::function<void(const std::vector<uint8_t>& command)> answer;
  std::vector<std::vector<uint8_t>> sent;  // commands, in order
  std::vector<double> sentAt;              // NowMs() of each
  // Called before each receive with the time: a plugin that sends as time goes.
  std::function<void(double nowMs)> beforeReceive;
};

class ScriptedLink : public UdpLink {
 public:
  explicit ScriptedLink(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  bool Send(const uint8_t* data, size_t length, std::string&) override {
    script_->sent.emplace_back(data, data + length);
    script_->sentAt.push_back(NowMs());
    if (script_->answer) {
      script_->answer(script_->sent.back());
    } else if (script_->answerCommands) {
      script_->waiting.push_back(StatusDatagram(1000, 0));
    }
    return true;
  }

  Received Receive(uint8_t* buffer, size_t capacity, int timeoutMs, size_t& length,
                   std::string&) override {
    if (script_->beforeReceive) script_->beforeReceive(NowMs());
    if (script_->waiting.empty()) {
      // Nothing comes: the wait runs out (on the fake clock, at once).
      SleepMs(std::max(timeoutMs, 0) + 0.1);
      return Received::Timeout;
    }
    std::vector<uint8_t> d = std::move(script_->waiting.front());
    script_->waiting.pop_front();
    std::memcpy(buffer, d.data(), std::min(capacity, d.size()));
    length = d.size();
    return Received::Data;
  }

  std::string Peer() const override { return "192.0.2.1:9883"; }

 private:
  std::shared_ptr<Script> script_;
};

struct Outcome {
  int exit = -1;
  double tookMs = 0;  // on the fake clock
  bool connected = false;
  std::string host;
  uint16_t port = 0;
  std::string out, err;
};

inline std::string Contents(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

inline Outcome RunWith(std::vector<const char*> args, const std::shared_ptr<Script>& script) {
  Outcome run;
  args.insert(args.begin(), "orvanta-remote");
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Connector connect = [&](const std::string& host, uint16_t port, std::string&) {
    run.connected = true;
    run.host = host;
    run.port = port;
    return std::unique_ptr<UdpLink>(new ScriptedLink(script));
  };
  FakeClock clock;
  const double start = clock.NowMs();
  run.exit = RunProgram(int(args.size()), args.data(), connect, out, err);
  run.tookMs = clock.NowMs() - start;
  run.out = Contents(out);
  run.err = Contents(err);
  return run;
}

inline std::vector<uint8_t> Transport(uint8_t flags) {
  std::vector<uint8_t> c(4);
  c.resize(size_t(BuildTransportCommand(c.data(), flags)));
  return c;
}

inline FolderView Window(int32_t count, int32_t start, std::vector<std::string> names) {
  FolderView f{};
  f.entryCount = count;
  f.storedStart = start;
  f.windowStart = start;
  f.names = std::move(names);
  return f;
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The plugin's side of the browser, as far as a remote can tell: one list per
// folder, the current one, and the stored window start each folder datagram
// goes on from. Its datagrams are written by the wire module, as the
// plugin's are.
struct FolderPlugin {
  struct List {
    std::vector<std::string> names;
    std::vector<int> links;  // the list each entry leads to
    int32_t files = 0;       // playable files below it: the playlist it makes
  };
  std::vector<List> lists;  // 0 is the root
  int current = 0;
  int32_t stored = 0;
  int32_t playlist = 3;  // entries of the player's playlist
  // Answers after a play that still show the playlist before it, as the
  // player's own thread makes the new one a moment later.
  int playLag = 0;
  int32_t nextPlaylist = -1;
  int lagLeft = 0;
  std::vector<std::pair<int, int>> played;  // (list, entry) of each play
  int folderDatagrams = 0;
  std::function<void(FolderPlugin&)> afterFolder;  // a change between two datagrams
  int answerFrom = 0;                              // commands before this one go unanswered (lost)
  int commands = 0;

  static bool Name(void* context, int32_t index, const char** text, size_t* length) {
    const std::string& name = static_cast<const List*>(context)->names[size_t(index)];
    *text = name.data();
    *length = name.size();
    return true;
  }

  std::vector<uint8_t> FolderDatagram() {
    const List& list = lists[size_t(current)];
    FolderHead head{};
    head.entryCount = int32_t(list.names.size());
    head.storedStart = stored;
    head.windowStart = ClampWindowStart(stored, head.entryCount);
    std::vector<uint8_t> d(DatagramBytes);
    PutFolderHead(d.data(), head);
    ListFill fill = FillListArea(d.data(), FolderListOffset, head.entryCount, head.windowStart,
                                 Name, const_cast<List*>(&list));
    stored = fill.stoppedAt;
    ++folderDatagrams;
    if (afterFolder) afterFolder(*this);
    return d;
  }

  void Answer(const std::vector<uint8_t>& bytes, Script& script) {
    if (commands++ < answerFrom) return;
    Command command = ParseCommand(bytes.data(), int(bytes.size()));
    int refreshes = 1;
    if (command.browse) {
      const uint32_t operation = command.browseWord >> BrowseOperationShift;
      const uint32_t index = command.browseWord & BrowseIndexMask;
      const List& list = lists[size_t(current)];
      if (index < list.names.size()) {
        if (operation == BrowseEnter) current = list.links[index];
        if (operation == BrowsePlay) {
          played.push_back({current, int(index)});
          nextPlaylist = lists[size_t(list.links[index])].files;
          lagLeft = playLag;
        }
      }
      refreshes = 2;
    }
    if (nextPlaylist >= 0 && lagLeft-- <= 0) {
      playlist = nextPlaylist;
      nextPlaylist = -1;
    }
    for (int i = 0; i < refreshes; ++i) {
      script.waiting.push_back(StatusDatagram(1000, 0));
      PutU32(&script.waiting.back()[StatusCountOffset], uint32_t(playlist));
      script.waiting.push_back(FolderDatagram());
    }
  }
};

// Root: Rock (holding Live), Jazz; 5, 0 and 1 playable files below each.
inline FolderPlugin SmallTree() {
  FolderPlugin p;
  p.lists = {{{"Rock", "Jazz"}, {1, 2}},
             {{"..", "Live"}, {0, 3}, 5},
             {{".."}, {0}, 0},
             {{".."}, {1}, 1}};
  return p;
}

inline std::shared_ptr<Script> ScriptFor(FolderPlugin& plugin) {
  auto script = std::make_shared<Script>();
  Script* s = script.get();
  script->answer = [&plugin, s](const std::vector<uint8_t>& c) { plugin.Answer(c, *s); };
  return script;
}

inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> b;
  for (int v : values) b.push_back(uint8_t(v));
  return b;
}

inline std::vector<std::vector<uint8_t>> BrowseWordsSent(const Script& script) {
  std::vector<std::vector<uint8_t>> words;
  for (const auto& c : script.sent)
    if (c != Transport(0)) words.push_back(c);
  return words;
}

inline std::string NumberedNames(int n, const char* stem) {
  std::string lines;
  const size_t width = std::to_string(n - 1).size();
  for (int i = 0; i < n; ++i) {
    std::string number = std::to_string(i);
    lines += std::string(width - number.size(), ' ') + number + "  " + stem + number + "\n";
  }
  return lines;
}

inline std::vector<std::string> Names(int n, const char* stem) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(stem + std::to_string(i));
  return names;
}

// One datagram of a table: its block (from the table's start), 'L' first
// channel or 'R' second.
struct Dgram {
  int block;
  char channel;
};

inline StatusView PlayingStatus(bool playing) {
  StatusView s{};
  s.flags = playing ? 0 : StatusIdleFlag;
  s.title = "Bravo";
  s.entryCount = 3;
  return s;
}

// Audio heard at 44.1 samples a ms from t0 to t1 (ms), from position at.
inline uint32_t Stream(StreamKeeper& k, double t0, double t1, uint32_t at) {
  for (double t = t0; t < t1; t += BlockSamples / 44.1) {
    k.HeardAudio(t, at, true);
    k.HeardAudio(t, at, false);
    at = (at + B) % AudioPositionModulus;
  }
  return at;
}

// A card that takes frames at about 20 times real time and keeps them.
class RecordingDevice : public AudioDevice {
 public:
  explicit RecordingDevice(std::shared_ptr<std::vector<int16_t>> frames)
      : frames_(std::move(frames)) {}
  bool Write(const int16_t* frames, size_t count, std::string&) override {
    std::this_thread::sleep_for(std::chrono::microseconds(count * 1000000 / 44100 / 20));
    std::lock_guard<std::mutex> lock(mutex);
    frames_->insert(frames_->end(), frames, frames + 2 * count);
    return true;
  }
  void Drain() override {}
  static inline std::mutex mutex;

 private:
  std::shared_ptr<std::vector<int16_t>> frames_;
};

}  // namespace orvanta::desktop
