// The browser's folder tree: one list per folder, entries "name=path" each
// linked to a child list (or, for the back entry "..=..", to the parent),
// and the client's place in it.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace orvanta {

struct FolderList {
  std::vector<std::string> texts;
  std::vector<FolderList*> links;
  int32_t count() const { return static_cast<int32_t>(texts.size()); }
};

// The list the client browses; none until the first tree is built. Replaced
// by one pointer store once a new tree is complete; trees are never changed.
extern std::atomic<FolderList*> CurrentFolder;

// Entry at which the next folder datagram's list area begins; 0 again
// whenever a tree is built.
extern std::atomic<int32_t> FolderWindowStart;

// Executes one browse command word (operation << 24 | index). The dispatch
// that calls it forces the refresh that follows every browse command.
void HandleBrowse(uint32_t command);

void ResetBrowser();  // load-time state: no tree

}  // namespace orvanta
