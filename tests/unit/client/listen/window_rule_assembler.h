// The assembler's rule before whole blocks were played at once: every
// block waits until a datagram ReorderBlocks ahead of it has arrived, or
// Finish. Kept as the reference that the played sequence and the counts
// must still match, block for block.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "listen/stream_assembler.h"
#include "proto/adpcm.h"

namespace orvanta::desktop::reference {

class WindowRuleAssembler {
 public:
  using Sink = std::function<void(const PlayedBlock&)>;

  // A forward gap wider than this many blocks (about 3 s) is not filled
  // with silence: the stream goes on as a new segment.
  static constexpr int MaxFilledGapBlocks = StreamAssembler::MaxFilledGapBlocks;

  explicit WindowRuleAssembler(Sink sink, int reorderBlocks = 8);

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

  // Signed distance in samples from the playout point, positions taken
  // modulo 2^30.
  int64_t Offset(uint32_t position) const;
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
  int64_t highest_ = -1;          // highest slot number taken in this segment
  std::map<int64_t, Slot> held_;  // by slot number within the segment
  std::vector<uint8_t> recent_;   // channels of the slots played last: bit 0 first, bit 1 second
  int64_t segmentBlocks_ = 0;     // slots of this segment with a channel that came
  int64_t segmentSilence_ = 0;    // slots of this segment played as silence
  StreamCounts counts_;
  std::vector<int16_t> silence_;
};

inline WindowRuleAssembler::WindowRuleAssembler(Sink sink, int reorderBlocks)
    : sink_(std::move(sink)), reorder_(std::max(1, reorderBlocks)), silence_(BlockSamples, 0) {}

inline int64_t WindowRuleAssembler::Offset(uint32_t position) const {
  const int64_t modulus = AudioPositionModulus;
  int64_t d = (int64_t(position) - int64_t(next_)) % modulus;
  if (d < 0) d += modulus;
  if (d >= modulus / 2) d -= modulus;
  return d;
}

inline void WindowRuleAssembler::StartSegment(uint32_t position) {
  started_ = true;
  ++segment_;
  ++counts_.segments;
  next_ = position;
  played_ = 0;
  highest_ = -1;
  lastRight_ = -1;
  monoRun_ = false;
  held_.clear();
  recent_.clear();
  segmentBlocks_ = 0;
  segmentSilence_ = 0;
}

inline bool WindowRuleAssembler::ChannelSeen(int64_t slot, bool firstChannel) const {
  const uint8_t bit = firstChannel ? 1 : 2;
  if (slot >= played_) {
    auto it = held_.find(slot);
    return it != held_.end() && (firstChannel ? it->second.hasLeft : it->second.hasRight);
  }
  const int64_t back = played_ - 1 - slot;  // 0: the slot played last
  if (back >= int64_t(recent_.size())) return true;
  return (recent_[recent_.size() - 1 - size_t(back)] & bit) != 0;
}

inline void WindowRuleAssembler::Decode(const AudioView& audio, const int16_t* pcm,
                                        std::vector<int16_t>& out) {
  if (pcm != nullptr) {
    out.assign(pcm, pcm + BlockSamples);
    return;
  }
  out.resize(BlockSamples);
  DecodeAdpcmBlock(audio.header, audio.codes, BlockSamples, out.data());
}

inline void WindowRuleAssembler::Take(const AudioView& audio) { TakeChannel(audio, nullptr); }

inline void WindowRuleAssembler::TakeSamples(uint32_t position, bool firstChannel,
                                             const int16_t* samples) {
  TakeChannel(AudioView{position, firstChannel, 0, nullptr}, samples);
}

inline void WindowRuleAssembler::TakeChannel(const AudioView& audio, const int16_t* pcm) {
  ++counts_.datagrams;
  const uint32_t position = audio.position % AudioPositionModulus;
  if (position % BlockSamples != 0) {
    ++counts_.misaligned;
    return;
  }
  if (!started_) {
    // Listening that begins between a block's two datagrams: that block's
    // first channel went to whoever the plugin streamed to before.
    if (!audio.firstChannel) return;
    StartSegment(position);
  }

  int64_t slot = 0;
  if (!SlotOf(position, audio.firstChannel, slot)) return;
  Store(slot, audio, pcm);
  highest_ = std::max(highest_, slot);
  while (highest_ - played_ >= reorder_) PlayNext();
}

inline bool WindowRuleAssembler::SlotOf(uint32_t position, bool firstChannel, int64_t& slot) {
  slot = played_ + Offset(position) / BlockSamples;
  // The player never sends a position twice in one stream, so position 0
  // met again with that channel already taken is a new stream; so is
  // anything further behind than the reorder window.
  bool again = slot < played_ - reorder_;
  if (!again && position == 0 && slot <= highest_) again = ChannelSeen(slot, firstChannel);
  if (again) {
    PlayAll();
    StartSegment(position);
    slot = 0;
  } else if (slot < played_) {
    ++counts_.late;
    return false;
  }
  const int64_t gap = slot - std::max(highest_, played_ - 1) - 1;
  if (gap > reorder_ && (gap > MaxFilledGapBlocks || SilenceAhead() + gap > segmentBlocks_)) {
    PlayAll();
    counts_.skipped += uint64_t(gap);
    StartSegment(position);
    slot = 0;
  }
  return true;
}

inline void WindowRuleAssembler::Store(int64_t slot, const AudioView& audio, const int16_t* pcm) {
  Slot& s = held_[slot];
  if (!s.hasLeft && !s.hasRight) ++segmentBlocks_;
  bool& has = audio.firstChannel ? s.hasLeft : s.hasRight;
  if (has) {
    ++counts_.duplicates;
  } else {
    has = true;
    Decode(audio, pcm, audio.firstChannel ? s.left : s.right);
  }
}

inline int64_t WindowRuleAssembler::SilenceAhead() const {
  // Played as silence already, and the empty slots held that will be
  // unless their datagrams still come.
  const int64_t pending = std::max<int64_t>(0, highest_ - played_ + 1) - int64_t(held_.size());
  return segmentSilence_ + pending;
}

inline bool WindowRuleAssembler::StereoNear() const {
  if (lastRight_ >= 0 && played_ - lastRight_ <= reorder_) return true;
  for (const auto& [number, slot] : held_) {
    if (number > played_ + reorder_) break;
    if (slot.hasRight) return true;
  }
  return false;
}

inline void WindowRuleAssembler::PlayNext() {
  PlayedBlock block{segment_, next_, BlockShape::Missing, silence_.data(), silence_.data()};
  auto it = held_.find(played_);
  if (it == held_.end() && segmentSilence_ >= segmentBlocks_) {
    SkipNext();  // the segment's silence would outgrow its audio
    return;
  }
  if (it != held_.end()) {
    const Slot& s = it->second;
    if (s.hasLeft) block.left = s.left.data();
    if (s.hasRight) block.right = s.right.data();
    if (s.hasLeft && s.hasRight) {
      block.shape = BlockShape::Stereo;
    } else if (s.hasRight) {
      block.shape = BlockShape::MissingLeft;
    } else if (!monoRun_ && StereoNear()) {
      block.shape = BlockShape::MissingRight;
    } else {
      block.shape = BlockShape::Mono;
      block.right = block.left;
    }
    if (s.hasRight) lastRight_ = played_;
    monoRun_ = block.shape == BlockShape::Mono;
  }
  Count(block.shape);
  sink_(block);
  uint8_t seen = 0;
  if (it != held_.end()) {
    seen = uint8_t((it->second.hasLeft ? 1 : 0) | (it->second.hasRight ? 2 : 0));
    held_.erase(it);
  }
  Advance(seen);
}

inline void WindowRuleAssembler::Count(BlockShape shape) {
  if (shape == BlockShape::Missing) {
    ++counts_.lost;
    ++segmentSilence_;
    return;
  }
  ++counts_.blocks;
  if (shape == BlockShape::MissingLeft || shape == BlockShape::MissingRight) ++counts_.halves;
}

inline void WindowRuleAssembler::SkipNext() {
  ++counts_.skipped;
  Advance(0);
}

inline void WindowRuleAssembler::Advance(uint8_t seen) {
  recent_.push_back(seen);
  if (recent_.size() > size_t(reorder_) + 1) recent_.erase(recent_.begin());
  ++played_;
  next_ = (next_ + BlockSamples) % AudioPositionModulus;
}

inline void WindowRuleAssembler::PlayAll() {
  while (played_ <= highest_) PlayNext();
}

inline void WindowRuleAssembler::Finish() {
  // Listening that ends between a block's two datagrams leaves the last
  // one without its second channel: it was cut off, not lost.
  auto last = held_.find(highest_);
  if (last != held_.end() && last->second.hasLeft && !last->second.hasRight && StereoNear()) {
    held_.erase(last);
    --highest_;
  }
  PlayAll();
}

}  // namespace orvanta::desktop::reference
