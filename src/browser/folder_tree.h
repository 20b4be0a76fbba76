// The browser's folder tree: one list per folder, each entry a text
// "name=path" with the folder's own list attached (or, for the back entry
// "..=..", the parent's), and the client's place in it. Trees are built in
// one pass over the disk and never changed afterwards; a new build replaces
// the whole tree.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace orvanta {

// A small string list: entries in the order they were appended, each with
// one attached list.
struct FolderList {
  struct Entry {
    std::string text;
    FolderList* link;
  };
  std::vector<Entry> entries;

  int32_t count() const { return static_cast<int32_t>(entries.size()); }
  const std::string& text(int32_t i) const { return entries[i].text; }
  FolderList* link(int32_t i) const { return entries[i].link; }
  void Append(std::string text, FolderList* link) { entries.push_back({std::move(text), link}); }
};

constexpr const char* BackEntry = "..=..";

// Where the "=" that ends an entry's name stands (npos without one). A name
// may hold "=" but not "\", and a path holds one, so that is the last "="
// ahead of the first "\".
size_t NameEnd(const std::string& entry);

// The part after that "=" (empty without one): the folder's path, or ".."
// for the back entry.
std::string PathPart(const std::string& entry);

// The root list of the current tree, and the list the client browses; none
// until the first tree is built. CurrentFolder moves to a new tree with one
// pointer store once that tree is complete.
extern std::atomic<FolderList*> RootFolder;
extern std::atomic<FolderList*> CurrentFolder;

// Entry at which the next folder datagram's list area begins; 0 again
// whenever a tree is built.
extern std::atomic<int32_t> FolderWindowStart;

// Replaces the tree with one built from root (empty: an empty root list). A
// root without its trailing "\" is scanned as if it had one.
void BuildFolderTree(const std::string& root);

// The recursive step: appends the entries of the subfolders of path (which
// ends with "\") to list and fills their lists, depth first, in the order
// the system enumerates them.
void ScanFolder(FolderList& list, const std::string& path);

// Frees every tree but the current one (Quit: nobody reads them any more).
void ReleaseReplacedTrees();

// Executes one browse command word (operation << BrowseOperationShift | index): enter an
// entry, or play its folder with the extension list in comma text. The
// dispatch that calls it forces the refresh that follows every browse
// command.
void HandleBrowse(uint32_t command, const std::string& extensions);

void ResetBrowser();  // load-time state: no tree

}  // namespace orvanta
