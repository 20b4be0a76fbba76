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
//   {"datagrams":"all"|"control"|false}     a program (listen --bridge) wants the
//                                           plugin's own datagrams, unchanged, as
//                                           binary messages: all, or status and
//                                           folder only; nothing else binary then
// and, as a binary message, a command word of the plugin's protocol (4
// bytes, or 8 for a browse command), sent on to the plugin as it is; the
// word 0 (ask for the stream) is answered by the bridge itself with the
// last status and folder datagrams, as the bridge keeps the stream coming.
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

// Which of the plugin's datagrams a WebSocket client is sent as they are.
enum class DatagramFeed { Off, Control, All };

struct PageCommand {
  enum Kind { None, Press, Enter, Back, Play, Audio, Feed, Word } kind = None;
  uint8_t flags = 0;                      // Press: one transport flag
  uint32_t index = 0;                     // Enter, Play: 0..BrowseIndexMask
  bool audio = false;                     // Audio: on or off
  DatagramFeed feed = DatagramFeed::Off;  // Feed
  uint8_t word[8] = {};                   // Word: the command's bytes
  uint8_t wordBytes = 0;                  // Word: 4 or 8
  // A Word that is the plain ask for the stream (transport word 0).
  bool IsAsk() const;
};

PageCommand ParsePageCommand(const std::string& text);
// A binary message: a transport word (4 bytes) or a browse command (8
// bytes, its first word the browse mark); None otherwise.
PageCommand ParseWordCommand(const std::string& bytes);

// Entries of the playlist shown around the current one.
constexpr int PlaylistShownBefore = 5;
constexpr int PlaylistShown = 30;
// A folder's entries sent at most (a folder of more shows its first ones).
constexpr int FolderShownMax = 5000;

nlohmann::json StatusJson(const StatusView& status, const desktop::PlayerView& view,
                          desktop::PlayState state);
nlohmann::json FolderJson(const desktop::FolderListing& listing);

}  // namespace orvanta::web
