#include "browser/folder_playback.h"
#include "browser/folder_tree.h"
#include "proto/wire.h"

namespace orvanta {

void HandleBrowse(uint32_t command, const std::string& extensions) {
  const uint32_t operation = command >> BrowseOperationShift;
  const uint32_t index = command & BrowseIndexMask;
  FolderList* folder = CurrentFolder.load(std::memory_order_acquire);
  if (folder == nullptr || index >= static_cast<uint32_t>(folder->count())) return;
  const int32_t i = static_cast<int32_t>(index);

  if (operation == BrowseEnter) {
    // Back entry or child: either way a list of the same, never-changed tree.
    CurrentFolder.store(folder->link(i), std::memory_order_release);
  } else if (operation == BrowsePlay) {
    const std::string path = PathPart(folder->text(i));
    if (path != "..") PlayFolder(path, extensions);
  }
}

}  // namespace orvanta
