#include "remote/refresh.h"

#include <cstring>

#include "audio/output.h"
#include "browser/folder_tree.h"
#include "platform/platform.h"
#include "proto/host_abi.h"
#include "proto/wire.h"
#include "remote/client.h"
#include "remote/host_text.h"
#include "settings/settings.h"

namespace orvanta {

std::atomic<uint32_t> StatusTick{0};
std::atomic<int32_t> PlaylistWindowStart{0};

namespace {

// Host queries of one status datagram. Off the window's thread they share
// RefreshHostBudgetMs: a player that waits for its decode thread without
// pumping messages never answers, and the refresh then gives up instead of
// hanging both threads. On the window's own thread they are direct calls.
class HostQueries {
 public:
  HostQueries() : bounded_(!platform::OnHostWindowThread()), start_(platform::TickCount()) {}

  // False when the host did not answer in time or the budget is spent.
  bool Ask(uintptr_t wParam, intptr_t lParam, intptr_t& value) {
    uint32_t spent = bounded_ ? platform::TickCount() - start_ : 0;
    if (spent >= RefreshHostBudgetMs) return false;
    platform::HostAnswer answer = platform::SendHostMessage(host::WmUser, wParam, lParam,
                                                            RefreshHostBudgetMs - spent);
    if (!answer.answered) return false;
    value = answer.value;
    return true;
  }

  // The list area repeats a short playlist lap after lap; a title already
  // fetched for this datagram is taken again from here instead of asking the
  // host once more (empty titles would otherwise cost about a thousand
  // queries, each a round trip to the player's thread).
  void SetEntryCount(int32_t count) {
    cacheable_ = count > 0 && count <= LapEntries ? count : 0;
    for (int32_t i = 0; i < cacheable_; ++i) lapOffset_[i] = -1;
  }

  // The title of playlist entry index, cut to ShortTextMax.
  bool Title(int32_t index, const char** text, size_t* length) {
    const bool cacheable = index >= 0 && index < cacheable_;
    if (cacheable && lapOffset_[index] >= 0) {
      *text = lapText_ + lapOffset_[index];
      *length = lapLength_[index];
      return true;
    }
    intptr_t address = 0;
    if (!Ask(static_cast<uintptr_t>(static_cast<uint32_t>(index)), host::QueryTitle, address))
      return false;
    char* into = lapText_ + lapUsed_;
    if (!cacheable || lapUsed_ + static_cast<int>(ShortTextMax) > LapTextBytes) into = title_;
    *length = ReadHostText(address, into, ShortTextMax);
    *text = into;
    if (into != title_) {
      lapOffset_[index] = static_cast<int16_t>(lapUsed_);
      lapLength_[index] = static_cast<uint8_t>(*length);
      lapUsed_ += static_cast<int>(*length);
    }
    return true;
  }

 private:
  bool bounded_;
  uint32_t start_;
  char title_[ShortTextMax];

  // Every text takes at least its length byte, so a lap that repeats within
  // one area has fewer entries than the area has bytes, and its texts fit in
  // the area itself.
  static constexpr int32_t LapEntries = TextAreaEnd;
  static constexpr int LapTextBytes = TextAreaEnd + static_cast<int>(ShortTextMax);
  int32_t cacheable_ = 0;
  int lapUsed_ = 0;
  int16_t lapOffset_[LapEntries];
  uint8_t lapLength_[LapEntries];
  char lapText_[LapTextBytes];
};

bool PlaylistTitle(void* context, int32_t index, const char** text, size_t* length) {
  return static_cast<HostQueries*>(context)->Title(index, text, length);
}

// An entry "name=" (or "name=path") shows its name, which may itself hold "="; an entry
// without "=" has none.
bool FolderName(void* context, int32_t index, const char** text, size_t* length) {
  const std::string& entry = static_cast<const FolderList*>(context)->text(index);
  size_t end = NameEnd(entry);
  *text = entry.data();
  *length = end == std::string::npos ? 0 : end;
  return true;
}

// Host answers are 32-bit values on the player's side.
int32_t Low32(intptr_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace

void RefreshRemote(bool force) {
  // StatusTick before the clock: read the other way round, a newer StatusTick
  // stored in between by the other thread would look 2^32 - x ms old.
  uint32_t last = StatusTick.load(std::memory_order_acquire);
  uint32_t now = platform::TickCount();
  bool due = static_cast<uint32_t>(now - last) >= RefreshIntervalMs;

  if (force) {
    StatusTick.store(now, std::memory_order_release);
  } else {
    if (!due) return;
    // Claim this interval; if the other thread refreshed meanwhile, it is its.
    if (!StatusTick.compare_exchange_strong(last, now, std::memory_order_acq_rel)) return;
  }

  if (!LoadClient().known()) return;
  // The folder datagram needs nothing from the host: a status datagram
  // abandoned for a host that did not answer does not take it along.
  SendStatusDatagram();
  SendFolderDatagram();
}

void RestartRefreshClock() { StatusTick.store(platform::TickCount()); }

void ResetRefresh() {
  StatusTick.store(0);
  PlaylistWindowStart.store(0);
}

namespace {
// to null: the client, whose playlist window moves on.
bool BuildStatus(const ClientEndpoint* to) {
  StatusHead head{};
  if (Is16Bit.load() == 0 || Paused.load() != 0) head.flags |= StatusIdleFlag;
  if (DownMono.load()) head.flags |= StatusMonoFlag;

  HostQueries host;
  intptr_t positionMs = 0, lengthSeconds = 0, entryCount = 0, currentIndex = 0;
  if (!host.Ask(host::PositionInMs, host::QueryPosition, positionMs)) return false;
  if (!host.Ask(host::LengthInSeconds, host::QueryPosition, lengthSeconds)) return false;
  if (!host.Ask(0, host::QueryListLength, entryCount)) return false;
  if (!host.Ask(0, host::QueryListIndex, currentIndex)) return false;

  head.positionMs = Low32(positionMs);
  // Seconds times 1000 in 32 bits, wrapping as the player's own arithmetic would.
  head.lengthMs = static_cast<int32_t>(static_cast<uint32_t>(Low32(lengthSeconds)) * 1000u);
  head.entryCount = Low32(entryCount);
  const int32_t current = Low32(currentIndex);
  head.currentIndex = static_cast<uint16_t>(current);
  const int32_t windowStart = ClampWindowStart(PlaylistWindowStart.load(), head.entryCount);
  head.windowStart = static_cast<uint16_t>(windowStart);
  host.SetEntryCount(head.entryCount);

  const char* title = nullptr;
  size_t titleLength = 0;
  if (!host.Title(current, &title, &titleLength)) return false;

  uint8_t datagram[DatagramBytes];
  PutStatusHead(datagram, head);
  int p = PutShortText(datagram, StatusTitleOffset, title, titleLength);
  ListFill fill = FillListArea(datagram, p, head.entryCount, windowStart, PlaylistTitle, &host);
  if (!fill.complete) return false;  // window start stays where it was
  if (to != nullptr) return SendToEndpoint(*to, datagram, DatagramBytes) >= 0;

  PlaylistWindowStart.store(fill.stoppedAt);
  SendToClient(datagram, DatagramBytes);
  return true;
}
}  // namespace

bool SendStatusDatagram() { return BuildStatus(nullptr); }

namespace {
// to null: the client, whose folder window moves on.
void BuildFolder(const ClientEndpoint* to) {
  // Before the first tree there is no folder: an empty one, both starts 0.
  // A folder not listed yet is listed now, once.
  FolderReader reader;
  FolderList* folder = Listed(reader.current());
  FolderHead head{};
  head.entryCount = folder != nullptr ? folder->count() : 0;
  head.storedStart = folder != nullptr ? FolderWindowStart.load() : 0;
  head.windowStart = ClampWindowStart(head.storedStart, head.entryCount);

  uint8_t datagram[DatagramBytes];
  PutFolderHead(datagram, head);
  ListFill fill = FillListArea(datagram, FolderListOffset, head.entryCount, head.windowStart,
                               FolderName, folder);
  if (to != nullptr) {
    SendToEndpoint(*to, datagram, DatagramBytes);
    return;
  }
  FolderWindowStart.store(fill.stoppedAt);
  SendToClient(datagram, DatagramBytes);
}
}  // namespace

void SendFolderDatagram() { BuildFolder(nullptr); }

void AnswerRefresh(ClientEndpoint to) {
  BuildStatus(&to);
  BuildFolder(&to);
}

}  // namespace orvanta
