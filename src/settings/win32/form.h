// The small Win32 layer the two dialogs are made of: an in-memory dialog
// template with no items (the controls are created in pixels, not dialog
// units), pixel scaling by the screen's density, the dialog font, and the
// OK / Cancel buttons with a glyph of our own.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace orvanta::form {

// A modal dialog of the given caption and style; proc gets param with
// WM_INITDIALOG. Answers EndDialog's result, or -1 when it could not be made.
INT_PTR RunModal(HWND owner, const char* caption, DWORD style, DLGPROC proc, LPARAM param);

// Pixels at 96 per inch to pixels at the screen's density.
int Scaled(int pixels96);

// Client size in pixels (at 96 per inch) given to the dialog, which is then
// centred on the screen (owner or not).
void SizeAndCentre(HWND dialog, int width96, int height96);

// A text and the room its control leaves it, in the screen's pixels: one
// line of width, or, with a height, wrapped within width x height.
struct TextRoom {
  const char* text;
  int width;
  int height = 0;
};

// "MS Sans Serif" at 8 points (height -11 at 96 per inch) when the system
// has it for real and every text fits its room in it; else the first of it
// and Tahoma that the system has (with neither, what it substitutes for
// them), at the largest height at which every text fits.
HFONT CreateDialogFont(const std::vector<TextRoom>& texts);

// A child control at x, y (pixels at 96 per inch, relative to parent) in
// the dialog font.
HWND Control(HWND parent, const char* cls, const char* text, DWORD style, DWORD exStyle, int id,
             int x, int y, int width, int height, HFONT font);

// A parent of controls that is not the dialog itself (a group box): its
// children's notifications reach the dialog, and Tab walks into it.
void MakeControlParent(HWND box);

// A push button of a dialog, the owner-drawn OK / Cancel as well as a plain
// one: Enter presses it while it has the focus, OK while no push button has.
void MakePushButton(HWND button);
// Whether Enter presses button now (drawn as the default button).
bool IsDefaultLook(HWND button);

// The owner-drawn OK / Cancel buttons: face, glyph, text, focus. Called
// from the dialog's WM_DRAWITEM; false for an item that is not one of them.
bool DrawGlyphButton(const DRAWITEMSTRUCT& item);

// A dialog procedure's WM_DRAWITEM: draws a glyph button and answers the
// message for the dialog; false (not handled) for any other item.
bool AnswerDrawItem(HWND dialog, LPARAM lParam);

std::string WindowText(HWND window);

}  // namespace orvanta::form
