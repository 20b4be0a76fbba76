#include "host_thread.h"

#include <chrono>

#include "proto/host_abi.h"

namespace wt {

const char* const HostTitles[3] = {"First title", "Second title", "Third title"};

namespace {

constexpr UINT RunMessage = WM_APP + 10;
constexpr UINT BlockMessage = WM_APP + 11;

}  // namespace

double NowMs() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart * 1000.0 / freq.QuadPart;
}

// --- the player's main thread ------------------------------------------------

HostThread::HostThread()
    : ready_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      blockStarted_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      blockEnded_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  thread_ = std::thread([this] { Main(); });
  WaitForSingleObject(ready_, Bound);
}

HostThread::~HostThread() {
  if (threadId_ != 0) PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
  if (thread_.joinable()) thread_.join();
  CloseHandle(ready_);
  CloseHandle(blockStarted_);
  CloseHandle(blockEnded_);
}

void HostThread::Main() {
  static const char* const kClass = "OrvantaTestHost";
  WNDCLASSA wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassA(&wc);  // a second host thread finds it registered
  window_ = CreateWindowExA(0, kClass, "host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                            this);
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  threadId_ = GetCurrentThreadId();
  SetEvent(ready_);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  DestroyWindow(window_);
}

LRESULT CALLBACK HostThread::Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<HostThread*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcA(wnd, msg, wParam, lParam);
  switch (msg) {
    case RunMessage: (*reinterpret_cast<const std::function<void()>*>(lParam))(); return 1;
    case BlockMessage: {
      SetEvent(self->blockStarted_);
      Sleep(static_cast<DWORD>(wParam));  // not pumping: that is the point
      SetEvent(self->blockEnded_);
      return 0;
    }
    case WM_COMMAND: return self->Record(HostEvent(HostEvent::Command, wParam));
    case WM_COPYDATA: {
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      HostEvent event(HostEvent::CopyData, wParam);
      if (copy != nullptr) {
        event.dwData = copy->dwData;
        event.cbData = copy->cbData;
        if (copy->lpData != nullptr)
          event.data.assign(static_cast<const char*>(copy->lpData), copy->cbData);
      }
      self->Record(std::move(event));
      return TRUE;
    }
    case WM_USER: return self->AnswerUser(wParam, lParam);
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

LRESULT HostThread::Record(HostEvent event) {
  event.atMs = NowMs();
  if (event.kind == HostEvent::Clear) ++clears_;
  std::lock_guard<std::mutex> lock(mutex_);
  if (event.kind == HostEvent::Command) commands_.push_back(event.wParam);
  events_.push_back(std::move(event));
  changed_.notify_all();
  return 0;
}

LRESULT HostThread::AnswerUser(WPARAM wParam, LPARAM lParam) {
  if (lParam != orvanta::host::ClearPlaylist) {
    std::function<bool(WPARAM, LPARAM, LRESULT&)> answer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      answer = answerQueries_;
    }
    LRESULT result = 0;
    if (answer && answer(wParam, lParam, result)) return result;
  }
  switch (lParam) {
    case orvanta::host::QueryPosition: return wParam == 0 ? HostPositionMs : HostLengthS;
    case orvanta::host::QueryListLength: return 3;
    case orvanta::host::QueryListIndex: return HostCurrentIndex;
    case orvanta::host::QueryTitle:
      return wParam < 3 ? reinterpret_cast<LRESULT>(HostTitles[wParam]) : 0;
    case orvanta::host::ClearPlaylist: return Record(HostEvent(HostEvent::Clear, wParam));
  }
  return 0;
}

void HostThread::AnswerQueries(std::function<bool(WPARAM, LPARAM, LRESULT&)> answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answerQueries_ = std::move(answer);
}

bool HostThread::Run(const std::function<void()>& fn, DWORD boundMs) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(window_, RunMessage, 0, reinterpret_cast<LPARAM>(&fn), SMTO_NORMAL,
                             boundMs, &result) != 0 &&
         result == 1;
}

void HostThread::Block(DWORD ms) {
  ResetEvent(blockStarted_);
  ResetEvent(blockEnded_);
  PostMessageA(window_, BlockMessage, ms, 0);
}

std::vector<uintptr_t> HostThread::Commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

std::vector<HostEvent> HostThread::Events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

bool HostThread::WaitEvents(const std::function<bool(const std::vector<HostEvent>&)>& pred,
                            DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return pred(events_); });
}

bool HostThread::WaitCommands(size_t count, DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return commands_.size() >= count; });
}

}  // namespace wt
