// platform/window_manager/scroll_bars.cpp
// The scroll bars of WS_VSCROLL and WS_HSCROLL windows: their room beside
// the client area, their settings, their picture and the stylus on them.

#include <algorithm>
#include <cstdlib>

#include "platform/gdi.h"
#include "platform/window_manager/internal.h"

namespace qob::platform {
namespace wm {
namespace {

// The part of a bar the stylus went down on.
enum class Part { None, LineUp, LineDown, PageUp, PageDown, Thumb };

// Only one scroll-bar press exists at a time, in gPress. A part of None means no press is active.
struct Press {
    HWND window = 0;
    int bar = SB_VERT;
    Part part = Part::None;
    // The grab keeps the thumb at the same offset under the stylus while it is dragged.
    int32_t grab = 0;  // dragging: the stylus's distance from the thumb's start
    int32_t at = 0;    // where along the bar it went down (window coordinates)
    uintptr_t timer = 0;  // the thread timer repeating an arrow or page press
    bool repeating = false;  // the first delay is over
};

// Cleared back to Press{} on release, when its window is gone, and by ForgetScrollPress.
Press gPress;

// An arrow or the track held down scrolls again after a delay, then at a
// steady pace, until the release; the track only until the thumb reaches
// the stylus.
constexpr UINT kRepeatDelayMs = 400;
constexpr UINT kRepeatEveryMs = 100;

// A bar shows only when ClientRectInWindow left room between the client edge and the border. A
// WS_VSCROLL window too narrow for the bar has none, because VerticalBarWidth shrinks to fit.
bool Shows(const Window* window, int bar) {
    const RECT client = ClientRectInWindow(window);
    const int32_t width = window->rect.right - window->rect.left;
    const int32_t height = window->rect.bottom - window->rect.top;
    const int32_t border = BorderOf(window);
    return bar == SB_VERT ? width - border - client.right > 0 : height - border - client.bottom > 0;
}

// The bar's rectangle in the window's own coordinates.
RECT BarRect(const Window* window, int bar) {
    const RECT client = ClientRectInWindow(window);
    const int32_t border = BorderOf(window);
    const int32_t width = window->rect.right - window->rect.left;
    const int32_t height = window->rect.bottom - window->rect.top;
    // The vertical bar spans only the client area's height and the horizontal bar only its width,
    // so the corner square where they meet belongs to neither.
    if (bar == SB_VERT) return RECT{client.right, client.top, width - border, client.bottom};
    return RECT{client.left, client.bottom, client.right, height - border};
}

// Positions along the bar: the arrows at both ends (shorter when the bar is
// too short for two squares), the track between, the thumb in the track.
struct Layout {
    int32_t start = 0;   // the bar's first pixel along its length
    int32_t end = 0;
    int32_t arrow = 0;   // each arrow box's length
    int32_t trackStart = 0;
    int32_t trackEnd = 0;
    bool thumb = false;  // there is something to scroll
    int32_t thumbStart = 0;
    int32_t thumbEnd = 0;
    int32_t lowest = 0;  // the positions the thumb stands for
    int32_t highest = 0;
};

// The highest position the page allows.
int32_t HighestPosition(const ScrollBarSettings& settings) {
    // A page of 0 counts as 1. The sum is done in 64 bits, so max near INT32_MAX cannot overflow.
    // For example, min 0, max 99 and page 10 give 90; a page at least as large as the range gives
    // min.
    const int64_t page = std::max<int64_t>(1, settings.page);
    return static_cast<int32_t>(std::max<int64_t>(settings.min, int64_t{settings.max} - page + 1));
}

Layout LayOut(const Window* window, int bar, int32_t position) {
    const RECT rect = BarRect(window, bar);
    const ScrollBarSettings& settings = window->scrollBars[bar];
    Layout layout;
    layout.start = bar == SB_VERT ? rect.top : rect.left;
    layout.end = bar == SB_VERT ? rect.bottom : rect.right;
    const int32_t length = layout.end - layout.start;
    // On a bar shorter than two arrow boxes, each arrow gets half its length and the track is
    // empty.
    layout.arrow = std::min(kScrollBarSize, length / 2);
    layout.trackStart = layout.start + layout.arrow;
    layout.trackEnd = layout.end - layout.arrow;
    layout.lowest = settings.min;
    layout.highest = HighestPosition(settings);
    const int32_t track = layout.trackEnd - layout.trackStart;
    // With nothing to scroll, or no track, layout.thumb stays false and no thumb position is set.
    // Callers then treat the bar as having no thumb.
    if (layout.highest <= layout.lowest || track <= 0) return layout;
    const int64_t range = int64_t{settings.max} - settings.min + 1;
    const int64_t page = std::min<int64_t>(settings.page, range);
    // The thumb's length is the share of the range one page covers. A 100-pixel track, range 100
    // and page 10 give 10. The clamp then raises it to kScrollThumbMinimum, or to the whole track
    // if that is shorter.
    int64_t thumb = track * page / range;
    thumb = std::clamp<int64_t>(thumb, std::min(kScrollThumbMinimum, track), track);
    const int64_t free = track - thumb;
    // The offset splits the free track in proportion to the position. With track 100, thumb 10
    // (free 90), lowest 0, highest 90 and position 45, the offset is 45. The position is clamped
    // first, so out-of-range values pin the thumb to an end.
    const int64_t offset = free * (int64_t{std::clamp(position, layout.lowest, layout.highest)} - layout.lowest) /
                           (int64_t{layout.highest} - layout.lowest);
    layout.thumb = true;
    layout.thumbStart = layout.trackStart + static_cast<int32_t>(offset);
    layout.thumbEnd = layout.thumbStart + static_cast<int32_t>(thumb);
    return layout;
}

// The position a thumb whose start is at the given pixel stands for.
int32_t PositionAtThumb(const Layout& layout, int32_t thumbStart) {
    const int32_t free = (layout.trackEnd - layout.trackStart) - (layout.thumbEnd - layout.thumbStart);
    if (free <= 0) return layout.lowest;
    const int64_t offset = std::clamp(thumbStart - layout.trackStart, 0, free);
    const int64_t span = int64_t{layout.highest} - layout.lowest;
    // This is the inverse of LayOut's offset, rounded to the nearest position by adding free / 2.
    // With free 90, span 90 and offset 45: (4050 + 45) / 90 = 45. Offsets outside the track are
    // clamped to its ends.
    return layout.lowest + static_cast<int32_t>((offset * span + free / 2) / free);
}

RECT Along(int bar, const RECT& barRect, int32_t from, int32_t to) {
    return bar == SB_VERT ? RECT{barRect.left, from, barRect.right, to} : RECT{from, barRect.top, to, barRect.bottom};
}

// A filled triangle pointing away from the track, one line per row.
void DrawArrow(HDC dc, const RECT& box, int bar, bool towardsStart, bool enabled) {
    // The pen is made for each arrow. It is deselected before it is deleted, so the DC is left
    // holding its old object.
    const HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    const HGDIOBJ old = SelectObject(dc, pen);
    const int32_t centreX = (box.left + box.right) / 2;
    const int32_t centreY = (box.top + box.bottom) / 2;
    for (int32_t row = 0; row < 3; ++row) {
        // Three lines, one per row, each one pixel longer on both sides than the last. The first
        // row sits nearest the bar's end, one pixel off centre toward it.
        const int32_t tip = towardsStart ? -1 + row : 1 - row;  // the tip's row first
        if (bar == SB_VERT) {
            MoveToEx(dc, centreX - row, centreY + tip, nullptr);
            LineTo(dc, centreX + row + 1, centreY + tip);
        } else {
            MoveToEx(dc, centreX + tip, centreY - row, nullptr);
            LineTo(dc, centreX + tip, centreY + row + 1);
        }
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

void PaintBar(HDC dc, const Window* window, int bar) {
    const RECT rect = BarRect(window, bar);
    const ScrollBarSettings& settings = window->scrollBars[bar];
    // While the thumb is dragged, the bar shows trackPosition; the window's own position changes
    // only when it answers the scroll messages.
    const Layout layout = LayOut(window, bar, settings.tracking ? settings.trackPosition : settings.position);
    const HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
    const HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    FillRect(dc, &rect, GetSysColorBrush(COLOR_SCROLLBAR));
    const RECT first = Along(bar, rect, layout.start, layout.start + layout.arrow);
    const RECT last = Along(bar, rect, layout.end - layout.arrow, layout.end);
    for (const RECT& box : {first, last}) {
        FillRect(dc, &box, face);
        FrameRect(dc, &box, frame);
    }
    // When there is nothing to scroll, the arrows are drawn in the grey text colour and no thumb
    // is drawn.
    DrawArrow(dc, first, bar, true, layout.thumb);
    DrawArrow(dc, last, bar, false, layout.thumb);
    if (!layout.thumb) return;
    const RECT thumb = Along(bar, rect, layout.thumbStart, layout.thumbEnd);
    FillRect(dc, &thumb, face);
    FrameRect(dc, &thumb, frame);
}

void RepaintBars(Window* window) {
    // A hidden window is not painted. After painting into the window's surface, the screen must be
    // composed again for it to show.
    if (IsShown(window)) {
        PaintScrollBars(window);
        MarkScreenDirty();
    }
}

void PostScroll(HWND window, int bar, WPARAM code, int32_t position = 0) {
    const UINT message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    (void)PostMessageW(window, message, code | (static_cast<WPARAM>(static_cast<uint16_t>(position)) << 16), 0);
}

int32_t Coordinate(int bar, POINT point) { return bar == SB_VERT ? point.y : point.x; }

// The code a held part posts now; false for the track once the thumb has
// reached the point pressed.
bool CodeOfPress(const Window* window, const Press& press, WPARAM* code) {
    // Reads the committed position, not the drag position. A track press keeps posting only while
    // the thumb has not yet reached the pressed point, for example PageDown while at is at or past
    // thumbEnd.
    const Layout layout = LayOut(window, press.bar, window->scrollBars[press.bar].position);
    switch (press.part) {
    case Part::LineUp: *code = SB_LINEUP; return true;
    case Part::LineDown: *code = SB_LINEDOWN; return true;
    case Part::PageUp: *code = SB_PAGEUP; return layout.thumb && press.at < layout.thumbStart;
    case Part::PageDown: *code = SB_PAGEDOWN; return layout.thumb && press.at >= layout.thumbEnd;
    default: return false;
    }
}

void StopRepeat() {
    // Kills the thread timer (window 0) if there is one and forgets its id.
    if (gPress.timer) KillTimer(0, gPress.timer);
    gPress.timer = 0;
}

// Declared ahead because StartRepeat names it as the timer callback.
void RepeatPress(HWND, UINT, uintptr_t id, uint32_t);

void StartRepeat(UINT milliseconds) {
    StopRepeat();
    // Any earlier timer is killed first, so at most one repeat timer belongs to gPress.
    gPress.timer = SetTimer(0, 0, milliseconds, RepeatPress);
}

void RepeatPress(HWND, UINT, uintptr_t id, uint32_t) {
    // A timer id that is no longer the press's own is killed here.
    if (id != gPress.timer) {
        KillTimer(0, id);
        return;
    }
    const Window* window = Find(gPress.window);
    // The pressed window was destroyed, so the press ends without further messages.
    if (!window) {
        StopRepeat();
        gPress = Press{};
        return;
    }
    WPARAM code = 0;
    // Once the thumb reaches the stylus, a track press posts nothing more, but the timer keeps
    // running until the release.
    if (CodeOfPress(window, gPress, &code)) PostScroll(gPress.window, gPress.bar, code);
    // The first firing ends the initial delay. From then on the faster timer replaces it with a
    // new id, which is why the id check above compares against gPress.timer.
    if (!gPress.repeating) {
        gPress.repeating = true;
        StartRepeat(kRepeatEveryMs);
    }
}

}  // namespace

int32_t VerticalBarWidth(const Window* window, int32_t innerWidth) {
    if (!(window->style & WS_VSCROLL)) return 0;
    // The bar takes kScrollBarSize, but never more than the inner width; a negative inner width
    // gives 0.
    return std::clamp(kScrollBarSize, 0, std::max(0, innerWidth));
}

int32_t HorizontalBarHeight(const Window* window, int32_t innerHeight) {
    if (!(window->style & WS_HSCROLL)) return 0;
    return std::clamp(kScrollBarSize, 0, std::max(0, innerHeight));
}

void PaintScrollBars(Window* window) {
    if (!(window->style & (WS_VSCROLL | WS_HSCROLL))) return;
    const bool vertical = Shows(window, SB_VERT);
    const bool horizontal = Shows(window, SB_HORZ);
    if (!vertical && !horizontal) return;
    // The bars lie outside the client area, so they are drawn through the window DC rather than a
    // client DC.
    const HDC dc = GetWindowDC(window->handle);
    if (!dc) return;
    if (vertical) PaintBar(dc, window, SB_VERT);
    if (horizontal) PaintBar(dc, window, SB_HORZ);
    if (vertical && horizontal) {
        // The square where the two bars meet.
        const RECT v = BarRect(window, SB_VERT);
        const RECT h = BarRect(window, SB_HORZ);
        const RECT corner{v.left, h.top, v.right, h.bottom};
        FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
    }
    ReleaseDC(window->handle, dc);
}

bool ScrollBarTakesStylus(Window* target, POINT screen, StylusAction action) {
    // Only a Down press can start a scroll-bar press. Moves and releases go through
    // ScrollDragTakesStylus.
    if (action != StylusAction::Down || !(target->style & (WS_VSCROLL | WS_HSCROLL))) return false;
    const RECT rect = ScreenRect(target);
    const POINT point{screen.x - rect.left, screen.y - rect.top};
    for (int bar : {SB_VERT, SB_HORZ}) {
        if (!Shows(target, bar) || !Contains(BarRect(target, bar), point)) continue;
        const ScrollBarSettings& settings = target->scrollBars[bar];
        const Layout layout = LayOut(target, bar, settings.position);
        const int32_t at = Coordinate(bar, point);
        // Without a thumb, the part stays None. The press is still taken so the window does not
        // get it, and the None part is ignored by ScrollDragTakesStylus.
        Press press{target->handle, bar, Part::None, 0};
        if (layout.thumb) {
            if (at < layout.trackStart) press.part = Part::LineUp;
            else if (at >= layout.trackEnd) press.part = Part::LineDown;
            else if (at < layout.thumbStart) press.part = Part::PageUp;
            else if (at >= layout.thumbEnd) press.part = Part::PageDown;
            else press.part = Part::Thumb;
        }
        // The grab is stored for every press but is only read when dragging the thumb.
        press.grab = at - layout.thumbStart;
        press.at = at;
        StopRepeat();
        gPress = press;
        WPARAM code = 0;
        if (press.part == Part::Thumb) {
            // A thumb press posts nothing yet. Tracking starts from the committed position, and
            // messages come with the first move that changes it.
            target->scrollBars[bar].tracking = true;
            target->scrollBars[bar].trackPosition = settings.position;
        } else if (CodeOfPress(target, press, &code)) {
            PostScroll(press.window, bar, code);
            StartRepeat(kRepeatDelayMs);
        }
        return true;
    }
    return false;
}

bool ScrollDragTakesStylus(POINT screen, StylusAction action) {
    // A Down is never taken here, so a new press goes through ScrollBarTakesStylus, which replaces
    // gPress.
    if (gPress.part == Part::None || action == StylusAction::Down) return false;
    Window* window = Find(gPress.window);
    if (!window) {
        StopRepeat();
        gPress = Press{};
        return false;
    }
    if (gPress.part != Part::Thumb) {
        // An arrow or the track: moves change nothing, the release (wherever
        // it is) ends the press.
        if (action == StylusAction::Up) {
            StopRepeat();
            const Press press = gPress;
            gPress = Press{};
            PostScroll(press.window, press.bar, SB_ENDSCROLL);
        }
        return true;
    }
    ScrollBarSettings& settings = window->scrollBars[gPress.bar];
    const Layout layout = LayOut(window, gPress.bar, settings.trackPosition);
    const RECT rect = ScreenRect(window);
    const int32_t at = Coordinate(gPress.bar, POINT{screen.x - rect.left, screen.y - rect.top});
    // The new thumb start is the stylus minus the grab, so the thumb keeps its offset under the
    // stylus.
    const int32_t position = PositionAtThumb(layout, at - gPress.grab);
    if (action == StylusAction::Move) {
        // Moves that land on the same position post nothing and do not repaint.
        if (position != settings.trackPosition) {
            settings.trackPosition = position;
            PostScroll(gPress.window, gPress.bar, SB_THUMBTRACK, position);
            RepaintBars(window);
        }
        return true;
    }
    // gPress is cleared before posting, so a new press that starts while these messages are
    // handled is not undone here. SB_THUMBPOSITION always comes before SB_ENDSCROLL.
    const Press press = gPress;
    gPress = Press{};
    settings.trackPosition = position;
    PostScroll(press.window, press.bar, SB_THUMBPOSITION, position);
    PostScroll(press.window, press.bar, SB_ENDSCROLL);
    // The track position stays the final one until the window sets the
    // position (SIF_TRACKPOS reads it while the window hears of it).
    settings.tracking = false;
    RepaintBars(window);
    return true;
}

void ForgetScrollPress() {
    // Ends any press and its timer. ResetWindowManager calls it.
    StopRepeat();
    gPress = Press{};
}

}  // namespace wm

int SetScrollInfo(HWND handle, int bar, const SCROLLINFO* info, bool redraw) {
    wm::Window* window = wm::Find(handle);
    // Both calls refuse any cbSize other than sizeof(SCROLLINFO) and any bar other than SB_VERT or
    // SB_HORZ.
    if (!window || !info || info->cbSize != sizeof(SCROLLINFO) || (bar != SB_VERT && bar != SB_HORZ)) return 0;
    wm::ScrollBarSettings& settings = window->scrollBars[bar];
    if (info->fMask & SIF_RANGE) {
        settings.min = info->nMin;
        // A max below min is raised to min, so the range is never empty.
        settings.max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) settings.page = info->nPage;
    const int64_t range = int64_t{settings.max} - settings.min + 1;
    // The page is capped at the range, even when only the range changed: min 0, max 9 with page 50
    // keeps a page of 10.
    settings.page = static_cast<uint32_t>(std::min<int64_t>(settings.page, range));
    if (info->fMask & SIF_POS) settings.position = info->nPos;
    // The position is re-clamped on every call, so a smaller range or a larger page pulls an old
    // position back inside [min, HighestPosition].
    settings.position = std::clamp(settings.position, settings.min, wm::HighestPosition(settings));
    // During a thumb drag, the drag position is left alone so the thumb stays under the stylus.
    if (!settings.tracking) settings.trackPosition = settings.position;
    if (redraw) wm::RepaintBars(window);
    return settings.position;
}

bool GetScrollInfo(HWND handle, int bar, SCROLLINFO* info) {
    const wm::Window* window = wm::Find(handle);
    // Only the fields named in fMask are written; the rest of *info is left as the caller had it.
    if (!window || !info || info->cbSize != sizeof(SCROLLINFO) || (bar != SB_VERT && bar != SB_HORZ)) return false;
    const wm::ScrollBarSettings& settings = window->scrollBars[bar];
    if (info->fMask & SIF_RANGE) {
        info->nMin = settings.min;
        info->nMax = settings.max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = settings.page;
    if (info->fMask & SIF_POS) info->nPos = settings.position;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = settings.trackPosition;
    return true;
}

RECT ScrollBarRect(HWND handle, int bar) {
    const wm::Window* window = wm::Find(handle);
    // Returns the bar in screen coordinates, or an empty rectangle when the bar does not show.
    if (!window || (bar != SB_VERT && bar != SB_HORZ) || !wm::Shows(window, bar)) return RECT{};
    const RECT inWindow = wm::BarRect(window, bar);
    const RECT rect = wm::ScreenRect(window);
    return RECT{inWindow.left + rect.left, inWindow.top + rect.top, inWindow.right + rect.left,
                inWindow.bottom + rect.top};
}

}  // namespace qob::platform
