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
#include "options.h"
#include "outputs.h"
#include "proto/host_abi.h"
#include "pcm_source.h"
#include "playlist.h"

namespace hostsim {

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
