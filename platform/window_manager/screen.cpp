// platform/window_manager/screen.cpp
// The device screen: its size, the top-level windows' surfaces, where a
// window draws, the composition bottom to top, and the reset of everything.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/controls/accelerators.h"
#include "platform/controls/menus.h"
#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/shell.h"
#include "platform/window_manager/internal.h"

namespace qob::platform {

using namespace wm;

namespace {

// The size used when QOB_SCREEN is unset, empty or malformed: 240 wide and 320 high.
constexpr SIZE kDefaultScreen{240, 320};

// "WxH" with both sides 1..4096; anything else is reported and the default used.
SIZE ReadScreenSize() {
    const char* value = std::getenv("QOB_SCREEN");
    // An unset or empty variable quietly gives the default, while a malformed value is also
    // reported on stderr below.
    if (!value || !*value) return kDefaultScreen;
    int width = 0, height = 0, used = 0;
    // %n stores how many characters the two numbers and the x took, so value[used] == 0 turns away
    // anything after them: "240x320" passes, but "240x320px" and "240x" fail. Zero or negative
    // sides fail the range test.
    if (std::sscanf(value, "%dx%d%n", &width, &height, &used) == 2 && value[used] == 0 && width >= 1 &&
        width <= 4096 && height >= 1 && height <= 4096)
        return SIZE{width, height};
    // ScreenSize caches its answer, so this message appears once, and again only after
    // ResetWindowManager makes the variable be read anew.
    std::fprintf(stderr, "QOB_SCREEN: \"%s\" is not WxH (1 to 4096 each); the screen is %dx%d\n", value,
                 kDefaultScreen.cx, kDefaultScreen.cy);
    return kDefaultScreen;
}

// The screen in screen coordinates, with right and bottom equal to width and height, for example
// {0, 0, 240, 320} for the default size.
RECT ScreenBounds() {
    const SIZE size = ScreenSize();
    return RECT{0, 0, size.cx, size.cy};
}

void EnsureScreenSurface() {
    State& s = S();
    const SIZE size = ScreenSize();
    // The buffer is rebuilt only when the screen size differs from the surface or there are no
    // pixels. ResetWindowManager empties screenPixels, so the next call here reallocates.
    if (s.screenSurface.width == size.cx && s.screenSurface.height == size.cy && !s.screenPixels.empty()) return;
    // Every pixel starts at 0. The rows are packed, so the stride equals the width.
    s.screenPixels.assign(static_cast<size_t>(size.cx) * size.cy, 0);
    s.screenSurface = Surface32{s.screenPixels.data(), size.cx, size.cy, size.cx};
    // A fresh buffer holds nothing composed yet, so the next ComposeScreen must fill it.
    s.screenDirty = true;
}

}  // namespace

namespace wm {

void MarkScreenDirty() {
    S().screenDirty = true;
    // Queue waiters are woken only while s.presenter is set. Otherwise only the flag changes, and
    // the next ComposeScreen picks it up.
    if (S().presenter) WakeQueueWaiters();
}

void UpdateSurface(Window* window) {
    // The surface covers only the part of the window that lies on screen. A window at x = -10 that
    // is 100 wide gets a 90-wide surface with origin x 0. A window wholly off screen gets a 0x0
    // surface at (0, 0), because Intersect returns an all-zero rectangle.
    const RECT onScreen = Intersect(window->rect, ScreenBounds());
    const int32_t width = onScreen.right - onScreen.left;
    const int32_t height = onScreen.bottom - onScreen.top;
    const POINT origin{onScreen.left, onScreen.top};
    // With the same size and origin, the pixels are kept and no repaint is asked for.
    if (window->surface.width == width && window->surface.height == height && window->surfaceOrigin.x == origin.x &&
        window->surfaceOrigin.y == origin.y)
        return;
    // A surface whose pixels exist gets its new ones now: a DC kept across
    // the change draws into them. Others stay without until first needed.
    const bool made = window->surface.pixels != nullptr;
    // The old pixels are thrown away, not carried over, which is why the whole window is
    // invalidated below.
    window->pixels.clear();
    window->surface = Surface32{nullptr, width, height, width};
    window->surfaceOrigin = origin;
    if (made) MakeSurfacePixels(window);
    if (window->handle) InvalidateRect(window->handle, nullptr, true);
}

// A window entirely off screen has no area: GetWindowDrawTarget refuses it and ComposeScreen skips
// it.
bool HasSurfaceArea(const Window* window) { return window->surface.width > 0 && window->surface.height > 0; }

void MakeSurfacePixels(Window* window) {
    // Pixels are allocated lazily: this does nothing if they already exist or the surface is
    // empty.
    if (window->surface.pixels || !HasSurfaceArea(window)) return;
    // New pixels take kBlankSurfacePixel, the same value ComposeScreen paints for a surface that
    // was never allocated. Allocating therefore does not change the composed picture.
    window->pixels.assign(static_cast<size_t>(window->surface.width) * window->surface.height, kBlankSurfacePixel);
    window->surface.pixels = window->pixels.data();
}

void DropSurface(Window* window) {
    window->pixels.clear();
    // shrink_to_fit returns the memory. The empty Surface32 then makes HasSurfaceArea false.
    window->pixels.shrink_to_fit();
    window->surface = Surface32{};
}

}  // namespace wm

SIZE ScreenSize() {
    State& s = S();
    // The size is read from the environment once and cached. The first read also hands it to GDI.
    // ResetWindowManager clears screenRead, so the next call reads QOB_SCREEN again.
    if (!s.screenRead) {
        s.screen = ReadScreenSize();
        s.screenRead = true;
        SetGdiScreenSize(s.screen);
    }
    return s.screen;
}

// Only the screen width, the screen height and the caption height are known; any other index gives
// 0.
int GetSystemMetrics(int index) {
    const SIZE size = ScreenSize();
    if (index == SM_CXSCREEN) return size.cx;
    if (index == SM_CYSCREEN) return size.cy;
    if (index == SM_CYCAPTION) return kCaptionHeight;
    return 0;
}

bool SystemParametersInfoW(UINT action, UINT, void* value, UINT) {
    if (action != SPI_GETWORKAREA || !value) return false;
    const SIZE size = ScreenSize();
    *static_cast<RECT*>(value) = RECT{0, std::min(kTaskBarHeight, size.cy), size.cx, size.cy};
    return true;
}

// Every window draws into its top-level window's surface, and children share it. The target's
// origin is the window's (or its client area's) corner in surface coordinates, and the clip is the
// part it may touch.
bool GetWindowDrawTarget(HWND handle, bool wholeWindow, DrawTarget* target) {
    Window* window = Find(handle);
    Window* top = window ? TopLevelOf(window) : nullptr;
    if (!top || !target || !HasSurfaceArea(top)) return false;
    MakeSurfacePixels(top);
    const RECT rect = ScreenRect(window);
    const RECT client = ClientRectInWindow(window);
    RECT area = wholeWindow ? rect
                            : RECT{rect.left + client.left, rect.top + client.top, rect.left + client.right,
                                   rect.top + client.bottom};
    // The origin is taken before clipping, so drawing coordinates stay relative to the window's
    // corner even when part of it is cut away.
    const POINT origin{area.left, area.top};
    // The area is cut to each ancestor's client area up to the top-level window, so a child
    // reaching past its parent's client edge is not drawn there.
    for (Window* p = window; !IsTopLevel(p); p = p->parent) {
        const RECT parentRect = ScreenRect(p->parent);
        const RECT parentClient = ClientRectInWindow(p->parent);
        area = Intersect(area, RECT{parentRect.left + parentClient.left, parentRect.top + parentClient.top,
                                    parentRect.left + parentClient.right, parentRect.top + parentClient.bottom});
    }
    const POINT base = top->surfaceOrigin;
    target->surface = &top->surface;
    // Subtracting surfaceOrigin turns screen coordinates into surface ones. With a top-level
    // window at screen (-10, 20), the surface origin is (0, 20), and a child at screen (5, 30)
    // draws from surface (5, 10).
    target->origin = POINT{origin.x - base.x, origin.y - base.y};
    // The last cut to the surface bounds drops any part that lies off screen. Nothing left gives
    // an all-zero clip.
    target->clip = Intersect(RECT{area.left - base.x, area.top - base.y, area.right - base.x, area.bottom - base.y},
                             RECT{0, 0, top->surface.width, top->surface.height});
    return true;
}

bool ComposeScreen() {
    State& s = S();
    EnsureScreenSurface();
    // Returns false when nothing changed since the last composition. The flag is cleared before
    // composing, so a change marked during composing is not lost.
    if (!s.screenDirty) return false;
    s.screenDirty = false;
    Surface32& screen = s.screenSurface;
    // Everything below the front-most window that covers the whole screen
    // is hidden: composing starts there, and only without one is the screen
    // cleared first.
    const RECT bounds = ScreenBounds();
    // topLevels runs from front (begin) to back. rend() here means no covering window has been
    // found.
    auto start = s.topLevels.rend();
    for (auto it = s.topLevels.begin(); it != s.topLevels.end(); ++it) {
        const Window* window = *it;
        if ((window->style & WS_VISIBLE) && HasSurfaceArea(window) && window->surfaceOrigin.x == 0 &&
            window->surfaceOrigin.y == 0 && window->surface.width == bounds.right &&
            window->surface.height == bounds.bottom) {
            // A reverse iterator built from it + 1 refers to *it, so composing begins with the
            // covering window itself and moves toward the front.
            start = std::make_reverse_iterator(it + 1);
            break;
        }
    }
    if (start == s.topLevels.rend()) {
        // The screen is cleared only when nothing covers it. A covering window writes every pixel
        // anyway.
        std::fill(s.screenPixels.begin(), s.screenPixels.end(), 0);
        start = s.topLevels.rbegin();
    }
    // Windows are copied back to front, so later copies overwrite earlier ones and the front-most
    // window shows.
    for (auto it = start; it != s.topLevels.rend(); ++it) {
        const Window* window = *it;
        if (!(window->style & WS_VISIBLE) || !HasSurfaceArea(window)) continue;
        const Surface32& from = window->surface;
        const int32_t x = window->surfaceOrigin.x;
        const int32_t y = window->surfaceOrigin.y;
        for (int32_t row = 0; row < from.height; ++row) {
            // Rows stay inside the screen buffer because UpdateSurface keeps every surface within
            // the screen bounds. Each pixel is 4 bytes.
            uint32_t* to = screen.pixels + static_cast<size_t>(y + row) * screen.stride + x;
            if (from.pixels)
                std::memcpy(to, from.pixels + static_cast<size_t>(row) * from.stride, static_cast<size_t>(from.width) * 4);
            else
                std::fill_n(to, from.width, kBlankSurfacePixel);  // never drawn: still blank
        }
    }
    return true;
}

const Surface32& ScreenSurface() {
    // The buffer is made if missing, so callers always get a surface of screen size, though it may
    // not be composed yet.
    EnsureScreenSurface();
    return S().screenSurface;
}

void ResetWindowManager() {
    State& s = S();
    ForgetShell();
    std::vector<HWND> handles;
    // The handles are copied first, because DestroyWindow removes windows from topLevels.
    // Destroying a window also destroys the pop-ups it owns, so later handles in the copy may
    // already be gone, and DestroyWindow then just returns false.
    for (Window* window : s.topLevels) handles.push_back(window->handle);
    for (HWND handle : handles) DestroyWindow(handle);
    s.classes.clear();
    s.timers.clear();
    s.focus = s.active = s.capture = 0;
    s.modalInput = 0;
    // The next ScreenSize call reads QOB_SCREEN again, and the next EnsureScreenSurface rebuilds
    // the buffer.
    s.screenRead = false;
    s.screenPixels.clear();
    s.screenSurface = Surface32{};
    // Marked dirty so that the first composition after the reset redraws.
    s.screenDirty = true;
    s.idleFailed = false;
    s.lastDownWindow = 0;
    s.lastDownWasDouble = false;
    ClearScheduledInput();
    ForgetMenus();
    ForgetScrollPress();
    ForgetAcceleratorTables();
}

}  // namespace qob::platform
