// platform/system_boxes/message_box_window.cpp
// The message box as a window: icon, wrapped text and the style's buttons.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/control_support.h"
#include "platform/controls/standard_controls.h"
#include "platform/message_box.h"
#include "platform/system_boxes.h"
#include "platform/system_boxes/box_support.h"

namespace qob::platform {
namespace {

using namespace boxes;

// The box class name; the static text gets the id 0xFFFF.
constexpr char16_t kMessageBoxClass[] = u"QOBMessageBox";
constexpr int32_t kIconSize = 32;
constexpr UINT kTextId = 0xFFFF;

// Up to three button ids and how many are used.
struct ButtonRow {
    int ids[3];
    int count;
};
// The buttons of each box type, left to right; types beyond the table show OK.
constexpr ButtonRow kButtonRows[] = {
    {{IDOK}, 1},
    {{IDOK, IDCANCEL}, 2},
    {{IDABORT, IDRETRY, IDIGNORE}, 3},
    {{IDYES, IDNO, IDCANCEL}, 3},
    {{IDYES, IDNO}, 2},
    {{IDRETRY, IDCANCEL}, 2},
};

// Everything not listed, IDNO included, is labelled No.
const char16_t* ButtonLabel(int id) {
    switch (id) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDABORT: return u"Abort";
    case IDRETRY: return u"Retry";
    case IDIGNORE: return u"Ignore";
    case IDYES: return u"Yes";
    default: return u"No";
    }
}

struct BoxState {
    ButtonRow row{};
    uint32_t icon = 0;
    int answer = 0;
    bool done = false;
};

BoxState* StateOfBox(HWND box) { return reinterpret_cast<BoxState*>(GetWindowLongPtrW(box, GWL_USERDATA)); }

bool HasButton(const BoxState& s, int id) {
    return std::find(s.row.ids, s.row.ids + s.row.count, id) != s.row.ids + s.row.count;
}

// What Esc answers: Cancel, else No, else the OK of a box with OK alone; 0: nothing.
int EscapeAnswer(const BoxState& s) {
    if (HasButton(s, IDCANCEL)) return IDCANCEL;
    if (HasButton(s, IDNO)) return IDNO;
    if (s.row.count == 1 && s.row.ids[0] == IDOK) return IDOK;
    return 0;
}

// An id of 0 is ignored, and so is any answer after the first.
void Answer(HWND box, BoxState& s, int id) {
    if (id == 0 || s.done) return;
    s.answer = id;
    s.done = true;
    ShowWindow(box, SW_HIDE);
}

// A filled triangle, point up, in the rectangle (its rows drawn one by one).
void FillTriangle(HDC dc, const RECT& r, COLORREF fill, COLORREF edge) {
    const HPEN pen = CreatePen(PS_SOLID, 1, fill);
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    const int32_t height = r.bottom - r.top;
    const int32_t middle = (r.left + r.right) / 2;
    for (int32_t row = 0; row < height; ++row) {
        const int32_t half = (row * (r.right - r.left) / 2) / std::max<int32_t>(height - 1, 1);
        MoveToEx(dc, middle - half, r.top + row, nullptr);
        LineTo(dc, middle + half + 1, r.top + row);
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    const HPEN edgePen = CreatePen(PS_SOLID, 1, edge);
    const HGDIOBJ oldEdge = SelectObject(dc, edgePen);
    const POINT outline[] = {{middle, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}, {middle, r.top}};
    Polyline(dc, outline, 4);
    SelectObject(dc, oldEdge);
    DeleteObject(edgePen);
}

// The icon's kind: a red disc with a white cross (stop), a blue disc with
// "?" (question) or "i" (information), a yellow triangle with "!" (warning).
void PaintIcon(HDC dc, uint32_t icon) {
    const RECT r{kMargin, kMargin, kMargin + kIconSize, kMargin + kIconSize};
    const char16_t* mark = u"";
    COLORREF markColour = RGB(255, 255, 255);
    RECT markRect = r;
    switch (icon) {
    // The stop icon is two white strokes and returns before the text mark is drawn.
    case MB_ICONHAND: {
        controls::DrawDisc(dc, r, RGB(128, 0, 0), RGB(208, 0, 0));
        const HPEN pen = CreatePen(PS_SOLID, 3, RGB(255, 255, 255));
        const HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, r.left + 10, r.top + 10, nullptr);
        LineTo(dc, r.right - 10, r.bottom - 10);
        MoveToEx(dc, r.right - 11, r.top + 10, nullptr);
        LineTo(dc, r.left + 9, r.bottom - 10);
        SelectObject(dc, old);
        DeleteObject(pen);
        return;
    }
    case MB_ICONQUESTION:
        controls::DrawDisc(dc, r, RGB(0, 32, 128), RGB(0, 64, 192));
        mark = u"?";
        break;
    case MB_ICONEXCLAMATION:
        FillTriangle(dc, r, RGB(255, 208, 0), RGB(128, 96, 0));
        mark = u"!";
        markColour = RGB(0, 0, 0);
        markRect.top += 6;
        break;
    // Reached for MB_ICONASTERISK; other values never get here because IsKnownIcon gates painting.
    default:
        controls::DrawDisc(dc, r, RGB(0, 32, 128), RGB(0, 64, 192));
        mark = u"i";
        break;
    }
    static const HFONT markFont = [] {
        LOGFONTW description{};
        description.lfHeight = -20;
        description.lfWeight = FW_BOLD;
        return CreateFontIndirectW(&description);
    }();
    SelectObject(dc, markFont);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, markColour);
    DrawTextW(dc, mark, -1, &markRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// Icon values not listed get no icon and no room for one.
bool IsKnownIcon(uint32_t icon) {
    return icon == MB_ICONHAND || icon == MB_ICONQUESTION || icon == MB_ICONEXCLAMATION || icon == MB_ICONASTERISK;
}

LRESULT MessageBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    BoxState* s = StateOfBox(box);
    if (!s) return DefWindowProcW(box, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        const HDC dc = BeginPaint(box, &paint);
        if (dc && IsKnownIcon(s->icon)) PaintIcon(dc, s->icon);
        EndPaint(box, &paint);
        return 0;
    }
    case WM_COMMAND: {
        const int id = static_cast<int>(wParam & 0xFFFF);
        const UINT code = static_cast<UINT>(wParam >> 16);
        if (code != BN_CLICKED) return 0;
        // Esc comes from the dialog keys as IDCANCEL with no control.
        if (lParam == 0 && id == IDCANCEL) Answer(box, *s, EscapeAnswer(*s));
        else if (lParam != 0 && HasButton(*s, id)) Answer(box, *s, id);
        return 0;
    }
    // Closing the window answers as Esc does.
    case WM_CLOSE:
        Answer(box, *s, EscapeAnswer(*s));
        return 0;
    default:
        return DefWindowProcW(box, message, wParam, lParam);
    }
}

}  // namespace

int ShowMessageBoxWindow(std::u16string_view text, std::u16string_view caption, uint32_t style, HWND owner) {
    RegisterBoxClass(kMessageBoxClass, MessageBoxProc);
    BoxState state;
    const uint32_t type = style & MB_TYPEMASK;
    // MB_OK is 0, so a type beyond the table falls back to the first row, OK alone.
    state.row = kButtonRows[type < std::size(kButtonRows) ? type : MB_OK];
    state.icon = style & MB_ICONMASK;
    // The default-button bits sit from bit 8, so MB_DEFBUTTON2 gives index 1, which is No in a
    // Yes/No box. An index beyond the row's count falls back to the first button.
    const uint32_t defaultIndex = (style & MB_DEFMASK) >> 8;
    const int defaultButton = defaultIndex < static_cast<uint32_t>(state.row.count) ? static_cast<int>(defaultIndex) : 0;

    // The box is as wide as its text needs, up to what the screen allows;
    // the text breaks into lines at that width.
    const SIZE room = LargestClientArea();
    const int32_t iconSpace = IsKnownIcon(state.icon) ? kIconSize + kMargin : 0;
    std::vector<int32_t> buttonWidths;
    // Starting at -kGap counts gaps only between buttons. Example: two 60-wide buttons give
    // -6+66+66 = 126.
    int32_t rowWidth = -kGap;
    for (int i = 0; i < state.row.count; ++i) {
        const SIZE label = MeasureText(ButtonLabel(state.row.ids[i]), 0);
        buttonWidths.push_back(std::max(kButtonWidth, label.cx + 2 * kMargin));
        rowWidth += buttonWidths.back() + kGap;
    }
    const SIZE natural = MeasureText(text, 0);
    // Example: text 200 wide plus a 40-pixel icon space is 240, which beats a 126 row, so the
    // client is 240+16 = 256. Widths are kept at least 120, or the room if that is smaller, and at
    // most the room.
    const int32_t clientWidth = std::clamp(std::max(natural.cx + iconSpace, rowWidth) + 2 * kMargin,
                                           std::min<int32_t>(120, room.cx), room.cx);
    const int32_t textWidth = std::max<int32_t>(clientWidth - 2 * kMargin - iconSpace, 1);
    // Caps the text height so the buttons and margins still fit on the screen.
    const int32_t mostText = std::max<int32_t>(room.cy - 3 * kMargin - kButtonHeight, 1);
    const int32_t textHeight = std::min(MeasureText(text, textWidth).cy, mostText);
    const int32_t bodyHeight = std::max(textHeight, iconSpace ? kIconSize : 0);
    const int32_t clientHeight = kMargin + bodyHeight + kMargin + kButtonHeight + kMargin;

    const HWND box = CreateBox(kMessageBoxClass, caption, clientWidth, clientHeight, owner);
    if (!box) return 0;
    SetWindowLongPtrW(box, GWL_USERDATA, reinterpret_cast<intptr_t>(&state));
    boxes::ModalSession session(box, owner);
    RECT client{};
    GetClientRect(box, &client);
    // A single line stands level with the icon's middle.
    const int32_t textTop = iconSpace && textHeight < kIconSize ? kMargin + (kIconSize - textHeight) / 2 : kMargin;
    AddControl(box, kStaticClass, text, SS_LEFT | SS_NOPREFIX, kMargin + iconSpace, textTop, textWidth, textHeight,
               kTextId);
    const int32_t buttonTop = client.bottom - kMargin - kButtonHeight;
    // Centres the row of buttons in the client area.
    int32_t x = (client.right - rowWidth) / 2;
    HWND focus = 0;
    for (int i = 0; i < state.row.count; ++i) {
        const bool isDefault = i == defaultButton;
        const HWND button =
            AddControl(box, kButtonClass, ButtonLabel(state.row.ids[i]),
                       WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), x, buttonTop, buttonWidths[i],
                       kButtonHeight, static_cast<UINT>(state.row.ids[i]));
        if (isDefault) focus = button;
        x += buttonWidths[i] + kGap;
    }
    session.Show(focus);
    session.Run(state.done);
    // Cleared so no message after the loop reaches the state as it goes out of scope.
    if (IsWindow(box)) SetWindowLongPtrW(box, GWL_USERDATA, 0);
    return state.done ? state.answer : 0;
}

}  // namespace qob::platform
