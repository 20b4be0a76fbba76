#include "listen/live_player.h"

#include <algorithm>

namespace orvanta::desktop {

namespace {

constexpr int SampleRate = 44100;
// Frames of silence written at a time while nothing is queued.
constexpr size_t GapFrames = 441;
// How far behind the card may fall before blocks are dropped. A sound
// server can take a second to start a stream (PulseAudio's null sink does).
constexpr int BehindMs = 2000;
// Over the target by more than this, the queue is trimmed ...
constexpr size_t TrimSlackBlocks = 1;
// ... every block while over by more than this, else every other block.
constexpr int FarOverMs = 1000;

int BlocksFor(int ms) {
  return int((int64_t(ms) * SampleRate / 1000 + BlockSamples - 1) / BlockSamples);
}

}  // namespace

// 0 ms gives 0 blocks, with which Run would end priming on an empty queue and count an underrun at
// each pass.
int JitterBlocks(int bufferMs) { return std::max(1, BlocksFor(bufferMs)); }

void BlockRenderer::Block(const PlayedBlock& b, std::vector<int16_t>& out) {
  if (b.shape == BlockShape::Missing) {
    Silence(BlockSamples, out);
    return;
  }
  const int16_t* l = b.left;
  const int16_t* r = b.right;
  if (b.shape == BlockShape::Mono || b.shape == BlockShape::MissingRight) r = l;
  if (b.shape == BlockShape::MissingLeft) l = r;
  const size_t at = out.size();
  out.resize(at + 2 * size_t(BlockSamples));
  for (int i = 0; i < BlockSamples; ++i) {
    int left = l[i], right = r[i];
    // Frame 0 is silent, frame 32 at half and frame 63 at 63/64, so sound rises from the silence
    // before it without a step.
    if (fadeIn_ && i < FadeFrames) {
      left = left * i / FadeFrames;
      right = right * i / FadeFrames;
    }
    out[at + 2 * size_t(i)] = int16_t(left);
    out[at + 2 * size_t(i) + 1] = int16_t(right);
  }
  fadeIn_ = false;
  lastLeft_ = out[out.size() - 2];
  lastRight_ = out[out.size() - 1];
}

void BlockRenderer::Silence(size_t count, std::vector<int16_t>& out) {
  const size_t at = out.size();
  out.resize(at + 2 * count, 0);
  const size_t fade = std::min<size_t>(count, FadeFrames);
  // The fade ends at 0: from 6400 over 64 frames it goes 6300, 6200 and so on. A count below 64
  // shortens it to fit.
  for (size_t i = 0; i < fade; ++i) {
    out[at + 2 * i] = int16_t(int(lastLeft_) * int(fade - 1 - i) / int(fade));
    out[at + 2 * i + 1] = int16_t(int(lastRight_) * int(fade - 1 - i) / int(fade));
  }
  // A further Silence starts from 0 and so stays silent.
  lastLeft_ = lastRight_ = 0;
  fadeIn_ = true;
}

void BlockRenderer::FadeOut(std::vector<int16_t>& out) {
  const size_t frames = out.size() / 2;
  const size_t fade = std::min<size_t>(frames, FadeFrames);
  for (size_t i = 0; i < fade; ++i) {
    const size_t f = frames - fade + i;
    out[2 * f] = int16_t(int(out[2 * f]) * int(fade - 1 - i) / int(fade));
    out[2 * f + 1] = int16_t(int(out[2 * f + 1]) * int(fade - 1 - i) / int(fade));
  }
  lastLeft_ = lastRight_ = 0;
  fadeIn_ = true;
}

LivePlayer::LivePlayer(std::unique_ptr<AudioDevice> device, int bufferMs)
    : device_(std::move(device)),
      primeBlocks_(size_t(JitterBlocks(bufferMs))),
      maxQueued_(size_t(BlocksFor(bufferMs + BehindMs))) {
  thread_ = std::thread([this] { Run(); });
}

LivePlayer::~LivePlayer() { Finish(); }

void LivePlayer::Push(const PlayedBlock& block) {
  // A lost block carries nothing worth copying.
  const bool lost = block.shape == BlockShape::Missing || !block.left || !block.right;
  Queued q{block,
           lost ? std::vector<int16_t>(BlockSamples, 0)
                : std::vector<int16_t>(block.left, block.left + BlockSamples),
           lost ? std::vector<int16_t>(BlockSamples, 0)
                : std::vector<int16_t>(block.right, block.right + BlockSamples)};
  std::lock_guard<std::mutex> lock(mutex_);
  if (finishing_) return;
  queue_.push_back(std::move(q));
  while (queue_.size() > maxQueued_) {
    queue_.pop_front();
    ++counts_.dropped;
  }
  wake_.notify_one();
}

void LivePlayer::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
    wake_.notify_one();
  }
  // Joined without the lock, which Run needs to reach its end.
  if (thread_.joinable()) thread_.join();
}

void LivePlayer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A block that Run has already taken is no longer queued, so it is not counted as cut.
    if (!finishing_) counts_.cut += queue_.size();
    queue_.clear();
    finishing_ = true;
    stopped_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
}

LivePlayer::Counts LivePlayer::counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

int LivePlayer::queuedMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return int(queue_.size() * BlockSamples * 1000 / SampleRate);
}

std::string LivePlayer::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

void LivePlayer::Run() {
  BlockRenderer renderer;
  std::vector<int16_t> frames;
  bool started = false, priming = true;
  for (;;) {
    frames.clear();
    bool block = false, concealed = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Nothing plays before the first block; then the queue fills to the
      // jitter buffer (again after each time it ran dry) while the card is
      // fed silence, so it never stops and starts.
      if (!started) wake_.wait(lock, [&] { return finishing_ || !queue_.empty(); });
      if (queue_.empty() && finishing_) break;
      started = true;
      if (priming && (queue_.size() >= primeBlocks_ || finishing_)) priming = false;
      if (!priming && queue_.empty()) {
        ++counts_.underruns;
        priming = true;
      }
      if (!priming) {
        Queued q = std::move(queue_.front());
        queue_.pop_front();
        q.block.left = q.left.data();
        q.block.right = q.right.data();
        concealed = q.block.shape == BlockShape::Missing;
        block = true;
        const bool trimmed = TrimLocked();
        lock.unlock();
        renderer.Block(q.block, frames);
        if (trimmed) renderer.FadeOut(frames);
      } else {
        lock.unlock();
        renderer.Silence(GapFrames, frames);
      }
    }
    if (!Write(frames)) break;
    if (block) Played(concealed);
  }
  DrainUnlessStopped();
}

bool LivePlayer::Write(const std::vector<int16_t>& frames) {
  std::string error;
  if (device_->Write(frames.data(), frames.size() / 2, error)) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  error_ = error;
  // With finishing_ set as well, Push turns later blocks away and Run has nothing left to play.
  queue_.clear();
  finishing_ = true;
  return false;
}

bool LivePlayer::TrimLocked() {
  if (finishing_ || queue_.size() <= primeBlocks_ + TrimSlackBlocks) {
    trimTurn_ = 0;
    return false;
  }
  const bool farOver = queue_.size() > primeBlocks_ + size_t(BlocksFor(FarOverMs));
  if (!farOver && trimTurn_++ % 2 == 0) return false;
  queue_.pop_front();
  ++counts_.trimmed;
  return true;
}

void LivePlayer::Played(bool concealed) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++counts_.played;
  if (concealed) ++counts_.concealed;
}

void LivePlayer::DrainUnlessStopped() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Read under the lock but drained without it, so the getters need not wait for the card.
  const bool drain = error_.empty() && !stopped_;
  lock.unlock();
  if (drain) device_->Drain();
}

}  // namespace orvanta::desktop
