// tests/platform/controls/control_test_support.cpp
// The host window and helpers of the control tests.

#include "control_test_support.h"

#include <sstream>

namespace qob::platform::test {

// The notifications are static so the free window procedure, which has no test object, can append
// to them; SetUp clears them before each test and tests may clear them again to ignore earlier
// ones.
std::vector<Notification> ControlTest::notifications;
// Read by ControlHostProc on every WM_CTLCOLOR* message, so a test sets brush and text before the
// control paints; TearDown deletes a chosen brush and then resets the whole record.
HostColours ControlTest::colours;

namespace {

// WM_COMMAND carries the sender's handle in lParam, its id in the low word of wParam and the
// notification code in the high word; for example wParam 0x00030064 is recorded as id 100, code 3,
// in order of arrival.
LRESULT ControlHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        ControlTest::notifications.push_back(
            Notification{static_cast<HWND>(lParam), static_cast<UINT>(wParam & 0xFFFF), static_cast<UINT>(wParam >> 16)});
        return 0;
    }
    // The range covers the WM_CTLCOLOR* messages from the message-box one to the static one, so an
    // edit's WM_CTLCOLOREDIT and a read-only edit's WM_CTLCOLORSTATIC are both recorded.
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        ControlTest::colours.lastMessage = message;
        ControlTest::colours.lastControl = static_cast<HWND>(lParam);
        // With no brush chosen the host answers 0, the default processing, but the asking message
        // and control are still recorded.
        if (!ControlTest::colours.brush) return 0;
        SetTextColor(static_cast<HDC>(wParam), ControlTest::colours.text);
        // The text colour goes onto the control's DC passed in wParam, and the brush handle itself
        // is the answer the control paints its background with.
        return static_cast<LRESULT>(ControlTest::colours.brush);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// One ring: top and left in the first colour, bottom and right in the second.
void DrawRing(HDC dc, RECT r, int light, int dark) {
    // The top row stops one pixel short of the right edge so the far corner takes the dark colour;
    // for r {0, 0, 4, 3} the light pixels are x 0 to 2 on y 0 and the dark ones x 0 to 3 on y 2.
    for (int32_t x = r.left; x < r.right; ++x) {
        if (x < r.right - 1) SetPixel(dc, x, r.top, GetSysColor(light));
        SetPixel(dc, x, r.bottom - 1, GetSysColor(dark));
    }
    // The columns follow the same rule: the left column stops above the bottom row, and the
    // bottom-right corner is drawn dark by both loops.
    for (int32_t y = r.top; y < r.bottom; ++y) {
        if (y < r.bottom - 1) SetPixel(dc, r.left, y, GetSysColor(light));
        SetPixel(dc, r.right - 1, y, GetSysColor(dark));
    }
}

}  // namespace

void DrawButtonEdgePicture(HDC dc, RECT rect, bool sunken) {
    // The second ring sits one pixel inside the first on every side, giving the two-pixel edge.
    const RECT inner{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    // Sunken swaps each pair, so the outer ring is dark on the top and left and light on the
    // bottom and right.
    if (sunken) {
        DrawRing(dc, rect, COLOR_3DDKSHADOW, COLOR_BTNHIGHLIGHT);
        DrawRing(dc, inner, COLOR_BTNSHADOW, COLOR_3DLIGHT);
    } else {
        DrawRing(dc, rect, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW);
        DrawRing(dc, inner, COLOR_3DLIGHT, COLOR_BTNSHADOW);
    }
}

// The window manager is reset before ControlHost is registered, as every test registers that class
// again.
void ControlTest::SetUp() {
    ResetWindowManager();
    SetIdlePolicy(IdlePolicy::Fail);
    SetTestClock(1'000'000'000);
    notifications.clear();
    // A default HostColours has no brush, so the host gives default answers until a test chooses
    // colours.
    colours = HostColours{};
    WNDCLASSW hostClass;
    hostClass.lpfnWndProc = ControlHostProc;
    hostClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    hostClass.lpszClassName = u"ControlHost";
    // A failed ASSERT returns from SetUp at once, leaving host at 0 and no font made.
    ASSERT_NE(RegisterClassW(&hostClass), 0);
    host = CreateWindowExW(0, u"ControlHost", u"Host", WS_VISIBLE, kHostRect.left, kHostRect.top,
                           kHostRect.right - kHostRect.left, kHostRect.bottom - kHostRect.top, 0, 0, 0, nullptr);
    ASSERT_NE(host, 0u);
    // Only lfHeight is set; the negative value asks GDI for a character height of 12. Make gives
    // every control this font, and tests measuring text select the same one.
    LOGFONTW description{};
    description.lfHeight = -12;
    font = CreateFontIndirectW(&description);
}

// The reset comes first, taking down the host and its controls before the brush and font they may
// still hold are deleted.
void ControlTest::TearDown() {
    ResetWindowManager();
    if (colours.brush) DeleteObject(colours.brush);
    colours = HostColours{};
    DeleteObject(font);
    ClearTestClock();
}

HWND ControlTest::Make(const char16_t* className, const char16_t* text, uint32_t style, int32_t x, int32_t y,
                       int32_t width, int32_t height, UINT id) {
    // The id goes in the menu argument, which for a WS_CHILD window is its control id; it comes
    // back as the low word of each WM_COMMAND.
    const HWND control = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, host,
                                         id, 0, nullptr);
    // A failed creation is returned as 0 without WM_SETFONT, so callers can ASSERT on it.
    if (control) SendMessageW(control, WM_SETFONT, static_cast<WPARAM>(font), 0);
    return control;
}

void ControlTest::Pump() {
    MSG message;
    while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    (void)TakeIdleFailure();
}

// Composing first makes the read see everything painted so far; stride counts pixels, and the top
// byte is masked off before conversion. The point must lie on the screen.
COLORREF ControlTest::ScreenAt(int32_t x, int32_t y) {
    ComposeScreen();
    const Surface32& screen = ScreenSurface();
    return ColorFromPixel(screen.pixels[static_cast<size_t>(y) * screen.stride + x] & 0xFFFFFF);
}

POINT ControlTest::OnScreen(HWND control, int32_t x, int32_t y) {
    POINT point{x, y};
    ClientToScreen(control, &point);
    return point;
}

::testing::AssertionResult ControlTest::ComparePicture(HWND control, HDC expected, int32_t width, int32_t height) {
    // Pumping first lets pending paint messages run before the screen is composed and read.
    Pump();
    ComposeScreen();
    const Surface32& screen = ScreenSurface();
    const Surface32* picture = GetDCSurface(expected);
    if (!picture) return ::testing::AssertionFailure() << "no picture";
    const POINT origin = OnScreen(control, 0, 0);
    // Every differing pixel is counted, but only the first in row order is described, because
    // differing++ == 0 holds just once.
    int differing = 0;
    std::ostringstream first;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Both sides are masked to 24 bits so only the colour channels take part in the
            // comparison.
            const uint32_t want = picture->pixels[static_cast<size_t>(y) * picture->stride + x] & 0xFFFFFF;
            const uint32_t got =
                screen.pixels[static_cast<size_t>(origin.y + y) * screen.stride + origin.x + x] & 0xFFFFFF;
            if (want != got && differing++ == 0)
                first << "first at (" << x << ", " << y << "): want " << std::hex << want << " got " << got << std::dec;
        }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, " << first.str();
}

}  // namespace qob::platform::test
