// What orvanta-remote knows of the player: the status and folder datagrams read
// into text, the playlist pieced together from the rotating title windows,
// and the tracks seen playing.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "proto/wire.h"
#include "state/folder_listing.h"
#include "state/play_state.h"

namespace orvanta::desktop {

// "m:ss.t"; negative values (the host may answer -1) as "-".
std::string FormatMs(int32_t ms);

// One line for a status datagram: current title, position / length,
// playing, paused or stopped, mono or stereo, entry, and the playlist window
// in playlist order.
std::string FormatStatus(const StatusView& status);
// The same with the state as known from more than the status alone.
std::string FormatStatus(const StatusView& status, PlayState state);
// The same without the window: title, position / length, state, entry.
std::string FormatState(const StatusView& status);
std::string FormatState(const StatusView& status, PlayState state);
// One line for a folder: its entry count and its first entries, numbered
// from 0 as the browse commands take them.
std::string FormatFolder(const FolderListing& listing);

struct TrackSeen {
  int32_t index;  // playlist index (low 16 bits, as sent)
  std::string title;
  int32_t lengthMs;
  int32_t firstMs;  // positions reported while it was current
  int32_t lastMs;
};

class PlayerView {
 public:
  // Tracks kept, the last ones: statuses that change the track at every
  // turn (a player skipping, or a forged stream) are counted, not kept.
  static constexpr size_t TracksKept = 200;

  void Take(const StatusView& status);

  int32_t entryCount() const { return entryCount_; }
  // Titles learned so far, by playlist index.
  const std::map<int32_t, std::string>& playlist() const { return playlist_; }
  const std::deque<TrackSeen>& tracks() const { return tracks_; }
  uint64_t tracksForgotten() const { return tracksForgotten_; }  // before the kept ones
  // Every title of the playlist known.
  bool complete() const { return entryCount_ >= 0 && playlist_.size() == size_t(entryCount_); }
  // Whether status tells of another playlist than the one known: another
  // count, or another title at an index known (a window over indexes not
  // known yet tells nothing).
  bool Differs(const StatusView& status) const;
  // Moves on whenever the count or a title known changes.
  uint64_t revision() const { return revision_; }

 private:
  int32_t entryCount_ = -1;
  std::map<int32_t, std::string> playlist_;
  std::deque<TrackSeen> tracks_;
  uint64_t tracksForgotten_ = 0;
  uint64_t revision_ = 0;
};

}  // namespace orvanta::desktop
