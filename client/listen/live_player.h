// listen --play: the blocks the assembler plays, in position order (a
// datagram later than its reorder window is dropped and counted late),
// handed to a sound card on a thread of their own behind a jitter buffer:
// the queue fills to bufferMs before it plays, and again whenever it runs
// dry (an underrun), the card fed silence meanwhile. Held well above its
// target (a burst after a stall, a sound server slow to start, or a card
// whose clock runs slower than the player's) the queue is brought back: a
// block is skipped every other block (every block when far over), the
// sound fading out and in across the skip as over a lost block, so the
// trimming is a little time taken out, never a click.
//
// A lost block is concealed: the sound fades out over FadeFrames from the
// last frame played to silence and fades in again with the next block, so
// neither a step nor stale audio is heard. A block missing one channel
// plays the other on both, as does a mono stream.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/audio_device.h"
#include "listen/stream_assembler.h"

namespace orvanta::desktop {

// Blocks that fill a jitter buffer of bufferMs (one at least).
int JitterBlocks(int bufferMs);

// The assembler's reorder window while playing live: a block still missing
// a channel, or one before it, waits this long for a datagram that came out
// of order, on top of the jitter buffer (a whole block is played at once).
constexpr int LiveReorderBlocks = 2;

// Blocks into interleaved stereo frames, with the fades of concealment.
class BlockRenderer {
 public:
  static constexpr int FadeFrames = 64;  // 1.5 ms

  // Appends BlockSamples frames for block.
  void Block(const PlayedBlock& block, std::vector<int16_t>& out);
  // Appends count frames: a fade from the last frame to silence, then silence.
  void Silence(size_t count, std::vector<int16_t>& out);
  // Fades the last FadeFrames frames of out to silence; the next block fades in.
  void FadeOut(std::vector<int16_t>& out);

 private:
  int16_t lastLeft_ = 0, lastRight_ = 0;
  bool fadeIn_ = false;
};

class LivePlayer {
 public:
  struct Counts {
    uint64_t played = 0;     // blocks that reached the card
    uint64_t concealed = 0;  // lost blocks played as a fade to silence
    uint64_t underruns = 0;  // times the card had to be fed silence
    uint64_t dropped = 0;    // blocks dropped because the card fell that far behind
    uint64_t trimmed = 0;    // blocks skipped to bring the queue back to its target
    uint64_t cut = 0;        // blocks still queued when Stop ended the playing
  };

  // Starts the thread that feeds device.
  LivePlayer(std::unique_ptr<AudioDevice> device, int bufferMs);
  ~LivePlayer();

  void Push(const PlayedBlock& block);
  // Plays out what is queued and ends the thread.
  void Finish();
  // Ends the thread now: what is queued is dropped, the card not drained
  // (a listen that is told to stop stops, not two seconds later).
  void Stop();

  Counts counts() const;
  int queuedMs() const;
  // Set when the card failed: what it said.
  std::string error() const;

 private:
  struct Queued {
    PlayedBlock block;
    std::vector<int16_t> left, right;
  };
  void Run();
  // To the card; false, with error_ set and the queue ended, when it failed.
  bool Write(const std::vector<int16_t>& frames);
  void Played(bool concealed);  // a block reached the card
  void DrainUnlessStopped();
  // With the lock held, after a block was taken: skips the next one when
  // the queue is held too far above its target; true when it did.
  bool TrimLocked();

  std::unique_ptr<AudioDevice> device_;
  size_t primeBlocks_;
  size_t maxQueued_;
  size_t trimTurn_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Queued> queue_;
  bool finishing_ = false;
  bool stopped_ = false;
  Counts counts_;
  std::string error_;
  std::thread thread_;
};

}  // namespace orvanta::desktop
