#include "config_ui.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace wt {

namespace {

std::mutex PendingMutex;
std::deque<OnHostThread*> Pending;  // in the order asked; one timer each

// The player's window passes what the plugin asks the player to the host
// thread's window, which answers it.
LRESULT CALLBACK PlayerProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND host = reinterpret_cast<HWND>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
  if (host != nullptr && (msg >= WM_USER || msg == WM_COMMAND || msg == WM_COPYDATA))
    return SendMessageA(host, msg, wParam, lParam);
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

int ScreenDpi() {
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

}  // namespace

const char* NoDisplay() {
  const char* reason = getenv("ORV_NO_DISPLAY");
  return reason != nullptr && *reason != '\0' ? reason : nullptr;
}

OnHostThread::OnHostThread(HostThread& host, std::function<void()> fn)
    : fn_(std::move(fn)), done_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  {
    std::lock_guard<std::mutex> lock(PendingMutex);
    Pending.push_back(this);
  }
  if (!host.Run([] { SetTimer(nullptr, 0, 0, &OnHostThread::Fire); })) SetEvent(done_);
}

OnHostThread::~OnHostThread() {
  Returned();
  std::lock_guard<std::mutex> lock(PendingMutex);
  for (auto it = Pending.begin(); it != Pending.end(); ++it)
    if (*it == this) {
      Pending.erase(it);
      break;
    }
  CloseHandle(done_);
}

bool OnHostThread::Returned(DWORD timeoutMs) {
  return WaitForSingleObject(done_, timeoutMs) == WAIT_OBJECT_0;
}

void CALLBACK OnHostThread::Fire(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  OnHostThread* self;
  {
    std::lock_guard<std::mutex> lock(PendingMutex);
    if (Pending.empty()) return;
    self = Pending.front();
    Pending.pop_front();
  }
  self->fn_();
  SetEvent(self->done_);
}

HWND MakePlayerWindow(HWND host, HWND owner, const char* title) {
  static const char* const kClass = "OrvantaTestPlayer";
  WNDCLASSA wc = {};
  wc.lpfnWndProc = PlayerProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  wc.lpszClassName = kClass;
  RegisterClassA(&wc);  // a later test finds it registered
  HWND wnd = CreateWindowExA(0, kClass, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 400, 300,
                             owner, nullptr, wc.hInstance, nullptr);
  if (wnd == nullptr) return nullptr;
  SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
  SetForegroundWindow(wnd);
  return wnd;
}

namespace {

struct CaptionSearch {
  const char* caption;
  std::vector<HWND> found;
};

BOOL CALLBACK KeepByCaption(HWND w, LPARAM p) {
  auto* search = reinterpret_cast<CaptionSearch*>(p);
  if (IsWindowVisible(w) && TextOf(w) == search->caption) search->found.push_back(w);
  return TRUE;
}

}  // namespace

std::vector<HWND> WindowsOf(const char* caption) {
  CaptionSearch search = {caption, {}};
  EnumWindows(&KeepByCaption, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND ActiveOf(DWORD thread) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(thread, &info) ? info.hwndActive : nullptr;
}

bool WaitFor(const std::function<bool()>& pred) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (pred()) return true;
    if (GetTickCount() - start > Bound) return false;
    Sleep(10);
  }
}

HWND WaitWindow(const char* caption, const char* cls) {
  HWND found = nullptr;
  WaitFor([&] {
    found = FindWindowA(cls, caption);
    return found != nullptr && IsWindowVisible(found);
  });
  return found != nullptr && IsWindowVisible(found) ? found : nullptr;
}

bool WaitGone(HWND window) {
  return WaitFor([window] { return !IsWindow(window); });
}

std::string TextOf(HWND window) {
  const LRESULT length = SendMessageA(window, WM_GETTEXTLENGTH, 0, 0);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const LRESULT got = SendMessageA(window, WM_GETTEXT, text.size(),
                                   reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(got));
  return text;
}

std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

RECT RectIn(HWND control, HWND parent) {
  RECT r = {};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

HWND FocusOf(DWORD thread) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

std::vector<HWND> ChildrenOf(HWND parent) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(parent, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
    if (IsWindowVisible(c)) out.push_back(c);
  return out;
}

int Scaled(int pixels96) {
  static const int dpi = ScreenDpi();
  return MulDiv(pixels96, dpi, 96);
}

bool SaveWindowBitmap(HWND window, const std::string& path) {
  RECT r;
  if (!GetWindowRect(window, &r)) return false;
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;  // bottom-up, as a BMP file keeps it
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = bitmap != nullptr;
  if (ok) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    ok = BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY) != 0;
    GdiFlush();
    SelectObject(memory, old);
  }
  const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
  const DWORD imageBytes = stride * static_cast<DWORD>(h);
  if (ok) {
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageBytes;
    info.bmiHeader.biSizeImage = imageBytes;
    FILE* out = fopen(path.c_str(), "wb");
    ok = out != nullptr && fwrite(&file, sizeof file, 1, out) == 1 &&
         fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
         fwrite(bits, imageBytes, 1, out) == 1;
    if (out != nullptr) ok = fclose(out) == 0 && ok;
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

}  // namespace wt
