// One configuration dialog at a time in the process, modal to the player:
// who owns it, a second Config while it is open, and Quit while it is open.
#pragma once
#include <windows.h>

namespace orvanta::config_session {

// Posted to the open form by Quit on another thread: close as Cancel does.
constexpr UINT CloseMessage = WM_APP + 0x0C;

// The top-level window of parent, else that of mainWindow: the window the
// dialog is owned by and that is disabled while it is open. Null when
// neither is a window on the screen (a message-only window owns nothing).
HWND OwnerFor(HWND parent, HWND mainWindow);

// Claims the process's one dialog. False when one is open already: it has
// been brought to the front, and the call has waited (pumping the thread's
// messages) until it closed.
bool Claim();
// The form exists (WM_INITDIALOG); it is ended at once when Quit came first.
void Opened(HWND form);
// The dialog is gone; answers false when Quit closed it, whatever its
// result was (nothing of it may then be applied).
bool Release();

// Quit's step: the open dialog and any picker above it are closed as
// Cancel closes them. From another thread than the dialog's it waits
// (bounded) until the dialog is gone; nothing when none is open.
void CloseForQuit();
// The form's end: the pickers it opened are cancelled, then the form.
void CancelForm(HWND form);

}  // namespace orvanta::config_session
