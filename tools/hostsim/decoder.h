// The decode thread of one track, driving the output plugin the way players
// do: Open, then a chunk whenever CanWrite allows, in the input style chosen
// (input_style.h; 10 ms sleeps otherwise), Pause and Flush on request, a
// Write of no bytes at the end of the stream, then a wait while IsPlaying
// answers non-zero (10 ms sleeps, 30 s at most). Close is the main thread's.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include <vector>

#include "input_style.h"
#include "proto/host_abi.h"
#include "pcm_source.h"

namespace hostsim {

// Calls that started while the main thread was blocked (see MainBlocked).
struct BlockStats {
  std::atomic<int64_t> calls{0};
  std::atomic<int64_t> maxMicros{0};
};

extern std::atomic<bool> MainBlocked;
extern BlockStats DuringBlock;

class Decoder {
 public:
  // notify: window that gets TrackEndMessage (wParam = generation) when the
  // stream has played out by itself.
  Decoder(orvanta::TOutModule* module, std::shared_ptr<const PcmSource> source, bool loop,
          HWND notify, UINT trackEndMessage, uint32_t generation);
  ~Decoder();

  bool Start();
  // The stop of a player: ask, then wait without pumping messages.
  void RequestStop() { stop_.store(true); }
  HANDLE Thread() const { return thread_; }

  void RequestPause(bool paused) { pauseWanted_.store(paused ? 1 : 0); }
  void RequestSeek(int32_t ms) { seekWanted_.store(ms); }
  // The decode thread calls nothing for ms, once: a decoder held up.
  void RequestStall(int32_t ms) { stallWanted_.store(ms); }
  uint32_t Generation() const { return generation_; }
  // Read after the thread has ended: whether Open succeeded (Close is due then).
  bool Opened() const { return opened_; }

 private:
  static DWORD WINAPI ThreadMain(void* self);
  void Run();
  // Open, then the track's volume and pan; false (the track over) when
  // Open refuses.
  bool OpenOutput();
  // Chunks until the stream ends (true) or a stop is asked (false).
  bool FeedUntilEnd();
  // Write of no bytes, then the wait while IsPlaying answers non-zero.
  void EndStream();
  void ApplyPause();  // a pause the main thread asked for, once
  void ApplyStall();  // a stall asked for: nothing called meanwhile
  bool ApplySeek();   // a seek asked for: Flush, and on from there
  int32_t TimedCanWrite();
  int32_t TimedWrite(const char* data, int32_t length);
  // One chunk of pending bytes at readOffset_, if CanWrite lets the style
  // write it; false when it did not.
  bool FeedChunk(int32_t& pending);
  // Through the DSP stage, then in parts Writes whose answers are counted
  // and otherwise ignored, as the player's inputs do.
  void WriteProcessed(const char* data, int32_t bytes, int parts);
  void CountedWrite(const char* data, int32_t bytes);
  void Account(int64_t micros, bool isWrite, bool duringBlock);
  void MaybeReportTiming(bool force);

  orvanta::TOutModule* module_;
  std::shared_ptr<const PcmSource> holder_;
  const PcmSource& source_;
  bool loop_;
  HWND notify_;
  UINT trackEndMessage_;
  uint32_t generation_;
  HANDLE thread_ = nullptr;

  std::atomic<bool> stop_{false};
  std::atomic<int32_t> pauseWanted_{0};
  std::atomic<int32_t> seekWanted_{-1};
  std::atomic<int32_t> stallWanted_{0};

  // Decode-thread only (Opened() reads opened_ after the join).
  bool opened_ = false;
  int32_t pauseApplied_ = 0;
  int64_t readOffset_ = 0;  // bytes into source_.data
  int64_t framesTaken_ = 0;
  int64_t writes_ = 0, canWrites_ = 0, refused_ = 0;
  int64_t bytesWritten_ = 0;  // bytes handed to Write (after the DSP stage)
  std::vector<char> dspOut_;
  int64_t maxWriteUs_ = 0, maxCanWriteUs_ = 0;          // whole track
  int64_t spanMaxWriteUs_ = 0, spanMaxCanWriteUs_ = 0;  // since the last timing line
  int64_t lastReportUs_ = 0;
};

// Calls at or above this many microseconds get a line of their own.
extern int64_t SlowCallMicros;
// Every Write call gets a line of its own (--log-writes).
extern bool LogWrites;
// Cross-thread and same-thread queries answered by the main window.
extern std::atomic<int64_t> QueriesFromOtherThreads;
extern std::atomic<int64_t> QueriesFromOwnThread;

}  // namespace hostsim
