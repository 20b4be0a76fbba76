// The player's transport, on the main thread: the buttons, the track that
// plays on its own decode thread, and what follows the end of a track.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>

#include "decoder.h"
#include "options.h"
#include "playlist.h"
#include "proto/host_abi.h"
#include "quit_request.h"
#include "track_audio.h"

namespace hostsim {

class Transport {
 public:
  // window: gets TrackEndMessage when a track has played out by itself.
  Transport(orvanta::TOutModule* module, HWND window, Playlist& playlist, const TrackAudio& audio,
            const Options& options, QuitRequest& quit);

  // A button (prev, play, pause, stop, next); any other id does nothing.
  void Press(UINT button);
  // The current entry from its start.
  void StartPlayback();
  // A player's stop: the decode thread is told to end and waited for
  // without pumping messages, then the output Closed.
  void StopPlayback(const char* why);
  // TrackEndMessage: the next entry plays, or the playlist has ended.
  void OnTrackEnd(uint32_t generation);

  bool Playing() const { return decoder_ != nullptr; }
  bool Paused() const { return paused_; }
  // The position a player shows: what its output has played (the output's
  // clock, not how far its decoder has read), -1 while stopped.
  int32_t PositionMs() const;
  // Handed to the decode thread of the track playing, if any.
  void Seek(int32_t ms);
  void Stall(int32_t ms);

 private:
  void Step(UINT button);  // prev or next
  void Play();
  void Pause();
  void Stop();

  orvanta::TOutModule* module_;
  HWND window_;
  Playlist& playlist_;
  const TrackAudio& audio_;
  const Options& options_;
  QuitRequest& quit_;
  std::unique_ptr<Decoder> decoder_;
  bool paused_ = false;
  uint32_t generation_ = 0;
};

}  // namespace hostsim
