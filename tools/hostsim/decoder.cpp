#include "decoder.h"

#include <algorithm>
#include <utility>

#include "event_log.h"
#include "proto/checksum.h"

namespace hostsim {

std::atomic<bool> MainBlocked{false};
BlockStats DuringBlock;
int64_t SlowCallMicros = 50000;
bool LogWrites = false;
std::atomic<int64_t> QueriesFromOtherThreads{0};
std::atomic<int64_t> QueriesFromOwnThread{0};

namespace {
constexpr int32_t FramesPerWrite = 576;
constexpr int32_t Mp3FrameFrames = 1152;  // one MPEG-1 layer 3 frame
// in_vorbis's sample buffer as it ends a stream: Write(buffer, 0).
char EndBuffer[4];
constexpr DWORD IdleSleepMs = 10;
constexpr int64_t TimingPeriodUs = 1000000;
// The longest wait for IsPlaying to answer 0 at the end of a stream: far
// beyond any output's buffer, so only a plugin that never stops playing
// meets it.
constexpr int64_t PlayOutBoundUs = 30000000;

void RaiseTo(std::atomic<int64_t>& slot, int64_t value) {
  int64_t seen = slot.load();
  while (value > seen && !slot.compare_exchange_weak(seen, value)) {
  }
}
}  // namespace

Decoder::Decoder(orvanta::TOutModule* module, std::shared_ptr<const PcmSource> source, bool loop,
                 HWND notify, UINT trackEndMessage, uint32_t generation)
    : module_(module),
      holder_(std::move(source)),
      source_(*holder_),
      loop_(loop),
      notify_(notify),
      trackEndMessage_(trackEndMessage),
      generation_(generation) {}

Decoder::~Decoder() {
  if (thread_ != nullptr) CloseHandle(thread_);
}

bool Decoder::Start() {
  thread_ = CreateThread(nullptr, 0, &Decoder::ThreadMain, this, 0, nullptr);
  return thread_ != nullptr;
}

DWORD WINAPI Decoder::ThreadMain(void* self) {
  static_cast<Decoder*>(self)->Run();
  return 0;
}

void Decoder::Account(int64_t micros, bool isWrite, bool duringBlock) {
  if (isWrite) {
    ++writes_;
    maxWriteUs_ = std::max(maxWriteUs_, micros);
    spanMaxWriteUs_ = std::max(spanMaxWriteUs_, micros);
  } else {
    ++canWrites_;
    maxCanWriteUs_ = std::max(maxCanWriteUs_, micros);
    spanMaxCanWriteUs_ = std::max(spanMaxCanWriteUs_, micros);
  }
  if (duringBlock) {
    DuringBlock.calls.fetch_add(1);
    RaiseTo(DuringBlock.maxMicros, micros);
  }
  if (micros >= SlowCallMicros) {
    Log.Write("slow op=%s us=%lld during_block=%d", isWrite ? "Write" : "CanWrite",
              static_cast<long long>(micros), duringBlock ? 1 : 0);
  }
}

int32_t Decoder::TimedCanWrite() {
  bool blocked = MainBlocked.load();
  int64_t t0 = NowMicros();
  int32_t r = module_->CanWrite();
  Account(NowMicros() - t0, false, blocked);
  return r;
}

int32_t Decoder::TimedWrite(const char* data, int32_t length) {
  bool blocked = MainBlocked.load();
  int64_t t0 = NowMicros();
  int32_t r = module_->Write(data, length);
  Account(NowMicros() - t0, true, blocked);
  if (LogWrites) {
    if (data != nullptr && length > 0)
      Log.Write("write bytes=%d result=%d fnv=%08x", length, r,
                orvanta::Fnv1a(data, size_t(length)));
    else
      Log.Write("write bytes=%d result=%d", length, r);
  }
  return r;
}

void Decoder::CountedWrite(const char* data, int32_t bytes) {
  if (TimedWrite(data, bytes) != 0) ++refused_;
  bytesWritten_ += bytes;
}

void Decoder::WriteProcessed(const char* data, int32_t bytes, int parts) {
  const int32_t align = source_.blockAlign;
  const int32_t out = RunDsp(Dsp, data, bytes / align, align, dspOut_);
  const int32_t first = parts == 2 ? out / 2 / align * align : out;
  if (first > 0) CountedWrite(dspOut_.data(), first);
  if (out > first) CountedWrite(dspOut_.data() + first, out - first);
}

bool Decoder::FeedChunk(int32_t& pending) {
  const char* data = reinterpret_cast<const char*>(source_.data.data()) + readOffset_;
  const int32_t align = source_.blockAlign;
  const int32_t room = TimedCanWrite();
  switch (Input) {
    case InputStyle::OfferAgain:
      if (room < pending) return false;
      if (TimedWrite(data, pending) != 0) {
        ++refused_;
        return false;
      }
      bytesWritten_ += pending;
      break;
    case InputStyle::Wave:
      // in_wave: CanWrite() > 576 * frame size, the DSP, one Write.
      if (room <= FramesPerWrite * align) return false;
      WriteProcessed(data, pending, 1);
      break;
    case InputStyle::Mp3:
      // in_mp3: CanWrite() >= its frame size, doubled while a DSP is active.
      if (room < Mp3FrameFrames * align * (Dsp != DspStage::None ? 2 : 1)) return false;
      WriteProcessed(data, pending, 2);
      break;
  }
  readOffset_ += pending;
  framesTaken_ += pending / align;
  pending = 0;
  return true;
}

void Decoder::MaybeReportTiming(bool force) {
  int64_t now = NowMicros();
  if (!force && now - lastReportUs_ < TimingPeriodUs) return;
  lastReportUs_ = now;
  Log.Write(
      "timing writes=%lld canwrites=%lld refused=%lld frames=%lld max_write_us=%lld "
      "max_canwrite_us=%lld queries_other=%lld queries_own=%lld",
      static_cast<long long>(writes_), static_cast<long long>(canWrites_),
      static_cast<long long>(refused_), static_cast<long long>(framesTaken_),
      static_cast<long long>(spanMaxWriteUs_), static_cast<long long>(spanMaxCanWriteUs_),
      static_cast<long long>(QueriesFromOtherThreads.load()),
      static_cast<long long>(QueriesFromOwnThread.load()));
  spanMaxWriteUs_ = 0;
  spanMaxCanWriteUs_ = 0;
}

void Decoder::ApplyPause() {
  int32_t wantPause = pauseWanted_.load();
  if (wantPause == pauseApplied_) return;
  int32_t prev = module_->Pause(wantPause);
  Log.Write("pause value=%d result=%d", wantPause, prev);
  pauseApplied_ = wantPause;
}

void Decoder::Run() {
  if (!OpenOutput()) return;
  const bool ended = FeedUntilEnd();
  const char* reason = "stopped";
  if (ended) {
    EndStream();
    reason = stop_.load() ? "stopped" : "played-out";
  }
  MaybeReportTiming(true);
  Log.Write(
      "decode-end reason=%s writes=%lld canwrites=%lld frames=%lld max_write_us=%lld "
      "max_canwrite_us=%lld refused=%lld bytes=%lld",
      reason, static_cast<long long>(writes_), static_cast<long long>(canWrites_),
      static_cast<long long>(framesTaken_), static_cast<long long>(maxWriteUs_),
      static_cast<long long>(maxCanWriteUs_), static_cast<long long>(refused_),
      static_cast<long long>(bytesWritten_));
  if (ended && !stop_.load()) PostMessageA(notify_, trackEndMessage_, generation_, 0);
}

bool Decoder::OpenOutput() {
  int32_t opened = module_->Open(source_.sampleRate, source_.channels, source_.bitsPerSample, -1,
                                 -1);
  Log.Write("open rate=%d channels=%d bits=%d result=%d", source_.sampleRate, source_.channels,
            source_.bitsPerSample, opened);
  if (opened < 0) {
    Log.Write("decode-end reason=open-failed");
    if (!stop_.load()) PostMessageA(notify_, trackEndMessage_, generation_, 0);
    return false;
  }
  opened_ = true;
  module_->SetVolume(255);
  module_->SetPan(0);
  lastReportUs_ = NowMicros();
  return true;
}

bool Decoder::FeedUntilEnd() {
  const int64_t total = static_cast<int64_t>(source_.data.size());
  const int32_t chunkBytes = (Input == InputStyle::Mp3 ? Mp3FrameFrames : FramesPerWrite) *
                             source_.blockAlign;
  int32_t pending = 0;  // bytes of the chunk at readOffset_ not yet taken
  while (!stop_.load()) {
    ApplyPause();
    ApplyStall();
    if (ApplySeek()) pending = 0;
    if (pending == 0) {
      if (readOffset_ >= total) {
        if (!loop_ || total == 0) return true;
        readOffset_ = 0;
      }
      pending = static_cast<int32_t>(std::min<int64_t>(chunkBytes, total - readOffset_));
    }
    if (!FeedChunk(pending)) Sleep(IdleSleepMs);
    MaybeReportTiming(false);
  }
  return false;
}

void Decoder::ApplyStall() {
  int32_t stall = stallWanted_.exchange(0);
  if (stall <= 0) return;
  Log.Write("stall-begin ms=%d", stall);
  Sleep(static_cast<DWORD>(stall));
  Log.Write("stall-end");
}

bool Decoder::ApplySeek() {
  int32_t seek = seekWanted_.exchange(-1);
  if (seek < 0) return false;
  const int64_t total = static_cast<int64_t>(source_.data.size());
  const int64_t bytesPerSecond = static_cast<int64_t>(source_.sampleRate) * source_.blockAlign;
  int64_t to = std::min<int64_t>(static_cast<int64_t>(seek) * bytesPerSecond / 1000, total);
  readOffset_ = to - to % source_.blockAlign;
  module_->Flush(seek);
  Log.Write("flush value=%d", seek);
  return true;
}

void Decoder::EndStream() {
  TimedWrite(EndWithBuffer ? EndBuffer : nullptr, 0);
  Log.Write("end-of-stream buffer=%d", EndWithBuffer ? 1 : 0);
  // As a player's decoder: the output plays what it holds while the
  // decoder asks IsPlaying, and sleeps, and asks again (a pause still
  // reaches the output meanwhile).
  const int64_t waitStart = NowMicros();
  int64_t asked = 0;
  bool timedOut = false;
  for (;;) {
    ApplyPause();
    if (stop_.load()) break;
    ++asked;
    if (module_->IsPlaying() == 0) break;
    if (NowMicros() - waitStart >= PlayOutBoundUs) {
      timedOut = true;
      break;
    }
    Sleep(IdleSleepMs);
    MaybeReportTiming(false);
  }
  Log.Write("played-out wait_ms=%lld isplaying=%lld timed_out=%d",
            static_cast<long long>((NowMicros() - waitStart) / 1000), static_cast<long long>(asked),
            timedOut ? 1 : 0);
}

}  // namespace hostsim
