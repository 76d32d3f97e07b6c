// platform/system_boxes/box_support.h
// What the system's boxes share: their font, their place on the screen, and
// the time a box is up (input kept to it, the focus and activation given
// back when it goes).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/gdi.h"
#include "platform/window_manager.h"

namespace qob::platform::boxes {

// The gap between a box's edge and its controls, and between controls.
constexpr int32_t kMargin = 8;
constexpr int32_t kGap = 6;
// A push button's height and least width.
constexpr int32_t kButtonHeight = 24;
constexpr int32_t kButtonWidth = 60;

// The font of the boxes' texts and controls (made once, kept for the process).
[[nodiscard]] HFONT BoxFont();

// The width and height of a text in the box font: the lines it has as
// written, or broken at words to fit wrapWidth when that is above 0.
[[nodiscard]] SIZE MeasureText(std::u16string_view text, int32_t wrapWidth);

// Registers a box class (a dialog class: the dialog keys apply) with a white
// background; a name registered already stays.
void RegisterBoxClass(const char16_t* name, WNDPROC procedure);

// Makes a hidden box of the class whose client area has the given size,
// centred on the work area (never larger than it), owned by owner.
[[nodiscard]] HWND CreateBox(const char16_t* className, std::u16string_view title, int32_t clientWidth,
                             int32_t clientHeight, HWND owner);

// A child control of a box, in the box font.
HWND AddControl(HWND box, const char16_t* className, std::u16string_view text, uint32_t style, int32_t x, int32_t y,
                int32_t width, int32_t height, UINT id);

// The room the work area leaves a box's client area.
[[nodiscard]] SIZE LargestClientArea();

// The time a box is up. Showing it keeps input to the box, shows and
// activates it and focuses the given control; Run runs the modal loop until
// done is set. Ending it (or the destructor) destroys the box, lifts the
// input restriction as it was, gives the owner the activation back and the
// focus to the window that had it.
class ModalSession {
public:
    ModalSession(HWND box, HWND owner);
    ~ModalSession();
    ModalSession(const ModalSession&) = delete;
    ModalSession& operator=(const ModalSession&) = delete;

    void Show(HWND focus);
    // True when done was set, false when the loop gave up.
    bool Run(const bool& done);

private:
    HWND box_;
    HWND owner_;
    HWND savedFocus_;
    HWND savedModal_ = 0;
    bool shown_ = false;
};

}  // namespace qob::platform::boxes
