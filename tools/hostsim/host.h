// The simulated player: its main window (the plugin's hMainWindow), the
// playlist, the transport buttons and the main-thread side of playback.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoder.h"
#include "marks.h"
#include "outputs.h"
#include "proto/host_abi.h"
#include "pcm_source.h"
#include "playlist.h"

namespace hostsim {

struct ScheduledActions {
  int64_t atMs;
  std::string actions;
};

struct Options {
  std::string plugin;
  std::string wav;
  std::string playlistFile;
  std::vector<std::string> entryArgs;  // "SECONDS:TITLE"
  std::string logPath;
  bool loop = false;
  bool autoPlay = true;
  bool topLevelWindow = false;
  bool quitOnStop = false;
  bool readStdin = false;
  int32_t silenceSeconds = 30;
  int32_t marksMs = 0;  // 0: no marks
  // The player's ways, each with a switch back to the simpler host of old.
  bool playerOutputs = true;  // every out_*.dll of the plugin's folder, as the player
  bool windowAtInit = false;  // hMainWindow already set when Init runs
  bool repeat = false;        // prev/next wrap at the ends of the list
  bool stableTitles = false;  // a title's address stays valid (else one buffer)
  int32_t stressMs = 0;       // window-thread calls every N ms while a track plays
  std::vector<ScheduledActions> schedule;
};

class Host {
 public:
  // Loads the plugin, makes the window and the playlist; calls nothing of the
  // plugin yet. False after logging the reason.
  bool Setup(const Options& options);
  // Init, optional start of playback, the message loop, and Quit at the end.
  int Run();

  LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void RunActions(const std::string& text, const char* origin);
  void RunAction(const std::string& action, const char* origin);
  void Press(UINT button);
  void StartPlayback();
  void StopPlayback(const char* why);
  void OnTrackEnd(uint32_t generation);
  void RequestQuit();
  void DoQuit();
  void AddEntry(const std::string& title, int32_t seconds, const std::string& wav);
  std::shared_ptr<const PcmSource> SourceFor(const Entry& entry);
  LRESULT AnswerUser(WPARAM wParam, LPARAM lParam);
  void StartStdinReader();
  void InitOutputs();
  void StressStep();
  const char* TitleAnswer(int32_t index);
  void ShowConfig();

  Options options_;
  HWND window_ = nullptr;
  HMODULE library_ = nullptr;
  orvanta::TOutModule* module_ = nullptr;
  Playlist playlist_;
  std::shared_ptr<const PcmSource> defaultSource_;
  std::unique_ptr<Decoder> decoder_;
  bool paused_ = false;
  uint32_t generation_ = 0;
  bool quitRequested_ = false;
  bool quitDone_ = false;
  Marks marks_;
  PlayerOutputs outputs_;
  bool selectedInFolder_ = false;
  HWND prefsPage_ = nullptr;
  char titleBuffer_[4096] = {};  // the player's one title buffer
  int64_t stressSteps_ = 0, nextStressMs_ = 0;
};

}  // namespace hostsim
