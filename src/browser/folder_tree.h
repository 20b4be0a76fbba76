// The browser's folder tree: one list per folder, entries "name=path" each
// linked to a child list (or, for the back entry "..=..", to the parent).
#pragma once
#include <atomic>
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

// Executes one browse command word (operation << 24 | index).
void HandleBrowse(uint32_t command);

}  // namespace orvanta
