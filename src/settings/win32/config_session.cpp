#include "settings/win32/config_session.h"

#include <functional>
#include <mutex>

namespace orvanta::config_session {

namespace {

constexpr DWORD QuitBoundMs = 5000;

std::mutex Mutex;
bool Busy = false;      // a dialog is claimed
HWND Form = nullptr;    // its window, once made
bool Quitting = false;  // Quit closed it
HANDLE Done = nullptr;  // manual reset: set while no dialog is claimed

bool OnScreenTopLevel(HWND window) {
  return window != nullptr && GetAncestor(window, GA_PARENT) == GetDesktopWindow();
}

bool IsDialogWindow(HWND window) {
  char cls[16] = {};
  return GetClassNameA(window, cls, sizeof cls) > 0 && lstrcmpA(cls, "#32770") == 0;
}

// The calling thread's messages, dialog keys included, until done() holds,
// Done is set or boundMs ran out. A nested loop of the thread the form
// runs on must take its keys, or the form would not answer them.
void PumpUntil(const std::function<bool()>& done, DWORD boundMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (done && done()) return;
    const DWORD spent = GetTickCount() - start;
    if (boundMs != INFINITE && spent >= boundMs) return;
    const DWORD wait = boundMs == INFINITE ? INFINITE : boundMs - spent;
    if (MsgWaitForMultipleObjectsEx(1, &Done, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE) ==
        WAIT_OBJECT_0)
      return;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that owns it
        return;
      }
      HWND top = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
      if (top != nullptr && IsDialogWindow(top) && IsDialogMessageA(top, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

bool OnThisThread(HWND window) {
  return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

// While the form is shown on this thread (EndDialog hides it at once; the
// modal loop below destroys it only once this nested loop is left).
std::function<bool()> EndedOnThisThread(HWND form) {
  if (form == nullptr || !OnThisThread(form)) return nullptr;
  return [form] { return !IsWindow(form) || !IsWindowVisible(form); };
}

BOOL CALLBACK CancelOwned(HWND window, LPARAM form) {
  for (HWND owner = GetWindow(window, GW_OWNER); owner != nullptr;
       owner = GetWindow(owner, GW_OWNER))
    if (owner == reinterpret_cast<HWND>(form)) {
      PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
      break;
    }
  return TRUE;
}

}  // namespace

HWND OwnerFor(HWND parent, HWND mainWindow) {
  for (HWND window : {parent, mainWindow}) {
    if (window == nullptr || !IsWindow(window)) continue;
    HWND root = GetAncestor(window, GA_ROOT);
    if (OnScreenTopLevel(root)) return root;
  }
  return nullptr;
}

bool Claim() {
  HWND open;
  {
    std::lock_guard<std::mutex> lock(Mutex);
    if (Done == nullptr) Done = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    if (!Busy) {
      Busy = true;
      Form = nullptr;
      Quitting = false;
      ResetEvent(Done);
      return true;
    }
    open = Form;
  }
  if (open != nullptr) {
    HWND front = GetLastActivePopup(open);  // a picker above it, or the form
    SetForegroundWindow(front != nullptr ? front : open);
  }
  PumpUntil(EndedOnThisThread(open), INFINITE);
  return false;
}

void Opened(HWND form) {
  bool quitting;
  {
    std::lock_guard<std::mutex> lock(Mutex);
    Form = form;
    quitting = Quitting;
  }
  if (quitting) EndDialog(form, IDCANCEL);
}

bool Release() {
  std::lock_guard<std::mutex> lock(Mutex);
  const bool kept = !Quitting;
  Busy = false;
  Form = nullptr;
  SetEvent(Done);
  return kept;
}

void CloseForQuit() {
  HWND form;
  {
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Busy) return;
    Quitting = true;
    form = Form;
  }
  if (form != nullptr && OnThisThread(form)) {
    // Nested in the form's own loop: it ends when this call has returned.
    CancelForm(form);
    return;
  }
  if (form != nullptr) PostMessageA(form, CloseMessage, 0, 0);
  PumpUntil(nullptr, QuitBoundMs);
}

void CancelForm(HWND form) {
  EnumThreadWindows(GetCurrentThreadId(), &CancelOwned, reinterpret_cast<LPARAM>(form));
  EndDialog(form, IDCANCEL);
}

}  // namespace orvanta::config_session
