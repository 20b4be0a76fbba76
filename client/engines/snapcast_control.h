// The player as a Snapcast stream's controller: Snapcast's stream plugin
// protocol (JSON-RPC 2.0, one message a line, on the plugin's standard input
// and output) over the player's state as its status datagrams tell it.
//
// snapserver asks Plugin.Stream.Player.GetProperties and sends
// Plugin.Stream.Player.Control (play, pause, playPause, stop, next,
// previous), which become the player's buttons; the controller tells it
// of changes with Plugin.Stream.Player.Properties notifications: a new
// title, entry, length or state, or a position that is not where the last
// one and the time since put it (a seek, a restart). Seeking is not
// offered: the protocol has no way to ask the player for it.
//
// Pure logic on times in milliseconds: the caller feeds lines and statuses
// and writes what comes back.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "proto/wire.h"
#include "state/play_state.h"

namespace orvanta::engines {

// What the player does, as far as its status tells: idle at position 0 is
// stopped, idle elsewhere paused.
enum class Playback { Playing, Paused, Stopped };
Playback PlaybackOf(const StatusView& status);
const char* PlaybackName(Playback playback);  // "playing", "paused", "stopped"

class SnapcastControl {
 public:
  // A position off the expected one by more than this is told.
  static constexpr double PositionSlackMs = 1500;
  // snapserver's lines are a few hundred bytes, nested three deep: a line
  // longer or deeper is answered with an error, unread.
  static constexpr size_t LineMax = 64 * 1024;
  static constexpr int DepthMax = 16;

  // What answering a line brought: lines to write, buttons to press.
  struct Reply {
    std::vector<std::string> lines;
    std::vector<uint8_t> presses;  // transport flags, in order
  };

  // The first line to write: Plugin.Stream.Ready.
  static std::string ReadyLine();

  // One line from snapserver (one over LineMax may come cut to LineMax + 1
  // bytes: it is refused all the same). Without a way to the player (reachable
  // false) a command is answered with an error and presses nothing.
  Reply Take(const std::string& line, double now, bool reachable = true);
  // One status datagram: a notification line when something changed, else
  // empty.
  std::string Status(const StatusView& status, double now);
  // Audio from the plugin: the player plays, whatever the last status said
  // before it acted on a button (a notification line when that is news).
  std::string Audio(double now);
  // Time passing: audio that stopped coming leaves the state to the last
  // status (a notification line when that changes what was told).
  std::string Tick(double now);

  bool hasStatus() const { return tracker_.known(); }

  // The properties object of GetProperties and the notifications.
  nlohmann::json Properties(double now) const;

 private:
  nlohmann::json Control(const nlohmann::json& params, Reply& reply, double now) const;
  double PositionMs(double now) const;
  // The player's state as the statuses and the audio tell it.
  Playback Now(double now) const;
  std::string Notification(double now);

  StatusView status_{};
  desktop::PlayStateTracker tracker_;
  double statusAt_ = 0;
  // As last told, to tell only changes.
  bool told_ = false;
  std::string toldTitle_;
  int32_t toldIndex_ = -1, toldLength_ = -1;
  Playback toldPlayback_ = Playback::Stopped;
};

}  // namespace orvanta::engines
