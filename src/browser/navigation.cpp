#include "browser/folder_playback.h"
#include "browser/folder_tree.h"
#include "proto/wire.h"

namespace orvanta {

void HandleBrowse(uint32_t command, const std::string& extensions) {
  const uint32_t operation = command >> BrowseOperationShift;
  const uint32_t index = command & BrowseIndexMask;
  FolderReader reader;
  FolderList* folder = Listed(reader.current());
  if (folder == nullptr || index >= static_cast<uint32_t>(folder->count())) return;
  const int32_t i = static_cast<int32_t>(index);

  if (operation == BrowseEnter) {
    // Back entry or child: either way a list of the same, never-changed
    // tree, listed before the client can be shown it. A build that replaced
    // the tree meanwhile wins: the client stays at the new root.
    FolderList* target = Listed(folder->link(i));
    CurrentFolder.compare_exchange_strong(folder, target);
  } else if (operation == BrowsePlay) {
    const std::string path = EntryPath(*folder, i);
    if (path != "..") PlayFolder(path, extensions);
  }
}

}  // namespace orvanta
