// While no block comes (the player paused or stopped, or the stream with
// another client), the Icecast source feeds its encoder silence at the
// stream's pace: Icecast drops a source that sends nothing for its
// source-timeout (10 s by default), and with it every listener of the mount.
// The silence covers the quiet time from the last block on, so the mount's
// clock runs on as the wall clock does; blocks that come again end it.
#pragma once
#include <cstdint>

#include "proto/wire.h"

namespace orvanta::engines {

class MountSilence {
 public:
  static constexpr double QuietMs = 1000;  // no block for this long: silence begins
  static constexpr double BlockMs = BlockSamples * 1000.0 / 44100;

  explicit MountSilence(double now) : lastBlock_(now) {}

  // A block of the stream went to the encoder at now.
  void Played(double now) {
    lastBlock_ = now;
    silent_ = 0;
  }
  // How many silent blocks are owed at now; the caller writes them.
  int64_t Owed(double now) {
    if (now - lastBlock_ < QuietMs) return 0;
    const int64_t due = int64_t((now - lastBlock_) / BlockMs);
    const int64_t owed = due - silent_;
    silent_ = due;
    return owed;
  }

 private:
  double lastBlock_;
  int64_t silent_ = 0;  // silent blocks written since the last block
};

}  // namespace orvanta::engines
