// The folder being browsed, pieced together from folder datagrams. Each one
// carries a window of the folder's names from its window start on, wrapping
// around and repeating while the area has room; the next continues where it
// stopped. A big folder takes several datagrams to be known in full.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "proto/wire.h"

namespace orvanta::desktop {

// The name of the back entry, entry 0 of every folder but the root.
constexpr const char* BackName = "..";
// A browse command names an entry in 24 bits: a folder has at most this many.
constexpr int32_t MaxFolderEntries = int32_t(BrowseIndexMask) + 1;

class FolderListing {
 public:
  enum class Taken {
    Added,      // fitted what was known
    Restarted,  // another folder (its count or a name changed): begun again from this one
    Ignored,    // not placeable: a negative count, a window start outside the folder,
                // or a window that disagrees with itself
  };
  Taken Take(const FolderView& folder);

  bool countKnown() const { return count_ >= 0; }
  int32_t count() const { return count_; }
  bool Has(int32_t index) const { return names_.count(index) != 0; }
  const std::string& Name(int32_t index) const { return names_.at(index); }
  int32_t known() const { return static_cast<int32_t>(names_.size()); }
  // The names known, by index.
  const std::map<int32_t, std::string>& names() const { return names_; }
  // Every entry 0..count-1 known (an empty folder is complete at once).
  bool complete() const { return count_ >= 0 && known() == count_; }
  // Entry 0 known as the back entry: the folder is not the root.
  bool BelowRoot() const { return Has(0) && Name(0) == BackName; }
  int restarts() const { return restarts_; }

  // One line per entry, "0  ..", its index right-aligned to the widest; a
  // line saying so for an empty folder. Complete listings only.
  std::vector<std::string> Lines() const;

 private:
  int32_t count_ = -1;
  std::map<int32_t, std::string> names_;
  int restarts_ = 0;
};

}  // namespace orvanta::desktop
