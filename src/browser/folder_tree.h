// The browser's folder tree: one list per folder, each entry a text "name="
// with the folder's own list attached (or, for the back entry "..=..", the
// parent's), and the client's place in it. A build touches no
// disk: each list is filled from one enumeration the first time it is read
// (entered, or shown in a folder datagram) and never changed afterwards. A
// new build replaces the whole tree; a replaced tree is freed once no reader
// can still hold it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvanta {

struct FolderTree;

// A small string list: entries in the order they were appended, each with
// one attached list. A list of a built tree starts unlisted (no entries
// yet); entries are read only once listed is seen true, so filling it on
// one thread while another reads the count is safe. Lists built by hand
// (tests) are listed from the start.
struct FolderList {
  struct Entry {
    std::string text;
    FolderList* link;
  };
  std::vector<Entry> entries;
  std::atomic<bool> listed{true};
  // Where an unlisted list's folder is found: the entry `index` of
  // `parent` names it (the root: the tree's own root path).
  FolderList* parent = nullptr;
  int32_t index = 0;
  FolderTree* tree = nullptr;
  // The folder's name in its path where that is not the entry's name part
  // (a name outside the code page, entered by its short name); else null.
  std::unique_ptr<std::string> component;

  FolderList() = default;
  FolderList(FolderList&& other) noexcept
      : entries(std::move(other.entries)),
        listed(other.listed.load()),
        parent(other.parent),
        index(other.index),
        tree(other.tree),
        component(std::move(other.component)) {}

  int32_t count() const {
    return listed.load(std::memory_order_acquire) ? static_cast<int32_t>(entries.size()) : 0;
  }
  const std::string& text(int32_t i) const { return entries[i].text; }
  FolderList* link(int32_t i) const { return entries[i].link; }
  void Append(std::string text, FolderList* link) { entries.push_back({std::move(text), link}); }
};

constexpr const char* BackEntry = "..=..";

// Where the "=" that ends an entry's name stands (npos without one): an
// entry's last byte when it is "=" (a built tree's "name="), else the last
// "=" ahead of the first "\" (a name may hold "=", and a path holds "\").
size_t NameEnd(const std::string& entry);

// The part after that "=" (empty without one): the back entry's "..", or
// the path of an entry that carries one (a list built by hand).
std::string PathPart(const std::string& entry);

// Entry i's folder as a full path ("..": the back entry). A built tree's
// entries carry only their names ("name="): the path is the parent's
// search path, the folder's name (or short name) and "", made full.
std::string EntryPath(const FolderList& list, int32_t i);

// The root list of the current tree, and the list the client browses; none
// until the first tree is built. Read them through a FolderReader wherever
// another thread may replace the tree.
extern std::atomic<FolderList*> RootFolder;
extern std::atomic<FolderList*> CurrentFolder;

// Entry at which the next folder datagram's list area begins; 0 again
// whenever a tree is built.
extern std::atomic<int32_t> FolderWindowStart;

// Replaces the tree with a new, not yet listed one for root (empty: an
// empty root list) and sends the client to its root. No disk access. A root
// without its trailing "\" is scanned as if it had one.
void BuildFolderTree(const std::string& root);

// The list, filled from the disk first when it is not yet listed (once:
// later calls answer at once). Null stays null.
FolderList* Listed(FolderList* list);

// One enumeration: appends the entries of the subfolders of path (which
// ends with "\") to list, in the order the system enumerates them, each with
// a new, unlisted list of list's tree attached.
void ScanFolder(FolderList& list, const std::string& path);

// While one exists on a thread, no tree it could reach is freed: a reader
// of CurrentFolder holds one from before its load until it is done.
class FolderReader {
 public:
  FolderReader();
  ~FolderReader();
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;
  FolderList* current() const { return CurrentFolder.load(); }
};

// Frees every replaced tree that no reader can hold any more (also done by
// each build and by the last reader to finish).
void ReleaseReplacedTrees();

// Executes one browse command word (operation << BrowseOperationShift | index): enter an
// entry, or play its folder with the extension list in comma text. The
// dispatch that calls it forces the refresh that follows every browse
// command.
void HandleBrowse(uint32_t command, const std::string& extensions);

void ResetBrowser();  // load-time state: no tree

}  // namespace orvanta
