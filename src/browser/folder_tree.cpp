#include "browser/folder_tree.h"

#include <memory>
#include <mutex>

#include "browser/folder_trees.h"
#include "platform/platform.h"

namespace orvanta {

namespace {

constexpr char Separator = '\\';
constexpr const char* AllEntries = "*.*";

// One list is filled at a time, whichever thread reads it first.
std::mutex ListingLock;

bool IsListedFolder(const platform::FolderEntry& e) {
  return (e.attributes & platform::AttributeDirectory) != 0 && !e.name.empty() && e.name[0] != '.';
}

// The folder's name in the path of the list attached to entry i of parent.
std::string Component(const FolderList& list) {
  if (list.component) return *list.component;
  const std::string& text = list.parent->text(list.index);
  return text.substr(0, NameEnd(text));
}

// The path a list is enumerated by: the root text for the root list, else
// the parent's search path, the folder's name and "\" (not made absolute).
std::string SearchPath(const FolderList& list) {
  if (list.parent == nullptr) return list.tree != nullptr ? list.tree->rootPath : std::string();
  return SearchPath(*list.parent) + Component(list) + Separator;
}

void FillList(FolderList& list) {
  list.entries.clear();  // whatever a fill that failed half way left
  if (list.parent != nullptr) list.Append(BackEntry, list.parent);
  if (list.tree != nullptr && !list.tree->rootPath.empty()) ScanFolder(list, SearchPath(list));
  list.entries.shrink_to_fit();
}

}  // namespace

size_t NameEnd(const std::string& entry) {
  // A built tree's entry is its name and "=", and the name may hold any
  // byte: in a double-byte code page a trail byte can be "\" (0x5C).
  if (!entry.empty() && entry.back() == '=') return entry.size() - 1;
  return entry.rfind('=', entry.find(Separator));
}

std::string PathPart(const std::string& entry) {
  size_t equals = NameEnd(entry);
  return equals == std::string::npos ? std::string() : entry.substr(equals + 1);
}

void ScanFolder(FolderList& list, const std::string& path) {
  std::vector<platform::FolderEntry> entries;
  if (!platform::ListFolder(path + AllEntries, entries)) return;
  for (platform::FolderEntry& e : entries) {
    if (!IsListedFolder(e)) continue;
    // A name the system could not give in the code page is entered by its
    // short name; the list shows the long one as well as it can.
    const std::string& component = e.pathName.empty() ? e.name : e.pathName;
    FolderList& child = list.tree->lists.emplace_back();
    child.listed.store(false, std::memory_order_relaxed);
    child.parent = &list;
    child.index = static_cast<int32_t>(list.entries.size());
    child.tree = list.tree;
    if (component != e.name) child.component = std::make_unique<std::string>(component);
    // The path is not kept: EntryPath makes it from the parents when the
    // folder is played, so a folder costs its name and two small records.
    list.Append(e.name + "=", &child);
  }
}

std::string EntryPath(const FolderList& list, int32_t i) {
  std::string path = PathPart(list.text(i));
  const FolderList* child = list.link(i);
  if (!path.empty() || child == nullptr || child->parent != &list) return path;
  return platform::FullPath(SearchPath(*child));
}

FolderList* Listed(FolderList* list) {
  if (list == nullptr || list->listed.load(std::memory_order_acquire)) return list;
  std::lock_guard<std::mutex> lock(ListingLock);
  if (!list->listed.load(std::memory_order_acquire)) {
    FillList(*list);
    // Only now may a reader look at the entries.
    list->listed.store(true, std::memory_order_release);
  }
  return list;
}

}  // namespace orvanta
