// Who owns the lists of a tree, inside the browser: every list of one tree
// at an address that never moves, and the text its root is scanned from.
#pragma once
#include <deque>
#include <string>

#include "browser/folder_tree.h"

namespace orvanta {

struct FolderTree {
  std::string rootPath;          // with its trailing "\"; empty: an empty root list
  std::deque<FolderList> lists;  // the root list first
};

}  // namespace orvanta
