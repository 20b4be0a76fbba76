// What the main window answers the plugin: WM_USER's queries (position,
// length, entries, current index, titles) and its clear of the playlist,
// and the file names WM_COPYDATA appends.
#pragma once
#include <windows.h>

#include <cstdint>

#include "playlist.h"
#include "track_audio.h"
#include "transport.h"

namespace hostsim {

class WindowQueries {
 public:
  // stableTitles: a title's address stays valid, else the player's one
  // buffer that every title query overwrites.
  WindowQueries(Playlist& playlist, const TrackAudio& audio, const Transport& transport,
                bool stableTitles);

  LRESULT OnUser(WPARAM wParam, LPARAM lParam);
  LRESULT OnCopyData(LPARAM lParam);

 private:
  LRESULT Position(WPARAM wParam) const;
  const char* TitleAnswer(int32_t index);
  void AddFile(const char* text, size_t length);

  Playlist& playlist_;
  const TrackAudio& audio_;
  const Transport& transport_;
  bool stableTitles_;
  char titleBuffer_[4096] = {};  // the player's one title buffer
};

}  // namespace hostsim
