// What listen shows as it goes. On a terminal: one live line, redrawn in
// place and cut to the terminal's width (the state: > playing, || paused,
// [] stopped; title, position / length as a bar,
// buffer fill, lost and late blocks), with notices and the playlist printed
// above it. Elsewhere: plain time-stamped lines. With --json: one object a
// line. The playlist is printed once it is known in full, and again when it
// changes, in playlist order.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "state/play_state.h"
#include "state/player_view.h"
#include "proto/wire.h"
#include "listen/stream_assembler.h"

namespace orvanta::desktop {

enum class DisplayStyle { Live, Plain, Json, Quiet };

// The figures of the live line.
struct LiveFigures {
  bool hasStatus = false;
  StatusView status;
  PlayState state = PlayState::Stopped;  // as the status and the audio tell it
  int bufferMs = -1;                     // -1: nothing plays
  uint64_t lost = 0, late = 0;
};

// The live line for a terminal of columns: never wider than columns - 1.
std::string LiveLine(const LiveFigures& figures, int columns);

// The playlist, one "  N. title" line per entry (the current one marked
// ">"), after a heading line.
std::string PlaylistText(const PlayerView& view, int32_t currentIndex);

class ListenDisplay {
 public:
  ListenDisplay(std::FILE* out, DisplayStyle style, std::function<int()> columns);

  // A line of the transcript, time-stamped (seconds since the start).
  void Line(double seconds, const std::string& text);
  // A notice of what the listener saw (the plugin silent, the stream taken).
  void Notice(double seconds, const std::string& text);
  void Status(double seconds, const std::string& line, const StatusView& status);
  void Folder(double seconds, const std::string& line, const FolderListing& listing);
  void Playlist(double seconds, const PlayerView& view, int32_t currentIndex);
  // Redraws the live line (Live style only).
  void Live(const LiveFigures& figures);
  // Clears the live line, so that what follows starts on a line of its own.
  void End();

  DisplayStyle style() const { return style_; }

 private:
  void ClearLive();

  std::FILE* out_;
  DisplayStyle style_;
  std::function<int()> columns_;
  std::string live_;  // what the live line shows now
};

}  // namespace orvanta::desktop
