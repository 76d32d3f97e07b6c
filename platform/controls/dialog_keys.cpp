// platform/controls/dialog_keys.cpp
// Tab, Shift+Tab, Enter and Esc in dialogs.

#include "platform/controls/dialog_keys.h"

#include <algorithm>
#include <vector>

#include "platform/controls/control_support.h"
#include "platform/controls/standard_controls.h"
#include "platform/input.h"
#include "platform/message_box.h"
#include "platform/window_manager.h"

namespace qob::platform {
namespace {

using namespace controls;

uint32_t StyleOf(HWND window) { return static_cast<uint32_t>(GetWindowLongPtrW(window, GWL_STYLE)); }

std::u16string ClassOf(HWND window) {
    char16_t name[32] = {};
    GetClassNameW(window, name, 32);
    return FoldCase(name);
}

// The top-level window when it is of a dialog class, else 0.
HWND DialogOf(HWND window) {
    HWND top = window;
    while (top && (StyleOf(top) & WS_CHILD)) top = GetParent(top);
    WNDCLASSW info;
    char16_t name[256] = {};
    if (!top || GetClassNameW(top, name, 256) == 0 || !GetClassInfoW(0, name, &info)) return 0;
    return info.hCursor == kDialogClassCursor ? top : 0;
}

// The dialog's own control that holds the window (the window itself, or the
// control whose part it is, such as a combo box's field); 0 for the dialog.
HWND ControlOf(HWND dialog, HWND window) {
    while (window && window != dialog && GetParent(window) != dialog) window = GetParent(window);
    return window == dialog ? 0 : window;
}

// The dialog's controls in the order they were made (the window manager
// keeps children front first, the newest in front).
std::vector<HWND> ControlsInOrder(HWND dialog) {
    std::vector<HWND> controls;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        controls.push_back(child);
    std::reverse(controls.begin(), controls.end());
    return controls;
}

bool IsTabStop(HWND control) {
    const uint32_t style = StyleOf(control);
    return (style & WS_TABSTOP) && IsWindowVisible(control) && IsWindowEnabled(control);
}

bool IsPushButton(HWND control) {
    const uint32_t kind = StyleOf(control) & BS_TYPEMASK;
    return ClassOf(control) == kButtonClass && (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON);
}

// Whether the focus control keeps the key: a multi-line edit or one with
// ES_WANTRETURN its Enter; an open combo box its Enter and Esc.
bool KeepsKey(HWND control, uint32_t key) {
    if (!control) return false;
    const std::u16string name = ClassOf(control);
    if (name == kEditClass) return key == VK_RETURN && (StyleOf(control) & (ES_MULTILINE | ES_WANTRETURN));
    if (name == kComboBoxClass)
        return (key == VK_RETURN || key == VK_ESCAPE) && SendMessageW(control, CB_GETDROPPEDSTATE, 0, 0) != 0;
    return false;
}

void MoveFocus(HWND dialog, HWND current, bool backwards) {
    std::vector<HWND> controls = ControlsInOrder(dialog);
    if (backwards) std::reverse(controls.begin(), controls.end());
    const auto at = std::find(controls.begin(), controls.end(), current);
    const size_t start = at == controls.end() ? controls.size() : static_cast<size_t>(at - controls.begin());
    for (size_t step = 1; step <= controls.size(); ++step) {
        const HWND next = controls[(start + step) % controls.size()];
        if (!IsTabStop(next)) continue;
        SetFocus(next);
        // An edit reached by Tab has its whole text selected.
        if (ClassOf(next) == kEditClass) SendMessageW(next, EM_SETSEL, 0, static_cast<LPARAM>(-1));
        return;
    }
}

void PressDefault(HWND dialog, HWND current) {
    HWND button = current && IsPushButton(current) && IsWindowEnabled(current) ? current : 0;
    if (!button)
        for (HWND control : ControlsInOrder(dialog))
            if (IsPushButton(control) && (StyleOf(control) & BS_TYPEMASK) == BS_DEFPUSHBUTTON &&
                IsWindowVisible(control) && IsWindowEnabled(control)) {
                button = control;
                break;
            }
    if (button) SendMessageW(button, BM_CLICK, 0, 0);
    else SendMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(IDOK), 0);
}

}  // namespace

bool HandleDialogKey(const MSG* message) {
    if (!message || (message->message != WM_KEYDOWN && message->message != WM_CHAR)) return false;
    const auto key = static_cast<uint32_t>(message->wParam);
    if (key != VK_TAB && key != VK_RETURN && key != VK_ESCAPE) return false;
    const HWND dialog = DialogOf(message->hwnd);
    if (!dialog) return false;
    const HWND current = ControlOf(dialog, message->hwnd);
    if (KeepsKey(current, key) || KeepsKey(message->hwnd, key)) return false;
    // The character the key typed is the key's: taken with it.
    if (message->message == WM_CHAR) return true;
    switch (key) {
    case VK_TAB: MoveFocus(dialog, current, (GetKeyState(VK_SHIFT) & 0x8000) != 0); break;
    case VK_RETURN: PressDefault(dialog, current); break;
    default: SendMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), 0); break;
    }
    return true;
}

}  // namespace qob::platform
