#include "window_queries.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "decoder.h"
#include "event_log.h"
#include "main_window.h"
#include "proto/host_abi.h"

namespace hostsim {

namespace msg = orvanta::host;

namespace {

// The player's own buffers for a file name.
constexpr size_t PlayerPathChars = MAX_PATH;

bool EndsWithWav(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return tail == ".wav";
}

bool IsQuery(LPARAM lParam) {
  return lParam == msg::QueryPosition || lParam == msg::QueryListLength ||
         lParam == msg::QueryListIndex || lParam == msg::QueryTitle;
}

}  // namespace

WindowQueries::WindowQueries(Playlist& playlist, const TrackAudio& audio,
                             const Transport& transport, bool stableTitles)
    : playlist_(playlist), audio_(audio), transport_(transport), stableTitles_(stableTitles) {}

LRESULT WindowQueries::OnUser(WPARAM wParam, LPARAM lParam) {
  if (lParam == msg::ClearPlaylist) {
    Log.Write("clear from=%s", SenderOrigin());
    playlist_.Clear();
    return 0;
  }
  if (IsQuery(lParam))
    (InSendMessage() ? QueriesFromOtherThreads : QueriesFromOwnThread).fetch_add(1);
  switch (lParam) {
    case msg::QueryPosition: return Position(wParam);
    case msg::QueryListLength: return playlist_.Count();
    case msg::QueryListIndex: return playlist_.current;
    case msg::QueryTitle:
      return reinterpret_cast<LRESULT>(TitleAnswer(static_cast<int32_t>(wParam)));
    default: return 0;
  }
}

// wParam 0: the position in ms; 1: the current entry's length in seconds.
// Stopped, the player answers -1; a length it does not know is -1.
LRESULT WindowQueries::Position(WPARAM wParam) const {
  if (wParam == 0) return transport_.PositionMs();
  if (wParam == 1) {
    const Entry* e = playlist_.At(playlist_.current);
    return e != nullptr ? e->lengthSeconds : 0;
  }
  return 0;
}

// The player answers every title query with the same static buffer,
// overwritten by the next query.
const char* WindowQueries::TitleAnswer(int32_t index) {
  const Entry* e = playlist_.At(index);
  if (e == nullptr) return nullptr;
  if (stableTitles_) return e->title->c_str();
  const size_t n = std::min(e->title->size(), sizeof titleBuffer_ - 1);
  std::memcpy(titleBuffer_, e->title->data(), n);
  titleBuffer_[n] = '\0';
  return titleBuffer_;
}

LRESULT WindowQueries::OnCopyData(LPARAM lParam) {
  auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (cds == nullptr) {
    Log.Write("copydata null from=%s", SenderOrigin());
    return FALSE;
  }
  const char* text = static_cast<const char*>(cds->lpData);
  size_t length = text != nullptr ? strnlen(text, cds->cbData) : 0;
  char head[96];
  snprintf(head, sizeof head, "copydata data=%lu bytes=%lu from=%s",
           static_cast<unsigned long>(cds->dwData), static_cast<unsigned long>(cds->cbData),
           SenderOrigin());
  Log.WriteWithText(head, text, length);
  if (cds->dwData == msg::CopyDataAddFile && text != nullptr) AddFile(text, length);
  return TRUE;
}

// Its title is its name without folder and extension; it plays as a WAV
// when it is one, else as the default audio.
void WindowQueries::AddFile(const char* text, size_t length) {
  // The player copies the name into a buffer of MAX_PATH characters.
  if (length >= PlayerPathChars)
    Log.Write("copydata-cut chars=%lu", static_cast<unsigned long>(length));
  std::string path(text, std::min(length, PlayerPathChars - 1));
  std::string wav = EndsWithWav(path) ? path : std::string();
  playlist_.Add(TitleOfPath(path), audio_.LengthSeconds(-1, wav), wav);
}

}  // namespace hostsim
