// The dialogs' push buttons: OK and Cancel drawn with a glyph of our own,
// and every push button pressed by Enter while it has the focus.
#include <windows.h>

#include "settings/win32/form.h"

namespace orvanta::form {

namespace {

constexpr const char* BaseProcProp = "OrvantaButtonProc";

bool OwnerDrawn(HWND button) {
  return (GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW;
}

// The glyph buttons of the dialog button's top-level window, to be drawn
// again when the focus comes to or leaves a push button.
void RedrawGlyphButtons(HWND button) {
  HWND dialog = GetAncestor(button, GA_ROOT);
  for (int id : {IDOK, IDCANCEL})
    if (HWND glyph = GetDlgItem(dialog, id)) InvalidateRect(glyph, nullptr, FALSE);
}

// The dialog manager knows an owner-drawn button only as "a button": it
// would not press it for Enter. Every push button here answers as the
// default push button when Enter is to press it: while it has the focus,
// or, for OK, while no push button has it. What the dialog manager sets
// with BM_SETSTYLE is not kept, so the owner-drawn type stays.
LRESULT CALLBACK PushButtonProc(HWND button, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto base = reinterpret_cast<WNDPROC>(GetPropA(button, BaseProcProp));
  switch (msg) {
    case WM_GETDLGCODE: {
      LRESULT code = OwnerDrawn(button) ? DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON
                                        : CallWindowProcA(base, button, msg, wParam, lParam);
      if ((code & (DLGC_UNDEFPUSHBUTTON | DLGC_DEFPUSHBUTTON)) != 0)
        code = (code & ~(DLGC_UNDEFPUSHBUTTON | DLGC_DEFPUSHBUTTON)) |
               (IsDefaultLook(button) ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
      return code;
    }
    case BM_SETSTYLE:
      if (!OwnerDrawn(button)) break;
      if (LOWORD(lParam) != 0) InvalidateRect(button, nullptr, FALSE);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: RedrawGlyphButtons(button); break;
    case WM_NCDESTROY:
      RemovePropA(button, BaseProcProp);
      SetWindowLongPtrA(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(base));
      break;
  }
  return CallWindowProcA(base, button, msg, wParam, lParam);
}

void DrawCheck(HDC dc, int x, int y, int unit) {
  HPEN pen = CreatePen(PS_SOLID, (unit * 2 + 7) / 8, RGB(0, 128, 0));
  HGDIOBJ old = SelectObject(dc, pen);
  const POINT tick[] = {{x + unit * 2 / 16, y + unit * 8 / 16},
                        {x + unit * 6 / 16, y + unit * 12 / 16},
                        {x + unit * 14 / 16, y + unit * 3 / 16}};
  Polyline(dc, tick, 3);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void DrawCross(HDC dc, int x, int y, int unit) {
  HPEN pen = CreatePen(PS_SOLID, (unit * 2 + 7) / 8, RGB(192, 0, 0));
  HGDIOBJ old = SelectObject(dc, pen);
  const int a = unit * 3 / 16, b = unit * 13 / 16;
  MoveToEx(dc, x + a, y + a, nullptr);
  LineTo(dc, x + b, y + b);
  MoveToEx(dc, x + b, y + a, nullptr);
  LineTo(dc, x + a, y + b);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Glyph, then text, centred together; pushed, both move by a pixel.
void DrawFace(const DRAWITEMSTRUCT& item, bool pushed) {
  HDC dc = item.hDC;
  const std::string text = WindowText(item.hwndItem);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(item.hwndItem, WM_GETFONT, 0, 0));
  HGDIOBJ oldFont = SelectObject(dc, font);
  SIZE size = {};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  const int glyph = Scaled(16), gap = Scaled(4);
  const int shift = pushed ? 1 : 0;
  const int left = item.rcItem.left +
                   (item.rcItem.right - item.rcItem.left - glyph - gap - size.cx) / 2 + shift;
  const int top = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - glyph) / 2 + shift;
  if (item.CtlID == IDOK)
    DrawCheck(dc, left, top, glyph);
  else
    DrawCross(dc, left, top, glyph);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor((item.itemState & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  RECT textRect = {left + glyph + gap, item.rcItem.top + shift, item.rcItem.right,
                   item.rcItem.bottom + shift};
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
            DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
  SelectObject(dc, oldFont);
}

}  // namespace

void MakePushButton(HWND button) {
  if (button == nullptr) return;
  SetPropA(button, BaseProcProp, reinterpret_cast<HANDLE>(GetWindowLongPtrA(button, GWLP_WNDPROC)));
  SetWindowLongPtrA(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PushButtonProc));
}

bool IsDefaultLook(HWND button) {
  HWND focus = GetFocus();
  if (focus == button) return true;
  if (GetDlgCtrlID(button) != IDOK) return false;
  // A push button of ours with the focus takes Enter from OK.
  return focus == nullptr || GetPropA(focus, BaseProcProp) == nullptr;
}

bool DrawGlyphButton(const DRAWITEMSTRUCT& item) {
  if (item.CtlType != ODT_BUTTON || (item.CtlID != IDOK && item.CtlID != IDCANCEL)) return false;
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  const bool pushed = (item.itemState & ODS_SELECTED) != 0;
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  // The default button (the one Enter presses) wears a dark outer line.
  if (IsDefaultLook(item.hwndItem)) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    InflateRect(&r, -1, -1);
  }
  DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED | DFCS_FLAT : 0));
  DrawFace(item, pushed);
  if ((item.itemState & ODS_FOCUS) != 0) {
    RECT f = item.rcItem;
    InflateRect(&f, -Scaled(4), -Scaled(4));
    DrawFocusRect(dc, &f);
  }
  return true;
}

bool AnswerDrawItem(HWND dialog, LPARAM lParam) {
  if (!DrawGlyphButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return false;
  SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
  return true;
}

}  // namespace orvanta::form
