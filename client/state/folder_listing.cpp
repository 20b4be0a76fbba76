#include "state/folder_listing.h"
#include "state/terminal_text.h"

#include <algorithm>

namespace orvanta::desktop {

FolderListing::Taken FolderListing::Take(const FolderView& folder) {
  const int32_t count = folder.entryCount;
  // Entries past what a browse command can name cannot be a real folder's.
  if (count < 0 || count > MaxFolderEntries) return Taken::Ignored;
  // The plugin brings the start into range before it sends; one outside
  // cannot say where the names belong.
  if (count > 0 && (folder.windowStart < 0 || folder.windowStart >= count)) return Taken::Ignored;
  const std::vector<std::string>& names = folder.names;
  const size_t lap = std::min(names.size(), static_cast<size_t>(count));
  for (size_t k = lap; k < names.size(); ++k)
    if (names[k] != names[k - lap]) return Taken::Ignored;

  auto at = [&](size_t k) {
    return static_cast<int32_t>(
        (static_cast<int64_t>(folder.windowStart) + static_cast<int64_t>(k)) % count);
  };
  bool same = count == count_;
  for (size_t k = 0; same && k < lap; ++k) {
    auto known = names_.find(at(k));
    if (known != names_.end() && known->second != names[k]) same = false;
  }
  Taken taken = Taken::Added;
  if (!same) {
    // Another folder now (entered by another client, or the tree was
    // rebuilt): what was known belongs to the old one.
    if (count_ >= 0) {
      taken = Taken::Restarted;
      ++restarts_;
    }
    count_ = count;
    names_.clear();
  }
  for (size_t k = 0; k < lap; ++k) names_[at(k)] = names[k];
  return taken;
}

std::vector<std::string> FolderListing::Lines() const {
  std::vector<std::string> lines;
  if (count_ == 0) {
    lines.push_back("(the folder is empty)");
    return lines;
  }
  const size_t width = std::to_string(std::max<int32_t>(count_ - 1, 0)).size();
  for (const auto& [index, name] : names_) {
    std::string number = std::to_string(index);
    lines.push_back(std::string(width - number.size(), ' ') + number + "  " + Visible(name));
  }
  return lines;
}

}  // namespace orvanta::desktop
