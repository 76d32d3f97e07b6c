// tests/platform/window_painting_test.cpp
// Painting through the window manager, by the pixels: WM_ERASEBKGND with the
// class background, fills through a window's DC clipped to it and its
// parents, a focus rectangle drawn twice leaving the surface as it was, the
// screen composed bottom to top, the task bar following the active title,
// and the composed screen saved to QOB_SCREEN_FRAME without a screen window.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/gdi.h"
#include "platform/shell.h"
#include "platform/window_manager.h"
#include "temp_directory.h"

namespace qob::platform {
namespace {

// Pure colours, so that ScreenAt, which keeps only the low 24 bits and converts them through
// ColorFromPixel, can compare equal to them exactly.
constexpr COLORREF kPaintRed = RGB(255, 0, 0);
constexpr COLORREF kPaintBlue = RGB(0, 0, 255);
constexpr COLORREF kPaintGreen = RGB(0, 255, 0);

// Each test starts from a reset window manager, the idle policy set to Fail and a fixed test
// clock, with two classes "Red" and "Blue" whose backgrounds are solid brushes, so the colour a
// window was erased with tells which class it has.
class WindowPaintingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWindowManager();
        SetIdlePolicy(IdlePolicy::Fail);
        SetTestClock(1'000'000'000);
        // The brushes are made before Register because each class holds its handle as its
        // background.
        red = CreateSolidBrush(kPaintRed);
        blue = CreateSolidBrush(kPaintBlue);
        Register(u"Red", red);
        Register(u"Blue", blue);
    }

    void TearDown() override {
        // The windows are reset before the brushes are deleted, so no window of these classes is
        // left holding a deleted background brush.
        ResetWindowManager();
        DeleteObject(red);
        DeleteObject(blue);
        ClearTestClock();
    }

    // ASSERT_NE in a void helper returns only from the helper, so a failed registration is
    // reported but SetUp goes on.
    static void Register(const char16_t* name, HBRUSH background) {
        WNDCLASSW windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hbrBackground = background;
        windowClass.lpszClassName = name;
        ASSERT_NE(RegisterClassW(&windowClass), 0);
    }

    // Turns a rectangle into the position and size CreateWindowExW takes: {10, 40, 110, 140}
    // becomes x 10, y 40, width 100, height 100.
    static HWND Make(const char16_t* className, uint32_t style, RECT r, HWND parent = 0) {
        return CreateWindowExW(0, className, u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                               0, 0, nullptr);
    }

    // Drains every queued message, so pending paints, and the erase with the class background,
    // happen before the screen is composed.
    static void Pump() {
        MSG message;
        while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }

    // Reads one pixel of the composed screen at row y times the stride plus x; a place no window
    // covers reads 0.
    static COLORREF ScreenAt(int x, int y) {
        const Surface32& screen = ScreenSurface();
        return ColorFromPixel(screen.pixels[static_cast<size_t>(y) * screen.stride + x] & 0xFFFFFF);
    }

    HBRUSH red = 0;
    HBRUSH blue = 0;
};

// The back window spans screen x 10..109, y 40..139, and the front, made later and so on top,
// spans x 60..159, y 90..189.
TEST_F(WindowPaintingTest, TheScreenIsComposedBottomToTopFromErasedWindows) {
    const HWND back = Make(u"Red", WS_VISIBLE, RECT{10, 40, 110, 140});
    const HWND front = Make(u"Blue", WS_VISIBLE, RECT{60, 90, 160, 190});
    Pump();
    ASSERT_TRUE(ComposeScreen());
    struct Case {
        int x, y;
        COLORREF colour;
    };
    // The cases are each window's corner pixels and one pixel past them: (59, 89) is the last
    // pixel of the back window before the front begins, (109, 139) lies in the overlap and shows
    // the front's blue, and (9, 40) and (160, 189) lie outside both and read 0.
    const Case cases[] = {
        {10, 40, kPaintRed}, {59, 89, kPaintRed}, {60, 90, kPaintBlue}, {109, 139, kPaintBlue}, {159, 189, kPaintBlue}, {9, 40, 0}, {160, 189, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ScreenAt(c.x, c.y), c.colour) << c.x << "," << c.y;
    // ComposeScreen returns false when nothing changed since the last composition.
    EXPECT_FALSE(ComposeScreen()) << "nothing changed since";
    // Bringing the back window forward changes what is seen where they overlap.
    BringWindowToTop(back);
    ASSERT_TRUE(ComposeScreen());
    EXPECT_EQ(ScreenAt(80, 100), kPaintRed);
    ShowWindow(back, SW_HIDE);
    // With the back window hidden, the overlap shows the front again, and (20, 50), which only the
    // back window covered, reads 0.
    ComposeScreen();
    EXPECT_EQ(ScreenAt(80, 100), kPaintBlue);
    EXPECT_EQ(ScreenAt(20, 50), 0u);
    (void)front;
}

// The parent's client area starts at screen (0, 30), so the child's rectangle lands at screen x
// 80..179, y 40..79, and the parent's right edge cuts it at x 100.
TEST_F(WindowPaintingTest, AChildDrawsOnlyInsideItselfAndItsParent) {
    const HWND top = Make(u"Blue", WS_VISIBLE, RECT{0, 30, 100, 130});
    // A child that reaches beyond its parent's right edge.
    const HWND child = Make(u"Blue", WS_CHILD | WS_VISIBLE, RECT{80, 10, 180, 50}, top);
    Pump();
    const HDC dc = GetDC(child);
    ASSERT_NE(dc, 0u);
    RECT everything{-1000, -1000, 1000, 1000};
    // The fill asks for far more than the child, so only the clipping decides which pixels turn
    // red: screen x 80..99, y 40..79.
    FillRect(dc, &everything, red);
    ReleaseDC(child, dc);
    ComposeScreen();
    EXPECT_EQ(ScreenAt(80, 40), kPaintRed) << "the child's corner";
    EXPECT_EQ(ScreenAt(99, 79), kPaintRed);
    EXPECT_EQ(ScreenAt(100, 40), 0u) << "beyond the parent: not drawn";
    EXPECT_EQ(ScreenAt(79, 40), kPaintBlue) << "the parent beside the child";
    EXPECT_EQ(ScreenAt(80, 80), kPaintBlue) << "below the child";
}

// The window's own surface is snapshotted before, after one and after two focus rectangles;
// drawing the same rectangle a second time undoes the first.
TEST_F(WindowPaintingTest, AFocusRectangleDrawnTwiceLeavesTheWindowAsItWas) {
    const HWND window = Make(u"Blue", WS_VISIBLE, RECT{0, 30, 100, 130});
    Pump();
    DrawTarget target;
    ASSERT_TRUE(GetWindowDrawTarget(window, false, &target));
    const std::vector<uint32_t> before(target.surface->pixels,
                                       target.surface->pixels + target.surface->width * target.surface->height);
    const HDC dc = GetDC(window);
    const RECT focus{10, 10, 50, 30};
    DrawFocusRect(dc, &focus);
    const std::vector<uint32_t> once(target.surface->pixels,
                                     target.surface->pixels + target.surface->width * target.surface->height);
    EXPECT_NE(once, before);
    DrawFocusRect(dc, &focus);
    ReleaseDC(window, dc);
    const std::vector<uint32_t> twice(target.surface->pixels,
                                      target.surface->pixels + target.surface->width * target.surface->height);
    EXPECT_EQ(twice, before);
}

// The window is far larger than the screen, but its surface is capped at the screen's 240 by 320
// while the origin keeps -500, so screen (0, 0) reads window pixel (500, 500).
TEST_F(WindowPaintingTest, WindowSurfacesAreBoundedByTheScreen) {
    const HWND huge = Make(u"Red", WS_VISIBLE, RECT{-500, -500, 32000, 32000});
    DrawTarget target;
    ASSERT_TRUE(GetWindowDrawTarget(huge, false, &target));
    EXPECT_EQ(target.surface->width, 240);
    EXPECT_EQ(target.surface->height, 320);
    EXPECT_EQ(target.origin.x, -500);
    Pump();
    ComposeScreen();
    EXPECT_EQ(ScreenAt(0, 0), kPaintRed);
    EXPECT_EQ(ScreenAt(239, 319), kPaintRed);
    // A window in front of the one covering the screen still shows.
    const HWND front = Make(u"Blue", WS_VISIBLE, RECT{10, 10, 20, 20});
    Pump();
    ComposeScreen();
    EXPECT_EQ(ScreenAt(10, 10), kPaintBlue);
    EXPECT_EQ(ScreenAt(20, 20), kPaintRed);
    DestroyWindow(front);
    // A window wholly off the screen gets neither a draw target nor a DC.
    const HWND away = Make(u"Red", WS_VISIBLE, RECT{1000, 1000, 1100, 1100});
    EXPECT_FALSE(GetWindowDrawTarget(away, false, &target)) << "nothing of it is on the screen";
    EXPECT_EQ(GetDC(away), 0u);
}

TEST_F(WindowPaintingTest, AWindowNothingDrewIsWhiteOnTheScreenAndThroughItsDc) {
    Register(u"Bare", 0);  // no background: erasing draws nothing
    const HWND window = Make(u"Bare", WS_VISIBLE, RECT{20, 40, 120, 140});
    // The window is resized to 60 by 70 at (30, 50) with no repaint and no pump, so nothing has
    // drawn on it yet.
    MoveWindow(window, 30, 50, 60, 70, false);  // placed again before anything drew
    ComposeScreen();
    constexpr COLORREF kWhite = RGB(255, 255, 255);
    struct Case {
        int x, y;
        COLORREF colour;
    };
    // (30, 50) and (89, 119) are the first and last pixels of the moved window; (25, 45) lies in
    // the old place but not the new one and reads 0, so the first placement leaves nothing behind.
    const Case onScreen[] = {{30, 50, kWhite}, {89, 119, kWhite}, {29, 50, 0}, {90, 119, 0}, {25, 45, 0}};
    for (const Case& c : onScreen) EXPECT_EQ(ScreenAt(c.x, c.y), c.colour) << c.x << "," << c.y;
    // GetWindowDC counts from the window's own corner, so (59, 69) is its last pixel.
    const HDC dc = GetWindowDC(window);
    ASSERT_NE(dc, 0u);
    EXPECT_EQ(GetPixel(dc, 0, 0), kWhite);
    EXPECT_EQ(GetPixel(dc, 59, 69), kWhite);
    ReleaseDC(window, dc);
    // Drawing after the screen showed it blank shows the drawing.
    const HDC client = GetDC(window);
    const RECT corner{0, 0, 5, 5};
    FillRect(client, &corner, red);
    ReleaseDC(window, client);
    ComposeScreen();
    EXPECT_EQ(ScreenAt(30, 50), kPaintRed);
    EXPECT_EQ(ScreenAt(35, 55), kWhite);
}

TEST_F(WindowPaintingTest, ADcKeptWhileItsWindowGrowsDrawsIntoTheNewSurface) {
    const HWND window = Make(u"Blue", WS_VISIBLE, RECT{0, 30, 100, 130});
    Pump();
    const HDC dc = GetWindowDC(window);
    ASSERT_NE(dc, 0u);
    // The window grows from 100 by 100 to 200 by 200 while the DC is still held, and the fill
    // through that same DC must land in the grown surface.
    MoveWindow(window, 0, 30, 200, 200, false);
    const RECT corner{0, 0, 10, 10};
    FillRect(dc, &corner, red);
    ReleaseDC(window, dc);
    ComposeScreen();
    EXPECT_EQ(ScreenAt(0, 30), kPaintRed);
    EXPECT_EQ(ScreenAt(9, 39), kPaintRed);
    // (150, 150) lies in the grown part, and no pump has erased it since the move.
    EXPECT_EQ(ScreenAt(150, 150), RGB(255, 255, 255)) << "a new surface is blank until painted";
}

TEST_F(WindowPaintingTest, TheTaskBarShowsTheActiveTitle) {
    StartShell();
    // The window is made hidden, given its title and only then shown, so the title is already set
    // when it becomes the active window.
    const HWND window = Make(u"Blue", 0, RECT{0, 26, 240, 320});
    SetWindowTextW(window, u"Title");
    ShowWindow(window, SW_SHOW);
    Pump();
    ComposeScreen();
    const COLORREF caption = GetSysColor(COLOR_ACTIVECAPTION);
    EXPECT_EQ(ScreenAt(200, 2), caption) << "the bar's background";
    // Counts the pixels in the bar's leftmost 60 columns that differ from the caption colour; the
    // title's glyphs must account for more than 20 of them.
    int textPixels = 0;
    for (int y = 0; y < kTaskBarHeight; ++y)
        for (int x = 0; x < 60; ++x) textPixels += ScreenAt(x, y) != caption;
    EXPECT_GT(textPixels, 20) << "the title's glyphs";
    // With an empty title, the same area must be the caption colour throughout.
    SetWindowTextW(window, u"");
    Pump();
    ComposeScreen();
    textPixels = 0;
    for (int y = 0; y < kTaskBarHeight; ++y)
        for (int x = 0; x < 60; ++x) textPixels += ScreenAt(x, y) != caption;
    EXPECT_EQ(textPixels, 0) << "an empty title draws nothing";
}


// Reads a whole file as bytes; a file that cannot be opened gives an empty string.
std::string FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Without a screen window the message pump saves the composed screen where
// the window would show it: each time it changed, the same bytes as saving
// the screen itself, and nothing while it stays the same or with no file named.
TEST_F(WindowPaintingTest, HeadlessTheComposedScreenIsSavedToTheFrameFileWhenItChanges) {
    qob::testing::TempDirectory directory;
    const std::string frame = directory.Join("frame.png");
    const std::string expected = directory.Join("expected.png");
    const HWND window = Make(u"Red", WS_VISIBLE, RECT{10, 40, 110, 140});
    {
        // For this block, QOB_SCREEN_FRAME is given no value, so the pump has no file to save the
        // screen to.
        qob::testing::ScopedEnvironment none("QOB_SCREEN_FRAME", nullptr);
        Pump();
    }
    EXPECT_FALSE(std::filesystem::exists(frame)) << "no file named, none written";
    // From here to the end of the test, the variable names the frame file.
    qob::testing::ScopedEnvironment named("QOB_SCREEN_FRAME", frame.c_str());
    Pump();
    ASSERT_TRUE(std::filesystem::exists(frame));
    EXPECT_EQ(ScreenAt(20, 50), kPaintRed);
    // The screen that the pump composed is saved again directly, so the two PNG files can be
    // compared byte for byte.
    ASSERT_TRUE(SaveSurfacePng(ScreenSurface(), expected));
    EXPECT_EQ(FileBytes(frame), FileBytes(expected));

    // The frame is deleted and the pump runs with nothing changed; a file that appears again would
    // mean a save without a change.
    std::filesystem::remove(frame);
    Pump();
    EXPECT_FALSE(std::filesystem::exists(frame)) << "the screen did not change";

    // The move with a repaint changes the screen: the old place (20, 50) is empty, the new one, x
    // 100..199, y 150..249, is red, and the frame is written again.
    MoveWindow(window, 100, 150, 100, 100, true);
    Pump();
    ASSERT_TRUE(std::filesystem::exists(frame));
    EXPECT_EQ(ScreenAt(20, 50), 0u);
    EXPECT_EQ(ScreenAt(120, 160), kPaintRed);
    ASSERT_TRUE(SaveSurfacePng(ScreenSurface(), expected));
    EXPECT_EQ(FileBytes(frame), FileBytes(expected)) << "the frame after the move";
}

}  // namespace
}  // namespace qob::platform
