// The JSON the bridge and the page exchange over the WebSocket.
//
// Bridge to page (text messages; audio goes as binary, audio_frame.h):
//   {"type":"state", "heard":bool, "plugin":"a.b.c.d:port",
//    "status":{title, positionMs, lengthMs, state ("playing", "paused" or
//              "stopped"), playing, mono, index, count,
//              playlist:[{index, title, current}]} or null,
//    "folder":{count, known, complete, belowRoot, entries:[{index, name}]} or null}
//   {"type":"stats", "stream":{blocks, lost, late, halves, segments}, "listeners":n, ...}
// Page to bridge, one command a message:
//   {"press":"prev|play|pause|stop|next"}   a button
//   {"enter":N} {"play":N}                  entry N of the folder shown
//   {"back":true}                           up one folder (nothing at the root)
//   {"audio":true|false}                    this page wants the audio, or not
// Anything else is ignored. No message names a host: the bridge talks to
// the one plugin it was started for.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "state/folder_listing.h"
#include "state/play_state.h"
#include "state/player_view.h"
#include "proto/wire.h"

namespace orvanta::web {

struct PageCommand {
  enum Kind { None, Press, Enter, Back, Play, Audio } kind = None;
  uint8_t flags = 0;    // Press: one transport flag
  uint32_t index = 0;   // Enter, Play: 0..BrowseIndexMask
  bool audio = false;   // Audio: on or off
};

PageCommand ParsePageCommand(const std::string& text);

// Entries of the playlist shown around the current one.
constexpr int PlaylistShownBefore = 5;
constexpr int PlaylistShown = 30;
// A folder's entries sent at most (a folder of more shows its first ones).
constexpr int FolderShownMax = 5000;

nlohmann::json StatusJson(const StatusView& status, const desktop::PlayerView& view,
                          desktop::PlayState state);
nlohmann::json FolderJson(const desktop::FolderListing& listing);

}  // namespace orvanta::web
