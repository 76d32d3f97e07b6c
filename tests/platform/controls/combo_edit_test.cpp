// tests/platform/controls/combo_edit_test.cpp
// Combo boxes with an edit field (CBS_DROPDOWN, CBS_SIMPLE): the field's
// text, the choice and the notifications after typing, keys, taps and the
// messages; CB_GETEDITSEL, CB_SETEDITSEL and CB_LIMITTEXT, refused by a
// drop-down list; a simple combo box's list always shown; and the field's
// pixels against a picture drawn with the primitives.

#include <functional>
#include <string>
#include <vector>

#include "../scroll_bar_picture.h"
#include "control_test_support.h"

namespace qob::platform::test {
namespace {

class ComboEditTest : public ControlTest {
protected:
    HWND MakeCombo(uint32_t style, int32_t height) {
        const HWND combo = Make(kComboBoxClass, u"", style, 10, 10, 120, height, 9);
        for (const char16_t* item : {u"apple", u"banana", u"cherry", u"damson", u"elder", u"fig"})
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        Pump();
        notifications.clear();
        return combo;
    }
    static std::u16string TextOf(HWND window) {
        char16_t buffer[64] = {};
        const int length = GetWindowTextW(window, buffer, 64);
        EXPECT_EQ(length, GetWindowTextLengthW(window));
        return std::u16string(buffer, static_cast<size_t>(length));
    }
    std::vector<UINT> TakeCodes(HWND combo) {
        std::vector<UINT> codes;
        for (const Notification& n : notifications)
            if (n.control == combo) codes.push_back(n.code);
        notifications.clear();
        return codes;
    }
    static uint32_t EditSelection(HWND combo) {
        uint32_t start = 99, end = 99;
        const LRESULT packed =
            SendMessageW(combo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(static_cast<uint32_t>(packed), (start & 0xFFFF) | (end << 16));
        return static_cast<uint32_t>(packed);
    }
    int32_t RowHeight() {
        const HWND probe = Make(kListBoxClass, u"", 0, 0, 0, 10, 10, 99);
        const auto height = static_cast<int32_t>(SendMessageW(probe, LB_GETITEMHEIGHT, 0, 0));
        DestroyWindow(probe);
        return height;
    }
};

constexpr uint32_t Packed(uint32_t start, uint32_t end) { return start | (end << 16); }

TEST_F(ComboEditTest, ADropDownComboBoxsFieldFollowsTypingChoicesAndMessages) {
    const int32_t row = RowHeight();
    const HWND combo = MakeCombo(CBS_DROPDOWN, row + kComboFieldExtra + 4 * row);
    const HWND edit = GetWindow(combo, GW_CHILD);
    ASSERT_NE(edit, 0u);
    EXPECT_EQ(GetWindowLongPtrW(edit, GWL_ID), static_cast<intptr_t>(kComboEditId));
    // The focus given to the combo box goes to its field.
    SetFocus(combo);
    Pump();
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(TakeCodes(combo), (std::vector<UINT>{CBN_SETFOCUS}));
    RECT field{};
    GetWindowRect(combo, &field);
    const auto type = [](const char16_t* text) {
        return [text](HWND) {
            InjectText(text);
            Pump();
        };
    };
    const auto key = [](uint32_t vk) {
        return [vk](HWND) {
            InjectKey(vk);
            Pump();
        };
    };
    const auto send = [](UINT message, WPARAM wParam, LPARAM lParam) {
        return [=](HWND window) { SendMessageW(window, message, wParam, lParam); };
    };
    struct Step {
        const char* what;
        std::function<void(HWND)> act;
        std::u16string text;
        LRESULT choice;
        std::vector<UINT> codes;
        uint32_t selection;  // CB_GETEDITSEL
    };
    const Step steps[] = {
        {"typing a beginning", type(u"ban"), u"ban", -1, {CBN_EDITCHANGE, CBN_EDITCHANGE, CBN_EDITCHANGE}, Packed(3, 3)},
        {"typing an item's whole text", type(u"ana"), u"banana", 1,
         {CBN_EDITCHANGE, CBN_EDITCHANGE, CBN_EDITCHANGE, CBN_SELCHANGE}, Packed(6, 6)},
        {"Down chooses the next item", key(VK_DOWN), u"cherry", 2, {CBN_SELCHANGE}, Packed(0, 6)},
        {"Up the one before", key(VK_UP), u"banana", 1, {CBN_SELCHANGE}, Packed(0, 6)},
        {"Home stays in the text", key(VK_HOME), u"banana", 1, {}, Packed(0, 0)},
        {"Backspace at the start changes nothing", key(VK_BACK), u"banana", 1, {}, Packed(0, 0)},
        {"a typed case differs", send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"CHERRY")), u"CHERRY", 2, {},
         Packed(0, 0)},
        {"a text no item has", send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"kiwi")), u"kiwi", -1, {}, Packed(0, 0)},
        {"CB_SETCURSEL", send(CB_SETCURSEL, 3, 0), u"damson", 3, {}, Packed(0, 6)},
        {"CB_SETCURSEL -1 empties the field", send(CB_SETCURSEL, static_cast<WPARAM>(-1), 0), u"", -1, {},
         Packed(0, 0)},
        {"CB_SETEDITSEL", send(CB_SETEDITSEL, 0, 0), u"", -1, {}, Packed(0, 0)},
        {"typing after an empty choice", type(u"fig"), u"fig", 5,
         {CBN_EDITCHANGE, CBN_EDITCHANGE, CBN_EDITCHANGE, CBN_SELCHANGE}, Packed(3, 3)},
        {"CB_SETEDITSEL a range", send(CB_SETEDITSEL, 0, 1 | (2 << 16)), u"fig", 5, {}, Packed(1, 2)},
        {"CB_SETEDITSEL to the end", send(CB_SETEDITSEL, 0, 0 | (0xFFFF << 16)), u"fig", 5, {}, Packed(0, 3)},
        {"typing over the selection", type(u"x"), u"x", -1, {CBN_EDITCHANGE}, Packed(1, 1)},
    };
    for (const Step& step : steps) {
        step.act(combo);
        EXPECT_EQ(TextOf(combo), step.text) << step.what;
        EXPECT_EQ(TextOf(edit), step.text) << step.what;
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), step.choice) << step.what;
        EXPECT_EQ(TakeCodes(combo), step.codes) << step.what;
        EXPECT_EQ(EditSelection(combo), step.selection) << step.what;
    }
    // The arrow box opens the list; a tap on its first row chooses "apple".
    InjectTap(field.right - 4, field.top + 4);
    Pump();
    ASSERT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), 1);
    const HWND popUp = FindWindowW(kComboListClass, nullptr);
    ASSERT_NE(popUp, 0u);
    const POINT first = OnScreen(popUp, 5, row / 2);
    InjectTap(first.x, first.y);
    Pump();
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), 0);
    EXPECT_EQ(TextOf(combo), u"apple");
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(TakeCodes(combo), (std::vector<UINT>{CBN_DROPDOWN, CBN_CLOSEUP, CBN_SELCHANGE}));
    EXPECT_EQ(GetFocus(), edit) << "the field keeps the focus";
    // Open, move down twice, Esc: back to "apple", field and all.
    SendMessageW(combo, CB_SHOWDROPDOWN, 1, 0);
    InjectKey(VK_DOWN);
    InjectKey(VK_DOWN);
    Pump();
    EXPECT_EQ(TextOf(combo), u"cherry");
    InjectKey(VK_ESCAPE);
    Pump();
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), 0);
    EXPECT_EQ(TextOf(combo), u"apple");
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    // CB_LIMITTEXT holds the field to six characters.
    EXPECT_EQ(SendMessageW(combo, CB_LIMITTEXT, 6, 0), 1);
    SendMessageW(combo, CB_SETEDITSEL, 0, 5 | (5 << 16));
    InjectText(u"pie!");
    Pump();
    EXPECT_EQ(TextOf(combo), u"applep");
    // The focus given back to the combo box selects the field's whole text.
    SetFocus(host);
    SetFocus(combo);
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(EditSelection(combo), Packed(0, 6));
    // Emptied, the field is empty too.
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(TextOf(combo), u"");
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
}

// A disabled combo box disables its field and list, and enabled again
// enables them.
TEST_F(ComboEditTest, TheFieldAndTheListGoWithTheComboBoxsEnabledState) {
    for (const uint32_t kind : {CBS_DROPDOWN, CBS_SIMPLE}) {
        const HWND combo = MakeCombo(kind, 120);
        std::vector<HWND> children;
        for (HWND child = GetWindow(combo, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            children.push_back(child);
        EXPECT_EQ(children.size(), kind == CBS_SIMPLE ? 2u : 1u);
        EnableWindow(combo, false);
        for (HWND child : children) EXPECT_FALSE(IsWindowEnabled(child)) << kind;
        EnableWindow(combo, true);
        for (HWND child : children) EXPECT_TRUE(IsWindowEnabled(child)) << kind;
        DestroyWindow(combo);
    }
}

TEST_F(ComboEditTest, ADropDownListRefusesTheEditFieldMessages) {
    const HWND combo = MakeCombo(CBS_DROPDOWNLIST, 80);
    EXPECT_EQ(GetWindow(combo, GW_CHILD), 0u);
    uint32_t start = 7, end = 7;
    EXPECT_EQ(SendMessageW(combo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end)),
              CB_ERR);
    EXPECT_EQ(start, 7u);
    EXPECT_EQ(SendMessageW(combo, CB_SETEDITSEL, 0, 2 << 16), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_LIMITTEXT, 3, 0), CB_ERR);
    // Its text is still only ever an item's.
    EXPECT_EQ(SendMessageW(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"kiwi")), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"fig")), 1);
    EXPECT_EQ(TextOf(combo), u"fig");
}

// A simple combo box keeps its height: the field on top, the list below it
// always shown, a tap on a row choosing; with WS_VSCROLL the list has a bar.
TEST_F(ComboEditTest, ASimpleComboBoxShowsItsListUnderItsField) {
    const int32_t row = RowHeight();
    const int32_t field = row + kComboFieldExtra;
    const HWND combo = MakeCombo(CBS_SIMPLE | WS_VSCROLL, field + 3 * row + 2);
    RECT rect{};
    GetWindowRect(combo, &rect);
    EXPECT_EQ(rect.bottom - rect.top, field + 3 * row + 2) << "the whole height stays";
    EXPECT_EQ(ScrollBarRect(combo, SB_VERT), (RECT{})) << "the bar is the list's";
    HWND list = 0;
    HWND edit = 0;
    for (HWND child = GetWindow(combo, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char16_t name[32] = {};
        GetClassNameW(child, name, 32);
        if (std::u16string(name) == kComboListClass) list = child;
        if (std::u16string(name) == kEditClass) edit = child;
    }
    ASSERT_NE(list, 0u);
    ASSERT_NE(edit, 0u);
    EXPECT_TRUE(IsWindowVisible(list));
    ASSERT_NE(ScrollBarRect(list, SB_VERT), (RECT{}));
    EXPECT_EQ(SendMessageW(combo, CB_SHOWDROPDOWN, 1, 0), 1);
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), 0) << "nothing drops down";
    // The list's second row: "banana".
    const POINT second = OnScreen(list, 5, row + row / 2);
    InjectTap(second.x, second.y);
    Pump();
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(TextOf(combo), u"banana");
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(TakeCodes(combo), (std::vector<UINT>{CBN_SETFOCUS, CBN_SELCHANGE}));
    // The keys move the choice and the list follows: "fig" is in its last row.
    InjectKey(VK_END);  // stays in the field
    InjectKey(VK_NEXT);
    InjectKey(VK_NEXT);
    Pump();
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 5);
    EXPECT_EQ(TextOf(combo), u"fig");
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
    EXPECT_EQ(info.nPos, 3);
    // Its bar scrolls it back; a tap on the first row then chooses "apple".
    const RECT bar = ScrollBarRect(list, SB_VERT);
    InjectTap(bar.left + 3, bar.top + 3);
    InjectTap(bar.left + 3, bar.top + 3);
    InjectTap(bar.left + 3, bar.top + 3);
    const POINT top = OnScreen(list, 5, row / 2);
    InjectTap(top.x, top.y);
    Pump();
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(TextOf(combo), u"apple");
}

// The field of a drop-down combo box: the frame, the arrow box and the
// edit field's text where the edit draws it inside the frame.
TEST_F(ComboEditTest, ADropDownComboBoxsFieldLooksLikeItsPicture) {
    const int32_t row = RowHeight();
    const HWND combo = MakeCombo(CBS_DROPDOWN, row + kComboFieldExtra + 4 * row);
    SendMessageW(combo, CB_SETCURSEL, 2, 0);
    EXPECT_TRUE(MatchesPicture(combo, [&](HDC dc, RECT client) {
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
        FrameRect(dc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
        const int32_t box = client.bottom;
        const RECT arrow{client.right - box, 0, client.right, client.bottom};
        FillRect(dc, &arrow, GetSysColorBrush(COLOR_BTNFACE));
        FrameRect(dc, &arrow, GetSysColorBrush(COLOR_WINDOWFRAME));
        const HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
        const HGDIOBJ old = SelectObject(dc, pen);
        for (int32_t r = 0; r < 4; ++r) {
            MoveToEx(dc, arrow.left + box / 2 - 3 + r, box / 2 - 2 + r, nullptr);
            LineTo(dc, arrow.left + box / 2 + 4 - r, box / 2 - 2 + r);
        }
        SelectObject(dc, old);
        DeleteObject(pen);
        SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        ExtTextOutW(dc, 1 + kEditMarginX, 1 + kEditMarginY, 0, nullptr, u"cherry", 6, nullptr);
    }));
}

}  // namespace
}  // namespace qob::platform::test
