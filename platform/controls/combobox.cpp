// platform/controls/combobox.cpp
// The COMBOBOX control in its three kinds. A drop-down list
// (CBS_DROPDOWNLIST, and a style naming no kind) is a field showing the
// chosen item with an arrow box, and a pop-up list window that a tap on the
// field, F4 or Alt+Down opens. A drop-down combo box (CBS_DROPDOWN) has an
// edit field in place of the shown item, and the arrow box (or F4, or
// Alt+Down) opens the list. A simple combo box (CBS_SIMPLE) has the edit
// field at its top and the list always shown below it, as a child window. A
// tap on an item of the list chooses it (CBN_SELCHANGE; the edit field then
// shows the item's text, all selected); a tap outside an open list closes it
// without a change; the arrows, Home, End, Page Up and Page Down change the
// choice directly, the list following them, and so does a typed letter in a
// drop-down list (the next item that begins with it); Enter closes an open
// list, Esc closes it going back to the choice it opened with. Typing in the
// edit field chooses the item whose text it equals (case ignored), or none
// (CBN_EDITCHANGE). With WS_VSCROLL the list has a scroll bar when it holds
// more items than rows.

#include <algorithm>

#include "platform/controls/control_support.h"
#include "platform/controls/list_model.h"
#include "platform/controls/standard_controls.h"
#include "platform/input.h"

namespace qob::platform {
namespace {

using namespace controls;

struct ComboState {
    ListModel model;
    HFONT font = 0;
    int32_t dropHeight = 0;  // the list's height below the field, as created
    HWND list = 0;           // the open pop-up list, or 0
    HWND simpleList = 0;     // a simple combo box's list, always shown
    HWND edit = 0;           // the edit field of a drop-down or simple combo box
    WNDPROC editProcedure = nullptr;  // the edit field's own procedure, behind ours
    uint32_t kind = CBS_DROPDOWNLIST;
    bool listScrollBar = false;  // created with WS_VSCROLL: the list gets a bar
    bool focused = false;
    bool settingEdit = false;  // the combo box itself is setting the edit field's text
    size_t listTop = 0;
    intptr_t selectionWhenOpened = -1;  // what Esc in the open list goes back to
};

uint32_t StyleOf(HWND window) {
    return static_cast<uint32_t>(GetWindowLongPtrW(window, GWL_STYLE));
}

// The kind the style names; a style without one is a drop-down list.
uint32_t KindOf(uint32_t style) {
    const uint32_t kind = style & CBS_DROPDOWNLIST;
    return kind == 0 ? CBS_DROPDOWNLIST : kind;
}

int32_t FieldHeight(const ComboState& s) {
    return LineHeight(s.font) + kComboFieldExtra;
}

// The window showing the list now: the open pop-up, or a simple combo box's.
HWND ListWindow(const ComboState& s) {
    return s.list ? s.list : s.simpleList;
}

void CloseList(HWND combo, ComboState& s, bool notify) {
    const HWND list = s.list;
    if (!list) return;
    s.list = 0;
    if (GetCapture() == list) ReleaseCapture();
    DestroyWindow(list);
    Repaint(combo);
    if (notify) NotifyParent(combo, CBN_CLOSEUP);
}

// Rows the list shows: a simple combo box's as many as its list window
// holds; a pop-up's as many as the height below the field holds (at least
// one), no more than there are items.
size_t ListRows(const ComboState& s) {
    const int32_t itemHeight = LineHeight(s.font);
    if (s.simpleList) return static_cast<size_t>(std::max(1, ClientHeight(s.simpleList) / itemHeight));
    const size_t rows = static_cast<size_t>(std::max(1, s.dropHeight / itemHeight));
    return std::min(rows, s.model.Count());
}

size_t HighestListTop(const ComboState& s) {
    const size_t rows = ListRows(s);
    return s.model.Count() > rows ? s.model.Count() - rows : 0;
}

// The list's scroll bar follows its top row.
void UpdateListBar(ComboState& s) {
    const HWND list = ListWindow(s);
    s.listTop = std::min(s.listTop, HighestListTop(s));
    if (list && (StyleOf(list) & WS_VSCROLL)) SetScrollView(list, SB_VERT, s.model.Count(), ListRows(s), s.listTop);
}

void OpenList(HWND combo, ComboState& s) {
    if (s.list || s.simpleList || s.model.Count() == 0) return;
    NotifyParent(combo, CBN_DROPDOWN);
    ComboState* again = StateOf<ComboState>(combo);
    if (!again || again->list) return;
    RECT field{};
    GetWindowRect(combo, &field);
    const size_t rows = ListRows(*again);
    const int32_t height = static_cast<int32_t>(rows) * LineHeight(again->font) + 2;
    int32_t top = field.bottom;
    if (top + height > ScreenSize().cy && field.top - height >= 0) top = field.top - height;
    const intptr_t selection = again->model.Selection();
    again->listTop = selection >= static_cast<intptr_t>(rows) ? static_cast<size_t>(selection) - rows + 1 : 0;
    again->selectionWhenOpened = selection;
    const bool bar = again->listScrollBar && again->model.Count() > rows;
    const HWND list = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kComboListClass, u"",
                                      WS_POPUP | WS_BORDER | (bar ? WS_VSCROLL : 0), field.left, top,
                                      field.right - field.left, height, combo, 0, 0, nullptr);
    again = StateOf<ComboState>(combo);
    if (!list || !again) return;
    SetWindowLongPtrW(list, 0, static_cast<intptr_t>(combo));
    again->list = list;
    UpdateListBar(*again);
    ShowWindow(list, SW_SHOWNOACTIVATE);
    SetCapture(list);
    Repaint(combo);
}

// The edit field's EN_CHANGE for a text the combo box sets is not the user's typing.
void SetEditText(ComboState& s, const char16_t* text) {
    const HWND edit = s.edit;
    const bool before = s.settingEdit;
    s.settingEdit = true;
    SetWindowTextW(edit, text);
    s.settingEdit = before;
}

// The edit field shows the chosen item's text, all of it selected (nothing
// for no choice).
void ShowChoiceInEdit(ComboState& s) {
    if (!s.edit) return;
    const intptr_t selection = s.model.Selection();
    const std::u16string text = selection >= 0 ? s.model.At(static_cast<size_t>(selection)).text : u"";
    SetEditText(s, text.c_str());
    if (s.edit) SendMessageW(s.edit, EM_SETSEL, 0, -1);
}

// The open list keeps the selection in its rows and shows it.
void FollowInList(ComboState& s) {
    const HWND list = ListWindow(s);
    if (!list) return;
    const intptr_t selection = s.model.Selection();
    const size_t rows = std::max<size_t>(1, ListRows(s));
    if (selection >= 0) {
        const auto index = static_cast<size_t>(selection);
        if (index < s.listTop) s.listTop = index;
        if (index >= s.listTop + rows) s.listTop = index - rows + 1;
    }
    UpdateListBar(s);
    InvalidateRect(list, nullptr, true);
}

void Choose(HWND combo, ComboState& s, intptr_t index) {
    if (!s.model.Valid(index) || index == s.model.Selection()) return;
    s.model.Select(index);
    ShowChoiceInEdit(s);
    FollowInList(s);
    Repaint(combo);
    NotifyParent(combo, CBN_SELCHANGE);
}

// F4, or Down or Up with Alt held: the key that opens and closes a drop-down list.
bool IsDropKey(uint32_t key) {
    return key == VK_F4 || ((key == VK_DOWN || key == VK_UP) && (GetKeyState(VK_MENU) & 0x8000));
}

// The arrows, Home, End and the page keys choose an item, the list
// following; F4 and Alt+Down (or Alt+Up) open the list, and close it again
// keeping the choice. With the list open, Enter closes it keeping the choice
// and Esc closes it going back to the item chosen when it opened.
void PressKey(HWND combo, ComboState& s, uint32_t key) {
    if (IsDropKey(key)) {
        if (s.list) CloseList(combo, s, true);
        else OpenList(combo, s);
        return;
    }
    if (s.list && (key == VK_RETURN || key == VK_ESCAPE)) {
        const intptr_t before = s.selectionWhenOpened;
        CloseList(combo, s, true);
        ComboState* again = StateOf<ComboState>(combo);
        if (key == VK_ESCAPE && again && before != again->model.Selection()) {
            again->model.Select(before);
            ShowChoiceInEdit(*again);
            Repaint(combo);
            NotifyParent(combo, CBN_SELCHANGE);
        }
        return;
    }
    const auto count = static_cast<intptr_t>(s.model.Count());
    if (count == 0) return;
    const intptr_t current = s.model.Selection();
    const auto page = static_cast<intptr_t>(std::max<size_t>(1, ListRows(s) - 1));
    switch (key) {
    case VK_UP:
        Choose(combo, s, current < 0 ? 0 : std::max<intptr_t>(0, current - 1));
        break;
    case VK_DOWN:
        Choose(combo, s, current < 0 ? 0 : std::min(count - 1, current + 1));
        break;
    case VK_PRIOR:
        Choose(combo, s, current < 0 ? 0 : std::max<intptr_t>(0, current - page));
        break;
    case VK_NEXT:
        Choose(combo, s, current < 0 ? 0 : std::min(count - 1, current + page));
        break;
    case VK_HOME:
        if (!s.edit) Choose(combo, s, 0);
        break;
    case VK_END:
        if (!s.edit) Choose(combo, s, count - 1);
        break;
    default:
        break;
    }
}

// A drop-down list moves to the next item that begins with a typed
// character (case ignored, wrapping round); a combo box with an edit field
// has the character typed into the field instead.
void TypeCharacter(HWND combo, ComboState& s, char16_t typed) {
    if (s.edit || typed <= u' ' || typed == 0x7F) return;
    const intptr_t found = s.model.Find(s.model.Selection(), std::u16string_view(&typed, 1), false);
    if (found >= 0) Choose(combo, s, found);
}

// The edit field's rectangle in the combo box: inside the frame left of the
// arrow box, or (a simple combo box) the whole field with its own border.
RECT EditRect(HWND combo, const ComboState& s) {
    RECT client{};
    GetClientRect(combo, &client);
    const int32_t field = FieldHeight(s);
    if (s.kind == CBS_SIMPLE) return RECT{0, 0, client.right, field};
    return RECT{1, 1, std::max(1, client.right - field), field - 1};
}

// Places the edit field and a simple combo box's list.
void LayOutChildren(HWND combo, ComboState& s) {
    if (s.edit) {
        const RECT rect = EditRect(combo, s);
        MoveWindow(s.edit, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, true);
    }
    if (s.simpleList) {
        RECT client{};
        GetClientRect(combo, &client);
        const int32_t field = FieldHeight(s);
        MoveWindow(s.simpleList, 0, field, client.right, std::max(0, client.bottom - field), true);
        UpdateListBar(s);
    }
}

void PaintField(HWND combo, ComboState& s) {
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(combo, &paint);
    if (!dc) return;
    const HBRUSH brush = AskParentColours(combo, dc, WM_CTLCOLOREDIT, COLOR_WINDOW, COLOR_WINDOWTEXT);
    if (StateOf<ComboState>(combo) != &s) {
        EndPaint(combo, &paint);
        return;
    }
    RECT client{};
    GetClientRect(combo, &client);
    FillRect(dc, &client, brush);
    if (s.kind == CBS_SIMPLE) {
        EndPaint(combo, &paint);
        return;
    }
    FrameRect(dc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
    const int32_t box = client.bottom - client.top;
    const RECT arrow{client.right - box, client.top, client.right, client.bottom};
    FillRect(dc, &arrow, GetSysColorBrush(COLOR_BTNFACE));
    FrameRect(dc, &arrow, GetSysColorBrush(COLOR_WINDOWFRAME));
    // A small down-pointing triangle, one line per row.
    const HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    const int32_t centreX = arrow.left + box / 2;
    const int32_t top = client.top + box / 2 - 2;
    for (int32_t row = 0; row < 4; ++row) {
        MoveToEx(dc, centreX - 3 + row, top + row, nullptr);
        LineTo(dc, centreX + 4 - row, top + row);
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    const intptr_t selection = s.model.Selection();
    if (selection >= 0 && !s.edit) {
        if (s.font) SelectObject(dc, s.font);
        SetBkMode(dc, TRANSPARENT);
        const std::u16string& text = s.model.At(static_cast<size_t>(selection)).text;
        const RECT textRect{client.left + 3, client.top, arrow.left - 1, client.bottom};
        ExtTextOutW(dc, textRect.left, client.top + kComboFieldExtra / 2, ETO_CLIPPED, &textRect, text.data(),
                    static_cast<uint32_t>(text.size()), nullptr);
    }
    // With the focus, a dotted mark inside the field, left of the arrow (an
    // edit field shows its caret instead).
    if (s.focused && !s.edit) {
        const RECT mark{client.left + 2, client.top + 2, arrow.left - 2, client.bottom - 2};
        if (mark.right > mark.left && mark.bottom > mark.top) DrawFocusRect(dc, &mark);
    }
    EndPaint(combo, &paint);
}

LRESULT Changed(HWND combo, LRESULT result) {
    if (ComboState* s = StateOf<ComboState>(combo)) {
        UpdateListBar(*s);
        if (const HWND list = ListWindow(*s)) InvalidateRect(list, nullptr, true);
    }
    Repaint(combo);
    return result;
}

// WM_SETTEXT: an edit field takes any text, and the item it equals (or
// none) becomes the choice; a drop-down list chooses the item whose text it
// is, CB_ERR when none.
LRESULT SetText(HWND combo, ComboState& s, const char16_t* text) {
    const intptr_t found = s.model.Find(-1, ViewOf(text), true);
    if (s.edit) {
        s.model.Select(found);
        SetEditText(s, text ? text : u"");
        return Changed(combo, 1);
    }
    if (found < 0) return CB_ERR;
    s.model.Select(found);
    return Changed(combo, 1);
}

LRESULT GetText(const ComboState& s, WPARAM wParam, LPARAM lParam) {
    if (s.edit) return GetWindowTextW(s.edit, reinterpret_cast<char16_t*>(lParam), static_cast<int>(wParam));
    auto* buffer = reinterpret_cast<char16_t*>(lParam);
    if (!buffer || wParam == 0) return 0;
    const intptr_t selection = s.model.Selection();
    const std::u16string empty;
    const std::u16string& text = selection >= 0 ? s.model.At(static_cast<size_t>(selection)).text : empty;
    const size_t count = std::min(text.size(), static_cast<size_t>(wParam) - 1);
    std::copy_n(text.data(), count, buffer);
    buffer[count] = 0;
    return static_cast<LRESULT>(count);
}

// WM_COMMAND from the edit field: the user's typing chooses the item the
// text equals; focus changes are the combo box's.
void EditNotified(HWND combo, ComboState& s, UINT code) {
    switch (code) {
    case EN_CHANGE: {
        if (s.settingEdit) break;
        const intptr_t found = s.model.Find(-1, WindowText(s.edit), true);
        const bool changed = found != s.model.Selection();
        s.model.Select(found);
        FollowInList(s);
        NotifyParent(combo, CBN_EDITCHANGE);
        if (changed && found >= 0 && StateOf<ComboState>(combo)) NotifyParent(combo, CBN_SELCHANGE);
        break;
    }
    case EN_SETFOCUS:
        s.focused = true;
        NotifyParent(combo, CBN_SETFOCUS);
        break;
    case EN_KILLFOCUS:
        s.focused = false;
        if (s.list) CloseList(combo, s, true);
        if (StateOf<ComboState>(combo)) NotifyParent(combo, CBN_KILLFOCUS);
        break;
    default:
        break;
    }
}

// The edit field's procedure in front of its own: the keys that choose items
// or close the list go to the combo box.
LRESULT ComboEditWindowProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND combo = GetParent(edit);
    ComboState* s = combo ? StateOf<ComboState>(combo) : nullptr;
    if (!s || s->edit != edit || !s->editProcedure) {
        // The combo box is gone first: the edit's own class procedure still ends it.
        WNDCLASSW editClass;
        if (!GetClassInfoW(0, kEditClass, &editClass)) return DefWindowProcW(edit, message, wParam, lParam);
        return CallWindowProcW(editClass.lpfnWndProc, edit, message, wParam, lParam);
    }
    const WNDPROC own = s->editProcedure;
    if (message == WM_KEYDOWN) {
        switch (wParam) {
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_RETURN:
        case VK_ESCAPE:
        case VK_F4:
            return SendMessageW(combo, WM_KEYDOWN, wParam, lParam);
        default:
            break;
        }
    }
    return CallWindowProcW(own, edit, message, wParam, lParam);
}

// The edit field of a drop-down or simple combo box, and a simple combo
// box's list.
void CreateChildren(HWND combo, ComboState& s) {
    if (s.kind == CBS_DROPDOWNLIST) return;
    const RECT rect = EditRect(combo, s);
    const uint32_t border = s.kind == CBS_SIMPLE ? WS_BORDER : 0;
    const HWND edit = CreateWindowExW(0, kEditClass, u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | border, rect.left,
                                      rect.top, rect.right - rect.left, rect.bottom - rect.top, combo, kComboEditId, 0,
                                      nullptr);
    ComboState* again = StateOf<ComboState>(combo);
    if (!edit || !again) return;
    again->edit = edit;
    again->editProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(edit, GWL_WNDPROC, reinterpret_cast<intptr_t>(&ComboEditWindowProc)));
    if (again->kind != CBS_SIMPLE) return;
    RECT client{};
    GetClientRect(combo, &client);
    const int32_t field = FieldHeight(*again);
    const HWND list = CreateWindowExW(0, kComboListClass, u"",
                                      WS_CHILD | WS_VISIBLE | WS_BORDER | (again->listScrollBar ? WS_VSCROLL : 0), 0,
                                      field, client.right, std::max(0, client.bottom - field), combo, 0, 0, nullptr);
    again = StateOf<ComboState>(combo);
    if (!list || !again) return;
    SetWindowLongPtrW(list, 0, static_cast<intptr_t>(combo));
    again->simpleList = list;
    UpdateListBar(*again);
}

LRESULT Create(HWND combo) {
    // A control that has its state keeps it: a second WM_CREATE (a
    // procedure passing its own on again) must not start it afresh.
    if (StateOf<ComboState>(combo)) return 0;
    auto* state = new ComboState;
    SetStatePointer(combo, state);
    // The list's scroll bar is the list's, not the field's.
    const uint32_t style = StyleOf(combo);
    state->kind = KindOf(style);
    state->listScrollBar = (style & WS_VSCROLL) != 0;
    SetWindowLongPtrW(combo, GWL_STYLE, static_cast<intptr_t>(style & ~(WS_VSCROLL | WS_HSCROLL)));
    // The height given is the field and the list below it together; the
    // window of a drop-down kind keeps the field's height.
    RECT rect{};
    GetWindowRect(combo, &rect);
    const int32_t field = FieldHeight(*state);
    state->dropHeight = std::max(0, rect.bottom - rect.top - field);
    if (state->kind != CBS_SIMPLE)
        SetWindowPos(combo, 0, 0, 0, rect.right - rect.left, field, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (ComboState* again = StateOf<ComboState>(combo)) CreateChildren(combo, *again);
    return 0;
}

void SetFont(HWND combo, ComboState& s, HFONT font, bool redraw) {
    s.font = font;
    if (s.kind != CBS_SIMPLE) {
        RECT rect{};
        GetWindowRect(combo, &rect);
        SetWindowPos(combo, 0, 0, 0, rect.right - rect.left, FieldHeight(s), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ComboState* again = StateOf<ComboState>(combo);
    if (!again) return;
    if (again->edit) SendMessageW(again->edit, WM_SETFONT, static_cast<WPARAM>(font), redraw ? 1 : 0);
    if ((again = StateOf<ComboState>(combo))) LayOutChildren(combo, *again);
    if (redraw) Repaint(combo);
}

// CB_GETEDITSEL, CB_SETEDITSEL and CB_LIMITTEXT go to the edit field.
LRESULT EditFieldMessage(ComboState& s, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!s.edit) return CB_ERR;
    switch (message) {
    case CB_GETEDITSEL:
        return SendMessageW(s.edit, EM_GETSEL, wParam, lParam);
    case CB_SETEDITSEL: {
        const auto start = static_cast<int16_t>(lParam & 0xFFFF);
        const auto end = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
        SendMessageW(s.edit, EM_SETSEL, static_cast<WPARAM>(static_cast<int32_t>(start)),
                     static_cast<LPARAM>(static_cast<int32_t>(end)));
        return 1;
    }
    default:
        SendMessageW(s.edit, EM_LIMITTEXT, wParam, 0);
        return 1;
    }
}

LRESULT ComboBoxWindowProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) return Create(combo);
    ComboState* state = StateOf<ComboState>(combo);
    if (message == WM_NCDESTROY) {
        delete state;
        SetStatePointer(combo, nullptr);
        return 0;
    }
    if (!state) return DefWindowProcW(combo, message, wParam, lParam);
    ComboState& s = *state;
    const auto index = static_cast<intptr_t>(static_cast<int32_t>(static_cast<uint32_t>(wParam)));
    const auto* text = reinterpret_cast<const char16_t*>(lParam);
    switch (message) {
    case WM_DESTROY:
        CloseList(combo, s, false);
        return 0;
    case WM_PAINT:
        PaintField(combo, s);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFONT:
        SetFont(combo, s, static_cast<HFONT>(wParam), lParam != 0);
        return 0;
    case WM_GETFONT:
        return static_cast<LRESULT>(s.font);
    case WM_SIZE:
        LayOutChildren(combo, s);
        return 0;
    case WM_SETTEXT:
        return SetText(combo, s, text);
    case WM_GETTEXT:
        return GetText(s, wParam, lParam);
    case WM_GETTEXTLENGTH:
        if (s.edit) return GetWindowTextLengthW(s.edit);
        return s.model.Selection() >= 0 ? s.model.Length(s.model.Selection()) : 0;
    case WM_SETFOCUS:
        // The edit field takes the focus, its text all selected, and speaks
        // for the combo box.
        if (s.edit) {
            const HWND edit = s.edit;
            SetFocus(edit);
            if (GetFocus() == edit) SendMessageW(edit, EM_SETSEL, 0, -1);
            return 0;
        }
        s.focused = true;
        Repaint(combo);
        NotifyParent(combo, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (s.edit) return 0;
        s.focused = false;
        Repaint(combo);
        NotifyParent(combo, CBN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        // The field and the list go with the combo box.
        if (s.list && !wParam) CloseList(combo, s, true);
        if (ComboState* again = StateOf<ComboState>(combo)) {
            const HWND edit = again->edit;
            const HWND list = again->simpleList;
            if (edit) EnableWindow(edit, wParam != 0);
            if (list) EnableWindow(list, wParam != 0);
        }
        Repaint(combo);
        return 0;
    case WM_COMMAND:
        if (s.edit && static_cast<HWND>(lParam) == s.edit) EditNotified(combo, s, static_cast<UINT>(wParam >> 16));
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        // The edit field is coloured as the combo box's parent answers for it.
        if (const HWND parent = GetParent(combo)) return SendMessageW(parent, message, wParam, lParam);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != combo && GetFocus() != s.edit) SetFocus(combo);
        ComboState* again = StateOf<ComboState>(combo);
        if (!again) return 0;
        if (again->list) CloseList(combo, *again, true);
        else OpenList(combo, *again);
        return 0;
    }
    case WM_KEYDOWN:
        PressKey(combo, s, static_cast<uint32_t>(wParam));
        if (ComboState* again = StateOf<ComboState>(combo)) FollowInList(*again);
        return 0;
    case WM_CHAR:
        TypeCharacter(combo, s, static_cast<char16_t>(wParam));
        return 0;
    case CB_ADDSTRING:
        return Changed(combo, s.model.Add(ViewOf(text), (StyleOf(combo) & CBS_SORT) != 0));
    case CB_INSERTSTRING:
        return Changed(combo, s.model.Insert(index, ViewOf(text)));
    case CB_DELETESTRING:
        return Changed(combo, s.model.Delete(index));
    case CB_RESETCONTENT:
        CloseList(combo, s, true);
        if (ComboState* again = StateOf<ComboState>(combo)) {
            again->model.Clear();
            again->listTop = 0;
            ShowChoiceInEdit(*again);
        }
        return Changed(combo, CB_OKAY);
    case CB_SETCURSEL: {
        const LRESULT result = s.model.Select(index);
        ShowChoiceInEdit(s);
        FollowInList(s);
        return Changed(combo, result);
    }
    case CB_GETCURSEL:
        return s.model.Selection();
    case CB_GETLBTEXT:
        return s.model.CopyText(index, reinterpret_cast<char16_t*>(lParam));
    case CB_GETLBTEXTLEN:
        return s.model.Length(index);
    case CB_GETCOUNT:
        return static_cast<LRESULT>(s.model.Count());
    case CB_FINDSTRING:
        return s.model.Find(index, ViewOf(text), false);
    case CB_FINDSTRINGEXACT:
        return s.model.Find(index, ViewOf(text), true);
    case CB_GETITEMDATA:
        return s.model.Data(index);
    case CB_SETITEMDATA:
        return s.model.SetData(index, lParam);
    case CB_GETEDITSEL:
    case CB_SETEDITSEL:
    case CB_LIMITTEXT:
        return EditFieldMessage(s, message, wParam, lParam);
    case CB_SHOWDROPDOWN:
        if (wParam) OpenList(combo, s);
        else CloseList(combo, s, true);
        return 1;
    case CB_GETDROPPEDSTATE:
        return s.list ? 1 : 0;
    default:
        return DefWindowProcW(combo, message, wParam, lParam);
    }
}

// --- the list ------------------------------------------------------------------------

HWND ComboOf(HWND list) {
    const auto combo = static_cast<HWND>(GetWindowLongPtrW(list, 0));
    return IsWindow(combo) ? combo : 0;
}

void PaintList(HWND list) {
    const HWND combo = ComboOf(list);
    if (ComboState* s = combo ? StateOf<ComboState>(combo) : nullptr) UpdateListBar(*s);
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(list, &paint);
    if (!dc) return;
    ComboState* s = combo ? StateOf<ComboState>(combo) : nullptr;
    if (s) {
        // The combo box's parent colours its list as a list box.
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        const HWND parent = GetParent(combo);
        const LRESULT answer = parent ? SendMessageW(parent, WM_CTLCOLORLISTBOX, static_cast<WPARAM>(dc),
                                                     static_cast<LPARAM>(combo))
                                      : 0;
        s = StateOf<ComboState>(combo);
        if (s) {
            const HBRUSH brush = answer ? static_cast<HBRUSH>(answer) : GetSysColorBrush(COLOR_WINDOW);
            RECT client{};
            GetClientRect(list, &client);
            PaintListItems(dc, s->model, s->listTop, client, brush, s->font, LineHeight(s->font));
        }
    }
    EndPaint(list, &paint);
    PaintBorder(list);
}

// A tap on an item chooses it; on a pop-up, any tap then closes the list.
void TapList(HWND list, LPARAM lParam) {
    const HWND combo = ComboOf(list);
    ComboState* s = combo ? StateOf<ComboState>(combo) : nullptr;
    if (!s) {
        if (!(StyleOf(list) & WS_CHILD)) DestroyWindow(list);
        return;
    }
    const int32_t x = static_cast<int16_t>(lParam & 0xFFFF);
    const int32_t y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
    RECT client{};
    GetClientRect(list, &client);
    const bool inside = x >= client.left && x < client.right && y >= client.top && y < client.bottom;
    const intptr_t row = inside ? static_cast<intptr_t>(s->listTop) + y / LineHeight(s->font) : -1;
    if (s->simpleList == list) {
        if (GetFocus() != s->edit) SetFocus(combo);
        if (ComboState* again = StateOf<ComboState>(combo); again && again->model.Valid(row)) Choose(combo, *again, row);
        return;
    }
    CloseList(combo, *s, true);
    if (ComboState* again = StateOf<ComboState>(combo); again && again->model.Valid(row)) Choose(combo, *again, row);
}

void ScrollList(HWND list, WPARAM code) {
    const HWND combo = ComboOf(list);
    ComboState* s = combo ? StateOf<ComboState>(combo) : nullptr;
    if (!s || ListWindow(*s) != list) return;
    s->listTop = ScrolledPosition(list, SB_VERT, code, s->listTop, 1, ListRows(*s), HighestListTop(*s));
    UpdateListBar(*s);
    InvalidateRect(list, nullptr, true);
}

LRESULT ComboListWindowProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        PaintList(list);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        TapList(list, lParam);
        return 0;
    case WM_VSCROLL:
        ScrollList(list, wParam);
        return 0;
    case WM_SIZE:
        if (const HWND combo = ComboOf(list))
            if (ComboState* s = StateOf<ComboState>(combo)) UpdateListBar(*s);
        return 0;
    case WM_CAPTURECHANGED:
        // Capture taken by someone else: the list goes away unchosen.
        if (static_cast<HWND>(lParam) != list) {
            if (const HWND combo = ComboOf(list))
                if (ComboState* s = StateOf<ComboState>(combo); s && s->list == list) {
                    CloseList(combo, *s, true);
                    return 0;
                }
        }
        return 0;
    default:
        return DefWindowProcW(list, message, wParam, lParam);
    }
}

}  // namespace

void RegisterComboBoxClasses() {
    RegisterControlClass(kComboBoxClass, ComboBoxWindowProc, 0);
    RegisterControlClass(kComboListClass, ComboListWindowProc, 0);
}

}  // namespace qob::platform
