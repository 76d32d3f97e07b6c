// tests/platform/window_scroll_bar_test.cpp
// The scroll bars of WS_VSCROLL and WS_HSCROLL windows: the room they take
// beside the client area, their settings kept within the range, what the
// stylus on arrows, track and thumb posts to the window, and their picture
// against one drawn with the renderer's primitives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/window_manager.h"
#include "scroll_bar_picture.h"

namespace qob::platform {
namespace {

// The messages the window procedures record, in order of arrival; SetUp clears it, and so do
// TakeScrolls and the tests once they have checked it.
std::vector<MSG> gBarHeard;

// Moves its vertical position by the scroll codes (a line 1, a page 10), as a
// control does.
LRESULT Following(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Stylus messages are recorded too, so the held-arrow test can check that none reached the
    // client while the bar had the stylus.
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_MOUSEMOVE)
        gBarHeard.push_back(MSG{window, message, wParam, lParam});
    if (message == WM_VSCROLL) {
        gBarHeard.push_back(MSG{window, message, wParam, lParam});
        // Only the position is asked for and then moved by the step for the code in wParam's low
        // word: SB_LINEUP -1, SB_LINEDOWN +1, SB_PAGEUP -10, SB_PAGEDOWN +10; thumb codes and
        // SB_ENDSCROLL leave it as it is.
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
        GetScrollInfo(window, SB_VERT, &info);
        const int32_t steps[] = {-1, 1, -10, 10};
        if ((wParam & 0xFFFF) <= SB_PAGEDOWN) info.nPos += steps[wParam & 0xFFFF];
        // SetScrollInfo keeps the new position in range: with range 0..99 and a page of 10, a page
        // down from 95 asks for 105 and 90 is kept.
        SetScrollInfo(window, SB_VERT, &info, true);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Records the scroll messages and the stylus the client hears; moves nothing itself.
LRESULT BarRecording(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Unlike Following, this procedure leaves out WM_MOUSEMOVE and never changes the position, so
    // the bar's own setting stays where the test put it.
    if (message == WM_VSCROLL || message == WM_HSCROLL || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP)
        gBarHeard.push_back(MSG{window, message, wParam, lParam});
    return DefWindowProcW(window, message, wParam, lParam);
}

// The test windows are popups with no parent, so these are screen coordinates.
constexpr int32_t kLeft = 20;
constexpr int32_t kTop = 40;
constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 150;

class WindowScrollBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWindowManager();
        SetIdlePolicy(IdlePolicy::Fail);
        SetTestClock(1'000'000'000);
        gBarHeard.clear();
        WNDCLASSW windowClass;
        windowClass.lpfnWndProc = BarRecording;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = u"Scrolled";
        ASSERT_NE(RegisterClassW(&windowClass), 0);
    }
    void TearDown() override {
        ResetWindowManager();
        ClearTestClock();
    }
    static HWND Make(uint32_t style) {
        return CreateWindowExW(0, u"Scrolled", u"", WS_POPUP | WS_VISIBLE | style, kLeft, kTop, kWidth, kHeight, 0, 0,
                               0, nullptr);
    }
    // Drains the queue, then takes and ignores any pending idle failure.
    static void Pump() {
        MSG message;
        while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        (void)TakeIdleFailure();
    }
    // The minimum is always 0, so a maximum of 99 with a page of 10 gives 100 units, 10 of them in
    // view.
    static void Set(HWND window, int bar, int32_t max, uint32_t page, int32_t position) {
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, max, page, position, 0};
        SetScrollInfo(window, bar, &info, true);
    }
    static SCROLLINFO Get(HWND window, int bar) {
        // The fields start at -1, so one that GetScrollInfo left unset cannot match the
        // expectations, which are all 0 or more.
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, -1, -1, 0, -1, -1};
        EXPECT_TRUE(GetScrollInfo(window, bar, &info));
        return info;
    }
    // The scroll messages heard since the last call, as (message, code, position).
    static std::vector<std::vector<uint32_t>> TakeScrolls() {
        // Each message becomes {message, code from wParam's low word, position from its high
        // word}: for example, a thumb drag to 90 gives {WM_VSCROLL, SB_THUMBTRACK, 90}.
        std::vector<std::vector<uint32_t>> scrolls;
        for (const MSG& message : gBarHeard)
            if (message.message == WM_VSCROLL || message.message == WM_HSCROLL)
                scrolls.push_back({message.message, static_cast<uint32_t>(message.wParam & 0xFFFF),
                                   static_cast<uint32_t>(message.wParam >> 16)});
        // The stylus messages are cleared along with the scroll messages.
        gBarHeard.clear();
        return scrolls;
    }
};

TEST_F(WindowScrollBarTest, BarsTakeTheirRoomInsideTheBorderBesideTheClientArea) {
    struct Case {
        const char* what;
        uint32_t style;
        RECT client;    // GetClientRect
        RECT vertical;  // on the screen
        RECT horizontal;
    };
    const int32_t bar = kScrollBarSize;
    // A vertical bar takes the rightmost kScrollBarSize columns and a horizontal bar the bottom
    // rows; with both, each stops short of the corner square, which neither owns. WS_BORDER takes
    // one pixel on each side, so 2 comes off the client's width and height and the bars move 1
    // inward. An absent bar's rectangle is empty.
    const Case cases[] = {
        {"none", 0, {0, 0, kWidth, kHeight}, {}, {}},
        {"vertical", WS_VSCROLL, {0, 0, kWidth - bar, kHeight},
         {kLeft + kWidth - bar, kTop, kLeft + kWidth, kTop + kHeight}, {}},
        {"horizontal", WS_HSCROLL, {0, 0, kWidth, kHeight - bar}, {},
         {kLeft, kTop + kHeight - bar, kLeft + kWidth, kTop + kHeight}},
        {"both", WS_VSCROLL | WS_HSCROLL, {0, 0, kWidth - bar, kHeight - bar},
         {kLeft + kWidth - bar, kTop, kLeft + kWidth, kTop + kHeight - bar},
         {kLeft, kTop + kHeight - bar, kLeft + kWidth - bar, kTop + kHeight}},
        {"both inside a border", WS_VSCROLL | WS_HSCROLL | WS_BORDER, {0, 0, kWidth - 2 - bar, kHeight - 2 - bar},
         {kLeft + kWidth - 1 - bar, kTop + 1, kLeft + kWidth - 1, kTop + kHeight - 1 - bar},
         {kLeft + 1, kTop + kHeight - 1 - bar, kLeft + kWidth - 1 - bar, kTop + kHeight - 1}},
    };
    for (const Case& c : cases) {
        const HWND window = Make(c.style);
        RECT client{};
        ASSERT_TRUE(GetClientRect(window, &client));
        EXPECT_EQ(client, c.client) << c.what;
        EXPECT_EQ(ScrollBarRect(window, SB_VERT), c.vertical) << c.what;
        EXPECT_EQ(ScrollBarRect(window, SB_HORZ), c.horizontal) << c.what;
        // Each window is destroyed so the next case starts from a new one.
        DestroyWindow(window);
    }
}

// The cases share one window and run in order, each starting from the settings the case before it
// left.
TEST_F(WindowScrollBarTest, SettingsStayWithinTheRangeAndThePage) {
    const HWND window = Make(WS_VSCROLL);
    struct Case {
        const char* what;
        SCROLLINFO given;
        int bar;
        int result;
        int32_t min, max;
        uint32_t page;
        int32_t position;
    };
    const UINT size = sizeof(SCROLLINFO);
    const UINT all = SIF_RANGE | SIF_PAGE | SIF_POS;
    // With 0..99 and a page of 10, the last position is 99 - 10 + 1 = 90, so 95 gives 90 and -5
    // gives 0. A page of 500 is cut to the 100 units and the position to 0. With 10..20 and a page
    // of 5, 19 becomes 16. A maximum of 7 below a minimum of 30 becomes 30, leaving one unit, so
    // the page becomes 1. SetScrollInfo returns the new position; a wrong size or bar number
    // returns 0 and keeps 30..30.
    const Case cases[] = {
        {"inside", {size, all, 0, 99, 10, 50, 0}, SB_VERT, 50, 0, 99, 10, 50},
        {"past the last page", {size, SIF_POS, 0, 0, 0, 95, 0}, SB_VERT, 90, 0, 99, 10, 90},
        {"before the range", {size, SIF_POS, 0, 0, 0, -5, 0}, SB_VERT, 0, 0, 99, 10, 0},
        {"a page larger than the range", {size, SIF_PAGE | SIF_POS, 0, 0, 500, 40, 0}, SB_VERT, 0, 0, 99, 100, 0},
        {"a smaller range keeps the position in it", {size, all, 10, 20, 5, 19, 0}, SB_VERT, 16, 10, 20, 5, 16},
        {"a maximum below the minimum", {size, SIF_RANGE, 30, 7, 0, 0, 0}, SB_VERT, 30, 30, 30, 1, 30},
        {"a wrong size changes nothing", {size + 4, all, 0, 99, 10, 50, 0}, SB_VERT, 0, 30, 30, 1, 30},
        {"a bad bar changes nothing", {size, all, 0, 99, 10, 50, 0}, 7, 0, 30, 30, 1, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetScrollInfo(window, c.bar, &c.given, false), c.result) << c.what;
        const SCROLLINFO kept = Get(window, SB_VERT);
        EXPECT_EQ(kept.nMin, c.min) << c.what;
        EXPECT_EQ(kept.nMax, c.max) << c.what;
        EXPECT_EQ(kept.nPage, c.page) << c.what;
        EXPECT_EQ(kept.nPos, c.position) << c.what;
        EXPECT_EQ(kept.nTrackPos, c.position) << c.what;
    }
    // A size one byte short makes GetScrollInfo fail, and SetScrollInfo with no window returns 0.
    SCROLLINFO wrong{sizeof(SCROLLINFO) - 1, SIF_ALL, 0, 0, 0, 0, 0};
    EXPECT_FALSE(GetScrollInfo(window, SB_VERT, &wrong));
    EXPECT_EQ(SetScrollInfo(0, SB_VERT, &wrong, false), 0) << "no window";
}

// Range 0..99, a page of 10, at 50, on both bars of a window.
TEST_F(WindowScrollBarTest, TheStylusOnArrowsTrackAndThumbPostsTheirCodes) {
    const HWND window = Make(WS_VSCROLL | WS_HSCROLL);
    Set(window, SB_VERT, 99, 10, 50);
    Set(window, SB_HORZ, 99, 10, 50);
    // Six pixels inside the window's right and bottom edges, for taps on the vertical and
    // horizontal bars.
    const int32_t barX = kLeft + kWidth - 6;
    const int32_t barY = kTop + kHeight - 6;
    // With both bars, the vertical track is kHeight - kScrollBarSize long; the thumb's start and
    // end count from the bar's top.
    const test::ThumbSpan thumb = test::ExpectedThumb(kHeight - kScrollBarSize, 100, 10, 50);
    ASSERT_TRUE(thumb.shown);
    struct Case {
        const char* what;
        POINT at;
        std::vector<std::vector<uint32_t>> scrolls;
    };
    // Taps 5 pixels in from each end hit the arrows, taps 3 pixels outside the thumb hit the
    // track, and a tap 2 pixels into the thumb posts SB_THUMBPOSITION with the unchanged 50. Every
    // hit is followed by SB_ENDSCROLL with 0, and the corner posts nothing.
    const Case cases[] = {
        {"up arrow", {barX, kTop + 5}, {{WM_VSCROLL, SB_LINEUP, 0}, {WM_VSCROLL, SB_ENDSCROLL, 0}}},
        {"down arrow", {barX, kTop + kHeight - kScrollBarSize - 5},
         {{WM_VSCROLL, SB_LINEDOWN, 0}, {WM_VSCROLL, SB_ENDSCROLL, 0}}},
        {"track above the thumb", {barX, kTop + thumb.start - 3},
         {{WM_VSCROLL, SB_PAGEUP, 0}, {WM_VSCROLL, SB_ENDSCROLL, 0}}},
        {"track below the thumb", {barX, kTop + thumb.end + 3},
         {{WM_VSCROLL, SB_PAGEDOWN, 0}, {WM_VSCROLL, SB_ENDSCROLL, 0}}},
        {"the thumb, not moved", {barX, kTop + thumb.start + 2},
         {{WM_VSCROLL, SB_THUMBPOSITION, 50}, {WM_VSCROLL, SB_ENDSCROLL, 0}}},
        {"left arrow", {kLeft + 5, barY}, {{WM_HSCROLL, SB_LINEUP, 0}, {WM_HSCROLL, SB_ENDSCROLL, 0}}},
        {"right arrow", {kLeft + kWidth - kScrollBarSize - 5, barY},
         {{WM_HSCROLL, SB_LINEDOWN, 0}, {WM_HSCROLL, SB_ENDSCROLL, 0}}},
        {"the corner", {barX, barY}, {}},
    };
    for (const Case& c : cases) {
        InjectTap(c.at.x, c.at.y);
        Pump();
        EXPECT_EQ(TakeScrolls(), c.scrolls) << c.what;
        for (const MSG& heard : gBarHeard) ADD_FAILURE() << c.what << ": the client heard " << heard.message;
        gBarHeard.clear();
        // BarRecording never sets the position, so it stays 50: the bar only reports what the
        // stylus did.
        EXPECT_EQ(Get(window, SB_VERT).nPos, 50) << c.what << ": the window sets the position itself";
    }
}

TEST_F(WindowScrollBarTest, DraggingTheThumbTracksItAnywhereUntilTheRelease) {
    const HWND window = Make(WS_VSCROLL);
    Set(window, SB_VERT, 99, 10, 50);
    // Only the vertical bar is present, so its track is the whole kHeight.
    const test::ThumbSpan thumb = test::ExpectedThumb(kHeight, 100, 10, 50);
    const int32_t barX = kLeft + kWidth - 6;
    const int32_t grab = kTop + thumb.start + 2;
    InjectStylus(barX, grab, StylusAction::Down);
    Pump();
    EXPECT_EQ(TakeScrolls(), (std::vector<std::vector<uint32_t>>{})) << "a press alone moves nothing";
    // Far below the bar and outside the window: the last position.
    InjectStylus(barX + 60, grab + 300, StylusAction::Move);
    Pump();
    EXPECT_EQ(TakeScrolls(), (std::vector<std::vector<uint32_t>>{{WM_VSCROLL, SB_THUMBTRACK, 90}}));
    EXPECT_EQ(Get(window, SB_VERT).nTrackPos, 90);
    EXPECT_EQ(Get(window, SB_VERT).nPos, 50);
    // A move that changes nothing posts nothing; back to where it began.
    InjectStylus(barX, grab + 301, StylusAction::Move);
    InjectStylus(barX, grab, StylusAction::Move);
    Pump();
    EXPECT_EQ(TakeScrolls(), (std::vector<std::vector<uint32_t>>{{WM_VSCROLL, SB_THUMBTRACK, 50}}));
    // Above the bar: the first position; released there.
    InjectStylus(barX, kTop - 30, StylusAction::Move);
    // The move above the bar posts SB_THUMBTRACK 0, and the release then posts SB_THUMBPOSITION
    // and SB_ENDSCROLL at that same 0.
    InjectStylus(barX, kTop - 30, StylusAction::Up);
    Pump();
    EXPECT_EQ(TakeScrolls(), (std::vector<std::vector<uint32_t>>{{WM_VSCROLL, SB_THUMBTRACK, 0},
                                                               {WM_VSCROLL, SB_THUMBPOSITION, 0},
                                                               {WM_VSCROLL, SB_ENDSCROLL, 0}}));
    EXPECT_EQ(Get(window, SB_VERT).nTrackPos, 0);
    for (const MSG& heard : gBarHeard) ADD_FAILURE() << "the client heard " << heard.message;
    // The drag is over: the next stylus is the client's again.
    InjectTap(kLeft + 50, kTop + 50);
    Pump();
    ASSERT_EQ(gBarHeard.size(), 2u);
    EXPECT_EQ(gBarHeard[0].message, WM_LBUTTONDOWN);
    EXPECT_EQ(gBarHeard[1].message, WM_LBUTTONUP);
}

TEST_F(WindowScrollBarTest, ABarWithNothingToScrollTakesTapsAndDoesNothing) {
    const HWND window = Make(WS_VSCROLL);
    // A maximum of 9 gives 10 units, which fit in the page of 10, so no tap has anything to
    // scroll.
    Set(window, SB_VERT, 9, 10, 0);
    // The taps are on the top arrow, the middle of the track and the bottom arrow.
    for (int32_t y : {kTop + 5, kTop + 70, kTop + kHeight - 5}) {
        InjectTap(kLeft + kWidth - 6, y);
        Pump();
        EXPECT_EQ(TakeScrolls(), (std::vector<std::vector<uint32_t>>{})) << y;
        EXPECT_TRUE(gBarHeard.empty()) << y;
    }
    (void)window;
}

// Holding an arrow repeats its line after 400 ms, then every 100 ms, until
// the release; holding the track pages until the thumb reaches the stylus.
TEST_F(WindowScrollBarTest, AnArrowOrTheTrackHeldDownRepeats) {
    WNDCLASSW windowClass;
    windowClass.lpfnWndProc = Following;
    windowClass.lpszClassName = u"Following";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    const HWND window = CreateWindowExW(0, u"Following", u"", WS_POPUP | WS_VISIBLE | WS_VSCROLL, kLeft, kTop, kWidth,
                                        kHeight, 0, 0, 0, nullptr);
    Set(window, SB_VERT, 99, 10, 0);
    // Takes messages until the clock has moved on by ms (the test clock
    // moves to each timer when nothing else is waiting).
    const auto runFor = [](uint32_t ms) {
        const uint32_t start = GetTickCount();
        MSG message;
        // The subtraction is unsigned, so the elapsed time stays right even if the tick count
        // wraps.
        while (GetTickCount() - start < ms)
            if (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    };
    const int32_t barX = kLeft + kWidth - 6;
    // Five pixels above the window's bottom, on the down arrow, since there is no horizontal bar.
    InjectStylus(barX, kTop + kHeight - 5, StylusAction::Down);
    // By 350 ms only the press's own line has moved the position.
    runFor(350);
    EXPECT_EQ(Get(window, SB_VERT).nPos, 1) << "one line before the delay is over";
    runFor(400);  // to 750 ms: repeats at 400, 500, 600 and 700
    EXPECT_EQ(Get(window, SB_VERT).nPos, 5);
    // Released far from the window, off the bar: the release still stops it.
    InjectStylus(5, 300, StylusAction::Move);
    InjectStylus(5, 300, StylusAction::Up);
    runFor(1000);
    EXPECT_EQ(Get(window, SB_VERT).nPos, 5) << "the release stops it";
    EXPECT_EQ(gBarHeard.back().wParam, SB_ENDSCROLL);
    // Following records stylus messages, so a WM_VSCROLL-only record shows the bar kept the stylus
    // the whole time.
    for (const MSG& heard : gBarHeard) EXPECT_EQ(heard.message, WM_VSCROLL) << "the client heard no stylus";
    // The track held below the thumb, near its middle: pages until the thumb
    // covers that point, then nothing more.
    const test::ThumbSpan at45 = test::ExpectedThumb(kHeight, 100, 10, 45);
    const int32_t point = kTop + (at45.start + at45.end) / 2;
    InjectStylus(barX, point, StylusAction::Down);
    runFor(2000);
    const int32_t reached = Get(window, SB_VERT).nPos;
    EXPECT_EQ(reached, 45);
    InjectStylus(barX, point, StylusAction::Up);
    runFor(500);
    // After the release, half a second more brings no further page.
    EXPECT_EQ(Get(window, SB_VERT).nPos, reached);
}

// The bar's pixels at the first, a middle and the last position, and with
// nothing to scroll, against the picture drawn with the primitives.
TEST_F(WindowScrollBarTest, TheBarLooksLikeItsPicture) {
    const HWND window = Make(WS_VSCROLL | WS_HSCROLL);
    struct Case {
        int32_t count, page, position;
    };
    // Range 0..99 with a page of 10 at the first, a middle and the last position, and 8 units
    // against a page of 10, which leaves nothing to scroll.
    const Case cases[] = {{100, 10, 0}, {100, 10, 45}, {100, 10, 90}, {8, 10, 0}};
    for (const Case& c : cases) {
        Set(window, SB_VERT, c.count - 1, static_cast<uint32_t>(c.page), c.position);
        Set(window, SB_HORZ, c.count - 1, static_cast<uint32_t>(c.page), c.position);
        Pump();
        ComposeScreen();
        const Surface32& screen = ScreenSurface();
        for (int bar : {SB_VERT, SB_HORZ}) {
            const RECT rect = ScrollBarRect(window, bar);
            const int32_t width = rect.right - rect.left;
            const int32_t height = rect.bottom - rect.top;
            const HDC dc = CreateCompatibleDC(0);
            const HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
            const HGDIOBJ old = SelectObject(dc, bitmap);
            const bool vertical = bar == SB_VERT;
            // The reference bar is drawn in a memory DC the size of the screen bar, with the thumb
            // computed for the bar's length in its own direction.
            test::DrawScrollBarPicture(dc, RECT{0, 0, width, height}, vertical,
                                       test::ExpectedThumb(vertical ? height : width, c.count, c.page, c.position));
            const Surface32* picture = GetDCSurface(dc);
            ASSERT_NE(picture, nullptr);
            int differing = 0;
            // Compares the low 24 bits of each pixel of the picture with the screen pixel at the
            // bar's place, counting the differences.
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    if ((picture->pixels[static_cast<size_t>(y) * picture->stride + x] & 0xFFFFFF) !=
                        (screen.pixels[static_cast<size_t>(rect.top + y) * screen.stride + rect.left + x] & 0xFFFFFF))
                        ++differing;
            EXPECT_EQ(differing, 0) << "bar " << bar << " at " << c.position << " of " << c.count;
            // The old bitmap goes back into the DC before the bitmap and the DC are deleted.
            SelectObject(dc, old);
            DeleteObject(bitmap);
            DeleteDC(dc);
        }
    }
    // The corner between the bars is the button face.
    ComposeScreen();
    const Surface32& screen = ScreenSurface();
    // Three pixels in from the window's bottom-right corner, which is inside the square below the
    // vertical bar and beside the horizontal one.
    const uint32_t corner =
        screen.pixels[static_cast<size_t>(kTop + kHeight - 3) * screen.stride + kLeft + kWidth - 3] & 0xFFFFFF;
    EXPECT_EQ(ColorFromPixel(corner), GetSysColor(COLOR_BTNFACE));
}

}  // namespace
}  // namespace qob::platform
