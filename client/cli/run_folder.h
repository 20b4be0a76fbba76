// browse, enter, back and playdir: the folder browser driven the way the
// handheld drives it, over any UdpLink.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "state/folder_listing.h"
#include "cli/options.h"
#include "os/udp_link.h"

namespace orvanta::desktop {

// Sends the commands of one run no closer together than CommandIntervalMs:
// the plugin's budget refills at that rate, and a command over it goes
// unanswered.
class CommandPacer {
 public:
  explicit CommandPacer(UdpLink& link) : link_(link) {}
  bool Send(const uint8_t* data, size_t length, std::string& error);
  bool SendState(std::string& error);    // a 0 command: nothing pressed, state sent
  double last() const { return last_; }  // NowMs() of the last command

 private:
  UdpLink& link_;
  bool sent_ = false;
  double last_ = 0;
};

struct GatherBounds {
  int firstAnswerMs = 1000;  // no folder at all by then: nothing answers
  int askAgainMs = 500;      // an ask unanswered this long (lost) is sent again
  int stallMs = 3000;        // no entry learned for this long: give up
  int totalMs = 60000;       // a folder that never holds still
  int playlistMs = 5000;     // after playdir: a playlist that stays as it was
};

// What playdir says of the playlist it made: "playlist: 12 files", or
// that it is empty; changed false: the player's playlist stayed as it was.
std::string PlaylistNow(int32_t entries, bool changed = true);

enum class Gathered { Done, NoAnswer, Incomplete, Failed };

// Reads folder datagrams into listing until enough(listing), asking with 0
// commands as each answer comes (askFirst: ask at once; otherwise answers
// to a command just sent are awaited first). Failed: error says why. With
// status, it is done only once a status came too: the last one is kept there.
Gathered GatherFolder(CommandPacer& pacer, UdpLink& link, FolderListing& listing, bool askFirst,
                      const std::function<bool(const FolderListing&)>& enough,
                      const GatherBounds& bounds, std::string& error, StatusView* status = nullptr);

// Runs Mode::Browse, Enter, Back or PlayDir: its lines to out, diagnostics
// to err. Answers 0, or 1 when the command failed.
int RunFolderCommand(UdpLink& link, const Options& options, std::FILE* out, std::FILE* err,
                     const GatherBounds& bounds = {});

}  // namespace orvanta::desktop
