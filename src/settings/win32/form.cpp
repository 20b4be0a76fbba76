#include "settings/win32/form.h"

#include <cstring>
#include <vector>

namespace orvanta::form {

namespace {

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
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

int TextWidth(HDC dc, HFONT font, const char* text) {
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size = {};
  GetTextExtentPoint32A(dc, text, static_cast<int>(strlen(text)), &size);
  SelectObject(dc, old);
  return size.cx;
}

LRESULT CALLBACK ControlParentProc(HWND box, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto base = reinterpret_cast<WNDPROC>(GetPropA(box, "OrvantaBaseProc"));
  switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return SendMessageA(GetParent(box), msg, wParam, lParam);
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

HFONT CreateDialogFont() {
  HDC dc = GetDC(nullptr);
  HFONT font = MakeFont("MS Sans Serif", 11);
  if (dc == nullptr || DrawsFace(dc, font, "MS Sans Serif")) {
    if (dc != nullptr) ReleaseDC(nullptr, dc);
    return font;
  }
  DeleteObject(font);
  // The fallback is wider than the face the rectangles were laid out for:
  // the largest height at which the widest one-line text still fits its
  // label, so nothing is cut.
  const char* face = "Tahoma";
  int height = 11;
  font = MakeFont(face, height);
  while (height > 8 && TextWidth(dc, font, "Scan for extensions:") > Scaled(96)) {
    DeleteObject(font);
    font = MakeFont(face, --height);
  }
  ReleaseDC(nullptr, dc);
  return font;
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
