#include "listen/stream_assembler.h"

#include <algorithm>

#include "proto/adpcm.h"

namespace orvanta::desktop {

StreamAssembler::StreamAssembler(Sink sink, int reorderBlocks)
    : sink_(std::move(sink)), reorder_(std::max(1, reorderBlocks)), silence_(BlockSamples, 0) {}

uint32_t StreamAssembler::DuePosition() const {
  const int64_t modulus = AudioPositionModulus;
  const int64_t back = (played_ - due_) * BlockSamples % modulus;
  return uint32_t((int64_t(next_) - back + modulus) % modulus);
}

int64_t StreamAssembler::Offset(uint32_t position) const {
  const int64_t modulus = AudioPositionModulus;
  int64_t d = (int64_t(position) - int64_t(DuePosition())) % modulus;
  if (d < 0) d += modulus;
  if (d >= modulus / 2) d -= modulus;
  return d;
}

void StreamAssembler::StartSegment(uint32_t position) {
  started_ = true;
  ++segment_;
  ++counts_.segments;
  next_ = position;
  played_ = 0;
  due_ = 0;
  highest_ = -1;
  lastRight_ = -1;
  monoRun_ = false;
  held_.clear();
  recent_.clear();
  segmentBlocks_ = 0;
  segmentSilence_ = 0;
}

bool StreamAssembler::ChannelSeen(int64_t slot, bool firstChannel) const {
  const uint8_t bit = firstChannel ? 1 : 2;
  if (slot >= played_) {
    auto it = held_.find(slot);
    return it != held_.end() && (firstChannel ? it->second.hasLeft : it->second.hasRight);
  }
  const int64_t back = played_ - 1 - slot;  // 0: the slot played last
  // Older than recent_ reaches, or before the segment's first slot: taken as seen, so position 0
  // there starts a new segment.
  if (back >= int64_t(recent_.size())) return true;
  return (recent_[recent_.size() - 1 - size_t(back)] & bit) != 0;
}

void StreamAssembler::Decode(const AudioView& audio, const int16_t* pcm,
                             std::vector<int16_t>& out) {
  if (pcm != nullptr) {
    out.assign(pcm, pcm + BlockSamples);
    return;
  }
  out.resize(BlockSamples);
  DecodeAdpcmBlock(audio.header, audio.codes, BlockSamples, out.data());
}

void StreamAssembler::Take(const AudioView& audio) { TakeChannel(audio, nullptr); }

void StreamAssembler::TakeSamples(uint32_t position, bool firstChannel, const int16_t* samples) {
  // The header 0 and null codes are not read, as Decode returns early when it has samples.
  TakeChannel(AudioView{position, firstChannel, 0, nullptr}, samples);
}

void StreamAssembler::TakeChannel(const AudioView& audio, const int16_t* pcm) {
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
  due_ = std::max(due_, highest_ - reorder_ + 1);
  while (played_ < due_) PlayNext();
  while (NextIsWhole()) PlayNext();
}

bool StreamAssembler::NextIsWhole() const {
  auto it = held_.find(played_);
  return it != held_.end() && it->second.hasLeft && it->second.hasRight;
}

bool StreamAssembler::SlotOf(uint32_t position, bool firstChannel, int64_t& slot) {
  slot = due_ + Offset(position) / BlockSamples;
  // The player never sends a position twice in one stream, so position 0
  // met again with that channel already taken is a new stream; so is
  // anything further behind than the reorder window.
  bool again = slot < due_ - reorder_;
  if (!again && position == 0 && slot <= highest_) again = ChannelSeen(slot, firstChannel);
  if (again) {
    PlayAll();
    StartSegment(position);
    slot = 0;
  } else if (slot < due_) {
    ++counts_.late;
    return false;
  } else if (slot < played_) {
    ++counts_.duplicates;  // a whole block, played before its window ran out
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

void StreamAssembler::Store(int64_t slot, const AudioView& audio, const int16_t* pcm) {
  Slot& s = held_[slot];
  // Counted once a slot, not once a channel, because it is weighed against silent slots.
  if (!s.hasLeft && !s.hasRight) ++segmentBlocks_;
  bool& has = audio.firstChannel ? s.hasLeft : s.hasRight;
  if (has) {
    ++counts_.duplicates;
  } else {
    has = true;
    Decode(audio, pcm, audio.firstChannel ? s.left : s.right);
  }
}

int64_t StreamAssembler::SilenceAhead() const {
  // Played as silence already, and the empty slots held that will be
  // unless their datagrams still come.
  const int64_t pending = std::max<int64_t>(0, highest_ - played_ + 1) - int64_t(held_.size());
  return segmentSilence_ + pending;
}

bool StreamAssembler::StereoNear() const {
  if (lastRight_ >= 0 && played_ - lastRight_ <= reorder_) return true;
  for (const auto& [number, slot] : held_) {
    // The map is in slot order, so nothing beyond this one can be within the window.
    if (number > played_ + reorder_) break;
    if (slot.hasRight) return true;
  }
  return false;
}

void StreamAssembler::PlayNext() {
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

void StreamAssembler::Count(BlockShape shape) {
  if (shape == BlockShape::Missing) {
    ++counts_.lost;
    ++segmentSilence_;
    return;
  }
  ++counts_.blocks;
  if (shape == BlockShape::MissingLeft || shape == BlockShape::MissingRight) ++counts_.halves;
}

void StreamAssembler::SkipNext() {
  ++counts_.skipped;
  Advance(0);
}

void StreamAssembler::Advance(uint8_t seen) {
  recent_.push_back(seen);
  // Back to the window's start, up to reorder_ whole blocks ahead of it.
  if (recent_.size() > 2 * size_t(reorder_) + 1) recent_.erase(recent_.begin());
  ++played_;
  next_ = (next_ + BlockSamples) % AudioPositionModulus;
}

void StreamAssembler::PlayAll() {
  while (played_ <= highest_) PlayNext();
  due_ = played_;
}

void StreamAssembler::Finish() {
  // Listening that ends between a block's two datagrams leaves the last
  // one without its second channel: it was cut off, not lost.
  auto last = held_.find(highest_);
  if (last != held_.end() && last->second.hasLeft && !last->second.hasRight && StereoNear()) {
    held_.erase(last);
    // Lowered with the erase, or PlayAll would play the slot as a lost block.
    --highest_;
  }
  PlayAll();
}

}  // namespace orvanta::desktop
