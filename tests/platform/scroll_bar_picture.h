// tests/platform/scroll_bar_picture.h
// A scroll bar as the tests expect to see it, drawn with the renderer's
// primitives: the track, an arrow box at each end with its small triangle,
// and the thumb where the range, page and position put it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>

#include "platform/gdi.h"
#include "platform/window_manager.h"

namespace qob::platform {

// Rectangles compared and printed in the tests' expectations.
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

}  // namespace qob::platform

namespace qob::platform::test {

// Where the thumb lies along a bar of the given length (from the bar's
// start): its length is the page's share of the track, never below the
// minimum, and its offset the position's share of the free track.
struct ThumbSpan {
    bool shown = false;
    int32_t start = 0;
    int32_t end = 0;
};

inline ThumbSpan ExpectedThumb(int32_t length, int32_t count, int32_t page, int32_t position) {
    const int32_t arrow = std::min(kScrollBarSize, length / 2);
    const int32_t track = length - 2 * arrow;
    const int32_t highest = count - std::max(page, 1);
    if (highest <= 0 || track <= 0) return {};
    const int32_t thumb = std::clamp(track * std::min(page, count) / count, std::min(kScrollThumbMinimum, track), track);
    const int32_t start = arrow + (track - thumb) * position / highest;
    return {true, start, start + thumb};
}

// A triangle of three rows pointing away from the track.
inline void DrawArrowPicture(HDC dc, RECT box, bool vertical, bool towardsStart, bool enabled) {
    const HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    const HGDIOBJ old = SelectObject(dc, pen);
    const int32_t x = (box.left + box.right) / 2;
    const int32_t y = (box.top + box.bottom) / 2;
    for (int32_t row = 0; row < 3; ++row) {
        const int32_t tip = towardsStart ? row - 1 : 1 - row;
        if (vertical) {
            MoveToEx(dc, x - row, y + tip, nullptr);
            LineTo(dc, x + row + 1, y + tip);
        } else {
            MoveToEx(dc, x + tip, y - row, nullptr);
            LineTo(dc, x + tip, y + row + 1);
        }
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

// The bar in rect of the DC (vertical or horizontal) with the thumb span
// counted from the bar's start.
inline void DrawScrollBarPicture(HDC dc, RECT rect, bool vertical, ThumbSpan thumb) {
    const int32_t length = vertical ? rect.bottom - rect.top : rect.right - rect.left;
    const int32_t arrow = std::min(kScrollBarSize, length / 2);
    const auto along = [&](int32_t from, int32_t to) {
        return vertical ? RECT{rect.left, rect.top + from, rect.right, rect.top + to}
                        : RECT{rect.left + from, rect.top, rect.left + to, rect.bottom};
    };
    FillRect(dc, &rect, GetSysColorBrush(COLOR_SCROLLBAR));
    const RECT first = along(0, arrow);
    const RECT last = along(length - arrow, length);
    for (const RECT& box : {first, last}) {
        FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
        FrameRect(dc, &box, GetSysColorBrush(COLOR_WINDOWFRAME));
    }
    DrawArrowPicture(dc, first, vertical, true, thumb.shown);
    DrawArrowPicture(dc, last, vertical, false, thumb.shown);
    if (!thumb.shown) return;
    const RECT box = along(thumb.start, thumb.end);
    FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
    FrameRect(dc, &box, GetSysColorBrush(COLOR_WINDOWFRAME));
}

}  // namespace qob::platform::test
