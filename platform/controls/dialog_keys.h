// platform/controls/dialog_keys.h
// The dialog manager's keys: in a window of a dialog class, Tab and Shift+Tab
// move the focus between its controls, Enter presses the default push button
// (or sends IDOK) and Esc sends IDCANCEL, unless the control with the focus
// keeps the key for itself.
#pragma once

#include "platform/message_queue.h"

namespace qob::platform {

// The cursor field of a dialog class (a form class has 0): what tells the
// window manager that a top-level window is a dialog.
constexpr uintptr_t kDialogClassCursor = 1;

// Handles a key message (WM_KEYDOWN, or the WM_CHAR it typed) for the dialog
// its window is in; true when the dialog took it and it goes no further.
bool HandleDialogKey(const MSG* message);

}  // namespace qob::platform
