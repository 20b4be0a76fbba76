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

bool ReadWholeFile(const std::string& path, std::string& text) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  return true;
}

// "SECONDS<TAB>TITLE[<TAB>WAV]", or a title alone whose length comes from
// its audio; false when SECONDS is not a number.
bool ParsePlaylistLine(const std::string& line, std::string& title, int32_t& seconds,
                       std::string& wav) {
  size_t tab = line.find('\t');
  if (tab == std::string::npos) {
    title = line;
    seconds = -1;
    return true;
  }
  if (!ParseSeconds(line.substr(0, tab), seconds)) return false;
  std::string rest = line.substr(tab + 1);
  size_t tab2 = rest.find('\t');
  title = rest.substr(0, tab2);
  wav = tab2 == std::string::npos ? std::string() : rest.substr(tab2 + 1);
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
  std::string text;
  if (!ReadWholeFile(path, text)) {
    error = "cannot open playlist " + path;
    return false;
  }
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
    std::string title, wav;
    int32_t s = -1;
    if (!ParsePlaylistLine(line, title, s, wav)) {
      error = path + ":" + std::to_string(lineNo) + ": length is not a number";
      return false;
    }
    titles.push_back(title);
    seconds.push_back(s);
    wavs.push_back(wav);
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
