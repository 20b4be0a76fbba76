// Turns audio datagrams, as they arrive, into a gapless run of blocks.
//
// Each block of BlockSamples samples comes as a flagged (first channel) datagram and,
// in stereo, an unflagged one with the same position. Datagrams are held for
// a few blocks so that late or reordered ones still find their place; a block
// is played once a datagram ReorderBlocks ahead of it has arrived, or at
// Finish. A slot with nothing in it by then is played as silence and counted
// lost; a datagram for a slot already played is counted late and dropped.
//
// A block with both channels can no longer change: it is played as soon as
// every slot before it has been, without waiting for the window, and a
// datagram for it that comes while the window still covers it counts as a
// duplicate, as it would if the block were held. A block with one channel
// waits, the other may still come: in a mono stream every block waits the
// window, as its shape (Mono, or stereo missing a channel) depends on what
// comes after it. Everything else is reckoned from the window's start, the
// slot where the window alone would have played up to, so what is played
// and counted is the same as if every block waited, only sooner.
//
// The stream is taken up at its first flagged datagram: one that comes
// alone before it belongs to a block that began before listening did.
//
// Positions restart at 0 whenever the player opens, flushes or closes its
// output (a new track, a seek): position 0 met again with a channel already
// taken for it, or any position further behind than the reorder window,
// starts a new segment. A channel of position 0 not yet seen is only late
// or reordered, at the start of a stream as across the 2^30 wrap.
//
// A forward gap wider than the reorder window is filled with silence only
// while all the silence of the segment, this gap's with the rest, is no
// more than the audio that came in it, and the gap no wider than
// MaxFilledGapBlocks: otherwise it starts a new segment. An empty slot that
// would make the segment's silence outgrow its audio is skipped, not
// played, so what is played is never more than twice what arrived.
//
// A first channel alone is a stereo block that lost its second channel when
// a second channel came near it (within the reorder window), but not after
// a mono block: a mono stream (DownMono) that turns stereo stays mono up to
// the first block that brings its second channel.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "proto/wire.h"

namespace orvanta::desktop {

enum class BlockShape {
  Stereo,        // both channels
  Mono,          // first channel only, and no second channel anywhere near
  MissingRight,  // stereo stream, second channel lost
  MissingLeft,   // stereo stream, first channel lost
  Missing,       // nothing arrived for this slot: silence
};

struct PlayedBlock {
  int segment;        // counts from 0; a new one at each restart of positions
  uint32_t position;  // stream position of the first sample, modulo 2^30
  BlockShape shape;
  const int16_t* left;   // BlockSamples samples; silence where missing
  const int16_t* right;  // BlockSamples samples; the first channel when Mono
};

struct StreamCounts {
  uint64_t datagrams = 0;   // audio datagrams taken
  uint64_t blocks = 0;      // slots played with at least one channel
  uint64_t lost = 0;        // slots played as silence: nothing came in time
  uint64_t halves = 0;      // stereo slots played with one channel missing
  uint64_t late = 0;        // datagrams that came after their slot was played
  uint64_t duplicates = 0;  // a channel that was already there
  uint64_t misaligned = 0;  // positions that are no multiple of BlockSamples
  uint64_t skipped = 0;     // slots jumped over: a gap too wide to fill, silence beyond the audio
  int segments = 0;
};

class StreamAssembler {
 public:
  using Sink = std::function<void(const PlayedBlock&)>;

  // A forward gap wider than this many blocks (about 3 s) is not filled
  // with silence: the stream goes on as a new segment.
  static constexpr int MaxFilledGapBlocks = 64;

  explicit StreamAssembler(Sink sink, int reorderBlocks = 8);

  void Take(const AudioView& audio);
  // A channel of a block that came decoded (the lossless form): position
  // and channel as an audio datagram's, BlockSamples samples.
  void TakeSamples(uint32_t position, bool firstChannel, const int16_t* samples);
  // Plays everything still held, but a last block of a stereo stream that
  // has only its first channel yet.
  void Finish();

  const StreamCounts& counts() const { return counts_; }

 private:
  struct Slot {
    bool hasLeft = false;
    bool hasRight = false;
    std::vector<int16_t> left;
    std::vector<int16_t> right;
  };

  // Signed distance in samples from the window's start, positions taken
  // modulo 2^30.
  int64_t Offset(uint32_t position) const;
  uint32_t DuePosition() const;  // stream position of slot due_
  bool NextIsWhole() const;      // slot played_ has both its channels
  void StartSegment(uint32_t position);
  void PlayNext();
  void Count(BlockShape shape);  // the block played, in counts_
  void SkipNext();
  void Advance(uint8_t seen);
  void PlayAll();
  bool StereoNear() const;
  int64_t SilenceAhead() const;
  // Whether that channel of slot came already (held, or played lately).
  bool ChannelSeen(int64_t slot, bool firstChannel) const;
  // Take's work, with the samples either decoded from audio or, when pcm
  // is given, as they are.
  void TakeChannel(const AudioView& audio, const int16_t* pcm);
  // The slot a channel at position fills, a new segment begun where the
  // stream restarted or skipped ahead; false for one too late to play.
  bool SlotOf(uint32_t position, bool firstChannel, int64_t& slot);
  // The channel kept in its slot, or counted as a duplicate.
  void Store(int64_t slot, const AudioView& audio, const int16_t* pcm);
  void Decode(const AudioView& audio, const int16_t* pcm, std::vector<int16_t>& out);

  Sink sink_;
  int reorder_;
  bool started_ = false;
  int segment_ = -1;
  uint32_t next_ = 0;             // position of the next slot to play
  int64_t lastRight_ = -1;        // number of the last played slot with a second channel
  bool monoRun_ = false;          // the last block played with a channel was Mono
  int64_t played_ = 0;            // slots played in this segment: the next one's number
  int64_t due_ = 0;               // the window's start: slots before it were due to play
  int64_t highest_ = -1;          // highest slot number taken in this segment
  std::map<int64_t, Slot> held_;  // by slot number within the segment
  std::vector<uint8_t> recent_;   // channels of the slots played last: bit 0 first, bit 1 second
  int64_t segmentBlocks_ = 0;     // slots of this segment with a channel that came
  int64_t segmentSilence_ = 0;    // slots of this segment played as silence
  StreamCounts counts_;
  std::vector<int16_t> silence_;
};

}  // namespace orvanta::desktop
