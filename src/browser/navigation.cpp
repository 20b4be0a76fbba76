#include "browser/folder_tree.h"
#include "proto/wire.h"

namespace orvanta {

std::atomic<FolderList*> CurrentFolder{nullptr};
std::atomic<int32_t> FolderWindowStart{0};

void HandleBrowse(uint32_t command) {
  const uint32_t operation = command >> 24;
  const uint32_t index = command & BrowseIndexMask;
  FolderList* folder = CurrentFolder.load(std::memory_order_acquire);
  const bool inRange = folder != nullptr && index < static_cast<uint32_t>(folder->count());

  if (operation == BrowseEnter && inRange) {
    // Back entry or child: either way a list of the same, never-changed tree.
    CurrentFolder.store(folder->links[index], std::memory_order_release);
  }
  // BrowsePlay: folder playback is not built yet, so playing an entry does
  // nothing so far.
}

void ResetBrowser() {
  CurrentFolder.store(nullptr);
  FolderWindowStart.store(0);
}

}  // namespace orvanta
