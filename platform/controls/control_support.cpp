// platform/controls/control_support.cpp
// Helpers shared by the standard controls.

#include "platform/controls/control_support.h"

#include <algorithm>
#include <vector>

namespace qob::platform::controls {

// Stores the pointer in the first word of the extra bytes that RegisterControlClass reserves,
// where StateOf reads it back.
void SetStatePointer(HWND control, void* state) {
    SetWindowLongPtrW(control, 0, reinterpret_cast<intptr_t>(state));
}

void RegisterControlClass(const char16_t* name, WNDPROC procedure, UINT style) {
    WNDCLASSW windowClass;
    windowClass.style = style;
    windowClass.lpfnWndProc = procedure;
    // Room for exactly one pointer, the state word at offset 0.
    windowClass.cbWndExtra = sizeof(void*);
    windowClass.lpszClassName = name;
    (void)RegisterClassW(&windowClass);
}

void NotifyParent(HWND control, UINT code) {
    const HWND parent = GetParent(control);
    if (!parent) return;
    // Only the low 16 bits of the id are kept so the code fits the high word: an id of 0x12345
    // goes out as 0x2345.
    const auto id = static_cast<WPARAM>(GetWindowLongPtrW(control, GWL_ID)) & 0xFFFF;
    SendMessageW(parent, WM_COMMAND, id | (static_cast<WPARAM>(code & 0xFFFF) << 16), static_cast<LPARAM>(control));
}

HBRUSH AskParentColours(HWND control, HDC dc, UINT message, int defaultBack, int defaultText) {
    // The defaults are set before asking, so a parent that answers 0, or sets only one colour,
    // leaves the defaults for the rest.
    SetTextColor(dc, GetSysColor(defaultText));
    SetBkColor(dc, GetSysColor(defaultBack));
    const HWND parent = GetParent(control);
    const LRESULT answer =
        parent ? SendMessageW(parent, message, static_cast<WPARAM>(dc), static_cast<LPARAM>(control)) : 0;
    // Any nonzero answer is taken as the parent's brush.
    if (answer != 0) return static_cast<HBRUSH>(answer);
    return GetSysColorBrush(defaultBack);
}

namespace {

// A DC that measures in the font; deleted with the object.
class MeasuringDC {
public:
    // A memory DC compatible with the screen; the font is selected only when given, so a font of 0
    // measures with the DC's default font.
    explicit MeasuringDC(HFONT font) : dc_(CreateCompatibleDC(0)) {
        if (dc_ && font) SelectObject(dc_, font);
    }
    ~MeasuringDC() {
        if (dc_) DeleteDC(dc_);
    }
    MeasuringDC(const MeasuringDC&) = delete;
    MeasuringDC& operator=(const MeasuringDC&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

}  // namespace

int32_t LineHeight(HFONT font) {
    MeasuringDC dc(font);
    TEXTMETRICW metrics{};
    // Falls back to 16 pixels when the DC or the metrics cannot be had, or the height is not
    // positive.
    if (!dc.get() || !GetTextMetricsW(dc.get(), &metrics) || metrics.tmHeight <= 0) return 16;
    return metrics.tmHeight;
}

int32_t TextWidth(HFONT font, std::u16string_view text) {
    if (text.empty()) return 0;
    MeasuringDC dc(font);
    SIZE size{};
    // A failed measurement answers 0, the same as an empty text.
    if (!dc.get() || !GetTextExtentPoint32W(dc.get(), text.data(), static_cast<int>(text.size()), &size)) return 0;
    return size.cx;
}

size_t CharacterAt(HFONT font, std::u16string_view text, int32_t x) {
    // An x at or left of 0 is before the first character.
    if (text.empty() || x <= 0) return 0;
    MeasuringDC dc(font);
    std::vector<int> extents(text.size());
    SIZE size{};
    // Each extents[i] is the width of the first i+1 characters.
    if (!dc.get() || !GetTextExtentExPointW(dc.get(), text.data(), static_cast<int>(text.size()), 0, nullptr,
                                            extents.data(), &size))
        return 0;
    int previous = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Nearer to the boundary before the character, or after it.
        if (x < extents[i]) return (x - previous) < (extents[i] - x) ? i : i + 1;
        previous = extents[i];
    }
    // An x beyond the whole text's width lands after the last character.
    return text.size();
}

// Up to the terminator rather than the answer's count: a procedure in front
// of the control that passes WM_GETTEXT on (a script's inherited) answers
// for itself, not with the count copied.
std::u16string WindowText(HWND control) {
    const int length = GetWindowTextLengthW(control);
    // One more than the length for the terminator; a negative length is treated as 0.
    std::u16string text(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
    (void)GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    // Cut at the first terminator, and never longer than the length that was asked for.
    text.resize(std::min(std::char_traits<char16_t>::length(text.c_str()), text.size() - 1));
    return text;
}

void DrawDisc(HDC dc, const RECT& box, COLORREF outline, COLORREF inside) {
    // The pen and brush are made for this one call; the DC's old objects are selected back before
    // both are deleted.
    const HPEN pen = CreatePen(PS_SOLID, 1, outline);
    const HBRUSH fill = CreateSolidBrush(inside);
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    const HGDIOBJ oldBrush = SelectObject(dc, fill);
    Ellipse(dc, box.left, box.top, box.right, box.bottom);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(fill);
}

void PaintBorder(HWND control) {
    // Nothing is drawn without WS_BORDER.
    if (!(static_cast<uint32_t>(GetWindowLongPtrW(control, GWL_STYLE)) & WS_BORDER)) return;
    const HDC dc = GetWindowDC(control);
    if (!dc) return;
    RECT rect{};
    GetWindowRect(control, &rect);
    // The window DC's origin is the window's top-left corner, so the frame runs round the whole
    // window, not just the client area.
    const RECT frame{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    FrameRect(dc, &frame, GetSysColorBrush(COLOR_WINDOWFRAME));
    ReleaseDC(control, dc);
}

// At least 1 even when the font measures nothing.
int32_t DigitWidth(HFONT font) { return std::max(1, TextWidth(font, u"0")); }

int32_t ClientWidth(HWND control) {
    RECT client{};
    GetClientRect(control, &client);
    return client.right - client.left;
}

int32_t ClientHeight(HWND control) {
    RECT client{};
    GetClientRect(control, &client);
    return client.bottom - client.top;
}

void SetScrollView(HWND window, int bar, size_t total, size_t shown, size_t position) {
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    constexpr size_t kLargest = 0x7FFFFFFF;
    // The range is 0..total-1 (a total of 5 gives nMax 4); a total of 0 gives 0; every value is
    // held at most 0x7FFFFFFF to fit the signed fields.
    info.nMax = total > 0 ? static_cast<int32_t>(std::min(total - 1, kLargest)) : 0;
    info.nPage = static_cast<UINT>(std::min(shown, kLargest));
    info.nPos = static_cast<int32_t>(std::min(position, kLargest));
    (void)SetScrollInfo(window, bar, &info, false);
}

size_t ScrolledPosition(HWND window, int bar, WPARAM code, size_t position, size_t line, size_t page, size_t last) {
    // Down stops at last; up stops at 0 without wrapping below it.
    const auto down = [&](size_t by) { return std::min(last, position + by); };
    const auto up = [&](size_t by) { return position > by ? position - by : 0; };
    switch (code & 0xFFFF) {
    case SB_LINEUP: return up(line);
    case SB_LINEDOWN: return down(line);
    // A page of 0 still moves one unit.
    case SB_PAGEUP: return up(std::max<size_t>(1, page));
    case SB_PAGEDOWN: return down(std::max<size_t>(1, page));
    case SB_TOP: return 0;
    case SB_BOTTOM: return last;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_TRACKPOS, 0, 0, 0, 0, 0};
        // A failed read or a negative track position leaves the position as it was.
        if (!GetScrollInfo(window, bar, &info) || info.nTrackPos < 0) return position;
        return std::min(last, static_cast<size_t>(info.nTrackPos));
    }
    default: return position;
    }
}

void Repaint(HWND control) {
    InvalidateRect(control, nullptr, true);
}

std::u16string_view ViewOf(const char16_t* text) {
    if (!text) return {};
    size_t length = 0;
    while (text[length]) ++length;
    return {text, length};
}

std::u16string FoldCase(std::u16string_view text) {
    std::u16string folded(text);
    // Only a to z change; every other character is left as it is.
    for (char16_t& c : folded)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return folded;
}

}  // namespace qob::platform::controls
