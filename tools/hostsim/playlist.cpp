#include "playlist.h"

#include <cstdio>
#include <cstdlib>

namespace hostsim {

void Playlist::Add(const std::string& title, int32_t lengthSeconds, const std::string& wav) {
  titles_.push_back(title);
  entries_.push_back(Entry{&titles_.back(), lengthSeconds, wav});
}

void Playlist::Clear() {
  entries_.clear();
  current = 0;
}

const Entry* Playlist::At(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return &entries_[static_cast<size_t>(index)];
}

namespace {

// Empty text means "unknown" (-1); otherwise a decimal integer.
bool ParseSeconds(const std::string& text, int32_t& seconds) {
  if (text.empty()) {
    seconds = -1;
    return true;
  }
  if (text == "?") {
    seconds = UnknownSeconds;
    return true;
  }
  char* end = nullptr;
  long v = strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0') return false;
  seconds = static_cast<int32_t>(v);
  return true;
}

}  // namespace

bool ParseEntryArg(const std::string& arg, std::string& title, int32_t& seconds) {
  size_t colon = arg.find(':');
  if (colon == std::string::npos) return false;
  title = arg.substr(colon + 1);
  return ParseSeconds(arg.substr(0, colon), seconds);
}

bool LoadPlaylistFile(const std::string& path, std::vector<std::string>& titles,
                      std::vector<int32_t>& seconds, std::vector<std::string>& wavs,
                      std::string& error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = "cannot open playlist " + path;
    return false;
  }
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);

  size_t lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      titles.push_back(line);
      seconds.push_back(-1);
      wavs.emplace_back();
      continue;
    }
    int32_t s = 0;
    if (!ParseSeconds(line.substr(0, tab), s)) {
      error = path + ":" + std::to_string(lineNo) + ": length is not a number";
      return false;
    }
    std::string rest = line.substr(tab + 1);
    size_t tab2 = rest.find('\t');
    titles.push_back(rest.substr(0, tab2));
    seconds.push_back(s);
    wavs.push_back(tab2 == std::string::npos ? std::string() : rest.substr(tab2 + 1));
  }
  return true;
}

std::string TitleOfPath(const std::string& path) {
  size_t slash = path.find_last_of("\\/:");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace hostsim
