#include "transport.h"

#include <cstdio>
#include <utility>

#include "event_log.h"
#include "main_window.h"

namespace hostsim {

namespace msg = orvanta::host;

Transport::Transport(orvanta::TOutModule* module, HWND window, Playlist& playlist,
                     const TrackAudio& audio, const Options& options, QuitRequest& quit)
    : module_(module),
      window_(window),
      playlist_(playlist),
      audio_(audio),
      options_(options),
      quit_(quit) {}

void Transport::StartPlayback() {
  const Entry* entry = playlist_.At(playlist_.current);
  if (entry == nullptr) return;
  auto source = audio_.SourceFor(*entry);
  paused_ = false;
  decoder_ = std::make_unique<Decoder>(module_, source, options_.loop, window_, TrackEndMessage,
                                       ++generation_);
  char head[96];
  snprintf(head, sizeof head, "play index=%d length=%d", playlist_.current, entry->lengthSeconds);
  Log.WriteWithText(head, entry->title->data(), entry->title->size());
  if (!decoder_->Start()) {
    Log.Write("error create-thread code=%lu", GetLastError());
    decoder_.reset();
  }
}

void Transport::StopPlayback(const char* why) {
  if (!decoder_) return;
  std::unique_ptr<Decoder> decoder = std::move(decoder_);
  paused_ = false;
  Log.Write("stop-begin why=%s", why);
  int64_t t0 = NowMicros();
  decoder->RequestStop();
  // Players wait here without pumping messages.
  WaitForSingleObject(decoder->Thread(), INFINITE);
  Log.Write("stop-joined wait_ms=%lld", static_cast<long long>((NowMicros() - t0) / 1000));
  if (decoder->Opened()) {
    int64_t t1 = NowMicros();
    module_->Close();
    Log.Write("close us=%lld", static_cast<long long>(NowMicros() - t1));
  }
  Log.Write("stop-end");
}

void Transport::OnTrackEnd(uint32_t generation) {
  if (!decoder_ || decoder_->Generation() != generation) return;
  int32_t finished = playlist_.current;
  StopPlayback("end-of-track");
  Log.Write("track-end index=%d", finished);
  if (finished + 1 < playlist_.Count()) {
    playlist_.current = finished + 1;
    StartPlayback();
  } else {
    Log.Write("playlist-end");
    if (options_.quitOnStop) quit_.Request();
  }
}

int32_t Transport::PositionMs() const { return decoder_ ? module_->GetOutputTime() : -1; }

void Transport::Seek(int32_t ms) {
  if (decoder_) decoder_->RequestSeek(ms);
}

void Transport::Stall(int32_t ms) {
  if (decoder_) decoder_->RequestStall(ms);
}

void Transport::Press(UINT button) {
  switch (button) {
    case msg::ButtonPrev:
    case msg::ButtonNext: Step(button); return;
    case msg::ButtonPlay: Play(); return;
    case msg::ButtonPause: Pause(); return;
    case msg::ButtonStop: Stop(); return;
    default: return;
  }
}

void Transport::Step(UINT button) {
  const int32_t count = playlist_.Count();
  if (count == 0) return;
  const bool next = button == msg::ButtonNext;
  const bool wasPlaying = decoder_ != nullptr;
  // Without repeat the player does nothing at the ends of the list.
  const bool atEnd = next ? playlist_.current + 1 >= count : playlist_.current == 0;
  if (atEnd && !options_.repeat) return;
  // The new entry is current before the old track closes, as in players.
  playlist_.current = (playlist_.current + (next ? 1 : count - 1)) % count;
  Log.Write("current index=%d", playlist_.current);
  if (wasPlaying) {
    StopPlayback(next ? "next" : "prev");
    StartPlayback();
  }
}

void Transport::Play() {
  if (playlist_.Count() == 0) return;
  if (decoder_ && paused_) {
    // Play while paused resumes, as the player's Play button does.
    paused_ = false;
    Log.Write("pause-request value=0");
    decoder_->RequestPause(false);
    return;
  }
  StopPlayback("play");
  StartPlayback();
}

void Transport::Pause() {
  if (!decoder_) return;
  paused_ = !paused_;
  Log.Write("pause-request value=%d", paused_ ? 1 : 0);
  decoder_->RequestPause(paused_);
}

void Transport::Stop() {
  if (!decoder_) return;
  StopPlayback("stop");
  if (options_.quitOnStop) quit_.Request();
}

}  // namespace hostsim
