// tests/platform/controls/scrolling_controls_test.cpp
// List boxes, multi-line edits and combo box lists with scroll bars: the
// scroll position after arrows, page taps, thumb drags, keys and the
// platform's messages (LB_SETTOPINDEX, EM_LINESCROLL, EM_SCROLL,
// EM_GETFIRSTVISIBLELINE), the bar kept in step, and their pixels at the
// top, the middle and the end against pictures drawn with the primitives.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../scroll_bar_picture.h"
#include "control_test_support.h"

namespace qob::platform::test {
namespace {

// The four places on a vertical bar that TapBar can hit: the two arrows, and the track above or
// below the thumb.
enum class Part { LineUp, LineDown, PageUp, PageDown };

class ScrollingControlsTest : public ControlTest {
protected:
    // Makes a throwaway list box with id 99, reads LB_GETITEMHEIGHT and destroys it again. The
    // tests size their windows in multiples of this height, so a box 5 * row high shows exactly
    // five rows. The edit tests use the same height for their lines.
    int32_t ItemHeight() {
        const HWND probe = Make(kListBoxClass, u"", 0, 0, 0, 10, 10, 99);
        const auto height = static_cast<int32_t>(SendMessageW(probe, LB_GETITEMHEIGHT, 0, 0));
        DestroyWindow(probe);
        return height;
    }
    // Appends i in decimal: one digit below 10 and two from 10 on, so 7 gives "item 7" and 12
    // gives "item 12". Callers keep i under 100, and the long list passes i % 100.
    static std::u16string Numbered(const char16_t* word, int i) {
        std::u16string text = word;
        if (i >= 10) text += static_cast<char16_t>(u'0' + i / 10);
        text += static_cast<char16_t>(u'0' + i % 10);
        return text;
    }
    // Asks for the position alone; nPos starts at -1 before the call. Each test compares this with
    // LB_GETTOPINDEX or EM_GETFIRSTVISIBLELINE to show that the bar moved with the view.
    static int32_t BarPosition(HWND window, int bar = SB_VERT) {
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, -1, 0};
        EXPECT_TRUE(GetScrollInfo(window, bar, &info));
        return info.nPos;
    }
    // A tap on a part of the window's vertical bar, its thumb where the
    // bar's settings put it.
    static void TapBar(HWND window, Part part) {
        // The thumb is worked out from the bar's own settings through ExpectedThumb, so a tap aims
        // at the track on either side of where the thumb is drawn now.
        const RECT bar = ScrollBarRect(window, SB_VERT);
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(window, SB_VERT, &info);
        const int32_t length = bar.bottom - bar.top;
        // ExpectedThumb takes the track length, the count of positions (nMax - nMin + 1), the page
        // and the position counted from nMin. It returns the thumb's span measured from the top of
        // the bar.
        const ThumbSpan thumb = ExpectedThumb(length, info.nMax - info.nMin + 1, static_cast<int32_t>(info.nPage),
                                              info.nPos - info.nMin);
        int32_t y = 0;
        switch (part) {
        // Four pixels into either end lands on an arrow, which assumes each arrow is more than
        // four pixels long.
        case Part::LineUp: y = 4; break;
        case Part::LineDown: y = length - 4; break;
        // Taps halfway between the end of the up arrow and the start of the thumb. For example, an
        // arrow size of 12 and a thumb from 40 to 60 on a 100-pixel bar put PageUp at y 26 and
        // PageDown at y 74.
        case Part::PageUp: y = (kScrollBarSize + thumb.start) / 2; break;
        case Part::PageDown: y = (thumb.end + length - kScrollBarSize) / 2; break;
        }
        InjectTap((bar.left + bar.right) / 2, bar.top + y);
        Pump();
    }
    // Drags the vertical thumb from its middle by dy pixels and lets go.
    static void DragThumb(HWND window, int32_t dy) {
        const RECT bar = ScrollBarRect(window, SB_VERT);
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(window, SB_VERT, &info);
        const ThumbSpan thumb = ExpectedThumb(bar.bottom - bar.top, info.nMax - info.nMin + 1,
                                              static_cast<int32_t>(info.nPage), info.nPos - info.nMin);
        // The tests drag 400 or -400 pixels, more than any track here, so the drag pins the view
        // to the last or the first position. For 20 items in five rows those are 15 and 0.
        const int32_t x = (bar.left + bar.right) / 2;
        const int32_t y = bar.top + (thumb.start + thumb.end) / 2;
        InjectStylus(x, y, StylusAction::Down);
        InjectStylus(x, y + dy, StylusAction::Move);
        InjectStylus(x, y + dy, StylusAction::Up);
        Pump();
    }
    // The window's whole rectangle on the screen against a picture of its size.
    template <typename Draw>
    ::testing::AssertionResult WindowMatches(HWND window, Draw draw) {
        // The pump and the compose bring the screen up to date with the window's latest painting
        // before its pixels are read.
        Pump();
        ComposeScreen();
        RECT rect{};
        // The window rectangle is in screen coordinates and is used directly as an offset into the
        // screen surface, so the window must lie wholly on the screen.
        GetWindowRect(window, &rect);
        const int32_t width = rect.right - rect.left;
        const int32_t height = rect.bottom - rect.top;
        const HDC dc = CreateCompatibleDC(0);
        const HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
        const HGDIOBJ old = SelectObject(dc, bitmap);
        // The caller draws the whole expected window, non-client bar included, at its own origin.
        draw(dc, width, height);
        const Surface32* picture = GetDCSurface(dc);
        const Surface32& screen = ScreenSurface();
        int differing = 0;
        std::string first;
        for (int32_t y = 0; picture && y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // Only the low 24 bits are compared, so a difference in the top byte of a pixel
                // never counts.
                const uint32_t want = picture->pixels[static_cast<size_t>(y) * picture->stride + x] & 0xFFFFFF;
                const uint32_t got =
                    screen.pixels[static_cast<size_t>(rect.top + y) * screen.stride + rect.left + x] & 0xFFFFFF;
                // The post-increment is zero only for the first mismatch, so only its place is
                // kept for the message.
                if (want != got && differing++ == 0)
                    first = "first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        // The check for a missing picture comes after the DC and the bitmap are released, so a
        // failure still cleans up.
        if (!picture) return ::testing::AssertionFailure() << "no picture";
        if (differing == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << differing << " pixels differ, " << first;
    }
};

// Twenty items in five rows: the bar and the keys move the top; the bar
// leaves the selection alone.
TEST_F(ScrollingControlsTest, AListBoxScrollsByItsBarItsKeysAndItsMessages) {
    // Twenty items in a box exactly five rows high: the highest top index is 20 - 5 = 15.
    const int32_t row = ItemHeight();
    const HWND list = Make(kListBoxClass, u"", WS_VSCROLL, 10, 10, 120, 5 * row);
    for (int i = 0; i < 20; ++i)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Numbered(u"item ", i).c_str()));
    Pump();
    // Posts WM_KEYDOWN with lParam 1, a repeat count of one, then pumps, so the key travels
    // through the queue as a real key press would.
    const auto key = [](uint32_t vk) {
        return [vk](HWND window) {
            (void)PostMessageW(window, WM_KEYDOWN, vk, 1);
            Pump();
        };
    };
    // Sends the message and checks its return value; the top index and selection are checked
    // afterwards by the loop.
    const auto send = [](UINT message, WPARAM wParam, LRESULT result) {
        return [=](HWND window) { EXPECT_EQ(SendMessageW(window, message, wParam, 0), result); };
    };
    struct Step {
        const char* what;
        std::function<void(HWND)> act;
        LRESULT top;
        LRESULT selection;
    };
    // Trace: the arrow moves 0 to 1 and a page moves five rows to 6. LB_SETTOPINDEX 19 is clamped
    // to 15, while 20 and -1 return LB_ERR and leave the top as it was. End selects 19 without
    // moving the top. The first Page Up selects the top item, 15, and only the second moves the
    // top, to 11. Page Down likewise selects the bottom row first, item 4, then moves the view.
    // The final bar page moves the top from 4 to 9 and leaves item 8 selected.
    const Step steps[] = {
        {"down arrow", [](HWND w) { TapBar(w, Part::LineDown); }, 1, -1},
        {"page down", [](HWND w) { TapBar(w, Part::PageDown); }, 6, -1},
        {"up arrow", [](HWND w) { TapBar(w, Part::LineUp); }, 5, -1},
        {"thumb dragged past the end", [](HWND w) { DragThumb(w, 400); }, 15, -1},
        {"down arrow at the end", [](HWND w) { TapBar(w, Part::LineDown); }, 15, -1},
        {"page up", [](HWND w) { TapBar(w, Part::PageUp); }, 10, -1},
        {"thumb dragged past the start", [](HWND w) { DragThumb(w, -400); }, 0, -1},
        {"up arrow at the start", [](HWND w) { TapBar(w, Part::LineUp); }, 0, -1},
        {"LB_SETTOPINDEX inside", send(LB_SETTOPINDEX, 3, LB_OKAY), 3, -1},
        {"LB_SETTOPINDEX in the last page", send(LB_SETTOPINDEX, 19, LB_OKAY), 15, -1},
        {"LB_SETTOPINDEX past the items", send(LB_SETTOPINDEX, 20, LB_ERR), 15, -1},
        {"LB_SETTOPINDEX negative", send(LB_SETTOPINDEX, static_cast<WPARAM>(-1), LB_ERR), 15, -1},
        {"End", key(VK_END), 15, 19},
        {"Page Up", key(VK_PRIOR), 15, 15},
        {"Page Up again", key(VK_PRIOR), 11, 11},
        {"Home", key(VK_HOME), 0, 0},
        {"Page Down", key(VK_NEXT), 0, 4},
        {"Page Down again", key(VK_NEXT), 4, 8},
        {"the bar leaves the selection", [](HWND w) { TapBar(w, Part::PageDown); }, 9, 8},
    };
    // Each step also checks that the bar's position equals the top index.
    for (const Step& step : steps) {
        step.act(list);
        EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), step.top) << step.what;
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), step.selection) << step.what;
        EXPECT_EQ(BarPosition(list), step.top) << step.what << ": the bar in step";
    }
    // A tap on a row after scrolling chooses the item shown there.
    const POINT second = OnScreen(list, 10, row + row / 2);
    InjectTap(second.x, second.y);
    Pump();
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 10);
    // Items taken away keep the top where the last row is filled.
    for (int i = 0; i < 10; ++i) SendMessageW(list, LB_DELETESTRING, 0, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 5);
    EXPECT_EQ(BarPosition(list), 5);
}

// A list box with several selections and a scroll bar: taps after
// scrolling choose the items shown, the set stays when scrolled away.
TEST_F(ScrollingControlsTest, ScrollingKeepsTheSetOfAListOfSeveralSelections) {
    const int32_t row = ItemHeight();
    // Twelve items in four rows, so the highest top index is 8.
    const HWND list = Make(kListBoxClass, u"", WS_VSCROLL | LBS_MULTIPLESEL, 10, 10, 120, 4 * row);
    for (int i = 0; i < 12; ++i)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Numbered(u"item ", i).c_str()));
    const auto tapRow = [&](int r) {
        const POINT point = OnScreen(list, 10, r * row + row / 2);
        InjectTap(point.x, point.y);
        Pump();
    };
    // Trace: row 1 at top 0 selects item 1. The drag to the end puts the top at 8, so row 3 is
    // item 11. A page up moves the top to 4, so row 0 is item 4. The scrolling leaves all three
    // selected.
    tapRow(1);
    DragThumb(list, 400);
    tapRow(3);
    TapBar(list, Part::PageUp);
    tapRow(0);
    int32_t items[8] = {};
    // LB_GETSELITEMS fills up to eight indexes in ascending order and returns how many are
    // selected.
    ASSERT_EQ(SendMessageW(list, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(items)), 3);
    EXPECT_EQ(items[0], 1);
    EXPECT_EQ(items[1], 4);
    EXPECT_EQ(items[2], 11);
}

TEST_F(ScrollingControlsTest, AListBoxScrollsSidewaysOverItsWidestItem) {
    const int32_t row = ItemHeight();
    // The height leaves room for the horizontal bar below four rows of items.
    const HWND list = Make(kListBoxClass, u"", WS_HSCROLL, 10, 10, 80, 4 * row + kScrollBarSize);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"short"));
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a much longer item than the box"));
    Pump();
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_HORZ, &info));
    // The highest position a bar can reach: nMax - nPage + 1. For example, nMax 199 with a page of
    // 80 gives 120.
    const int32_t highest = info.nMax - static_cast<int32_t>(info.nPage) + 1;
    EXPECT_GT(highest, 0);
    // The page is the box's width of 80 pixels, so positions are counted in pixels.
    EXPECT_EQ(static_cast<int32_t>(info.nPage), 80);
    const RECT bar = ScrollBarRect(list, SB_HORZ);
    // Four pixels in from the right end of the bar is the right arrow. The position after one tap
    // gives the size of one arrow step.
    InjectTap(bar.right - 4, bar.top + 4);  // the right arrow
    Pump();
    const int32_t step = BarPosition(list, SB_HORZ);
    EXPECT_GT(step, 0);
    // Left and Right do what the arrows do.
    SendMessageW(list, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(BarPosition(list, SB_HORZ), 2 * step);
    SendMessageW(list, WM_KEYDOWN, VK_LEFT, 0);
    SendMessageW(list, WM_KEYDOWN, VK_LEFT, 0);
    SendMessageW(list, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(BarPosition(list, SB_HORZ), 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), -1) << "the selection stays";
    // A hundred taps are more than the scroll needs, so the position stops at highest.
    for (int i = 0; i < 100; ++i) InjectTap(bar.right - 4, bar.top + 4);
    Pump();
    EXPECT_EQ(BarPosition(list, SB_HORZ), highest) << "no further than the widest item";
    // The items drawn moved by the position.
    RECT client{};
    GetClientRect(list, &client);
    // Both texts are drawn shifted left by highest pixels from the list's margin, as the scrolled
    // list draws them.
    EXPECT_TRUE(MatchesPicture(list, [&](HDC dc, RECT area) {
        FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
        SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        ExtTextOutW(dc, kListMarginX - highest, 0, 0, nullptr, u"short", 5, nullptr);
        ExtTextOutW(dc, kListMarginX - highest, row, 0, nullptr, u"a much longer item than the box", 31, nullptr);
    }));
}

// Twelve lines in four rows: the bar, EM_LINESCROLL and EM_SCROLL move the
// view and leave the caret; Page Up and Page Down move both.
TEST_F(ScrollingControlsTest, AMultiLineEditScrollsByItsBarItsKeysAndItsMessages) {
    const int32_t row = ItemHeight();
    std::u16string text;
    // The lines are joined with CR LF; the height fits four of them below the top margin, so the
    // highest first line is 12 - 4 = 8.
    for (int i = 0; i < 12; ++i) text += (i ? u"\r\n" : u"") + Numbered(u"line ", i);
    const HWND edit =
        Make(kEditClass, text.c_str(), WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, 10, 10, 120, 4 * row + kEditMarginY);
    Pump();
    const auto send = [](UINT message, WPARAM wParam, LPARAM lParam, LRESULT result) {
        return [=](HWND window) { EXPECT_EQ(SendMessageW(window, message, wParam, lParam), result); };
    };
    const auto key = [](uint32_t vk) {
        return [vk](HWND window) {
            (void)PostMessageW(window, WM_KEYDOWN, vk, 1);
            Pump();
        };
    };
    struct Step {
        const char* what;
        std::function<void(HWND)> act;
        LRESULT first;
        LRESULT caretLine;
    };
    // EM_SCROLL returns TRUE in the high word and the lines moved in the low word. One line up is
    // -1, which is 0xFFFF in 16 bits, and a page down returns 4.
    const LRESULT movedUpOne = 0xFFFF | (1 << 16);
    const Step steps[] = {
        {"down arrow", [](HWND w) { TapBar(w, Part::LineDown); }, 1, 0},
        {"page down", [](HWND w) { TapBar(w, Part::PageDown); }, 5, 0},
        {"thumb dragged past the end", [](HWND w) { DragThumb(w, 400); }, 8, 0},
        {"page up", [](HWND w) { TapBar(w, Part::PageUp); }, 4, 0},
        {"EM_LINESCROLL back three", send(EM_LINESCROLL, 0, -3, 1), 1, 0},
        {"EM_LINESCROLL past the end", send(EM_LINESCROLL, 0, 100, 1), 8, 0},
        {"EM_LINESCROLL past the start", send(EM_LINESCROLL, 0, -100, 1), 0, 0},
        {"EM_SCROLL a page down", send(EM_SCROLL, SB_PAGEDOWN, 0, 4 | (1 << 16)), 4, 0},
        {"EM_SCROLL a line up", send(EM_SCROLL, SB_LINEUP, 0, movedUpOne), 3, 0},
        {"EM_SCROLL with another code", send(EM_SCROLL, SB_THUMBTRACK, 0, 0), 3, 0},
        {"the caret put back at the start", send(EM_SETSEL, 0, 0, 1), 0, 0},
        {"Page Down", key(VK_NEXT), 4, 4},
        {"Page Down again", key(VK_NEXT), 8, 8},
        {"Page Down at the end", key(VK_NEXT), 8, 11},
        {"Page Up", key(VK_PRIOR), 4, 7},
        {"Down arrow key in view", key(VK_DOWN), 5, 8},
    };
    for (const Step& step : steps) {
        step.act(edit);
        EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), step.first) << step.what;
        // EM_LINEFROMCHAR with -1 answers the line that holds the caret.
        EXPECT_EQ(SendMessageW(edit, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0), step.caretLine) << step.what;
        EXPECT_EQ(BarPosition(edit), step.first) << step.what << ": the bar in step";
    }
}

TEST_F(ScrollingControlsTest, ASingleLineEditAnswersItsFirstCharacterShown) {
    // Forty characters in a 60-pixel box, so most of the text lies out of view.
    const HWND edit = Make(kEditClass, u"0123456789012345678901234567890123456789", 0, 10, 10, 60, 20);
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // EM_LINESCROLL and EM_SCROLL both return 0 on a single-line edit.
    EXPECT_EQ(SendMessageW(edit, EM_LINESCROLL, 5, 1), 0) << "single-line edits do not scroll by lines";
    EXPECT_EQ(SendMessageW(edit, EM_SCROLL, SB_LINEDOWN, 0), 0);
    // With the caret at the end, the view must scroll right. The loose bounds of 20 and 40 on the
    // first character shown keep the check free of exact glyph widths.
    SendMessageW(edit, EM_SETSEL, 40, 40);
    const LRESULT first = SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_GT(first, 20);
    EXPECT_LT(first, 40);
}

// A multi-line edit of lines that are not wrapped scrolls sideways with
// its bar and EM_LINESCROLL's characters.
TEST_F(ScrollingControlsTest, AnEditOfLongLinesScrollsSideways) {
    const HWND edit = Make(kEditClass, u"short\r\nthis line is longer than the edit is wide", WS_HSCROLL | ES_MULTILINE |
                           ES_AUTOHSCROLL, 10, 10, 80, 60);
    Pump();
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(edit, SB_HORZ, &info));
    const int32_t highest = info.nMax - static_cast<int32_t>(info.nPage) + 1;
    EXPECT_GT(highest, 0);
    // In EM_LINESCROLL the wParam counts characters sideways and the lParam counts lines; this
    // call moves two characters and no lines.
    EXPECT_EQ(SendMessageW(edit, EM_LINESCROLL, 2, 0), 1);
    const int32_t two = BarPosition(edit, SB_HORZ);
    EXPECT_GT(two, 0);
    // A thousand characters stop at the widest line's limit, highest.
    EXPECT_EQ(SendMessageW(edit, EM_LINESCROLL, 1000, 0), 1);
    EXPECT_EQ(BarPosition(edit, SB_HORZ), highest);
    const RECT bar = ScrollBarRect(edit, SB_HORZ);
    InjectTap(bar.left + 4, bar.top + 4);  // the left arrow
    Pump();
    // The left arrow is expected to move back by one character, taken here as half the
    // two-character move.
    EXPECT_EQ(BarPosition(edit, SB_HORZ), highest - two / 2);
    // A wrapping edit has nothing to scroll sideways.
    const HWND wrapping = Make(kEditClass, u"this line is longer than the edit is wide", ES_MULTILINE, 10, 80, 80, 60, 7);
    EXPECT_EQ(SendMessageW(wrapping, EM_LINESCROLL, 5, 0), 1);
    EXPECT_EQ(SendMessageW(wrapping, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

// The list's pixels at the top, in the middle and at the end: the rows
// shown and the bar's thumb, as drawn with the primitives.
TEST_F(ScrollingControlsTest, AListBoxWithItsBarLooksLikeItsPicture) {
    const int32_t row = ItemHeight();
    const int32_t width = 120;
    const int32_t height = 5 * row;
    const HWND list = Make(kListBoxClass, u"", WS_VSCROLL, 10, 10, width, height);
    std::vector<std::u16string> items;
    for (int i = 0; i < 20; ++i) {
        items.push_back(Numbered(u"item ", i));
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items.back().c_str()));
    }
    // Tops 0, 7 and 15 are the start, a middle, and the last full page of 20 items in five rows.
    for (int top : {0, 7, 15}) {
        SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
        EXPECT_TRUE(WindowMatches(list, [&](HDC dc, int32_t w, int32_t h) {
            // The client area is the window less the bar's width on the right; the rows are drawn
            // there and the bar is drawn beside them.
            const RECT client{0, 0, w - kScrollBarSize, h};
            FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
            SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            for (int r = 0; r < 5; ++r) {
                const std::u16string& text = items[static_cast<size_t>(top + r)];
                ExtTextOutW(dc, kListMarginX, r * row, 0, nullptr, text.c_str(), static_cast<uint32_t>(text.size()),
                            nullptr);
            }
            DrawScrollBarPicture(dc, RECT{w - kScrollBarSize, 0, w, h}, true, ExpectedThumb(h, 20, 5, top));
        })) << "top " << top;
    }
}

// A focused list's dotted mark goes round the current item, and only while
// that item is shown: scrolled away by the bar's arrows or its thumb, no row
// is marked (not the first one shown), and the keys still go on from the
// current item. One list of one selection and one of several, five rows.
TEST_F(ScrollingControlsTest, TheFocusMarkGoesRoundTheCurrentItemOnlyWhileItIsShown) {
    const int32_t row = ItemHeight();
    const int32_t rows = 5;
    const auto key = [](uint32_t vk) {
        return [vk](HWND window) {
            (void)PostMessageW(window, WM_KEYDOWN, vk, 1);
            Pump();
        };
    };
    // Captures the fixture for OnScreen and maps row r of the window's client area to a screen
    // point at its middle.
    const auto tapRow = [this, row](int r) {
        return [this, row, r](HWND window) {
            const POINT point = OnScreen(window, 10, r * row + row / 2);
            InjectTap(point.x, point.y);
            Pump();
        };
    };
    struct Step {
        const char* what;
        std::function<void(HWND)> act;
        int top;
        std::vector<int> selected;  // the items drawn highlighted
        int markedRow;              // -1: no mark anywhere
    };
    struct Case {
        const char* what;
        uint32_t style;
        std::vector<Step> steps;
    };
    const auto taps = [](Part part, int count) {
        return [part, count](HWND window) {
            for (int i = 0; i < count; ++i) TapBar(window, part);
        };
    };
    // One selection: row 1 selects item 1. Four arrow taps put the top at 4, with item 1 above the
    // view, so no row is marked. Down then selects item 2 and brings it to row 0. A bar page moves
    // the top to 7, and six arrow taps back to 1 show item 2 in row 1. Several selections: after
    // LB_SETTOPINDEX 3, item 4 shows in row 1. Down moves only the caret mark, to item 5 in row 2.
    const Case cases[] = {
        {"one selection", 0,
         {
             {"the second item tapped", tapRow(1), 0, {1}, 1},
             {"four taps on the down arrow", taps(Part::LineDown, 4), 4, {}, -1},
             {"Down goes on from the current item", key(VK_DOWN), 2, {2}, 0},
             {"the page below by the bar", taps(Part::PageDown, 1), 7, {}, -1},
             {"six taps on the up arrow", taps(Part::LineUp, 6), 1, {2}, 1},
         }},
        {"several selections", LBS_MULTIPLESEL,
         {
             {"the fifth item tapped", tapRow(4), 0, {4}, 4},
             {"the thumb dragged to the end", [](HWND w) { DragThumb(w, 400); }, 15, {}, -1},
             {"the thumb dragged back to the start", [](HWND w) { DragThumb(w, -400); }, 0, {4}, 4},
             {"LB_SETTOPINDEX", [](HWND w) { SendMessageW(w, LB_SETTOPINDEX, 3, 0); }, 3, {4}, 1},
             {"Down moves the caret alone", key(VK_DOWN), 3, {4}, 2},
         }},
    };
    // Each list gets its own id, 40 then 41, and is destroyed before the next case.
    UINT id = 40;
    for (const Case& c : cases) {
        const HWND list = Make(kListBoxClass, u"", WS_VSCROLL | c.style, 10, 10, 120, rows * row, id++);
        std::vector<std::u16string> items;
        for (int i = 0; i < 20; ++i) {
            items.push_back(Numbered(u"name ", i));
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items.back().c_str()));
        }
        // The focus is set so the dotted mark is drawn at all.
        SetFocus(list);
        for (const Step& step : c.steps) {
            step.act(list);
            // A wrong top would make the picture meaningless, so the step stops here rather than
            // comparing pixels.
            ASSERT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), step.top) << c.what << ": " << step.what;
            EXPECT_TRUE(WindowMatches(list, [&](HDC dc, int32_t w, int32_t h) {
                const RECT client{0, 0, w - kScrollBarSize, h};
                FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
                SelectObject(dc, font);
                SetBkMode(dc, TRANSPARENT);
                for (int r = 0; r < rows; ++r) {
                    const int item = step.top + r;
                    const bool selected =
                        std::find(step.selected.begin(), step.selected.end(), item) != step.selected.end();
                    const RECT line{0, r * row, client.right, (r + 1) * row};
                    if (selected) FillRect(dc, &line, GetSysColorBrush(COLOR_HIGHLIGHT));
                    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
                    const std::u16string& text = items[static_cast<size_t>(item)];
                    ExtTextOutW(dc, kListMarginX, r * row, 0, nullptr, text.c_str(),
                                static_cast<uint32_t>(text.size()), nullptr);
                }
                // The mark is drawn after the texts, across the whole client width of its row.
                if (step.markedRow >= 0) {
                    const RECT mark{0, step.markedRow * row, client.right, (step.markedRow + 1) * row};
                    DrawFocusRect(dc, &mark);
                }
                DrawScrollBarPicture(dc, RECT{w - kScrollBarSize, 0, w, h}, true, ExpectedThumb(h, 20, rows, step.top));
            })) << c.what << ": " << step.what;
        }
        DestroyWindow(list);
    }
}

TEST_F(ScrollingControlsTest, AMultiLineEditWithItsBarLooksLikeItsPicture) {
    const int32_t row = ItemHeight();
    std::u16string text;
    std::vector<std::u16string> lines;
    for (int i = 0; i < 12; ++i) {
        lines.push_back(Numbered(u"line ", i));
        text += (i ? u"\r\n" : u"") + lines.back();
    }
    const int32_t height = 4 * row + kEditMarginY;
    const HWND edit = Make(kEditClass, text.c_str(), WS_VSCROLL | ES_MULTILINE, 10, 10, 120, height);
    for (int first : {0, 4, 8}) {
        SendMessageW(edit, EM_LINESCROLL, 0, -100);
        SendMessageW(edit, EM_LINESCROLL, 0, first);
        EXPECT_TRUE(WindowMatches(edit, [&](HDC dc, int32_t w, int32_t h) {
            const RECT client{0, 0, w - kScrollBarSize, h};
            FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
            SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            // Drawing stops at the twelfth line, and the thumb is worked out from twelve lines
            // with a page of four.
            for (int r = 0; r < 5 && first + r < 12; ++r) {
                const std::u16string& line = lines[static_cast<size_t>(first + r)];
                ExtTextOutW(dc, kEditMarginX, kEditMarginY + r * row, 0, nullptr, line.c_str(),
                            static_cast<uint32_t>(line.size()), nullptr);
            }
            DrawScrollBarPicture(dc, RECT{w - kScrollBarSize, 0, w, h}, true, ExpectedThumb(h, 12, 4, first));
        })) << "first line " << first;
    }
}

// In a long list the thumb keeps a length a stylus can hold, 8 pixels, at
// the start, in the middle and at the end of the track; dragged, it moves
// the list.
TEST_F(ScrollingControlsTest, AThumbInALongListKeepsALengthAStylusCanHold) {
    const int32_t row = ItemHeight();
    const HWND list = Make(kListBoxClass, u"", WS_VSCROLL, 10, 10, 120, 5 * row);
    // Two thousand items in five rows: in proportion the thumb would be 5/2000 of the track.
    for (int i = 0; i < 2000; ++i)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Numbered(u"n", i % 100).c_str()));
    const RECT bar = ScrollBarRect(list, SB_VERT);
    const int32_t x = (bar.left + bar.right) / 2;
    // The thumb's pixels along the middle of the track (which has the bar's colour elsewhere).
    const auto thumb = [&] {
        Pump();
        ComposeScreen();
        std::pair<int32_t, int32_t> span{-1, -1};
        for (int32_t y = bar.top + kScrollBarSize; y < bar.bottom - kScrollBarSize; ++y) {
            if (ScreenAt(x, y) == GetSysColor(COLOR_SCROLLBAR)) continue;
            if (span.first < 0) span.first = y;
            span.second = y + 1;
        }
        return span;
    };
    // Tops 0, 1000 and 1995 are the start, the middle and the last page, since 2000 - 5 = 1995.
    for (const WPARAM top : {WPARAM{0}, WPARAM{1000}, WPARAM{1995}}) {
        SendMessageW(list, LB_SETTOPINDEX, top, 0);
        const auto [start, end] = thumb();
        ASSERT_GE(start, 0) << "top " << top;
        EXPECT_EQ(end - start, 8) << "top " << top;
    }
    SendMessageW(list, LB_SETTOPINDEX, 0, 0);
    const auto [start, end] = thumb();
    // A drag of 20 pixels on a short track covers many hundreds of the 2000 items, hence the check
    // for more than 500.
    InjectStylus(x, (start + end) / 2, StylusAction::Down);
    InjectStylus(x, (start + end) / 2 + 20, StylusAction::Move);
    InjectStylus(x, (start + end) / 2 + 20, StylusAction::Up);
    Pump();
    EXPECT_GT(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 500) << "the thumb was held and dragged";
}

// A drop-down list of twelve items in four rows with WS_VSCROLL: its open
// list has the bar, which scrolls it without closing it, and a tap then
// chooses the item shown in that row.
TEST_F(ScrollingControlsTest, AnOpenComboListScrollsByItsBar) {
    const int32_t row = ItemHeight();
    // The height holds the field and four rows of the open list. The id is 9.
    const HWND combo =
        Make(kComboBoxClass, u"", CBS_DROPDOWNLIST | WS_VSCROLL, 10, 10, 100, row + kComboFieldExtra + 4 * row, 9);
    for (int i = 0; i < 12; ++i)
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Numbered(u"colour ", i).c_str()));
    RECT field{};
    GetWindowRect(combo, &field);
    // The style puts the bar on the open list and not on the field, so the field's bar rectangle
    // is empty.
    EXPECT_EQ(ScrollBarRect(combo, SB_VERT), (RECT{})) << "the field has no bar";
    InjectTap(field.left + 5, field.top + 5);
    Pump();
    const HWND popUp = FindWindowW(kComboListClass, nullptr);
    ASSERT_NE(popUp, 0u);
    ASSERT_NE(ScrollBarRect(popUp, SB_VERT), (RECT{}));
    // One arrow tap plus one page of four rows gives position 5. The drag to the end gives 12 - 4
    // = 8, where row 1 shows item 9.
    TapBar(popUp, Part::LineDown);
    TapBar(popUp, Part::PageDown);
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), 1) << "the bar keeps the list open";
    EXPECT_EQ(BarPosition(popUp), 5);
    DragThumb(popUp, 400);
    EXPECT_EQ(BarPosition(popUp), 8);
    const POINT second = OnScreen(popUp, 5, row + row / 2);
    InjectTap(second.x, second.y);
    Pump();
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 9);
    // Without WS_VSCROLL the list has no bar.
    const HWND plain = Make(kComboBoxClass, u"", CBS_DROPDOWNLIST, 120, 10, 100, row + kComboFieldExtra + 4 * row, 8);
    for (int i = 0; i < 12; ++i)
        SendMessageW(plain, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Numbered(u"colour ", i).c_str()));
    SendMessageW(plain, CB_SHOWDROPDOWN, 1, 0);
    const HWND plainList = FindWindowW(kComboListClass, nullptr);
    ASSERT_NE(plainList, 0u);
    EXPECT_EQ(ScrollBarRect(plainList, SB_VERT), (RECT{}));
}

}  // namespace
}  // namespace qob::platform::test
