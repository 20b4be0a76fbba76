#include "browser/folder_tree.h"

#include <deque>
#include <memory>

#include "platform/platform.h"

namespace orvanta {

std::atomic<FolderList*> RootFolder{nullptr};
std::atomic<FolderList*> CurrentFolder{nullptr};
std::atomic<int32_t> FolderWindowStart{0};

namespace {

// Every list of one tree, at addresses that never move.
using FolderTree = std::deque<FolderList>;

// The owner of every tree built since load, the current one last. A
// replaced tree is kept while the plugin runs: a refresh on another thread
// may still be reading it, and nothing tells when it is done. Replaced
// trees go at Quit, the current one when the DLL unloads.
std::vector<std::unique_ptr<FolderTree>> Trees;

// The tree being built.
FolderTree* Building = nullptr;

constexpr char Separator = '\\';
constexpr const char* AllEntries = "*.*";

bool IsListedFolder(const platform::FolderEntry& e) {
  return (e.attributes & platform::AttributeDirectory) != 0 && !e.name.empty() &&
         e.name[0] != '.';
}

}  // namespace

size_t NameEnd(const std::string& entry) { return entry.rfind('=', entry.find(Separator)); }

std::string PathPart(const std::string& entry) {
  size_t equals = NameEnd(entry);
  return equals == std::string::npos ? std::string() : entry.substr(equals + 1);
}

void ScanFolder(FolderList& list, const std::string& path) {
  // The whole enumeration is taken before the descent, so no more than one
  // search handle is open however deep the tree; the order is the same.
  std::vector<platform::FolderEntry> entries;
  if (!platform::ListFolder(path + AllEntries, entries)) return;
  for (const platform::FolderEntry& e : entries) {
    if (!IsListedFolder(e)) continue;
    const std::string childPath = path + e.name + Separator;
    FolderList& child = Building->emplace_back();
    list.Append(e.name + "=" + platform::FullPath(childPath), &child);
    child.Append(BackEntry, &list);
    ScanFolder(child, childPath);
    child.entries.shrink_to_fit();
  }
}

void BuildFolderTree(const std::string& root) {
  auto tree = std::make_unique<FolderTree>();
  Building = tree.get();
  FolderList& rootList = tree->emplace_back();
  if (!root.empty()) {
    ScanFolder(rootList, root.back() == Separator ? root : root + Separator);
    rootList.entries.shrink_to_fit();
  }
  Building = nullptr;
  Trees.push_back(std::move(tree));
  // The tree is complete: only now may a reader find it.
  RootFolder.store(&rootList, std::memory_order_release);
  CurrentFolder.store(&rootList, std::memory_order_release);
  FolderWindowStart.store(0);
}

void ReleaseReplacedTrees() {
  if (Trees.size() > 1) Trees.erase(Trees.begin(), Trees.end() - 1);
}

void ResetBrowser() {
  CurrentFolder.store(nullptr, std::memory_order_release);
  RootFolder.store(nullptr, std::memory_order_release);
  Trees.clear();
  FolderWindowStart.store(0);
}

}  // namespace orvanta
