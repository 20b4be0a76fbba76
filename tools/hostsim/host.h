// The simulated player: it puts its parts together (the main window, the
// playlist, the transport, the action script), hosts the output plugins
// and runs the main thread's message loop.
#pragma once
#include <windows.h>

#include <memory>

#include "actions.h"
#include "main_window.h"
#include "marks.h"
#include "options.h"
#include "outputs.h"
#include "playlist.h"
#include "proto/host_abi.h"
#include "quit_request.h"
#include "track_audio.h"
#include "transport.h"
#include "window_queries.h"
#include "window_stress.h"

namespace hostsim {

class Host : public WindowHandler {
 public:
  explicit Host(const Options& options);
  // Makes the window and the playlist and loads the plugin; calls nothing
  // of the plugin yet. False after logging the reason.
  bool Setup();
  // Init, optional start of playback, the message loop, and Quit at the end.
  int Run();

  LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  bool AddEntries();
  void AssembleParts();
  void InitOutputs();
  void PumpMessages();
  void OnInputLine(LPARAM lParam);
  void DoQuit();

  const Options options_;
  HWND window_ = nullptr;
  HMODULE library_ = nullptr;
  orvanta::TOutModule* module_ = nullptr;
  Playlist playlist_;
  TrackAudio audio_;
  QuitRequest quit_;
  bool quitDone_ = false;
  Marks marks_;
  PlayerOutputs outputs_;
  bool selectedInFolder_ = false;
  // Made once the plugin is loaded.
  std::unique_ptr<Transport> transport_;
  std::unique_ptr<WindowQueries> queries_;
  std::unique_ptr<ActionScript> actions_;
  std::unique_ptr<WindowStress> stress_;  // with --window-stress only
};

}  // namespace hostsim
