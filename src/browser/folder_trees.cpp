// Building, replacing and freeing trees. A reader counts itself in before it
// loads CurrentFolder and out when done; a replaced tree is freed once the
// count is seen at zero after the replacement (all sequentially consistent),
// for a reader that started later can only have found the new tree.
#include <memory>
#include <mutex>
#include <vector>

#include "browser/folder_tree.h"
#include "browser/folder_trees.h"

namespace orvanta {

std::atomic<FolderList*> RootFolder{nullptr};
std::atomic<FolderList*> CurrentFolder{nullptr};
std::atomic<int32_t> FolderWindowStart{0};

namespace {

std::atomic<int32_t> Readers{0};
std::atomic<bool> ReplacedWaiting{false};

// Guards both: the current tree, and the replaced ones not yet freed.
std::mutex TreesLock;
std::unique_ptr<FolderTree> Current;
std::vector<std::unique_ptr<FolderTree>> Replaced;

}  // namespace

FolderReader::FolderReader() { Readers.fetch_add(1); }

FolderReader::~FolderReader() {
  if (Readers.fetch_sub(1) == 1 && ReplacedWaiting.load()) ReleaseReplacedTrees();
}

void ReleaseReplacedTrees() {
  std::vector<std::unique_ptr<FolderTree>> freed;
  {
    std::lock_guard<std::mutex> lock(TreesLock);
    if (Replaced.empty() || Readers.load() != 0) return;
    freed.swap(Replaced);
    ReplacedWaiting.store(false);
  }
  // freed goes here, outside the lock.
}

void BuildFolderTree(const std::string& root) {
  auto tree = std::make_unique<FolderTree>();
  if (!root.empty()) tree->rootPath = root.back() == '\\' ? root : root + '\\';
  FolderList& rootList = tree->lists.emplace_back();
  rootList.tree = tree.get();
  rootList.listed.store(false, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(TreesLock);
    if (Current) Replaced.push_back(std::move(Current));
    Current = std::move(tree);
    // The new tree is whole (its lists fill themselves when read): only now
    // may a reader find it.
    RootFolder.store(&rootList);
    CurrentFolder.store(&rootList);
    FolderWindowStart.store(0);
    if (!Replaced.empty()) ReplacedWaiting.store(true);
  }
  ReleaseReplacedTrees();
}

void ResetBrowser() {
  std::lock_guard<std::mutex> lock(TreesLock);
  CurrentFolder.store(nullptr);
  RootFolder.store(nullptr);
  Current.reset();
  Replaced.clear();
  ReplacedWaiting.store(false);
  FolderWindowStart.store(0);
}

}  // namespace orvanta
