// tests/platform/controls/list_selection_test.cpp
// List boxes of several selections (LBS_MULTIPLESEL, LBS_EXTENDEDSEL): the
// selection set after taps with and without Shift and Ctrl and after keys,
// what LB_GETSEL, LB_GETSELCOUNT, LB_GETSELITEMS and LB_SETSEL answer, and the
// platform's error answers for a single-selection list and bad items.

#include <algorithm>
#include <vector>

#include "control_test_support.h"

namespace qob::platform::test {
namespace {

// Tests list boxes that keep several selected items, each built by MakeList with the same six
// items so rows and indexes match. Taps go through TapRow and keys are posted to the list. Holding
// wraps either in a posted key-down and key-up of Shift or Ctrl, so the modifier is held
// throughout the action. Each case then reads the outcome back through Selected (LB_GETSELITEMS),
// LB_GETSELCOUNT, LB_GETCARETINDEX, LB_GETSEL or the screen colours.
class ListSelectionTest : public ControlTest {
protected:
    HWND MakeList(uint32_t style) {
        // The callers pass no LBS_SORT, so item i stays in row i, with "zero" at the top; the list
        // gets id 30.
        const HWND list = Make(kListBoxClass, u"", style, 10, 10, 150, 120, 30);
        for (const char16_t* item : {u"zero", u"one", u"two", u"three", u"four", u"five"})
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        Pump();
        return list;
    }
    void TapRow(HWND list, int row) const {
        const auto height = static_cast<int32_t>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
        // 20 pixels in from the left and half a row down, inside the row's item.
        const POINT point = OnScreen(list, 20, row * height + height / 2);
        InjectTap(point.x, point.y);
        Pump();
    }
    // Holds a modifier while the action runs.
    template <typename Action>
    void Holding(HWND list, uint32_t key, Action action) const {
        // An lParam of 1 is a repeat count of one.
        if (key) (void)PostMessageW(list, WM_KEYDOWN, key, 1);
        Pump();
        action();
        // 0xC0000001 also sets the previous-state and transition bits that a key release carries.
        if (key) (void)PostMessageW(list, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
        Pump();
    }
    static std::vector<int32_t> Selected(HWND list) {
        // Sixteen slots, more than the six items, are preset to -7 so any slot the list does not
        // write stays -7. An error answer becomes {-1}; otherwise the vector is cut to the count
        // stored.
        std::vector<int32_t> items(16, -7);
        const LRESULT stored = SendMessageW(list, LB_GETSELITEMS, items.size(), reinterpret_cast<LPARAM>(items.data()));
        if (stored < 0) return {-1};
        items.resize(static_cast<size_t>(stored));
        return items;
    }
};

struct SelectionStep {
    enum Kind { Tap, Key } kind;
    int value;          // the row tapped, or the virtual key pressed
    uint32_t held = 0;  // VK_SHIFT, VK_CONTROL or 0
};

TEST_F(ListSelectionTest, TapsAndKeysGiveTheSelectionSetsOfEachStyle) {
    struct Case {
        const char* what;
        uint32_t style;
        std::vector<SelectionStep> steps;
        std::vector<int32_t> selected;
        LRESULT caret;
    };
    // Each case runs on a fresh list. In the Ctrl case, tapping 0 gives {0}. Ctrl on 2 adds it,
    // giving {0, 2} with the anchor on 2. Ctrl on 0 removes it, giving {2} with the anchor on 0.
    // Shift on 4 then selects the range from anchor 0 to 4. In the first multiple-style case, 3 is
    // toggled on and then off, leaving {1, 4} with the caret on the last tap.
    const Case cases[] = {
        {"multiple: taps toggle", LBS_MULTIPLESEL, {{SelectionStep::Tap, 1}, {SelectionStep::Tap, 3}, {SelectionStep::Tap, 4}, {SelectionStep::Tap, 3}},
         {1, 4}, 3},
        {"multiple: arrows move the caret, Space toggles", LBS_MULTIPLESEL,
         {{SelectionStep::Tap, 0}, {SelectionStep::Key, VK_DOWN}, {SelectionStep::Key, VK_DOWN}, {SelectionStep::Key, VK_SPACE}}, {0, 2}, 2},
        {"extended: a tap selects one", LBS_EXTENDEDSEL, {{SelectionStep::Tap, 1}, {SelectionStep::Tap, 3}}, {3}, 3},
        {"extended: Shift takes the range from the anchor", LBS_EXTENDEDSEL,
         {{SelectionStep::Tap, 1}, {SelectionStep::Tap, 4, VK_SHIFT}}, {1, 2, 3, 4}, 4},
        {"extended: Shift upwards", LBS_EXTENDEDSEL, {{SelectionStep::Tap, 4}, {SelectionStep::Tap, 2, VK_SHIFT}}, {2, 3, 4}, 2},
        {"extended: Ctrl toggles and moves the anchor", LBS_EXTENDEDSEL,
         {{SelectionStep::Tap, 0}, {SelectionStep::Tap, 2, VK_CONTROL}, {SelectionStep::Tap, 0, VK_CONTROL}, {SelectionStep::Tap, 4, VK_SHIFT}},
         {0, 1, 2, 3, 4}, 4},
        {"extended: Shift with the arrows", LBS_EXTENDEDSEL,
         {{SelectionStep::Tap, 2}, {SelectionStep::Key, VK_DOWN, VK_SHIFT}, {SelectionStep::Key, VK_DOWN, VK_SHIFT}}, {2, 3, 4}, 4},
        {"extended: a plain arrow selects one again", LBS_EXTENDEDSEL,
         {{SelectionStep::Tap, 2}, {SelectionStep::Key, VK_DOWN, VK_SHIFT}, {SelectionStep::Key, VK_UP}}, {2}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HWND list = MakeList(c.style);
        for (const SelectionStep& step : c.steps)
            Holding(list, step.held, [&] {
                // The key is posted inside the action, so it arrives between the modifier's
                // key-down and key-up.
                if (step.kind == SelectionStep::Tap) TapRow(list, step.value);
                else {
                    (void)PostMessageW(list, WM_KEYDOWN, static_cast<WPARAM>(step.value), 1);
                    Pump();
                }
            });
        EXPECT_EQ(Selected(list), c.selected);
        EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), static_cast<LRESULT>(c.selected.size()));
        EXPECT_EQ(SendMessageW(list, LB_GETCARETINDEX, 0, 0), c.caret);
        // Checks every item's LB_GETSEL against the expected set, so a wrongly selected item fails
        // even when the counts match.
        for (int32_t i = 0; i < 6; ++i) {
            const bool selected = std::find(c.selected.begin(), c.selected.end(), i) != c.selected.end();
            EXPECT_EQ(SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(i), 0), selected ? 1 : 0) << i;
        }
        DestroyWindow(list);
    }
}

// A typed letter in a list of several selections: an extended list selects
// the letter's item alone (the Shift of a capital takes no range), a
// multiple list moves only the caret there.
TEST_F(ListSelectionTest, ATypedLetterSelectsItsItemAloneOrMovesTheCaret) {
    struct Case {
        const char* what;
        uint32_t style;
        uint32_t held;
        const char16_t* typed;
        std::vector<int32_t> selected;
        LRESULT caret;
    };
    // Each list first has row 1 tapped, which selects it. The next item after 1 that begins with t
    // is "two" (2). In the extended style it alone is selected even with Shift held, and "f" gives
    // "four" (4). In the multiple style the caret moves to 2 and item 1 stays selected.
    const Case cases[] = {
        {"extended, a capital with Shift", LBS_EXTENDEDSEL, VK_SHIFT, u"T", {2}, 2},
        {"extended, a small letter", LBS_EXTENDEDSEL, 0, u"f", {4}, 4},
        {"multiple", LBS_MULTIPLESEL, 0, u"t", {1}, 2},
    };
    for (const Case& c : cases) {
        const HWND list = MakeList(c.style);
        TapRow(list, 1);
        Holding(list, c.held, [&] {
            InjectText(c.typed);
            Pump();
        });
        EXPECT_EQ(Selected(list), c.selected) << c.what;
        EXPECT_EQ(SendMessageW(list, LB_GETCARETINDEX, 0, 0), c.caret) << c.what;
        DestroyWindow(list);
    }
}

TEST_F(ListSelectionTest, MessagesSetAndReadTheSetAndRefuseWhatIsOutOfRange) {
    const HWND list = MakeList(LBS_MULTIPLESEL);
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
        std::vector<int32_t> selected;
    };
    // The cases share one list, each starting from the set the last one left. LB_SETSEL takes the
    // mark or unmark flag in wParam and the item in lParam, with -1 meaning every item; a refused
    // item leaves the set unchanged.
    const Case cases[] = {
        {"mark one", LB_SETSEL, 1, 2, LB_OKAY, {2}},
        {"mark every item", LB_SETSEL, 1, -1, LB_OKAY, {0, 1, 2, 3, 4, 5}},
        {"unmark one", LB_SETSEL, 0, 3, LB_OKAY, {0, 1, 2, 4, 5}},
        {"an item past the end", LB_SETSEL, 1, 6, LB_ERR, {0, 1, 2, 4, 5}},
        {"a negative item", LB_SETSEL, 0, -2, LB_ERR, {0, 1, 2, 4, 5}},
        {"unmark every item", LB_SETSEL, 0, -1, LB_OKAY, {}},
        {"LB_GETSEL of a bad item", LB_GETSEL, 9, 0, LB_ERR, {}},
        {"the caret to a bad item", LB_SETCARETINDEX, 7, 0, LB_ERR, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendMessageW(list, c.message, c.wParam, c.lParam), c.result) << c.what;
        EXPECT_EQ(Selected(list), c.selected) << c.what;
    }
    // A buffer with room for two of four selected items gets the first two,
    // and nothing past its room.
    SendMessageW(list, LB_SETSEL, 1, -1);
    SendMessageW(list, LB_SETSEL, 0, 0);
    SendMessageW(list, LB_SETSEL, 0, 3);
    int32_t room[3] = {-7, -7, -7};
    EXPECT_EQ(SendMessageW(list, LB_GETSELITEMS, 2, reinterpret_cast<LPARAM>(room)), 2);
    EXPECT_EQ(room[0], 1);
    EXPECT_EQ(room[1], 2);
    // The third slot keeps its -7, so nothing was written past the two slots offered.
    EXPECT_EQ(room[2], -7);
    EXPECT_EQ(SendMessageW(list, LB_GETSELITEMS, 2, 0), LB_ERR) << "no buffer";
}

TEST_F(ListSelectionTest, AListOfOneSelectionAnswersTheErrorToTheSetMessages) {
    const HWND list = MakeList(0);
    SendMessageW(list, LB_SETCURSEL, 2, 0);
    int32_t room[4] = {};
    EXPECT_EQ(SendMessageW(list, LB_SETSEL, 1, 1), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(room)), LB_ERR);
    // LB_GETSEL still answers for the single selection: 1 for item 2 and 0 for the others.
    EXPECT_EQ(SendMessageW(list, LB_GETSEL, 2, 0), 1);
    EXPECT_EQ(SendMessageW(list, LB_GETSEL, 1, 0), 0);
    // A tap still selects the one item.
    TapRow(list, 4);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 4);
    EXPECT_EQ(SendMessageW(list, LB_GETSEL, 2, 0), 0);
}

// Every selected item is drawn in the highlight colours.
TEST_F(ListSelectionTest, EverySelectedItemIsHighlighted) {
    const HWND list = MakeList(LBS_MULTIPLESEL);
    SendMessageW(list, LB_SETSEL, 1, 1);
    SendMessageW(list, LB_SETSEL, 1, 3);
    Pump();
    const auto height = static_cast<int32_t>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    // Samples x 140, near the right side of the 150-wide list and away from the text, one pixel
    // into each of rows 0 to 4.
    for (int row = 0; row < 5; ++row) {
        const POINT point = OnScreen(list, 140, row * height + 1);
        const bool selected = row == 1 || row == 3;
        EXPECT_EQ(ScreenAt(point.x, point.y), GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW)) << row;
    }
}

}  // namespace
}  // namespace qob::platform::test
