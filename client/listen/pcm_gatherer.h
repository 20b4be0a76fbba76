// The lossless form's parts put back together into blocks. Each part holds
// a slice of one block (both channels, or the mono mix); a block is passed
// on as soon as all its parts have come, in whatever order. A block still
// missing a part when HeldBlocks newer ones are waiting, or at Finish, is
// dropped whole: the assembler then finds its slot empty and conceals it as
// any lost block, rather than playing a block with a hole in it.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "proto/wire.h"

namespace orvanta::desktop {

class PcmGatherer {
 public:
  // A whole block at position: left and right, or right null for the mono mix.
  using Sink = std::function<void(uint32_t position, const int16_t* left, const int16_t* right)>;

  static constexpr size_t HeldBlocks = 8;

  explicit PcmGatherer(Sink sink) : sink_(std::move(sink)) {}

  void Take(const PcmView& part);
  // Drops the blocks still waiting for a part.
  void Finish();

  uint64_t dropped() const { return dropped_; }  // blocks that missed a part

 private:
  struct Pending {
    uint32_t position = 0;
    bool mono = false;
    uint32_t have = 0;  // bit n: part n came
    std::vector<int16_t> left, right;
  };
  Pending& PendingFor(const PcmView& part);

  Sink sink_;
  std::deque<Pending> pending_;  // oldest first
  uint64_t dropped_ = 0;
};

}  // namespace orvanta::desktop
