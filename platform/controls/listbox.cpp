// platform/controls/listbox.cpp
// The LISTBOX control: items with one or several selections, a tap selecting
// and (with LBS_NOTIFY) notifying, Up, Down, Home, End, Page Up and Page Down
// moving the selection, a typed letter moving to the next item that begins
// with it, and the list scrolled so that the selection stays in view. With
// WS_VSCROLL its scroll bar moves the top item (the selection stays); with
// WS_HSCROLL one (and Left and Right) moves the items sideways over the
// widest item's width.

#include <algorithm>

#include "platform/controls/control_support.h"
#include "platform/controls/list_model.h"
#include "platform/controls/standard_controls.h"
#include "platform/input.h"

namespace qob::platform {

namespace controls {

void PaintListItems(HDC dc, const ListModel& model, size_t top, const RECT& client, HBRUSH brush, HFONT font,
                    int32_t itemHeight, int32_t scrollX) {
    FillRect(dc, &client, brush);
    if (font) SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    const COLORREF textColour = GetTextColor(dc);
    const HBRUSH highlight = GetSysColorBrush(COLOR_HIGHLIGHT);
    for (size_t i = top; i < model.Count(); ++i) {
        const int32_t y = client.top + static_cast<int32_t>(i - top) * itemHeight;
        if (y >= client.bottom) break;
        const bool selected = model.IsSelected(i);
        if (selected) {
            const RECT row{client.left, y, client.right, y + itemHeight};
            FillRect(dc, &row, highlight);
        }
        SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : textColour);
        const std::u16string& text = model.At(i).text;
        ExtTextOutW(dc, client.left + kListMarginX - scrollX, y, 0, nullptr, text.data(),
                    static_cast<uint32_t>(text.size()), nullptr);
    }
    SetTextColor(dc, textColour);
}

}  // namespace controls

namespace {

using namespace controls;

struct ListBoxState {
    ListModel model;
    HFONT font = 0;
    size_t top = 0;
    int32_t scrollX = 0;  // pixels the items are moved to the left
    int32_t widest = -1;  // the widest item's width, -1 when it must be measured again
    bool focused = false;
    size_t anchor = 0;  // extended selection: where a range taken with Shift starts
};

uint32_t StyleOf(HWND window) {
    return static_cast<uint32_t>(GetWindowLongPtrW(window, GWL_STYLE));
}

size_t VisibleRows(HWND window, const ListBoxState& s) {
    return static_cast<size_t>(std::max(1, ClientHeight(window) / LineHeight(s.font)));
}

// The highest top item: the last item in the bottom row.
size_t HighestTop(HWND window, const ListBoxState& s) {
    const size_t rows = VisibleRows(window, s);
    return s.model.Count() > rows ? s.model.Count() - rows : 0;
}

void ClampTop(HWND window, ListBoxState& s) { s.top = std::min(s.top, HighestTop(window, s)); }

// How far the items can move sideways: the widest item and its margins
// beyond the client's width.
int32_t HighestScrollX(HWND window, ListBoxState& s) {
    if (s.widest < 0) {
        s.widest = 0;
        for (size_t i = 0; i < s.model.Count(); ++i) s.widest = std::max(s.widest, TextWidth(s.font, s.model.At(i).text));
    }
    return std::max(0, s.widest + 2 * kListMarginX - ClientWidth(window));
}

// The scroll bars follow the top item and the sideways offset.
void UpdateScrollBars(HWND window, ListBoxState& s) {
    const uint32_t style = StyleOf(window);
    if (style & WS_VSCROLL) SetScrollView(window, SB_VERT, s.model.Count(), VisibleRows(window, s), s.top);
    if (style & WS_HSCROLL) {
        s.scrollX = std::min(s.scrollX, HighestScrollX(window, s));
        const int32_t width = ClientWidth(window);
        SetScrollView(window, SB_HORZ, static_cast<size_t>(std::max(s.widest + 2 * kListMarginX, width)),
                      static_cast<size_t>(std::max(width, 0)), static_cast<size_t>(s.scrollX));
    }
}

// After any change: the top kept in range, the bars in step, the list painted again.
void Refresh(HWND window, ListBoxState& s) {
    ClampTop(window, s);
    UpdateScrollBars(window, s);
    Repaint(window);
}

void Scroll(HWND window, ListBoxState& s, UINT message, WPARAM code) {
    if (message == WM_VSCROLL) {
        const size_t rows = VisibleRows(window, s);
        s.top = ScrolledPosition(window, SB_VERT, code, s.top, 1, rows, HighestTop(window, s));
    } else {
        const auto width = static_cast<size_t>(std::max(1, ClientWidth(window)));
        const auto highest = static_cast<size_t>(HighestScrollX(window, s));
        const auto line = static_cast<size_t>(DigitWidth(s.font));
        s.scrollX = static_cast<int32_t>(
            ScrolledPosition(window, SB_HORZ, code, static_cast<size_t>(s.scrollX), line, width, highest));
    }
    Refresh(window, s);
}

void ShowSelection(HWND window, ListBoxState& s) {
    const intptr_t selection = s.model.Selection();
    if (selection >= 0) {
        const auto index = static_cast<size_t>(selection);
        const size_t rows = VisibleRows(window, s);
        if (index < s.top) s.top = index;
        if (index >= s.top + rows) s.top = index - rows + 1;
    }
    ClampTop(window, s);
}

// The item the keys move from: the selection, or the first item without one.
size_t CaretIndex(const ListBoxState& s) {
    return static_cast<size_t>(std::max<intptr_t>(s.model.Selection(), 0));
}

void Notify(HWND window, UINT code) {
    if (StyleOf(window) & LBS_NOTIFY) NotifyParent(window, code);
}

bool Held(uint32_t key) { return (GetKeyState(key) & 0x8000) != 0; }

// How the user reached an item.
enum class Reach { Tap, Key, Letter };

// The user chose an item (a tap, or a key moving to it): select it, show it,
// tell the parent. In a list of several selections: LBS_MULTIPLESEL toggles
// a tapped item (keys only move the caret; Space toggles); LBS_EXTENDEDSEL
// selects the item alone, with Shift the range from the anchor, with Ctrl
// toggles it (a tap) or moves the caret alone (a key). A typed letter
// selects its item alone: the Shift of a capital takes no range.
void Choose(HWND window, ListBoxState& s, intptr_t index, Reach reach) {
    if (!s.model.Valid(index)) return;
    const auto item = static_cast<size_t>(index);
    const bool tapped = reach == Reach::Tap;
    const bool modifiers = reach != Reach::Letter;
    s.model.Select(index);
    if (s.model.Multiple()) {
        if (StyleOf(window) & LBS_EXTENDEDSEL) {
            if (modifiers && Held(VK_SHIFT)) {
                s.model.MarkOnly(std::min(s.anchor, s.model.Count() - 1), item);
            } else if (modifiers && Held(VK_CONTROL)) {
                if (tapped) s.model.Mark(index, !s.model.IsSelected(item));
                s.anchor = item;
            } else {
                s.model.MarkOnly(item, item);
                s.anchor = item;
            }
        } else if (tapped) {
            s.model.Mark(index, !s.model.IsSelected(item));
        }
    }
    ShowSelection(window, s);
    Refresh(window, s);
    Notify(window, LBN_SELCHANGE);
}

// LB_GETSELITEMS: the indexes of the selected items, at most room of them,
// into 32-bit words (a script reads them in low memory).
LRESULT CopySelectedItems(const ListBoxState& s, WPARAM room, LPARAM buffer) {
    if (!s.model.Multiple() || !buffer) return LB_ERR;
    auto* out = reinterpret_cast<int32_t*>(buffer);
    size_t stored = 0;
    for (size_t i = 0; i < s.model.Count() && stored < room; ++i)
        if (s.model.IsSelected(i)) out[stored++] = static_cast<int32_t>(i);
    return static_cast<LRESULT>(stored);
}

void PressKey(HWND window, ListBoxState& s, uint32_t key) {
    // Left and Right move the items sideways, as the horizontal bar's arrows do.
    if (key == VK_LEFT || key == VK_RIGHT) {
        Scroll(window, s, WM_HSCROLL, key == VK_LEFT ? SB_LINEUP : SB_LINEDOWN);
        return;
    }
    const auto count = static_cast<intptr_t>(s.model.Count());
    if (count == 0) return;
    const intptr_t current = s.model.Selection();
    intptr_t target = current;
    const auto page = static_cast<intptr_t>(std::max<size_t>(1, VisibleRows(window, s) - 1));
    switch (key) {
    case VK_PRIOR:
        target = current < 0 ? 0 : std::max<intptr_t>(0, current - page);
        break;
    case VK_NEXT:
        target = current < 0 ? 0 : std::min(count - 1, current + page);
        break;
    case VK_UP:
        target = current < 0 ? 0 : std::max<intptr_t>(0, current - 1);
        break;
    case VK_DOWN:
        target = current < 0 ? 0 : std::min(count - 1, current + 1);
        break;
    case VK_HOME:
        target = 0;
        break;
    case VK_END:
        target = count - 1;
        break;
    case VK_SPACE:
        if (!(StyleOf(window) & LBS_MULTIPLESEL) || current < 0) return;
        s.model.Mark(current, !s.model.IsSelected(static_cast<size_t>(current)));
        Refresh(window, s);
        Notify(window, LBN_SELCHANGE);
        return;
    default:
        return;
    }
    if (target != current) Choose(window, s, target, Reach::Key);
}

// A typed character moves to the next item that begins with it (case
// ignored, wrapping round to the top), as a key moving there does. Control
// characters and Space (which marks items in a list of several selections)
// search nothing.
void TypeCharacter(HWND window, ListBoxState& s, char16_t typed) {
    if (typed <= u' ' || typed == 0x7F) return;
    const intptr_t found = s.model.Find(s.model.Selection(), std::u16string_view(&typed, 1), false);
    if (found >= 0 && found != s.model.Selection()) Choose(window, s, found, Reach::Letter);
}

void Paint(HWND window, ListBoxState& s) {
    UpdateScrollBars(window, s);
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(window, &paint);
    if (!dc) return;
    const HBRUSH brush = AskParentColours(window, dc, WM_CTLCOLORLISTBOX, COLOR_WINDOW, COLOR_WINDOWTEXT);
    if (StateOf<ListBoxState>(window) != &s) {
        EndPaint(window, &paint);
        return;
    }
    RECT client{};
    GetClientRect(window, &client);
    const int32_t itemHeight = LineHeight(s.font);
    PaintListItems(dc, s.model, s.top, client, brush, s.font, itemHeight, s.scrollX);
    // With the focus, a dotted mark round the current item (the caret: the
    // first item when none is chosen), and only while that item is shown: a
    // mark round another row would say the keys start from there.
    const size_t current = CaretIndex(s);
    const auto rowsShown = static_cast<size_t>(std::max(0, (client.bottom - client.top + itemHeight - 1) / itemHeight));
    if (s.focused && current >= s.top && current - s.top < rowsShown) {
        const int32_t y = client.top + static_cast<int32_t>(current - s.top) * itemHeight;
        const RECT mark{client.left, y, client.right, std::min(y + itemHeight, client.bottom)};
        if (mark.bottom > mark.top && mark.right > mark.left) DrawFocusRect(dc, &mark);
    }
    EndPaint(window, &paint);
    PaintBorder(window);
}

// The items changed: measured again, the list painted again.
LRESULT Changed(HWND window, LRESULT result) {
    if (ListBoxState* s = StateOf<ListBoxState>(window)) {
        s->widest = -1;
        Refresh(window, *s);
    }
    return result;
}

LRESULT ListBoxWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        // A control that has its state keeps it: a second WM_CREATE (a
        // procedure passing its own on again) must not start it afresh.
        if (StateOf<ListBoxState>(window)) return 0;
        SetStatePointer(window, new ListBoxState);
        return 0;
    }
    ListBoxState* state = StateOf<ListBoxState>(window);
    if (message == WM_NCDESTROY) {
        delete state;
        SetStatePointer(window, nullptr);
        return 0;
    }
    if (!state) return DefWindowProcW(window, message, wParam, lParam);
    ListBoxState& s = *state;
    s.model.SetMultiple((StyleOf(window) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0);
    const auto index = static_cast<intptr_t>(static_cast<int32_t>(static_cast<uint32_t>(wParam)));
    const auto* text = reinterpret_cast<const char16_t*>(lParam);
    switch (message) {
    case WM_PAINT:
        Paint(window, s);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFONT:
        s.font = static_cast<HFONT>(wParam);
        s.widest = -1;
        ClampTop(window, s);
        UpdateScrollBars(window, s);
        if (lParam) Repaint(window);
        return 0;
    case WM_GETFONT:
        return static_cast<LRESULT>(s.font);
    case WM_SIZE:
        ClampTop(window, s);
        UpdateScrollBars(window, s);
        return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
        Scroll(window, s, message, wParam);
        return 0;
    case WM_SETFOCUS:
        s.focused = true;
        Repaint(window);
        Notify(window, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s.focused = false;
        Repaint(window);
        Notify(window, LBN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != window) SetFocus(window);
        ListBoxState* again = StateOf<ListBoxState>(window);
        if (!again) return 0;
        const int32_t y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
        if (y < 0) return 0;
        const auto row = static_cast<intptr_t>(again->top) + y / LineHeight(again->font);
        if (!again->model.Valid(row)) return 0;
        Choose(window, *again, row, Reach::Tap);
        if (message == WM_LBUTTONDBLCLK && StateOf<ListBoxState>(window)) Notify(window, LBN_DBLCLK);
        return 0;
    }
    case WM_KEYDOWN:
        PressKey(window, s, static_cast<uint32_t>(wParam));
        return 0;
    case WM_CHAR:
        TypeCharacter(window, s, static_cast<char16_t>(wParam));
        return 0;
    case LB_ADDSTRING:
        return Changed(window, s.model.Add(ViewOf(text), (StyleOf(window) & LBS_SORT) != 0));
    case LB_INSERTSTRING:
        return Changed(window, s.model.Insert(index, ViewOf(text)));
    case LB_DELETESTRING:
        return Changed(window, s.model.Delete(index));
    case LB_RESETCONTENT:
        s.model.Clear();
        s.top = 0;
        s.scrollX = 0;
        return Changed(window, LB_OKAY);
    case LB_SETCURSEL: {
        const LRESULT result = s.model.Select(index);
        ShowSelection(window, s);
        Refresh(window, s);
        return result;
    }
    case LB_GETCURSEL:
        return s.model.Selection();
    case LB_SETSEL: {
        // wParam on or off, lParam the item (-1 every item); several selections only.
        const auto item = static_cast<intptr_t>(static_cast<int32_t>(static_cast<uint32_t>(lParam)));
        if (!s.model.Multiple() || s.model.Mark(item, wParam != 0) == ListModel::kError) return LB_ERR;
        if (item >= 0) s.model.Select(item);
        Refresh(window, s);
        return LB_OKAY;
    }
    case LB_GETSEL:
        return s.model.Valid(index) ? (s.model.IsSelected(static_cast<size_t>(index)) ? 1 : 0) : LB_ERR;
    case LB_GETSELCOUNT:
        return s.model.Multiple() ? static_cast<LRESULT>(s.model.MarkedCount()) : LB_ERR;
    case LB_GETSELITEMS:
        return CopySelectedItems(s, wParam, lParam);
    case LB_GETCARETINDEX:
        return static_cast<LRESULT>(CaretIndex(s));
    case LB_SETCARETINDEX:
        if (!s.model.Valid(index)) return LB_ERR;
        s.model.Select(index);
        ShowSelection(window, s);
        Refresh(window, s);
        return LB_OKAY;
    case LB_GETTEXT:
        return s.model.CopyText(index, reinterpret_cast<char16_t*>(lParam));
    case LB_GETTEXTLEN:
        return s.model.Length(index);
    case LB_GETCOUNT:
        return static_cast<LRESULT>(s.model.Count());
    case LB_GETTOPINDEX:
        return static_cast<LRESULT>(s.top);
    case LB_SETTOPINDEX:
        // An item in the last page shows that page: the top stays where
        // the last item fills the bottom row.
        if (!s.model.Valid(index)) return LB_ERR;
        s.top = static_cast<size_t>(index);
        Refresh(window, s);
        return LB_OKAY;
    case LB_FINDSTRING:
        return s.model.Find(index, ViewOf(text), false);
    case LB_FINDSTRINGEXACT:
        return s.model.Find(index, ViewOf(text), true);
    case LB_GETITEMDATA:
        return s.model.Data(index);
    case LB_SETITEMDATA:
        return s.model.SetData(index, lParam);
    case LB_GETITEMHEIGHT:
        return LineHeight(s.font);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

void RegisterListBoxClass() {
    RegisterControlClass(kListBoxClass, ListBoxWindowProc, CS_DBLCLKS);
}

}  // namespace qob::platform
