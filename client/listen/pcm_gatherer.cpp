/*
 * Rebuilds blocks from numbered parts: Take finds or opens the entry for a part's position and
 * form, copies its samples to their place, and calls sink_ once every part's bit is set.
 */
#include "listen/pcm_gatherer.h"

namespace orvanta::desktop {

PcmGatherer::Pending& PcmGatherer::PendingFor(const PcmView& part) {
  for (Pending& p : pending_)
    if (p.position == part.blockPosition && p.mono == part.mono) return p;
  // The front entry was opened first, so a ninth block pushes it out.
  if (pending_.size() >= HeldBlocks) {
    pending_.pop_front();
    ++dropped_;
  }
  Pending p;
  p.position = part.blockPosition;
  p.mono = part.mono;
  p.left.assign(BlockSamples, 0);
  if (!part.mono) p.right.assign(BlockSamples, 0);
  pending_.push_back(std::move(p));
  return pending_.back();
}

void PcmGatherer::Take(const PcmView& part) {
  Pending& p = PendingFor(part);
  const uint32_t bit = 1u << part.part;
  if (p.have & bit) return;  // a duplicate
  p.have |= bit;
  const int frames = part.frames();
  // Part 2 of parts with 100 frames begins at frame 200.
  const int first = part.part * frames;
  const int step = part.mono ? 2 : 4;
  for (int i = 0; i < frames; ++i) {
    p.left[first + i] = static_cast<int16_t>(GetU16(part.samples + step * i));
    if (!part.mono) p.right[first + i] = static_cast<int16_t>(GetU16(part.samples + step * i + 2));
  }
  const int parts = part.mono ? PcmMonoParts : PcmStereoParts;
  // For 3 parts the full mask is (1 << 3) - 1 = 7.
  if (p.have != (1u << parts) - 1) return;
  sink_(p.position, p.left.data(), p.mono ? nullptr : p.right.data());
  // Erased only after the sink has read its samples.
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (&*it == &p) {
      pending_.erase(it);
      break;
    }
  }
}

void PcmGatherer::Finish() {
  dropped_ += pending_.size();
  pending_.clear();
}

}  // namespace orvanta::desktop
