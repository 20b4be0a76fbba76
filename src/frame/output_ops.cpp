#include "frame/output_ops.h"

#include "audio/output.h"
#include "audio/pump.h"
#include "platform/platform.h"
#include "remote/client.h"
#include "remote/refresh.h"

namespace orvanta {

namespace {

constexpr int32_t OpenAnswer = 256;
constexpr int32_t WriteTaken = 0;
constexpr int32_t WriteNotTaken = 1;

bool ClientKnown() { return LoadClient().known(); }
void SendAudio(const uint8_t* datagram, int length) { SendToClient(datagram, length); }
constexpr AudioLink ToClient = {ClientKnown, SendAudio};

}  // namespace

void PumpAudio() {
  // A command waiting for this thread runs first and may name a new client.
  platform::DrainMessages();
  if (!PumpClockRunning()) {
    // The clock starts now; this step owes nothing and refreshes nothing.
    StartPumpClock();
    RestartRefreshClock();
    return;
  }
  RefreshRemote(false);
  SendOwedBlocks(ToClient);
}

int32_t ORV_CDECL Open(int32_t, int32_t, int32_t bitsPerSample, int32_t, int32_t) {
  OpenStream(bitsPerSample);
  return OpenAnswer;
}

void ORV_CDECL Close() {
  CloseStream();
  StopPumpClock();
  // The client hears the closed, unpaused state at once.
  RefreshRemote(true);
}

int32_t ORV_CDECL Write(const char* buffer, int32_t length) {
  PumpAudio();
  return StoreFrames(buffer, length) ? WriteTaken : WriteNotTaken;
}

int32_t ORV_CDECL CanWrite() {
  PumpAudio();
  return FreeBytes();
}

// Only a pass-through plugin sounds locally; samples queued for the client
// play no part in the answer.
int32_t ORV_CDECL IsPlaying() { return 0; }

int32_t ORV_CDECL Pause(int32_t pause) { return SetPaused(pause); }

// The audio sent to the client is never scaled or panned.
void ORV_CDECL SetVolume(int32_t) {}

void ORV_CDECL SetPan(int32_t) {}

void ORV_CDECL Flush(int32_t) { FlushStream(); }

}  // namespace orvanta
