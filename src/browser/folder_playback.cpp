#include "browser/folder_playback.h"

#include "platform/platform.h"
#include "proto/host_abi.h"

namespace orvanta {

namespace {

// These run on the endpoint's thread, where host messages are direct calls;
// the bound only matters for a host window of another thread.
constexpr uint32_t HostTimeoutMs = 2000;

bool IsSeparator(char c) { return c >= 1 && c <= 32; }

}  // namespace

std::vector<std::string> ParseCommaText(const std::string& text) {
  std::vector<std::string> items;
  const size_t n = text.size();
  size_t p = 0;
  auto skipSeparators = [&] {
    while (p < n && IsSeparator(text[p])) ++p;
  };
  skipSeparators();
  while (p < n) {
    std::string item;
    if (text[p] == '"') {
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;  // the closing quote
          break;
        }
        item += text[p++];
      }
      // Whatever follows the closing quote directly starts the next item.
    } else {
      while (p < n && text[p] != ',' && !IsSeparator(text[p])) item += text[p++];
    }
    items.push_back(std::move(item));
    skipSeparators();
    if (p < n && text[p] == ',') {
      if (p + 1 == n) items.emplace_back();  // a trailing comma: one more, empty
      ++p;
      skipSeparators();
    }
  }
  return items;
}

std::string FileExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool MatchesExtension(const std::string& name, const std::vector<std::string>& extensions) {
  std::string extension = FileExtension(name);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Equal bytes are equal under any locale; the locale's compare, a call
  // into the system, is only asked about the rest.
  for (const std::string& item : extensions)
    if (extension == item || platform::SameTextIgnoringCase(extension, item)) return true;
  return false;
}

std::atomic<uint32_t> LongPathsSkipped{0};

namespace {

// The player copies an added file's name into a buffer of MAX_PATH (260)
// characters, its NUL included: a longer one would arrive cut, naming
// another file or none.
constexpr size_t HostPathChars = 260;

// path as the player can take it: itself, else its short form; empty
// (and counted) when neither fits. reserve: characters still to come.
std::string FittingPath(const std::string& path, size_t reserve) {
  if (path.size() + reserve < HostPathChars) return path;
  const std::string shorter = platform::ShortPath(path);
  if (!shorter.empty() && shorter.size() + reserve < HostPathChars) return shorter;
  LongPathsSkipped.fetch_add(1);
  return {};
}

}  // namespace

void EnqueueMatchingFiles(const std::string& path, const std::vector<std::string>& extensions) {
  std::vector<platform::FolderEntry> entries;
  if (!platform::ListFolder(path + "*.*", entries)) return;
  for (const platform::FolderEntry& e : entries) {
    const bool folder = (e.attributes & platform::AttributeDirectory) != 0;
    // The folder itself and its parent are never files to play, whatever
    // the list holds ("." would match both).
    if (folder && (e.name == "." || e.name == "..")) continue;
    // A name outside the code page goes by its short name in the path; its
    // extension is still the long name's.
    const std::string& component = e.pathName.empty() ? e.name : e.pathName;
    if (folder && !e.name.empty() && e.name[0] != '.') {
      // Its files' paths start with the folder's: shortened here, they fit.
      const std::string below = FittingPath(path + component + "\\", 1);
      if (!below.empty()) EnqueueMatchingFiles(below, extensions);
    } else if (MatchesExtension(e.name, extensions)) {
      const std::string file = FittingPath(path + component, 0);
      if (file.empty()) continue;
      platform::SendHostCopyData(host::CopyDataAddFile, file.c_str(),
                                 static_cast<uint32_t>(file.size() + 1), HostTimeoutMs);
    }
  }
}

void PlayFolder(const std::string& path, const std::string& extensions) {
  platform::SendHostMessage(host::WmCommand, host::ButtonStop, 0, HostTimeoutMs);
  platform::SendHostMessage(host::WmUser, 0, host::ClearPlaylist, HostTimeoutMs);
  EnqueueMatchingFiles(path, ParseCommaText(extensions));
}

}  // namespace orvanta
