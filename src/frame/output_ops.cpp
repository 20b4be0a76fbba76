#include "frame/output_ops.h"

#include <mutex>

#include "audio/output.h"
#include "audio/pump.h"
#include "audio/stream_times.h"
#include "frame/ioplug.h"
#include "platform/platform.h"
#include "remote/client.h"
#include "remote/refresh.h"

namespace orvanta {

namespace {

constexpr int32_t OpenAnswer = 256;
// A player takes a negative answer as an output that cannot play the stream.
constexpr int32_t OpenRefused = -1;
constexpr int32_t WriteTaken = 0;

AudioTarget ClientAudioTarget() {
  const ClientTarget client = LoadClientTarget();
  return {client.endpoint.known(), client.form == StreamFormPcm, client.endpoint.ipv4,
          client.endpoint.port};
}
void SendAudio(const AudioTarget& target, const uint8_t* datagram, int length) {
  SendToEndpoint({target.ipv4, target.port}, datagram, length);
}
constexpr AudioLink ToClient = {ClientAudioTarget, SendAudio};

}  // namespace

void PumpAudio() {
  // A command waiting for the endpoint runs first and may name a new client.
  // Its notices go to the thread that opened the endpoint and to no other:
  // on the player's decode thread no message of ours ever waits, and a look
  // at the queue there (a server round trip under Wine) would be wasted.
  if (platform::OnEndpointThread()) platform::DrainMessages();
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(StreamLock);
    if (!PumpClockRunning()) {
      StartPumpClock();
      started = true;
    }
  }
  if (started) {
    // The clock starts now; this step owes nothing and refreshes nothing.
    RestartRefreshClock();
    return;
  }
  // The refresh asks the player's window (a send to its thread): never
  // under the lock, which that thread may be waiting for in a Flush.
  RefreshRemote(false);
  std::lock_guard<std::mutex> lock(StreamLock);
  SendOwedBlocks(ToClient);
}

// Each operation does its own work first and then hands the host's call on,
// arguments unchanged, to the pass-through plugin, on the host's thread. The
// record is read once per call: the same one does the whole call.

int32_t ORV_CDECL Open(int32_t sampleRate, int32_t channels, int32_t bitsPerSample,
                       int32_t bufferMs, int32_t prebufferMs) {
  // A format the rings cannot be fed from still plays locally: the
  // pass-through gets it and every later call, the client gets nothing of
  // it and its status says nothing plays.
  bool sent;
  {
    std::lock_guard<std::mutex> lock(StreamLock);
    sent = OpenStream(sampleRate, channels, bitsPerSample);
  }
  TOutModule* pass = PassThruModule;
  // With nothing to play it anywhere, the player hears that the output
  // cannot play the stream (and calls no Close), rather than racing
  // through a track nobody hears.
  if (!sent && pass == nullptr) return OpenRefused;
  RestartStreamTimes(0);
  ShareHostWindow();
  // The host never sees the pass-through's answer, a failure included.
  if (pass != nullptr) pass->Open(sampleRate, channels, bitsPerSample, bufferMs, prebufferMs);
  return OpenAnswer;
}

void ORV_CDECL Close() {
  {
    std::lock_guard<std::mutex> lock(StreamLock);
    CloseStream();
    StopStreamTimes();
    StopPumpClock();
  }
  // The client hears the closed, unpaused state at once.
  RefreshRemote(true);
  if (TOutModule* pass = PassThruModule) pass->Close();
}

int32_t ORV_CDECL Write(const char* buffer, int32_t length) {
  PumpAudio();
  // Every Write is taken, whatever CanWrite said before it: players do not
  // offer a buffer again (in_mp3, in_vorbis and in_wave never look at the
  // answer). So the pass-through gets each buffer whole and once.
  {
    std::lock_guard<std::mutex> lock(StreamLock);
    StoreFrames(buffer, length);
  }
  if (TOutModule* pass = PassThruModule) pass->Write(buffer, length);
  return WriteTaken;
}

int32_t ORV_CDECL CanWrite() {
  PumpAudio();
  int32_t room;
  {
    std::lock_guard<std::mutex> lock(StreamLock);
    room = FreeBytes();
  }
  // A host that keeps to the answer writes only what both can take.
  if (TOutModule* pass = PassThruModule) {
    int32_t theirs = pass->CanWrite();
    if (theirs < room) room = theirs;
  }
  return room;
}

// Playing while a whole block still waits for the client, or while the
// pass-through says it plays: a player that has written its last buffer
// waits here before it closes the output, so the end of the track is heard.
// It calls nothing else meanwhile, so this runs the pump step that sends
// those blocks on. The last, incomplete block never leaves.
int32_t ORV_CDECL IsPlaying() {
  PumpAudio();
  const int32_t ours = StreamIsOpen() && WholeBlockQueued() ? 1 : 0;  // atomics alone
  TOutModule* pass = PassThruModule;
  const int32_t theirs = pass != nullptr ? pass->IsPlaying() : 0;
  return theirs != 0 ? theirs : ours;
}

int32_t ORV_CDECL Pause(int32_t pause) {
  int32_t previous;
  {
    std::lock_guard<std::mutex> lock(StreamLock);
    previous = PausePump(pause);
  }
  if (TOutModule* pass = PassThruModule) pass->Pause(pause);
  return previous;
}

// Volume and pan are the pass-through's alone: the audio sent to the client
// is never scaled or panned.
void ORV_CDECL SetVolume(int32_t volume) {
  if (TOutModule* pass = PassThruModule) pass->SetVolume(volume);
}

void ORV_CDECL SetPan(int32_t pan) {
  if (TOutModule* pass = PassThruModule) pass->SetPan(pan);
}

void ORV_CDECL Flush(int32_t value) {
  {
    // The player's fade-out stop and in_midi's resume flush from the window
    // thread, in_mp3's seek from the decode thread: the rings and the
    // resampler are cleared between two Writes, never inside one.
    std::lock_guard<std::mutex> lock(StreamLock);
    FlushStream();
    // A player seeks with Flush(position): the times go on from there.
    RestartStreamTimes(value);
  }
  if (TOutModule* pass = PassThruModule) pass->Flush(value);
}

}  // namespace orvanta
