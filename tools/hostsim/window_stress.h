// --window-stress: the calls a player makes on its window thread while its
// decode thread writes: the fade-out stop's Pause and Flush (and in_midi's
// resume Flush), in_mp3's and in_mod's Pause, the volume and pan sliders,
// and the clock its display reads. One call every period while a track
// plays and is not paused, each in turn.
#pragma once
#include <windows.h>

#include <cstdint>

#include "proto/host_abi.h"
#include "transport.h"

namespace hostsim {

class WindowStress {
 public:
  WindowStress(int32_t periodMs, orvanta::TOutModule* module, const Transport& transport);
  // Makes the next call if it is due; answers the message loop's timeout,
  // cut to one period.
  DWORD Tick(DWORD timeout);
  // The number of calls made, at quit.
  void LogEnd() const;

 private:
  void Step();

  int32_t periodMs_;
  orvanta::TOutModule* module_;
  const Transport& transport_;
  int64_t steps_ = 0, nextMs_ = 0;
};

}  // namespace hostsim
