// tests/platform/controls/list_controls_test.cpp
// LISTBOX and COMBOBOX: one table of item messages run against both (the
// platform's -1 answers for bad indexes, insertion and deletion at -1, the
// selection following insertions and deletions), scrolling that keeps the
// selection in view, taps and keys choosing items with their notifications,
// the combo box's pop-up list, and the pictures in the parent's colours.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control_test_support.h"

namespace qob::platform::test {
namespace {

// Tests list boxes and combo boxes made through the fixture's Make, driving them with sent
// messages and injected taps, keys and text, then reading results back through messages, the
// parent's recorded notifications and the colours on screen. ItemOf turns a get-text answer into a
// comparable string and CodesFrom filters the parent's notifications down to one control. The item
// table kItemSteps runs through RunItemSteps against both classes, with ComboTwin turning each
// list-box message into its combo-box equivalent. Each test makes its own controls, and the
// looping tests destroy each one before the next.
class ListControlTest : public ControlTest {
protected:
    // Reads an item's text with whichever get-text message the caller passes (LB_GETTEXT or
    // CB_GETLBTEXT) into a 64-unit buffer, enough for the short items used here. A negative answer
    // (LB_ERR and CB_ERR are -1) becomes the marker u"<err>" so a bad index compares as a string.
    // Otherwise the returned length, not a terminator, sets the string's size.
    static std::u16string ItemOf(HWND control, UINT getText, WPARAM index) {
        char16_t buffer[64] = {};
        const LRESULT length = SendMessageW(control, getText, index, reinterpret_cast<LPARAM>(buffer));
        if (length < 0) return u"<err>";
        return std::u16string(buffer, static_cast<size_t>(length));
    }
    // Gathers, in arrival order, the codes of the recorded notifications that came from this
    // control and drops those of any other window. Tests clear notifications first when they want
    // the codes of one step only.
    std::vector<UINT> CodesFrom(HWND control) const {
        std::vector<UINT> codes;
        for (const Notification& n : notifications)
            if (n.control == control) codes.push_back(n.code);
        return codes;
    }
};

// The list-box message of a step; the combo-box run maps it to its twin.
struct ListStep {
    UINT message;
    WPARAM wParam;
    // nullptr for steps that take no string, which sends an lParam of 0.
    const char16_t* text;  // lParam
    // The expected answer to the message itself, checked before the count and selection are read.
    LRESULT result;
    LRESULT count;      // items after
    LRESULT selection;  // after
};

// Maps each list-box message in the table to the combo-box message of the same meaning, so one
// table serves both controls. A message without a case here is sent unchanged.
UINT ComboTwin(UINT message) {
    switch (message) {
    case LB_ADDSTRING: return CB_ADDSTRING;
    case LB_INSERTSTRING: return CB_INSERTSTRING;
    case LB_DELETESTRING: return CB_DELETESTRING;
    case LB_RESETCONTENT: return CB_RESETCONTENT;
    case LB_SETCURSEL: return CB_SETCURSEL;
    case LB_GETCURSEL: return CB_GETCURSEL;
    case LB_GETTEXT: return CB_GETLBTEXT;
    case LB_GETTEXTLEN: return CB_GETLBTEXTLEN;
    case LB_GETCOUNT: return CB_GETCOUNT;
    case LB_FINDSTRING: return CB_FINDSTRING;
    case LB_FINDSTRINGEXACT: return CB_FINDSTRINGEXACT;
    case LB_GETITEMDATA: return CB_GETITEMDATA;
    case LB_SETITEMDATA: return CB_SETITEMDATA;
    default: return message;
    }
}

// -1 as a WPARAM, with all bits set; depending on the message, the controls treat it as the end of
// the list, every item or no item.
constexpr WPARAM kMinusOne = static_cast<WPARAM>(-1);

// Steps run in order on one empty control, each depending on the items left by those before. The
// four insertions give first, beta, alpha, gamma, unsorted. Selecting 2 and then inserting "zero"
// at 0 shifts the selection to 3. Deleting index 0 answers the 4 items left and pulls the
// selection back to 2. Deleting 2 removes the selected "alpha" and leaves no selection.
// LB_SETCURSEL with -1 answers LB_ERR yet still clears the selection. "GA" and "f" find gamma (2)
// and first (0) by a case-ignoring prefix search.
const ListStep kItemSteps[] = {
    {LB_GETCOUNT, 0, nullptr, 0, 0, -1},
    {LB_DELETESTRING, 0, nullptr, LB_ERR, 0, -1},
    {LB_ADDSTRING, 0, u"beta", 0, 1, -1},
    {LB_ADDSTRING, 0, u"alpha", 1, 2, -1},
    {LB_INSERTSTRING, kMinusOne, u"gamma", 2, 3, -1},  // -1 appends
    {LB_INSERTSTRING, 0, u"first", 0, 4, -1},
    {LB_INSERTSTRING, 9, u"x", LB_ERR, 4, -1},
    {LB_DELETESTRING, kMinusOne, nullptr, LB_ERR, 4, -1},  // -1 deletes nothing
    {LB_SETCURSEL, 2, nullptr, 2, 4, 2},
    {LB_INSERTSTRING, 0, u"zero", 0, 5, 3},  // the selection moves with its item
    {LB_DELETESTRING, 0, nullptr, 4, 4, 2},  // the count left
    {LB_DELETESTRING, 2, nullptr, 3, 3, -1}, // the selected item goes
    {LB_SETCURSEL, 7, nullptr, LB_ERR, 3, -1},
    {LB_SETCURSEL, 1, nullptr, 1, 3, 1},
    {LB_SETCURSEL, 5, nullptr, LB_ERR, 3, 1},  // a bad index keeps the selection
    {LB_SETCURSEL, kMinusOne, nullptr, LB_ERR, 3, -1},
    {LB_GETTEXTLEN, 5, nullptr, LB_ERR, 3, -1},
    {LB_GETTEXTLEN, kMinusOne, nullptr, LB_ERR, 3, -1},
    {LB_GETTEXTLEN, 1, nullptr, 4, 3, -1},
    {LB_FINDSTRING, kMinusOne, u"GA", 2, 3, -1},
    {LB_FINDSTRING, 2, u"f", 0, 3, -1},  // wraps round after the start
    {LB_FINDSTRING, kMinusOne, u"zz", LB_ERR, 3, -1},
    {LB_FINDSTRINGEXACT, kMinusOne, u"BETA", 1, 3, -1},
    {LB_FINDSTRINGEXACT, kMinusOne, u"bet", LB_ERR, 3, -1},
    {LB_GETITEMDATA, 9, nullptr, LB_ERR, 3, -1},
    {LB_RESETCONTENT, 0, nullptr, 0, 0, -1},
    {LB_SETCURSEL, 0, nullptr, LB_ERR, 0, -1},
};

// After each step's own message, it reads the count and selection with LB_GETCOUNT and
// LB_GETCURSEL, mapped too for a combo box, so every step checks three answers. EXPECT rather than
// ASSERT lets all steps run after a mismatch, and the 1-based step number tags each failure.
void RunItemSteps(HWND control, bool combo) {
    auto send = [&](UINT message, WPARAM wParam, const char16_t* text) {
        return SendMessageW(control, combo ? ComboTwin(message) : message, wParam, reinterpret_cast<LPARAM>(text));
    };
    int line = 0;
    for (const ListStep& step : kItemSteps) {
        ++line;
        EXPECT_EQ(send(step.message, step.wParam, step.text), step.result) << "step " << line;
        EXPECT_EQ(send(LB_GETCOUNT, 0, nullptr), step.count) << "step " << line;
        EXPECT_EQ(send(LB_GETCURSEL, 0, nullptr), step.selection) << "step " << line;
    }
}

TEST_F(ListControlTest, ListBoxAnswersItemMessages) {
    const HWND list = Make(kListBoxClass, u"", LBS_NOTIFY, 10, 10, 100, 80);
    ASSERT_NE(list, 0u);
    RunItemSteps(list, false);
}

TEST_F(ListControlTest, ComboBoxAnswersItemMessages) {
    // Without CBS_SORT the items keep the insertion order that the table's indexes assume.
    const HWND combo = Make(kComboBoxClass, u"", CBS_DROPDOWNLIST, 10, 10, 100, 80);
    ASSERT_NE(combo, 0u);
    RunItemSteps(combo, true);
}

// Runs the same checks on a list box and then a combo box, destroying each before the next.
TEST_F(ListControlTest, ItemTextsAndDataAreKeptPerItem) {
    for (const bool combo : {false, true}) {
        const HWND control = Make(combo ? kComboBoxClass : kListBoxClass, u"", 0, 10, 10, 100, 80);
        const UINT add = combo ? CB_ADDSTRING : LB_ADDSTRING;
        const UINT getText = combo ? CB_GETLBTEXT : LB_GETTEXT;
        for (const char16_t* text : {u"one", u"two", u"three"}) SendMessageW(control, add, 0, reinterpret_cast<LPARAM>(text));
        // Setting data answers 0 rather than an error. The value 77 stays on item 1, while item 0,
        // never set, reads 0.
        EXPECT_EQ(SendMessageW(control, combo ? CB_SETITEMDATA : LB_SETITEMDATA, 1, 77), 0);
        EXPECT_EQ(SendMessageW(control, combo ? CB_GETITEMDATA : LB_GETITEMDATA, 1, 0), 77);
        EXPECT_EQ(SendMessageW(control, combo ? CB_GETITEMDATA : LB_GETITEMDATA, 0, 0), 0);
        EXPECT_EQ(ItemOf(control, getText, 2), u"three");
        // Index 3 equals the count of three items, so it is one past the end and fails like -1
        // does.
        EXPECT_EQ(ItemOf(control, getText, 3), u"<err>");
        EXPECT_EQ(ItemOf(control, getText, kMinusOne), u"<err>");
        DestroyWindow(control);
    }
}

TEST_F(ListControlTest, SortedListsKeepTheirOrderIgnoringCase) {
    const HWND list = Make(kListBoxClass, u"", LBS_SORT, 10, 10, 100, 80);
    for (const char16_t* text : {u"pear", u"Apple", u"fig", u"apple"})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // Sorting ignores case, so "Apple" and "apple" compare equal and keep the order they were
    // added in, both ahead of "fig" and "pear".
    const char16_t* expected[] = {u"Apple", u"apple", u"fig", u"pear"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ItemOf(list, LB_GETTEXT, static_cast<WPARAM>(i)), expected[i]) << i;
}

TEST_F(ListControlTest, TheSelectionIsScrolledIntoView) {
    // The list starts 10 high only until its item height is known, then it is resized to exactly
    // three rows so the scrolling below has a known page.
    const HWND list = Make(kListBoxClass, u"", 0, 10, 10, 100, 10);
    const LRESULT itemHeight = SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
    ASSERT_GT(itemHeight, 0);
    MoveWindow(list, 10, 10, 100, static_cast<int32_t>(itemHeight) * 3, true);  // three rows
    for (int i = 0; i < 10; ++i) {
        // Builds item0 to item9; adding the loop index to u'0' gives one digit for each i below
        // 10.
        const std::u16string text = u"item" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    struct Case {
        UINT message;
        WPARAM wParam;
        LRESULT top;
        LRESULT selection;
    };
    // Each case runs on the state left by the one before, with ten items and three rows. Selecting
    // 7 scrolls until 7 is the last row (top 5). Item 6 is already shown, so the top stays. Item 2
    // lies above, so it becomes the top row. End reaches 9 with top 7, Up moves to 8 without
    // scrolling, Home returns to 0 with top 0, and Down moves to 1. LB_SETTOPINDEX 9 is held to 7
    // (ten items less three rows) and leaves the selection at 1.
    const Case cases[] = {
        {LB_SETCURSEL, 7, 5, 7},  {LB_SETCURSEL, 6, 5, 6},       {LB_SETCURSEL, 2, 2, 2},
        {WM_KEYDOWN, VK_END, 7, 9}, {WM_KEYDOWN, VK_UP, 7, 8},    {WM_KEYDOWN, VK_HOME, 0, 0},
        {WM_KEYDOWN, VK_DOWN, 0, 1}, {LB_SETTOPINDEX, 9, 7, 1},  // the top stops where the last row shows
    };
    for (const Case& c : cases) {
        // Keys are sent straight to the list as WM_KEYDOWN rather than injected, so the list needs
        // no focus for them.
        SendMessageW(list, c.message, c.wParam, 0);
        EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), c.top) << c.message << " " << c.wParam;
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), c.selection) << c.message << " " << c.wParam;
    }
}

TEST_F(ListControlTest, ATapSelectsAndNotifiesWhenAsked) {
    // Runs once with LBS_NOTIFY and once without, clearing the recorded notifications and making a
    // fresh list with id 7 each time.
    for (const uint32_t style : {LBS_NOTIFY, 0u}) {
        notifications.clear();
        const HWND list = Make(kListBoxClass, u"", style, 10, 10, 100, 80, 7);
        for (const char16_t* text : {u"a", u"b", u"c"}) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        const auto itemHeight = static_cast<int32_t>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
        // Half an item height into the second row, which holds item 1, "b".
        const POINT second = OnScreen(list, 5, itemHeight + itemHeight / 2);
        InjectTap(second.x, second.y);
        const POINT below = OnScreen(list, 5, itemHeight * 3 + 2);  // no item there
        // This tap lands below the three items and must change neither the selection nor the
        // notifications, so the checks still see item 1 and two codes.
        InjectTap(below.x, below.y);
        Pump();
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1) << style;
        if (style & LBS_NOTIFY) {
            // The first tap gives the list the focus, hence LBN_SETFOCUS before LBN_SELCHANGE. The
            // last notification carries the control id 7 that was passed to Make.
            EXPECT_EQ(CodesFrom(list), (std::vector<UINT>{LBN_SETFOCUS, LBN_SELCHANGE}));
            EXPECT_EQ(notifications.back().id, 7u);
        } else {
            // Without LBS_NOTIFY the parent hears nothing, not even the focus change.
            EXPECT_TRUE(CodesFrom(list).empty());
        }
        DestroyWindow(list);
    }
}

TEST_F(ListControlTest, AComboBoxChoosesInItsPopUpList) {
    const HWND combo = Make(kComboBoxClass, u"", CBS_DROPDOWNLIST, 10, 10, 100, 100, 9);
    ASSERT_NE(combo, 0u);
    for (const char16_t* text : {u"red", u"green", u"blue"}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    RECT field{};
    GetWindowRect(combo, &field);
    // The window keeps the field's height; the rest was the list's.
    const LRESULT rowHeight = [&] {
        // The row height is read from a throwaway list box (id 50) before it is destroyed; the
        // checks below rely on the combo box's rows having the same height.
        const HWND list = Make(kListBoxClass, u"", 0, 0, 0, 10, 10, 50);
        const LRESULT height = SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
        DestroyWindow(list);
        return height;
    }();
    // The window was asked for 100 pixels of height, but only the field remains: one row plus
    // kComboFieldExtra.
    EXPECT_EQ(field.bottom - field.top, rowHeight + kComboFieldExtra);

    // A tap inside the field opens the list and gives the combo box the focus.
    InjectTap(field.left + 5, field.top + 5);
    Pump();
    ASSERT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), 1);
    // FindWindowW searches top-level windows by class, so the open list is found as a top-level
    // window of its own.
    const HWND popUp = FindWindowW(kComboListClass, nullptr);
    ASSERT_NE(popUp, 0u);
    RECT listRect{};
    GetWindowRect(popUp, &listRect);
    // The list opens directly below the field.
    EXPECT_EQ(listRect.top, field.bottom);
    EXPECT_EQ(listRect.bottom - listRect.top, 3 * rowHeight + 2);  // three items, a border each side
    // The second row: "green".
    InjectTap(listRect.left + 5, listRect.top + 1 + static_cast<int32_t>(rowHeight) + 2);
    Pump();
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), 0);
    // Closing destroys the pop-up window rather than hiding it.
    EXPECT_FALSE(IsWindow(popUp));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    char16_t text[16] = {};
    GetWindowTextW(combo, text, 16);
    EXPECT_EQ(std::u16string(text), u"green");
    // The order is part of the check: CBN_CLOSEUP reaches the parent before CBN_SELCHANGE.
    EXPECT_EQ(CodesFrom(combo), (std::vector<UINT>{CBN_SETFOCUS, CBN_DROPDOWN, CBN_CLOSEUP, CBN_SELCHANGE}));

    // A tap outside the open list closes it without a choice.
    notifications.clear();
    InjectTap(field.left + 5, field.top + 5);
    Pump();
    // The test takes this screen point to lie outside both the field and the list.
    InjectTap(230, 300);
    Pump();
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    // There is no CBN_SETFOCUS, since the combo box already has the focus, and no CBN_SELCHANGE,
    // since the choice stays at 1.
    EXPECT_EQ(CodesFrom(combo), (std::vector<UINT>{CBN_DROPDOWN, CBN_CLOSEUP}));

    // Arrows choose directly.
    notifications.clear();
    // Sent to the closed combo box, Down moves the choice from 1 to 2 without opening the list.
    SendMessageW(combo, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageW(combo, WM_KEYDOWN, VK_DOWN, 0);  // already the last
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    // The second Down, at the last item, changes nothing, so only one CBN_SELCHANGE is recorded.
    EXPECT_EQ(CodesFrom(combo), (std::vector<UINT>{CBN_SELCHANGE}));
}

// With its list open, a combo box's arrows move the choice through the list,
// which scrolls to keep it in its rows and shows it highlighted; Enter
// closes the list keeping the choice, Esc closes it going back.
TEST_F(ListControlTest, AnOpenListFollowsTheArrowKeys) {
    struct Case {
        const char* what;
        std::vector<uint32_t> keys;
        LRESULT selection;
        bool open;
        int highlightedRow;  // in the open list, -1 when closed
    };
    // Every case starts on item 1 with the list open, three rows shown and item 0 at the top. Down
    // twice reaches 3, scrolling one item so 3 sits in row 2. Four Downs reach 5 (top 3, row 2).
    // End reaches 5 and four Ups come back to 1, scrolling until it is row 0. Home gives 0 in row
    // 0. Enter after one Down closes on 2. Esc after two Downs closes and restores the 1 the list
    // opened with.
    const Case cases[] = {
        {"down twice", {VK_DOWN, VK_DOWN}, 3, true, 2},
        {"down past the rows scrolls", {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN}, 5, true, 2},
        {"to the end and back up", {VK_END, VK_UP, VK_UP, VK_UP, VK_UP}, 1, true, 0},
        {"home", {VK_HOME}, 0, true, 0},
        {"Enter keeps the choice", {VK_DOWN, VK_RETURN}, 2, false, -1},
        {"Esc goes back", {VK_DOWN, VK_DOWN, VK_ESCAPE}, 1, false, -1},
    };
    // Each case uses a fresh combo box with its own id, counting up from 60.
    UINT id = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rowHeight = [&] {
            const HWND list = Make(kListBoxClass, u"", 0, 0, 0, 10, 10, 50);
            const auto height = static_cast<int32_t>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
            DestroyWindow(list);
            return height;
        }();
        // Room for three rows of the six items below the field.
        const HWND combo = Make(kComboBoxClass, u"", CBS_DROPDOWNLIST, 10, 10, 100,
                                rowHeight + kComboFieldExtra + 3 * rowHeight, id++);
        for (const char16_t* text : {u"a", u"b", u"c", u"d", u"e", u"f"})
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // The choice starts on item 1 and the list opens with it; Pump lets the opening finish
        // before any key is injected.
        SendMessageW(combo, CB_SETCURSEL, 1, 0);
        SetFocus(combo);
        SendMessageW(combo, CB_SHOWDROPDOWN, 1, 0);
        Pump();
        const HWND popUp = FindWindowW(kComboListClass, nullptr);
        ASSERT_NE(popUp, 0u);
        // Each key is pumped before the next, so the list has answered one key before the next
        // arrives.
        for (uint32_t key : c.keys) {
            InjectKey(key);
            Pump();
        }
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), c.selection);
        EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0, c.open);
        if (c.open) {
            RECT listRect{};
            GetWindowRect(popUp, &listRect);
            // The number of rows that fit the pop-up is its height less the two border pixels,
            // divided by the row height; the height chosen above gives three.
            const int32_t rows = (listRect.bottom - listRect.top - 2) / rowHeight;
            for (int32_t row = 0; row < rows; ++row) {
                const COLORREF want = GetSysColor(row == c.highlightedRow ? COLOR_HIGHLIGHT : COLOR_WINDOW);
                // Samples one pixel into each row near the right edge, clear of the item text, and
                // expects the highlight colour only in the chosen row.
                EXPECT_EQ(ScreenAt(listRect.right - 3, listRect.top + 1 + row * rowHeight + 1), want) << row;
            }
            // Closing the list before destroying the combo box keeps this case from leaving a
            // pop-up that the next case's FindWindowW could find.
            SendMessageW(combo, CB_SHOWDROPDOWN, 0, 0);
        }
        DestroyWindow(combo);
        Pump();
    }
}

// A typed letter moves to the next item that begins with it (case ignored,
// round from the last item to the first), in a list box and in a drop-down
// list alike, telling the parent of each change; a letter no item begins
// with, and Space, change nothing.
TEST_F(ListControlTest, ATypedLetterMovesToTheNextItemThatBeginsWithIt) {
    struct Typed {
        const char16_t* text;
        LRESULT selection;
    };
    // Items are Anna, Bert, Carl, Cora, Dora, bob, with no selection at first. "c" finds Carl (2)
    // and "c" again finds Cora (3). "C" from 3 wraps past Dora, bob, Anna and Bert back to Carl
    // (2). "b" from 2 reaches bob (5) and "B" wraps to Bert (1). "x" matches nothing and Space
    // begins no item, so both stay at 1. "d" gives Dora (4) and "a" wraps to Anna (0).
    const Typed steps[] = {
        {u"c", 2}, {u"c", 3}, {u"C", 2}, {u"b", 5}, {u"B", 1}, {u"x", 1}, {u" ", 1}, {u"d", 4}, {u"a", 0},
    };
    struct Kind {
        const char* what;
        const char16_t* className;
        uint32_t style;
        UINT getSelection;
    };
    const Kind kinds[] = {
        {"list box", kListBoxClass, LBS_NOTIFY, LB_GETCURSEL},
        {"drop-down list", kComboBoxClass, CBS_DROPDOWNLIST, CB_GETCURSEL},
    };
    UINT id = 70;
    for (const Kind& kind : kinds) {
        const HWND control = Make(kind.className, u"", kind.style, 10, 10, 100, 100, id++);
        // Compares the class-name pointers taken from kinds, which is enough to tell the two
        // entries apart.
        const bool combo = kind.className == kComboBoxClass;
        for (const char16_t* text : {u"Anna", u"Bert", u"Carl", u"Cora", u"Dora", u"bob"})
            SendMessageW(control, combo ? CB_ADDSTRING : LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SetFocus(control);
        // Starts at -1, the selection before any letter is typed, so the first step counts as a
        // change.
        LRESULT before = -1;
        for (const Typed& step : steps) {
            // Cleared on every step, which also drops the focus notifications caused by SetFocus.
            notifications.clear();
            InjectText(step.text);
            Pump();
            const char typed = static_cast<char>(step.text[0]);
            EXPECT_EQ(SendMessageW(control, kind.getSelection, 0, 0), step.selection) << kind.what << " " << typed;
            // LBN_SELCHANGE and CBN_SELCHANGE are both 1, so one expectation fits both kinds:
            // exactly one such code when the selection moved, and none otherwise.
            const std::vector<UINT> changes = step.selection == before ? std::vector<UINT>{} : std::vector<UINT>{1};
            EXPECT_EQ(CodesFrom(control), changes) << kind.what << " " << typed;
            before = step.selection;
        }
        DestroyWindow(control);
    }
    // A combo box with an edit field takes the letter as its text instead.
    const HWND editCombo = Make(kComboBoxClass, u"", CBS_DROPDOWN, 10, 10, 100, 100, id++);
    for (const char16_t* text : {u"Anna", u"Carl"})
        SendMessageW(editCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SetFocus(editCombo);
    InjectText(u"c");
    Pump();
    char16_t typed[8] = {};
    GetWindowTextW(editCombo, typed, 8);
    EXPECT_EQ(std::u16string(typed), u"c");
    // Carl begins with c, yet nothing is selected, because the letter went into the edit field's
    // text.
    EXPECT_EQ(SendMessageW(editCombo, CB_GETCURSEL, 0, 0), -1);
}

// F4 and Alt+Down (or Alt+Up) open a combo box's list and close it again
// keeping the choice, without moving the choice as Down alone does; in a
// drop-down list and in a combo box with an edit field (which has the focus).
TEST_F(ListControlTest, F4AndAltDownOpenAndCloseAComboBoxsList) {
    // This local ListStep hides the file's ListStep within the test.
    struct ListStep {
        const char* what;
        uint32_t key;
        uint32_t modifiers;
        bool open;
        LRESULT selection;
        std::vector<UINT> codes;
    };
    // The steps share one combo box that starts on item 1. Opening and closing leave the choice
    // alone, while Down in an open list moves it and notifies at once. Esc, after opening on 2 and
    // moving to 3, restores 2, so CBN_CLOSEUP comes with a CBN_SELCHANGE for the return. The last
    // plain Down, with the list closed, moves 2 to 3.
    const ListStep steps[] = {
        {"Alt+Down opens", VK_DOWN, kModifierAlt, true, 1, {CBN_DROPDOWN}},
        {"Alt+Down closes", VK_DOWN, kModifierAlt, false, 1, {CBN_CLOSEUP}},
        {"F4 opens", VK_F4, 0, true, 1, {CBN_DROPDOWN}},
        {"Down in the open list", VK_DOWN, 0, true, 2, {CBN_SELCHANGE}},
        {"F4 closes keeping it", VK_F4, 0, false, 2, {CBN_CLOSEUP}},
        {"Alt+Up opens", VK_UP, kModifierAlt, true, 2, {CBN_DROPDOWN}},
        {"Down again", VK_DOWN, 0, true, 3, {CBN_SELCHANGE}},
        {"Esc goes back to the choice it opened with", VK_ESCAPE, 0, false, 2, {CBN_CLOSEUP, CBN_SELCHANGE}},
        {"Down alone moves the choice", VK_DOWN, 0, false, 3, {CBN_SELCHANGE}},
    };
    UINT id = 80;
    // Runs the same steps on a drop-down list and on a combo box with an edit field, with ids 80
    // and 81; each failure message prints the style number.
    for (const uint32_t kind : {CBS_DROPDOWNLIST, CBS_DROPDOWN}) {
        const HWND combo = Make(kComboBoxClass, u"", kind, 10, 10, 100, 120, id++);
        for (const char16_t* text : {u"a", u"b", u"c", u"d", u"e"})
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendMessageW(combo, CB_SETCURSEL, 1, 0);
        SetFocus(combo);
        Pump();
        for (const ListStep& step : steps) {
            notifications.clear();
            InjectKeyWithModifiers(step.key, step.modifiers);
            Pump();
            EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0, step.open) << kind << ": " << step.what;
            EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), step.selection) << kind << ": " << step.what;
            EXPECT_EQ(CodesFrom(combo), step.codes) << kind << ": " << step.what;
        }
        DestroyWindow(combo);
        Pump();
    }
}

TEST_F(ListControlTest, AnOpenListGoesWithItsComboBox) {
    const HWND combo = Make(kComboBoxClass, u"", CBS_DROPDOWNLIST, 10, 10, 100, 100);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x"));
    // The list is opened by message with no Pump, and the combo box is destroyed straight after.
    SendMessageW(combo, CB_SHOWDROPDOWN, 1, 0);
    const HWND popUp = FindWindowW(kComboListClass, nullptr);
    ASSERT_NE(popUp, 0u);
    DestroyWindow(combo);
    // Destroying the combo box takes the pop-up window with it and leaves no window holding the
    // mouse capture.
    EXPECT_FALSE(IsWindow(popUp));
    EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(ListControlTest, ListBoxPaintsItemsInTheParentsColours) {
    // Sets the brush and text colour in the fixture's colours; the check below expects
    // WM_CTLCOLORLISTBOX, the message a list box sends its parent for them.
    colours.brush = CreateSolidBrush(RGB(0, 0, 160));
    colours.text = RGB(255, 255, 0);
    const HWND list = Make(kListBoxClass, u"", 0, 10, 10, 100, 60);
    for (const char16_t* text : {u"one", u"two", u"three", u"four", u"five", u"six"})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(list, LB_SETCURSEL, 5, 0);  // scrolls
    Pump();
    EXPECT_EQ(colours.lastMessage, WM_CTLCOLORLISTBOX);
    const auto top = static_cast<size_t>(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
    // A 60-high list cannot show all six items, so selecting the last one must leave a top index
    // above 0; the expected picture starts from that top.
    ASSERT_GT(top, 0u);
    const auto itemHeight = static_cast<int32_t>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    const char16_t* items[] = {u"one", u"two", u"three", u"four", u"five", u"six"};
    // The lambda draws the expected client picture. The parent's brush fills everything, then each
    // shown item is drawn at its row, from the top index on, with its text at kListMarginX on a
    // transparent background. Item 5 gets a highlight row and the highlight text colour; the
    // others use the parent's text colour.
    EXPECT_TRUE(MatchesPicture(list, [&](HDC dc, RECT client) {
        FillRect(dc, &client, colours.brush);
        SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        for (size_t i = top; i < 6; ++i) {
            // The row offset counts from the top index, so the first item shown draws at y 0.
            const int32_t y = static_cast<int32_t>(i - top) * itemHeight;
            if (i == 5) {
                const RECT row{0, y, client.right, y + itemHeight};
                FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
            }
            SetTextColor(dc, i == 5 ? GetSysColor(COLOR_HIGHLIGHTTEXT) : colours.text);
            const std::u16string text(items[i]);
            ExtTextOutW(dc, kListMarginX, y, 0, nullptr, text.c_str(), static_cast<uint32_t>(text.size()), nullptr);
        }
    }));
}

TEST_F(ListControlTest, ComboBoxFieldShowsTheChoiceAndAnArrow) {
    colours.brush = CreateSolidBrush(RGB(0, 120, 0));
    colours.text = RGB(255, 255, 255);
    const HWND combo = Make(kComboBoxClass, u"", CBS_DROPDOWNLIST, 10, 10, 100, 80);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"kiwi"));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    Pump();
    // A drop-down list asks for its field colours with WM_CTLCOLOREDIT, not WM_CTLCOLORLISTBOX.
    EXPECT_EQ(colours.lastMessage, WM_CTLCOLOREDIT);
    EXPECT_TRUE(MatchesPicture(combo, [&](HDC dc, RECT client) {
        FillRect(dc, &client, colours.brush);
        FrameRect(dc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
        // The arrow box is a square, as wide as the field is high, at the field's right edge.
        const int32_t box = client.bottom;
        const RECT arrow{client.right - box, 0, client.right, client.bottom};
        FillRect(dc, &arrow, GetSysColorBrush(COLOR_BTNFACE));
        FrameRect(dc, &arrow, GetSysColorBrush(COLOR_WINDOWFRAME));
        const int32_t centreX = arrow.left + box / 2;
        // A downward triangle of four pixel rows, centred in the box: 7, 5, 3 and 1 pixels wide,
        // with the first row two pixels above the box's middle.
        for (int32_t row = 0; row < 4; ++row)
            for (int32_t x = centreX - 3 + row; x < centreX + 4 - row; ++x)
                SetPixel(dc, x, box / 2 - 2 + row, GetSysColor(COLOR_BTNTEXT));
        SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, colours.text);
        const RECT textRect{3, 0, arrow.left - 1, client.bottom};
        // The text starts 3 pixels in and kComboFieldExtra / 2 pixels down, clipped so it ends one
        // pixel before the arrow box.
        ExtTextOutW(dc, 3, kComboFieldExtra / 2, ETO_CLIPPED, &textRect, u"kiwi", 4, nullptr);
    }));
}

}  // namespace
}  // namespace qob::platform::test
