#include "host.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "event_log.h"
#include "schedule.h"
#include "stdin_reader.h"

namespace hostsim {

Host::Host(const Options& options) : options_(options), audio_(options.silenceSeconds) {}

bool Host::Setup() {
  window_ = CreateMainWindow(options_.topLevelWindow, this);
  if (window_ == nullptr) return false;
  if (!options_.wav.empty() && !audio_.LoadDefault(options_.wav)) return false;
  if (!AddEntries()) return false;
  module_ = LoadSelected(options_.plugin, library_);
  if (module_ == nullptr) return false;
  const char* description = module_->description != nullptr ? module_->description : "";
  char head[96];
  snprintf(head, sizeof head, "loaded version=0x%x id=%d entries=%d",
           static_cast<unsigned>(module_->version), module_->id, playlist_.Count());
  Log.WriteWithText(head, description, strlen(description));
  AssembleParts();
  return true;
}

// The --entry ones, then the --playlist file's; with neither, the --wav
// file as one entry titled after it.
bool Host::AddEntries() {
  for (const std::string& arg : options_.entryArgs) {
    std::string title;
    int32_t seconds = -1;
    if (!ParseEntryArg(arg, title, seconds)) {
      Log.WriteWithText("error entry", arg.data(), arg.size());
      return false;
    }
    playlist_.Add(title, audio_.LengthSeconds(seconds, std::string()), std::string());
  }
  if (!options_.playlistFile.empty()) {
    std::vector<std::string> titles, wavs;
    std::vector<int32_t> seconds;
    std::string error;
    if (!LoadPlaylistFile(options_.playlistFile, titles, seconds, wavs, error)) {
      Log.WriteWithText("error playlist", error.data(), error.size());
      return false;
    }
    for (size_t i = 0; i < titles.size(); ++i)
      playlist_.Add(titles[i], audio_.LengthSeconds(seconds[i], wavs[i]), wavs[i]);
  }
  if (playlist_.Count() == 0 && !options_.wav.empty())
    playlist_.Add(TitleOfPath(options_.wav), audio_.LengthSeconds(-1, std::string()),
                  std::string());
  return true;
}

void Host::AssembleParts() {
  transport_ = std::make_unique<Transport>(module_, window_, playlist_, audio_, options_, quit_);
  queries_ = std::make_unique<WindowQueries>(playlist_, audio_, *transport_, options_.stableTitles);
  actions_ = std::make_unique<ActionScript>(*transport_, module_, window_, quit_);
  if (options_.stressMs > 0)
    stress_ = std::make_unique<WindowStress>(options_.stressMs, module_, *transport_);
}

void Host::InitOutputs() {
  // The player Inits its outputs before its main window exists, and sets
  // the window in every record afterwards (Out.cpp out_init, out_setwnd).
  HWND atInit = options_.windowAtInit ? window_ : nullptr;
  if (options_.playerOutputs)
    selectedInFolder_ = outputs_.LoadAndInit(FolderOf(options_.plugin), library_, module_, atInit);
  if (!selectedInFolder_) {
    module_->hMainWindow = atInit;
    int64_t t0 = NowMicros();
    module_->Init();
    Log.Write("init us=%lld", static_cast<long long>(NowMicros() - t0));
  }
  outputs_.ShareWindow(window_);
  module_->hMainWindow = window_;
}

int Host::Run() {
  InitOutputs();
  if (options_.readStdin) StartStdinReader(window_);
  if (options_.marksMs > 0 && !marks_.Start(window_, MarkMessage, options_.marksMs))
    Log.Write("error marks code=%lu", GetLastError());
  if (options_.autoPlay) transport_->StartPlayback();

  Schedule schedule(options_.schedule);
  while (!quit_.Requested()) {
    DWORD timeout = schedule.WaitMs();
    if (stress_) timeout = stress_->Tick(timeout);
    MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    PumpMessages();
    const std::string* due = nullptr;
    while (!quit_.Requested() && (due = schedule.TakeDue()) != nullptr)
      actions_->RunLine(*due, "schedule");
  }
  // The player's Quits come inside its main window's WM_DESTROY.
  DestroyWindow(window_);
  DoQuit();
  Log.Write("exit code=0");
  return 0;
}

void Host::PumpMessages() {
  MSG m;
  while (!quit_.Requested() && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      Log.Write("wm-quit");
      quit_.Request();
      break;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

void Host::DoQuit() {
  if (quitDone_) return;
  quitDone_ = true;
  marks_.Stop();
  transport_->StopPlayback("quit");
  if (stress_) stress_->LogEnd();
  outputs_.QuitAll(module_);
  if (!selectedInFolder_) QuitSelected(module_);
}

void Host::OnInputLine(LPARAM lParam) {
  auto* line = reinterpret_cast<std::string*>(lParam);
  if (line == nullptr) {
    Log.Write("input-end");
    quit_.Request();
    return;
  }
  std::string text = std::move(*line);
  delete line;
  actions_->RunLine(text, "stdin");
}

LRESULT Host::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Until the plugin is loaded only the window's own messages come.
  if (!transport_) return DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_USER: return queries_->OnUser(wParam, lParam);
    case WM_COMMAND:
      Log.Write("command id=%u lparam=%ld from=%s", static_cast<unsigned>(wParam),
                static_cast<long>(lParam), SenderOrigin());
      transport_->Press(LOWORD(wParam));
      return 0;
    case WM_COPYDATA: return queries_->OnCopyData(lParam);
    case WM_DESTROY: DoQuit(); return 0;
    case TrackEndMessage: transport_->OnTrackEnd(static_cast<uint32_t>(wParam)); return 0;
    case MarkMessage: marks_.Arrived(lParam); return 0;
    case InputMessage: OnInputLine(lParam); return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace hostsim
