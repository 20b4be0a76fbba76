// The player's playlist. Lives on the main thread: the window answers every
// query there, also those sent from other threads.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace hostsim {

struct Entry {
  const std::string* title;  // never freed: a title address handed out stays valid
  int32_t lengthSeconds;     // answer to the length query
  std::string wav;           // audio to play; empty: the default WAV (or silence)
};

class Playlist {
 public:
  void Add(const std::string& title, int32_t lengthSeconds, const std::string& wav);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  const Entry* At(int32_t index) const;

  int32_t current = 0;  // index of the current entry, 0 when empty

 private:
  std::vector<Entry> entries_;
  std::deque<std::string> titles_;  // every title ever added, addresses stable
};

// "SECONDS:TITLE" (SECONDS may be empty: length from the audio).
// SECONDS "?": a length the player does not know (a stream), answered as -1.
constexpr int32_t UnknownSeconds = -2;
bool ParseEntryArg(const std::string& arg, std::string& title, int32_t& seconds);

// One entry a line: "SECONDS<TAB>TITLE[<TAB>WAV]", or a line without a tab
// as a title whose length comes from its audio. Empty lines are skipped.
bool LoadPlaylistFile(const std::string& path, std::vector<std::string>& titles,
                      std::vector<int32_t>& seconds, std::vector<std::string>& wavs,
                      std::string& error);

// Title a player shows for a file without tags: its name without folder and extension.
std::string TitleOfPath(const std::string& path);

}  // namespace hostsim
