// tests/platform/controls/edit_styles_test.cpp
// The edit's alignments and password style by their pixels against pictures
// drawn with the renderer's primitives, and selection stretched with Shift
// and the arrows, Home and End.

#include <string>
#include <utility>
#include <vector>

#include "control_test_support.h"

namespace qob::platform::test {
namespace {

class EditStylesTest : public ControlTest {
protected:
    // The buffer has room for the terminator, then is cut to the count GetWindowTextW reports.
    std::u16string TextOf(HWND edit) const {
        std::u16string text(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, u'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
        return text;
    }
    // Measures in a memory DC holding the fixture's font, the same one Make gives the edit, so
    // computed positions match the edit's own layout.
    int32_t WidthOf(const std::u16string& text) const {
        const HDC dc = CreateCompatibleDC(0);
        SelectObject(dc, font);
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        DeleteDC(dc);
        return size.cx;
    }
    // EM_GETSEL fills both out pointers; the packed result is not used.
    static std::pair<uint32_t, uint32_t> Selection(HWND edit) {
        uint32_t start = 0, end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return {start, end};
    }
};

// Left, centred and right-aligned text: where the line starts in the text area.
TEST_F(EditStylesTest, AlignedEditsDrawTheirTextWhereTheStyleSays) {
    struct Case {
        uint32_t style;
        const char* name;
    };
    // Each case makes a fresh edit with its own id and destroys it at the end, so only one aligned
    // edit is on screen at a time.
    const Case cases[] = {{ES_LEFT, "left"}, {ES_CENTER, "centred"}, {ES_RIGHT, "right"}};
    UINT id = 10;
    for (const Case& c : cases) {
        const HWND edit = Make(kEditClass, u"abc", c.style, 10, 10, 120, 22, id++);
        Pump();
        // The text area is the width less a margin on each side; centred takes half the spare
        // room, rounded down, and right takes all of it. If the area is 116 and "abc" is 18 wide,
        // spare is 98: left starts at the margin, centred at margin plus 49, right at margin plus
        // 98.
        const int32_t room = 120 - 2 * kEditMarginX;
        const int32_t spare = room - WidthOf(u"abc");
        const int32_t left = kEditMarginX + (c.style == ES_CENTER ? spare / 2 : c.style == ES_RIGHT ? spare : 0);
        // The expected picture is the window colour with the text drawn transparently in the
        // window-text colour, at the computed left and the top margin.
        EXPECT_TRUE(MatchesPicture(edit, [&](HDC dc, RECT client) {
            FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
            SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            ExtTextOutW(dc, left, kEditMarginY, 0, nullptr, u"abc", 3, nullptr);
        })) << c.name;
        DestroyWindow(edit);
    }
}

// A tap in a right-aligned edit finds the character under it.
TEST_F(EditStylesTest, ATapInARightAlignedEditPutsTheCaretUnderIt) {
    const HWND edit = Make(kEditClass, u"abc", ES_RIGHT, 10, 10, 120, 22);
    // For right-aligned text the line starts at the client width less the right margin and the
    // text's width.
    const int32_t left = 120 - kEditMarginX - WidthOf(u"abc");
    // One pixel past the end of "a" is nearer the boundary after "a" than any other, so the caret
    // lands at 1.
    const POINT point = OnScreen(edit, left + WidthOf(u"a") + 1, 10);
    InjectTap(point.x, point.y);
    Pump();
    EXPECT_EQ(Selection(edit), (std::pair<uint32_t, uint32_t>{1, 1}));
}

// A password edit keeps and answers its text, and shows one mask character
// for each character.
TEST_F(EditStylesTest, APasswordEditShowsOnlyItsMask) {
    const HWND edit = Make(kEditClass, u"secret", ES_PASSWORD, 10, 10, 120, 22);
    SetFocus(edit);
    // The caret at 6 is the end of "secret", so "!2" is appended.
    SendMessageW(edit, EM_SETSEL, 6, 6);
    InjectText(u"!2");
    Pump();
    EXPECT_EQ(TextOf(edit), u"secret!2");
    // The focus leaves the edit before the comparison; the expected picture holds the mask only.
    SetFocus(host);
    EXPECT_TRUE(MatchesPicture(edit, [&](HDC dc, RECT client) {
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
        SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        // Eight mask characters, one for each of "secret!2"; GetWindowText still gave the real
        // text above.
        const std::u16string mask(8, kPasswordCharacter);
        ExtTextOutW(dc, kEditMarginX, kEditMarginY, 0, nullptr, mask.c_str(), 8, nullptr);
    }));
}

// From the caret at 5 in "hello world", keys with and without Shift:
// (anchor, caret) as EM_GETSEL gives them, start first.
TEST_F(EditStylesTest, ShiftStretchesTheSelectionWithArrowsHomeAndEnd) {
    struct Step {
        uint32_t key;
        bool shift;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::pair<uint32_t, uint32_t> selection;
    };
    // Shift moves the caret and keeps the anchor at 5. Shift+Left twice puts the caret at 3,
    // reported start first as (3, 5). Shift+Home then Shift+End takes the caret to 0 and then to
    // 11 past the anchor, giving (5, 11). Without Shift, Left and Right collapse a selection onto
    // its start or end.
    const Case cases[] = {
        {"Shift+Right twice", {{VK_RIGHT, true}, {VK_RIGHT, true}}, {5, 7}},
        {"Shift+Left twice", {{VK_LEFT, true}, {VK_LEFT, true}}, {3, 5}},
        {"Shift+Home", {{VK_HOME, true}}, {0, 5}},
        {"Shift+End", {{VK_END, true}}, {5, 11}},
        {"Shift+Right then Shift+Left back", {{VK_RIGHT, true}, {VK_LEFT, true}}, {5, 5}},
        {"Shift+Home then Shift+End crosses the anchor", {{VK_HOME, true}, {VK_END, true}}, {5, 11}},
        {"a plain Left goes to the selection's start", {{VK_RIGHT, true}, {VK_RIGHT, true}, {VK_LEFT, false}}, {5, 5}},
        {"a plain Right goes to its end", {{VK_LEFT, true}, {VK_RIGHT, false}}, {5, 5}},
        {"a plain End drops it", {{VK_HOME, true}, {VK_END, false}}, {11, 11}},
    };
    UINT id = 20;
    for (const Case& c : cases) {
        const HWND edit = Make(kEditClass, u"hello world", 0, 10, 10, 200, 22, id++);
        SetFocus(edit);
        SendMessageW(edit, EM_SETSEL, 5, 5);
        for (const Step& step : c.steps) {
            // Each step is pumped on its own so its key is handled before the next one is
            // injected.
            InjectKeyWithModifiers(step.key, step.shift ? uint32_t{kModifierShift} : 0u);
            Pump();
        }
        EXPECT_EQ(Selection(edit), c.selection) << c.what;
        DestroyWindow(edit);
    }
}

}  // namespace
}  // namespace qob::platform::test
