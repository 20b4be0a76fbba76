#include "cli/run_folder.h"

#include <algorithm>

#include "cli/exchange.h"
#include "state/ansi_text.h"
#include "state/json_out.h"
#include "state/player_view.h"
#include "state/terminal_text.h"
#include "proto/wire.h"

namespace orvanta::desktop {

namespace {

const char* CommandName(Mode mode) {
  switch (mode) {
    case Mode::Enter: return "enter";
    case Mode::Back: return "back";
    case Mode::PlayDir: return "playdir";
    default: return "browse";
  }
}

// How long the gathering may still wait: within its whole bound, the
// stall's since the last entry learned, and the first answer's.
double TimeLeft(const GatherBounds& bounds, double start, double learned, bool heard) {
  const double elapsed = MsSince(start);
  // With the default bounds, 2000 ms in and the last entry learned at 1500 ms, this is min(58000,
  // 2500) = 2500. Before any folder came, 400 ms in, the first answer's limit is the smallest:
  // 600.
  double left = std::min<double>(bounds.totalMs - elapsed, bounds.stallMs - MsSince(learned));
  if (!heard) left = std::min<double>(left, bounds.firstAnswerMs - elapsed);
  return left;
}

int Fail(std::FILE* err, const std::string& message) {
  std::fprintf(err, "orvanta-remote: %s\n", message.c_str());
  return 1;
}

std::string GatherFailure(Gathered g, const FolderListing& listing, const std::string& error,
                          const std::string& peer) {
  if (g == Gathered::NoAnswer) return "no folder came back from " + peer;
  if (g == Gathered::Failed) return error;
  std::string message = "only " + std::to_string(listing.known()) + " of " +
                        std::to_string(listing.count()) + " entries of the folder came in";
  if (listing.restarts() > 0)
    message += "; it changed " + std::to_string(listing.restarts()) + " times meanwhile";
  return message;
}

// Why the entry given cannot be sent to the folder here; empty: it can.
std::string EntryRefused(const Options& options, const FolderListing& here) {
  const uint32_t index = options.entry;
  if (options.mode == Mode::Back) {
    if (here.BelowRoot()) return "";
    return "back: the current folder is the root (" +
           (here.count() == 0 ? std::string("it has no entries")
                              : "its entry 0 is \"" + Visible(here.Name(0)) + "\", not \"..\"") +
           "): there is no folder above it";
  }
  if (index >= uint32_t(here.count())) {
    return std::string(CommandName(options.mode)) + " " + std::to_string(index) + ": " +
           (here.count() == 0 ? std::string("the current folder is empty")
                              : "the current folder has " + std::to_string(here.count()) +
                                    " entries, 0 to " + std::to_string(here.count() - 1));
  }
  if (options.mode == Mode::PlayDir && index == 0 && here.BelowRoot())
    return "playdir 0: entry 0 is the back entry \"..\", not a folder to play";
  return "";
}

// What the entry is, before it is sent: the plugin ignores an index past
// the folder's end, and entry 0 is a folder only at the root. False, with
// the message, when it is not sent.
bool SendEntryCommand(CommandPacer& pacer, UdpLink& link, const Options& options,
                      const GatherBounds& bounds, std::string& message, PlayerView& before) {
  FolderListing here;
  std::string error;
  StatusView status;
  const bool played = options.mode == Mode::PlayDir;
  const bool needZero = options.mode == Mode::Back ||
                        (options.mode == Mode::PlayDir && options.entry == 0);
  Gathered g = GatherFolder(
      pacer, link, here, true,
      [&](const FolderListing& l) { return !needZero || l.count() == 0 || l.Has(0); }, bounds,
      error, played ? &status : nullptr);
  if (g != Gathered::Done) {
    message = GatherFailure(g, here, error, link.Peer());
    return false;
  }
  if (played) before.Take(status);
  message = EntryRefused(options, here);
  if (!message.empty()) return false;
  uint8_t command[8];
  const uint8_t operation = options.mode == Mode::PlayDir ? BrowsePlay : BrowseEnter;
  int n = BuildBrowseCommand(command, operation, options.mode == Mode::Back ? 0 : options.entry);
  if (pacer.Send(command, size_t(n), error)) return true;
  message = error;
  return false;
}

// After playdir: statuses until one tells of another playlist than before,
// asked for at the gathering's pace, for bounds.playlistMs at most. False:
// none did (status is the last one).
bool AwaitNewPlaylist(CommandPacer& pacer, UdpLink& link, const PlayerView& before,
                      const GatherBounds& bounds, StatusView& status, std::string& error) {
  const double start = NowMs();
  uint8_t buffer[ReceiveBytes];
  while (!before.Differs(status)) {
    const double left = bounds.playlistMs - MsSince(start);
    if (left <= 0) return false;
    if (MsSince(pacer.last()) >= bounds.askAgainMs && !pacer.SendState(error)) return false;
    size_t n = 0;
    const int wait = int(std::max(1.0, std::min<double>(left, bounds.askAgainMs)));
    const Received r = link.Receive(buffer, sizeof buffer, wait, n, error);
    if (r == Received::Error) return false;
    error.clear();  // a port-unreachable of an earlier command
    StatusView s;
    if (n <= sizeof buffer && ReadStatus(buffer, n, s)) status = s;
  }
  return true;
}

void PrintFolder(std::FILE* out, const FolderListing& listing, const StatusView* played,
                 bool changed, bool json) {
  if (json) {
    Json entries = Json::array();
    for (int32_t i = 0; i < listing.count(); ++i)
      entries.push_back({{"index", i}, {"name", AnsiToUtf8(listing.Name(i))}});
    PrintJson(out, {{"type", "folder"}, {"count", listing.count()}, {"entries", entries}});
    if (played)
      PrintJson(out, {{"type", "playlist"}, {"entries", played->entryCount}, {"changed", changed}});
    return;
  }
  for (const std::string& line : listing.Lines()) std::fprintf(out, "%s\n", line.c_str());
  if (played) std::fprintf(out, "%s\n", PlaylistNow(played->entryCount, changed).c_str());
}

}  // namespace

std::string PlaylistNow(int32_t entries, bool changed) {
  const std::string same = changed ? "" : " (the player's playlist stayed as it was)";
  if (entries <= 0) return "playlist: empty (no playable file below that folder)" + same;
  return "playlist: " + std::to_string(entries) + (entries == 1 ? " file" : " files") + same;
}

// Waits out what remains of CommandIntervalMs since the last command; the first one goes at once.
// last_ is set before the send, so a failed send also counts towards the spacing.
bool CommandPacer::Send(const uint8_t* data, size_t length, std::string& error) {
  if (sent_) SleepUntilMs(last_ + CommandIntervalMs);
  sent_ = true;
  last_ = NowMs();
  return link_.Send(data, length, error);
}

bool CommandPacer::SendState(std::string& error) {
  uint8_t command[8];
  int n = BuildTransportCommand(command, 0);
  return Send(command, size_t(n), error);
}

// Each turn checks the listing, then the time, then whether to ask, and waits for one datagram. As
// the listing comes before the time, a folder completed at the last moment is still Done.
Gathered GatherFolder(CommandPacer& pacer, UdpLink& link, FolderListing& listing, bool askFirst,
                      const std::function<bool(const FolderListing&)>& enough,
                      const GatherBounds& bounds, std::string& error, StatusView* status) {
  const double start = NowMs();
  // Without askFirst the wait before asking again runs from the command already sent, which leaves
  // its own answer askAgainMs to arrive.
  double asked = askFirst ? start : pacer.last();
  double learned = start;
  bool ask = askFirst, heard = false, statusCame = false;
  uint8_t buffer[ReceiveBytes];
  for (;;) {
    if (listing.countKnown() && enough(listing) && (!status || statusCame)) return Gathered::Done;
    const double left = TimeLeft(bounds, start, learned, heard);
    if (left <= 0) return heard ? Gathered::Incomplete : Gathered::NoAnswer;

    // One ask per answer keeps a single command in flight; a lost one is
    // asked again.
    if (ask || MsSince(asked) >= bounds.askAgainMs) {
      if (!pacer.SendState(error)) return Gathered::Failed;
      asked = pacer.last();
      ask = false;
    }
    const double untilAsk = bounds.askAgainMs - MsSince(asked);
    // Wakes for whichever is due first: with 2500 ms left and an ask 120 ms old, min(2500, 380) =
    // 380. The floor of 1 keeps a fraction of a millisecond from being cut to a wait of 0.
    const int wait = int(std::max(1.0, std::min(left, untilAsk)));
    size_t n = 0;
    Received r = link.Receive(buffer, sizeof buffer, wait, n, error);
    if (r == Received::Timeout) continue;
    if (r == Received::Refused) {
      if (heard) continue;  // an old port-unreachable; the plugin answers now
      return Gathered::Failed;
    }
    if (r == Received::Error) return Gathered::Failed;
    FolderView folder;
    // A status does not count as heard and brings on no new ask; only a folder datagram does both.
    if (status && n <= sizeof buffer && ReadStatus(buffer, n, *status)) statusCame = true;
    if (n > sizeof buffer || !ReadFolder(buffer, n, folder)) continue;  // status, audio
    heard = true;
    ask = true;
    const int32_t before = listing.known();
    const int restartsBefore = listing.restarts();
    listing.Take(folder);
    // Repeated entries do not move the stall limit, so a folder that sends nothing new ends after
    // stallMs. Restarts are compared apart from the entries because a changed folder can start
    // over without known() growing.
    if (listing.known() > before || listing.restarts() != restartsBefore) learned = NowMs();
  }
}

int RunFolderCommand(UdpLink& link, const Options& options, std::FILE* out, std::FILE* err,
                     const GatherBounds& bounds) {
  CommandPacer pacer(link);
  std::string message;
  PlayerView before;  // playdir: the playlist it replaces
  if (options.mode != Mode::Browse &&
      !SendEntryCommand(pacer, link, options, bounds, message, before))
    return Fail(err, message);

  // The folder as it is now; after a browse command, first from that
  // command's own answers.
  FolderListing listing;
  StatusView status;
  std::string error;
  const bool played = options.mode == Mode::PlayDir;
  Gathered g = GatherFolder(
      pacer, link, listing, options.mode == Mode::Browse,
      [](const FolderListing& l) { return l.complete(); }, bounds, error,
      played ? &status : nullptr);
  if (g != Gathered::Done) {
    return Fail(err, (options.mode == Mode::Browse ? "" : "sent; ") +
                         GatherFailure(g, listing, error, link.Peer()));
  }
  // The first statuses after the command may still show the old playlist.
  error.clear();
  const bool changed = played && AwaitNewPlaylist(pacer, link, before, bounds, status, error);
  if (played && !changed && !error.empty()) return Fail(err, "sent; " + error);
  PrintFolder(out, listing, played ? &status : nullptr, changed, options.json);
  return 0;
}

}  // namespace orvanta::desktop
