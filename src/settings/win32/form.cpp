#include "settings/win32/form.h"

#include <cstring>
#include <vector>

namespace orvanta::form {

namespace {

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ThisModule), &module);
  return module;
}

int ScreenDpi() {
  HDC dc = GetDC(nullptr);
  int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc != nullptr) ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

HFONT MakeFont(const char* face, int height96) {
  return CreateFontA(-Scaled(height96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, face);
}

// The face the system really draws for font: a substituted face reports
// its own name, not the one asked for.
bool DrawsFace(HDC dc, HFONT font, const char* face) {
  HGDIOBJ old = SelectObject(dc, font);
  char drawn[LF_FACESIZE] = {};
  GetTextFaceA(dc, sizeof drawn, drawn);
  SelectObject(dc, old);
  return lstrcmpiA(drawn, face) == 0;
}

// Below this height (at 96 per inch) a text is no longer read.
constexpr int SmallestHeight = 8;

bool Fits(HDC dc, HFONT font, const std::vector<TextRoom>& texts) {
  HGDIOBJ old = SelectObject(dc, font);
  bool fits = true;
  for (const TextRoom& t : texts) {
    RECT r = {0, 0, t.width, 0};
    UINT flags = DT_CALCRECT | DT_NOPREFIX | (t.height > 0 ? DT_WORDBREAK : DT_SINGLELINE);
    DrawTextA(dc, t.text, -1, &r, flags);
    fits = fits && r.right <= t.width && (t.height <= 0 || r.bottom <= t.height);
  }
  SelectObject(dc, old);
  return fits;
}

LRESULT CALLBACK ControlParentProc(HWND box, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto base = reinterpret_cast<WNDPROC>(GetPropA(box, "OrvantaBaseProc"));
  switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: return SendMessageA(GetParent(box), msg, wParam, lParam);
    case WM_NCHITTEST:
      return HTCLIENT;  // a group box passes clicks through; its children need them
    case WM_NCDESTROY:
      RemovePropA(box, "OrvantaBaseProc");
      SetWindowLongPtrA(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(base));
      break;
  }
  return CallWindowProcA(base, box, msg, wParam, lParam);
}

}  // namespace

int Scaled(int pixels96) {
  static const int dpi = ScreenDpi();
  return MulDiv(pixels96, dpi, 96);
}

INT_PTR RunModal(HWND owner, const char* caption, DWORD style, DLGPROC proc, LPARAM param) {
  // DLGTEMPLATE, then no menu, the default class and the caption in UTF-16,
  // all WORD-aligned in a DWORD-aligned block.
  const int chars = MultiByteToWideChar(CP_ACP, 0, caption, -1, nullptr, 0);
  std::vector<DWORD> block(16 + static_cast<size_t>(chars));
  auto* t = reinterpret_cast<DLGTEMPLATE*>(block.data());
  t->style = style;
  t->dwExtendedStyle = 0;
  t->cdit = 0;
  t->x = t->y = t->cx = t->cy = 0;
  auto* words = reinterpret_cast<WORD*>(reinterpret_cast<BYTE*>(block.data()) + 18);
  words[0] = 0;  // no menu
  words[1] = 0;  // the dialog class
  MultiByteToWideChar(CP_ACP, 0, caption, -1, reinterpret_cast<WCHAR*>(words + 2), chars);
  return DialogBoxIndirectParamA(ThisModule(), t, owner, proc, param);
}

void SizeAndCentre(HWND dialog, int width96, int height96) {
  RECT r = {0, 0, Scaled(width96), Scaled(height96)};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE)));
  const int w = r.right - r.left, h = r.bottom - r.top;
  SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  // The frame may not be what AdjustWindowRectEx thought: correct by what
  // the client area came out as.
  RECT client;
  GetClientRect(dialog, &client);
  const int dw = Scaled(width96) - client.right, dh = Scaled(height96) - client.bottom;
  if (dw != 0 || dh != 0)
    SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w - dw) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - h - dh) / 2, w + dw, h + dh,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

HFONT CreateDialogFont(const std::vector<TextRoom>& texts) {
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return MakeFont("MS Sans Serif", 11);
  HFONT chosen = nullptr;
  // The faces the rectangles were laid out for, at 8 points, where the
  // system has them for real (a substituted face reports its own name).
  const char* shrunk = "MS Sans Serif";  // what the system puts in its place
  for (const char* face : {"MS Sans Serif", "Tahoma"}) {
    HFONT font = MakeFont(face, 11);
    const bool real = DrawsFace(dc, font, face);
    if (real && Fits(dc, font, texts)) {
      chosen = font;
      break;
    }
    DeleteObject(font);
    if (real) {
      shrunk = face;
      break;
    }
  }
  // Too wide at 8 points (Tahoma, or what stands in for a face missing):
  // the largest height at which every text still fits its room.
  for (int height = 10; chosen == nullptr; --height) {
    HFONT font = MakeFont(shrunk, height);
    if (height <= SmallestHeight || Fits(dc, font, texts))
      chosen = font;
    else
      DeleteObject(font);
  }
  ReleaseDC(nullptr, dc);
  return chosen;
}

HWND Control(HWND parent, const char* cls, const char* text, DWORD style, DWORD exStyle, int id,
             int x, int y, int width, int height, HFONT font) {
  HWND control = CreateWindowExA(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, Scaled(x),
                                 Scaled(y), Scaled(width), Scaled(height), parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ThisModule(),
                                 nullptr);
  if (control != nullptr) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

void MakeControlParent(HWND box) {
  SetWindowLongA(box, GWL_EXSTYLE, GetWindowLongA(box, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
  SetPropA(box, "OrvantaBaseProc", reinterpret_cast<HANDLE>(GetWindowLongPtrA(box, GWLP_WNDPROC)));
  SetWindowLongPtrA(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlParentProc));
}

std::string WindowText(HWND window) {
  const int length = GetWindowTextLengthA(window);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const int got = GetWindowTextA(window, text.data(), length + 1);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

}  // namespace orvanta::form
