// platform/system_boxes/box_support.cpp
// The boxes' font, placing and modal time.

#include "platform/system_boxes/box_support.h"

#include <algorithm>
#include <string>

#include "platform/controls/dialog_keys.h"
#include "platform/system_boxes.h"

namespace qob::platform::boxes {

// Made by the static initializer on the first call and never deleted, so every box and control
// shares one font for the life of the process; a negative lfHeight asks GDI for a character height
// of 12.
HFONT BoxFont() {
    static const HFONT font = [] {
        LOGFONTW description{};
        description.lfHeight = -12;
        return CreateFontIndirectW(&description);
    }();
    return font;
}

// Measures on a memory DC with DT_CALCRECT, so nothing is drawn. A wrapWidth of 0 or less gives a
// 32767 width, so only the text's own line breaks split it.
SIZE MeasureText(std::u16string_view text, int32_t wrapWidth) {
    const HDC dc = CreateCompatibleDC(0);
    SelectObject(dc, BoxFont());
    RECT rect{0, 0, wrapWidth > 0 ? wrapWidth : 32767, 0};
    const std::u16string copy(text);
    DrawTextW(dc, copy.c_str(), static_cast<int>(copy.size()), &rect,
              DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (wrapWidth > 0 ? uint32_t{DT_WORDBREAK} : 0u));
    DeleteDC(dc);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// When a class of that name exists already, it returns at once, so a later call with another
// procedure keeps the first one.
void RegisterBoxClass(const char16_t* name, WNDPROC procedure) {
    WNDCLASSW info;
    if (GetClassInfoW(0, name, &info)) return;
    WNDCLASSW windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hCursor = kDialogClassCursor;
    windowClass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    windowClass.lpszClassName = name;
    (void)RegisterClassW(&windowClass);
}

namespace {

RECT WorkArea() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// What the caption and the border add round the client area.
constexpr int32_t kFrameWidth = 2;
// Only an estimate used for the first window size and by LargestClientArea; CreateBox measures the
// real frame afterwards.
constexpr int32_t kFrameHeight = kCaptionHeight + 1;

}  // namespace

// Clamped to 1 so a tiny or empty work area still gives a positive size.
SIZE LargestClientArea() {
    const RECT work = WorkArea();
    return SIZE{std::max<int32_t>(work.right - work.left - kFrameWidth, 1),
                std::max<int32_t>(work.bottom - work.top - kFrameHeight, 1)};
}

// Creates the box at 0,0 with the estimated frame, then measures outer minus client and resizes.
// Example: a 200-wide request whose window comes out 202 outer and 200 client becomes 200+202-200
// = 202 wide; on a 320-wide work area it is placed at x = (320-202)/2 = 59.
HWND CreateBox(const char16_t* className, std::u16string_view title, int32_t clientWidth, int32_t clientHeight,
               HWND owner) {
    const RECT work = WorkArea();
    const std::u16string text(title);
    const HWND box = CreateWindowExW(0, className, text.c_str(), WS_POPUP | WS_CAPTION, 0, 0, clientWidth + kFrameWidth,
                                     clientHeight + kFrameHeight, owner, 0, 0, nullptr);
    if (!box) return 0;
    // The frame is measured, not assumed: the box's client area gets the size asked for.
    RECT outer{}, client{};
    GetWindowRect(box, &outer);
    GetClientRect(box, &client);
    const int32_t width = std::min<int32_t>(clientWidth + (outer.right - outer.left) - client.right, work.right - work.left);
    const int32_t height =
        std::min<int32_t>(clientHeight + (outer.bottom - outer.top) - client.bottom, work.bottom - work.top);
    const int32_t x = work.left + (work.right - work.left - width) / 2;
    const int32_t y = work.top + (work.bottom - work.top - height) / 2;
    // No repaint is asked for because the box is still hidden; Show paints it.
    MoveWindow(box, x, y, width, height, false);
    SendMessageW(box, WM_SETFONT, static_cast<WPARAM>(BoxFont()), 0);
    return box;
}

HWND AddControl(HWND box, const char16_t* className, std::u16string_view text, uint32_t style, int32_t x, int32_t y,
                int32_t width, int32_t height, UINT id) {
    const std::u16string copy(text);
    const HWND control = CreateWindowExW(0, className, copy.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                                         box, id, 0, nullptr);
    if (control) SendMessageW(control, WM_SETFONT, static_cast<WPARAM>(BoxFont()), 0);
    return control;
}

// The focus is taken at construction, before the box or its controls can take it, so the
// destructor can give it back.
ModalSession::ModalSession(HWND box, HWND owner)
    : box_(box), owner_(owner), savedFocus_(GetFocus()) {}

// Restores the previous modal window only if Show ran, since savedModal_ means nothing before.
// That is done first so the activation and focus calls below act with the input restriction as it
// was before the box.
ModalSession::~ModalSession() {
    if (shown_) SetModalInputWindow(savedModal_);
    if (IsWindow(box_)) DestroyWindow(box_);
    if (IsWindow(owner_) && IsWindowVisible(owner_)) SetActiveWindow(owner_);
    if (IsWindow(savedFocus_) && IsWindowVisible(savedFocus_) && IsWindowEnabled(savedFocus_)) SetFocus(savedFocus_);
}

// Must come after the controls are added, since the focus control is set last.
void ModalSession::Show(HWND focus) {
    // A press held on a window under the box must not go on reaching it.
    ReleaseCapture();
    // SetModalInputWindow returns the window that held input before. Keeping it lets a nested box,
    // such as the file dialog's overwrite question, hand input back to the dialog and not to every
    // window.
    savedModal_ = SetModalInputWindow(box_);
    shown_ = true;
    ShowWindow(box_, SW_SHOW);
    UpdateWindow(box_);
    if (focus) SetFocus(focus);
}

// A box destroyed already answers false without entering the loop.
bool ModalSession::Run(const bool& done) { return IsWindow(box_) && RunModalLoop(done); }

}  // namespace qob::platform::boxes
