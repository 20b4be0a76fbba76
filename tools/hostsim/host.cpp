#include "host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "event_log.h"
#include "process_usage.h"
#include "proto/host_abi.h"

namespace hostsim {

namespace msg = orvanta::host;

namespace {

constexpr UINT TrackEndMessage = WM_APP + 1;  // wParam: generation of the decoder
constexpr UINT InputMessage = WM_APP + 2;     // lParam: std::string* line, 0 at end of input
constexpr UINT MarkMessage = WM_APP + 3;      // lParam: the time it was posted (marks.h)
constexpr char WindowClass[] = "hostsim main window";
// The player's own buffers for a file name.
constexpr size_t PlayerPathChars = MAX_PATH;

Host* TheHost = nullptr;

LRESULT CALLBACK WindowTrampoline(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (TheHost != nullptr) return TheHost->WindowProc(hwnd, message, wParam, lParam);
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

const char* Origin() { return InSendMessage() ? "other" : "own"; }

bool EndsWithWav(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return tail == ".wav";
}

bool ParseInt(const std::string& text, int64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long long v = strtoll(text.c_str(), &end, 10);
  if (*end != '\0') return false;
  out = v;
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

DWORD WINAPI StdinReader(void* param) {
  HWND window = static_cast<HWND>(param);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  std::string pending;
  char buf[512];
  for (;;) {
    DWORD got = 0;
    if (in == nullptr || in == INVALID_HANDLE_VALUE ||
        !ReadFile(in, buf, sizeof buf, &got, nullptr) || got == 0)
      break;
    pending.append(buf, got);
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      auto* line = new std::string(pending.substr(0, nl));
      pending.erase(0, nl + 1);
      if (!PostMessageA(window, InputMessage, 0, reinterpret_cast<LPARAM>(line))) delete line;
    }
  }
  if (!pending.empty()) {
    auto* line = new std::string(pending);
    if (!PostMessageA(window, InputMessage, 0, reinterpret_cast<LPARAM>(line))) delete line;
  }
  PostMessageA(window, InputMessage, 0, 0);
  return 0;
}

}  // namespace

bool Host::Setup(const Options& options) {
  options_ = options;
  TheHost = this;

  WNDCLASSA wc = {};
  wc.lpfnWndProc = WindowTrampoline;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = WindowClass;
  if (RegisterClassA(&wc) == 0) {
    Log.Write("error register-class code=%lu", GetLastError());
    return false;
  }
  // Without a display only a message-only window can exist.
  HWND parent = options_.topLevelWindow ? nullptr : HWND_MESSAGE;
  window_ = CreateWindowExA(0, WindowClass, "hostsim",
                            options_.topLevelWindow ? WS_OVERLAPPEDWINDOW : 0, 0, 0, 320, 200,
                            parent, nullptr, wc.hInstance, nullptr);
  if (window_ == nullptr) {
    Log.Write("error create-window code=%lu", GetLastError());
    return false;
  }

  if (!options_.wav.empty()) {
    auto source = std::make_shared<PcmSource>();
    std::string error;
    if (!LoadWav(options_.wav, *source, error)) {
      Log.WriteWithText("error wav", error.data(), error.size());
      return false;
    }
    defaultSource_ = source;
  }

  for (const std::string& arg : options_.entryArgs) {
    std::string title;
    int32_t seconds = -1;
    if (!ParseEntryArg(arg, title, seconds)) {
      Log.WriteWithText("error entry", arg.data(), arg.size());
      return false;
    }
    AddEntry(title, seconds, std::string());
  }
  if (!options_.playlistFile.empty()) {
    std::vector<std::string> titles, wavs;
    std::vector<int32_t> seconds;
    std::string error;
    if (!LoadPlaylistFile(options_.playlistFile, titles, seconds, wavs, error)) {
      Log.WriteWithText("error playlist", error.data(), error.size());
      return false;
    }
    for (size_t i = 0; i < titles.size(); ++i) AddEntry(titles[i], seconds[i], wavs[i]);
  }
  if (playlist_.Count() == 0 && !options_.wav.empty())
    AddEntry(TitleOfPath(options_.wav), -1, std::string());

  library_ = LoadLibraryA(options_.plugin.c_str());
  if (library_ == nullptr) {
    Log.Write("error load-library code=%lu", GetLastError());
    return false;
  }
  auto entry = reinterpret_cast<orvanta::WinampGetOutModuleFn>(
      reinterpret_cast<void*>(GetProcAddress(library_, "winampGetOutModule")));
  if (entry == nullptr) {
    Log.Write("error no-export winampGetOutModule");
    return false;
  }
  module_ = entry();
  if (module_ == nullptr) {
    Log.Write("error null-module");
    return false;
  }
  module_->hDllInstance = library_;
  const char* description = module_->description != nullptr ? module_->description : "";
  char head[96];
  snprintf(head, sizeof head, "loaded version=0x%x id=%d entries=%d",
           static_cast<unsigned>(module_->version), module_->id, playlist_.Count());
  Log.WriteWithText(head, description, strlen(description));
  return true;
}

void Host::AddEntry(const std::string& title, int32_t seconds, const std::string& wav) {
  if (seconds == UnknownSeconds) {
    playlist_.Add(title, -1, wav);
    return;
  }
  if (seconds < 0) {
    int64_t ms = wav.empty() ? -1 : WavDurationMs(wav);
    if (ms < 0 && defaultSource_) ms = defaultSource_->DurationMs();
    if (ms < 0) ms = static_cast<int64_t>(options_.silenceSeconds) * 1000;
    seconds = static_cast<int32_t>(ms / 1000);
  }
  playlist_.Add(title, seconds, wav);
}

std::shared_ptr<const PcmSource> Host::SourceFor(const Entry& entry) {
  if (!entry.wav.empty()) {
    auto source = std::make_shared<PcmSource>();
    std::string error;
    if (LoadWav(entry.wav, *source, error)) return source;
    Log.WriteWithText("error wav", error.data(), error.size());
  }
  if (defaultSource_) return defaultSource_;
  int32_t seconds = entry.lengthSeconds > 0 ? entry.lengthSeconds : options_.silenceSeconds;
  return std::make_shared<PcmSource>(Silence(static_cast<int64_t>(seconds) * 1000));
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
  if (options_.readStdin) StartStdinReader();
  if (options_.marksMs > 0 && !marks_.Start(window_, MarkMessage, options_.marksMs))
    Log.Write("error marks code=%lu", GetLastError());
  if (options_.autoPlay) StartPlayback();

  std::vector<ScheduledActions> schedule = options_.schedule;
  std::stable_sort(schedule.begin(), schedule.end(),
                   [](const ScheduledActions& a, const ScheduledActions& b) {
                     return a.atMs < b.atMs;
                   });
  size_t next = 0;

  while (!quitRequested_) {
    DWORD timeout = INFINITE;
    if (next < schedule.size()) {
      int64_t wait = schedule[next].atMs - SinceStartMs();
      timeout = wait <= 0 ? 0 : static_cast<DWORD>(wait);
    }
    if (options_.stressMs > 0) {
      if (SinceStartMs() >= nextStressMs_) StressStep();
      timeout = std::min<DWORD>(timeout, static_cast<DWORD>(options_.stressMs));
    }
    MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG m;
    while (!quitRequested_ && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        Log.Write("wm-quit");
        RequestQuit();
        break;
      }
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    while (!quitRequested_ && next < schedule.size() && schedule[next].atMs <= SinceStartMs()) {
      RunActions(schedule[next].actions, "schedule");
      ++next;
    }
  }
  // The player's Quits come inside its main window's WM_DESTROY.
  DestroyWindow(window_);
  DoQuit();
  Log.Write("exit code=0");
  return 0;
}

void Host::StartStdinReader() {
  HANDLE t = CreateThread(nullptr, 0, StdinReader, window_, 0, nullptr);
  if (t != nullptr) CloseHandle(t);
}

void Host::RequestQuit() {
  // Quit runs from the top of the message loop, never inside a plugin call.
  quitRequested_ = true;
}

void Host::DoQuit() {
  if (quitDone_) return;
  quitDone_ = true;
  marks_.Stop();
  StopPlayback("quit");
  if (options_.stressMs > 0)
    Log.Write("stress-end steps=%lld", static_cast<long long>(stressSteps_));
  outputs_.QuitAll(module_);
  if (!selectedInFolder_) QuitSelected(module_);
}

// The calls a player makes on its window thread while its decode thread
// writes: the fade-out stop's Pause and Flush (and in_midi's resume Flush),
// in_mp3's and in_mod's Pause, the volume and pan sliders, and the clock
// its display reads.
void Host::StressStep() {
  nextStressMs_ = SinceStartMs() + options_.stressMs;
  if (!decoder_ || paused_) return;
  switch (stressSteps_++ % 8) {
    case 0: module_->Flush(module_->GetOutputTime()); break;
    case 1: module_->Pause(1); break;
    case 2: module_->Pause(0); break;
    case 3: module_->SetVolume(static_cast<int32_t>(stressSteps_ & 255)); break;
    case 4: module_->SetPan(static_cast<int32_t>(stressSteps_ % 255) - 127); break;
    case 5: module_->GetOutputTime(); break;
    case 6: module_->GetWrittenTime(); break;
    case 7: module_->Flush(module_->GetWrittenTime()); break;
  }
  if (stressSteps_ % 1000 == 0)
    Log.Write("stress steps=%lld", static_cast<long long>(stressSteps_));
}

void Host::StartPlayback() {
  const Entry* entry = playlist_.At(playlist_.current);
  if (entry == nullptr) return;
  auto source = SourceFor(*entry);
  paused_ = false;
  decoder_ = std::make_unique<Decoder>(module_, source, options_.loop, window_, TrackEndMessage,
                                       ++generation_);
  char head[96];
  snprintf(head, sizeof head, "play index=%d length=%d", playlist_.current, entry->lengthSeconds);
  Log.WriteWithText(head, entry->title->data(), entry->title->size());
  if (!decoder_->Start()) {
    Log.Write("error create-thread code=%lu", GetLastError());
    decoder_.reset();
  }
}

void Host::StopPlayback(const char* why) {
  if (!decoder_) return;
  std::unique_ptr<Decoder> decoder = std::move(decoder_);
  paused_ = false;
  Log.Write("stop-begin why=%s", why);
  int64_t t0 = NowMicros();
  decoder->RequestStop();
  // Players wait here without pumping messages.
  WaitForSingleObject(decoder->Thread(), INFINITE);
  Log.Write("stop-joined wait_ms=%lld", static_cast<long long>((NowMicros() - t0) / 1000));
  if (decoder->Opened()) {
    int64_t t1 = NowMicros();
    module_->Close();
    Log.Write("close us=%lld", static_cast<long long>(NowMicros() - t1));
  }
  Log.Write("stop-end");
}

void Host::OnTrackEnd(uint32_t generation) {
  if (!decoder_ || decoder_->Generation() != generation) return;
  int32_t finished = playlist_.current;
  StopPlayback("end-of-track");
  Log.Write("track-end index=%d", finished);
  if (finished + 1 < playlist_.Count()) {
    playlist_.current = finished + 1;
    StartPlayback();
  } else {
    Log.Write("playlist-end");
    if (options_.quitOnStop) RequestQuit();
  }
}

void Host::Press(UINT button) {
  int32_t count = playlist_.Count();
  switch (button) {
    case msg::ButtonPrev:
    case msg::ButtonNext: {
      if (count == 0) return;
      bool wasPlaying = decoder_ != nullptr;
      int32_t step = button == msg::ButtonNext ? 1 : count - 1;
      // Without repeat the player does nothing at the ends of the list.
      const bool atEnd = button == msg::ButtonNext ? playlist_.current + 1 >= count
                                                   : playlist_.current == 0;
      if (atEnd && !options_.repeat) return;
      // The new entry is current before the old track closes, as in players.
      playlist_.current = (playlist_.current + step) % count;
      Log.Write("current index=%d", playlist_.current);
      if (wasPlaying) {
        StopPlayback(button == msg::ButtonNext ? "next" : "prev");
        StartPlayback();
      }
      return;
    }
    case msg::ButtonPlay:
      if (count == 0) return;
      if (decoder_ && paused_) {
        // Play while paused resumes, as the player's Play button does.
        paused_ = false;
        Log.Write("pause-request value=0");
        decoder_->RequestPause(false);
        return;
      }
      StopPlayback("play");
      StartPlayback();
      return;
    case msg::ButtonPause:
      if (!decoder_) return;
      paused_ = !paused_;
      Log.Write("pause-request value=%d", paused_ ? 1 : 0);
      decoder_->RequestPause(paused_);
      return;
    case msg::ButtonStop:
      if (!decoder_) return;
      StopPlayback("stop");
      if (options_.quitOnStop) RequestQuit();
      return;
    default: return;
  }
}

void Host::RunActions(const std::string& text, const char* origin) {
  // Actions of one line run back to back, with no message pumped between them.
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t semi = text.find(';', pos);
    if (semi == std::string::npos) semi = text.size();
    std::string action = Trim(text.substr(pos, semi - pos));
    if (!action.empty()) RunAction(action, origin);
    pos = semi + 1;
  }
}

void Host::RunAction(const std::string& action, const char* origin) {
  std::string name = action;
  std::string arg;
  size_t space = action.find(' ');
  if (space != std::string::npos) {
    name = action.substr(0, space);
    arg = Trim(action.substr(space + 1));
  }
  char head[64];
  snprintf(head, sizeof head, "action origin=%s", origin);
  Log.WriteWithText(head, action.data(), action.size());
  if (quitRequested_) {
    Log.Write("ignored after-quit");
    return;
  }
  int64_t number = 0;
  bool numeric = ParseInt(arg, number);
  if (name == "prev") {
    Press(msg::ButtonPrev);
  } else if (name == "play") {
    Press(msg::ButtonPlay);
  } else if (name == "pause") {
    Press(msg::ButtonPause);
  } else if (name == "stop") {
    Press(msg::ButtonStop);
  } else if (name == "next") {
    Press(msg::ButtonNext);
  } else if (name == "block" && numeric && number >= 0) {
    DuringBlock.calls.store(0);
    DuringBlock.maxMicros.store(0);
    MainBlocked.store(true);
    Log.Write("block-begin ms=%lld", static_cast<long long>(number));
    int64_t t0 = NowMicros();
    Sleep(static_cast<DWORD>(number));  // no messages pumped
    int64_t slept = (NowMicros() - t0) / 1000;
    MainBlocked.store(false);
    Log.Write("block-end slept_ms=%lld decode_calls=%lld decode_max_us=%lld",
              static_cast<long long>(slept), static_cast<long long>(DuringBlock.calls.load()),
              static_cast<long long>(DuringBlock.maxMicros.load()));
  } else if (name == "seek" && numeric && number >= 0) {
    if (decoder_) decoder_->RequestSeek(static_cast<int32_t>(number));
  } else if (name == "stall" && numeric && number >= 0) {
    if (decoder_) decoder_->RequestStall(static_cast<int32_t>(number));
  } else if (name == "config") {
    ShowConfig();
  } else if (name == "about") {
    Log.Write("about-begin");
    module_->About(window_);
    Log.Write("about-end");
  } else if (name == "quit") {
    RequestQuit();
  } else if (name == "usage") {
    ProcessUsage u = MeasureProcessUsage();
    Log.Write("usage handles=%lu private_bytes=%llu", static_cast<unsigned long>(u.handles),
              static_cast<unsigned long long>(u.privateBytes));
  } else if (name == "mark") {
    // Only the action line itself: a marker a test can wait for.
  } else {
    Log.WriteWithText("error unknown-action", action.data(), action.size());
  }
}

// The player answers every title query with the same static buffer,
// overwritten by the next query.
const char* Host::TitleAnswer(int32_t index) {
  const Entry* e = playlist_.At(index);
  if (e == nullptr) return nullptr;
  if (options_.stableTitles) return e->title->c_str();
  const size_t n = std::min(e->title->size(), sizeof titleBuffer_ - 1);
  std::memcpy(titleBuffer_, e->title->data(), n);
  titleBuffer_[n] = '\0';
  return titleBuffer_;
}

// The player's Configure button passes its Preferences page, a child
// window, as the parent.
void Host::ShowConfig() {
  if (prefsPage_ == nullptr)
    prefsPage_ = CreateWindowExA(0, "STATIC", "Preferences", WS_CHILD, 0, 0, 300, 200, window_,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
  HWND parent = prefsPage_ != nullptr ? prefsPage_ : window_;
  Log.Write("config-begin parent=%s", prefsPage_ != nullptr ? "page" : "main");
  module_->Config(parent);
  Log.Write("config-end");
}

LRESULT Host::AnswerUser(WPARAM wParam, LPARAM lParam) {
  if (lParam == msg::ClearPlaylist) {
    Log.Write("clear from=%s", Origin());
    playlist_.Clear();
    return 0;
  }
  bool query = lParam == msg::QueryPosition || lParam == msg::QueryListLength ||
               lParam == msg::QueryListIndex || lParam == msg::QueryTitle;
  if (query) (InSendMessage() ? QueriesFromOtherThreads : QueriesFromOwnThread).fetch_add(1);
  switch (lParam) {
    case msg::QueryPosition:
      // A player shows the output's clock (what is heard), not how far
      // its decoder has read.
      // Stopped, the player answers -1; a length it does not know is -1.
      if (wParam == 0) return decoder_ ? module_->GetOutputTime() : -1;
      if (wParam == 1) {
        const Entry* e = playlist_.At(playlist_.current);
        return e != nullptr ? e->lengthSeconds : 0;
      }
      return 0;
    case msg::QueryListLength: return playlist_.Count();
    case msg::QueryListIndex: return playlist_.current;
    case msg::QueryTitle: {
      return reinterpret_cast<LRESULT>(TitleAnswer(static_cast<int32_t>(wParam)));
    }
    default: return 0;
  }
}

LRESULT Host::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_USER: return AnswerUser(wParam, lParam);
    case WM_COMMAND:
      Log.Write("command id=%u lparam=%ld from=%s", static_cast<unsigned>(wParam),
                static_cast<long>(lParam), Origin());
      Press(LOWORD(wParam));
      return 0;
    case WM_COPYDATA: {
      auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (cds == nullptr) {
        Log.Write("copydata null from=%s", Origin());
        return FALSE;
      }
      const char* text = static_cast<const char*>(cds->lpData);
      size_t length = text != nullptr ? strnlen(text, cds->cbData) : 0;
      char head[96];
      snprintf(head, sizeof head, "copydata data=%lu bytes=%lu from=%s",
               static_cast<unsigned long>(cds->dwData), static_cast<unsigned long>(cds->cbData),
               Origin());
      Log.WriteWithText(head, text, length);
      if (cds->dwData == msg::CopyDataAddFile && text != nullptr) {
        // The player copies the name into a buffer of MAX_PATH characters.
        if (length >= PlayerPathChars)
          Log.Write("copydata-cut chars=%lu", static_cast<unsigned long>(length));
        std::string path(text, std::min(length, PlayerPathChars - 1));
        AddEntry(TitleOfPath(path), -1, EndsWithWav(path) ? path : std::string());
      }
      return TRUE;
    }
    case WM_DESTROY: DoQuit(); return 0;
    case TrackEndMessage: OnTrackEnd(static_cast<uint32_t>(wParam)); return 0;
    case MarkMessage: marks_.Arrived(lParam); return 0;
    case InputMessage: {
      auto* line = reinterpret_cast<std::string*>(lParam);
      if (line == nullptr) {
        Log.Write("input-end");
        RequestQuit();
        return 0;
      }
      std::string text = std::move(*line);
      delete line;
      RunActions(text, "stdin");
      return 0;
    }
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace hostsim
