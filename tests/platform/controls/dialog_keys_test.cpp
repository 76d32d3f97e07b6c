// tests/platform/controls/dialog_keys_test.cpp
// The keys of a dialog: Tab and Shift+Tab through the controls with
// WS_TABSTOP in the order they were made, Enter for the default push button
// (or the focused one, or IDOK), Esc for IDCANCEL; a multi-line edit or one
// with ES_WANTRETURN keeps its Enter; a window of another class keeps them all.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/controls/dialog_keys.h"
#include "platform/controls/standard_controls.h"
#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/message_box.h"
#include "platform/window_manager.h"

namespace qob::platform {
namespace {

std::vector<WPARAM> gCommands;

LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Commands (notification code 0), not the edits' focus notifications.
    if (message == WM_COMMAND) {
        if ((wParam >> 16) == 0) gCommands.push_back(wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::u16string TextOf(HWND window) {
    std::u16string text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

class DialogKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWindowManager();
        SetIdlePolicy(IdlePolicy::Fail);
        SetTestClock(1'000'000'000);
        gCommands.clear();
        for (const auto& [name, cursor] : {std::pair{u"TestDialog", kDialogClassCursor}, std::pair{u"TestForm", uintptr_t{0}}}) {
            WNDCLASSW windowClass;
            windowClass.lpfnWndProc = HostProc;
            windowClass.hCursor = cursor;
            windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            windowClass.lpszClassName = name;
            ASSERT_NE(RegisterClassW(&windowClass), 0);
        }
    }
    void TearDown() override {
        ResetWindowManager();
        ClearTestClock();
    }

    // A window of the class with the controls of a small dialog, made in
    // this order: name, a label, notes (multi-line), agree, a disabled
    // field, OK (the default) and Cancel.
    void MakeWindow(const char16_t* className, bool withDefault = true) {
        host = CreateWindowExW(0, className, u"", WS_VISIBLE | WS_CAPTION, 0, 40, 240, 260, 0, 0, 0, nullptr);
        name = Child(kEditClass, u"", WS_TABSTOP | WS_BORDER, 10, 100);
        Child(kStaticClass, u"Notes", 0, 40, 101);
        notes = Child(kEditClass, u"", WS_TABSTOP | ES_MULTILINE, 60, 102);
        agree = Child(kButtonClass, u"Agree", WS_TABSTOP | BS_AUTOCHECKBOX, 110, 103);
        disabled = Child(kEditClass, u"", WS_TABSTOP | WS_DISABLED, 135, 104);
        ok = Child(kButtonClass, u"OK", WS_TABSTOP | (withDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 160, 10);
        cancel = Child(kButtonClass, u"Cancel", WS_TABSTOP | BS_PUSHBUTTON, 190, 11);
        SetFocus(name);
        Pump();
        gCommands.clear();
    }

    HWND Child(const char16_t* className, const char16_t* text, uint32_t style, int32_t y, UINT id) const {
        return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, 10, y, 200, 22, host, id, 0, nullptr);
    }

    static void Pump() {
        MSG message;
        while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        (void)TakeIdleFailure();
    }

    static void Press(uint32_t key, uint32_t modifiers = 0) {
        InjectKeyWithModifiers(key, modifiers);
        Pump();
    }

    HWND host = 0, name = 0, notes = 0, agree = 0, disabled = 0, ok = 0, cancel = 0;
};

TEST_F(DialogKeysTest, TabAndShiftTabGoThroughTheTabStopsInCreationOrder) {
    MakeWindow(u"TestDialog");
    const std::vector<HWND> forward = {notes, agree, ok, cancel, name, notes};
    for (HWND expected : forward) {
        Press(VK_TAB);
        EXPECT_EQ(GetFocus(), expected);
    }
    const std::vector<HWND> backward = {name, cancel, ok, agree, notes};
    for (HWND expected : backward) {
        Press(VK_TAB, kModifierShift);
        EXPECT_EQ(GetFocus(), expected);
    }
    // Tab typed nothing anywhere, and sent nothing.
    EXPECT_EQ(TextOf(name), u"");
    EXPECT_EQ(TextOf(notes), u"");
    EXPECT_TRUE(gCommands.empty());
}

TEST_F(DialogKeysTest, TabIntoAnEditSelectsItsText) {
    MakeWindow(u"TestDialog");
    SetWindowTextW(notes, u"old");
    Press(VK_TAB);
    ASSERT_EQ(GetFocus(), notes);
    uint32_t start = 9, end = 9;
    SendMessageW(notes, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 3u);
}

TEST_F(DialogKeysTest, EnterAndEscEndTheDialogUnlessTheControlKeepsThem) {
    struct Case {
        const char* what;
        bool withDefault;
        int focus;  // 0 name, 1 notes, 2 cancel, 3 the dialog itself
        uint32_t key;
        std::vector<WPARAM> commands;
        std::u16string notesText;
    };
    const Case cases[] = {
        {"Enter in an edit presses the default button", true, 0, VK_RETURN, {10}, u""},
        {"Enter on a focused push button presses it", true, 2, VK_RETURN, {11}, u""},
        {"Enter with no default button sends IDOK", false, 0, VK_RETURN, {IDOK}, u""},
        {"Enter with the focus on the dialog", true, 3, VK_RETURN, {10}, u""},
        {"Esc sends IDCANCEL", true, 0, VK_ESCAPE, {IDCANCEL}, u""},
        {"Esc in a multi-line edit sends IDCANCEL", true, 1, VK_ESCAPE, {IDCANCEL}, u""},
        {"a multi-line edit keeps its Enter", true, 1, VK_RETURN, {}, u"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        MakeWindow(u"TestDialog", c.withDefault);
        const HWND focus[] = {name, notes, cancel, host};
        SetFocus(focus[c.focus]);
        Pump();
        Press(c.key);
        EXPECT_EQ(gCommands, c.commands);
        EXPECT_EQ(TextOf(notes), c.notesText);
        EXPECT_EQ(TextOf(name), u"");
    }
}

TEST_F(DialogKeysTest, AnEditWithWantReturnKeepsItsEnter) {
    MakeWindow(u"TestDialog");
    const HWND wants = Child(kEditClass, u"", WS_TABSTOP | ES_WANTRETURN, 215, 105);
    SetFocus(wants);
    Pump();
    Press(VK_RETURN);
    EXPECT_TRUE(gCommands.empty());
}

// A window of another class (a form) gets its keys as they come: Tab types
// into the edit, Enter and Esc send nothing.
TEST_F(DialogKeysTest, AWindowOfAnotherClassKeepsItsKeys) {
    MakeWindow(u"TestForm");
    Press(VK_TAB);
    Press(VK_RETURN);
    Press(VK_ESCAPE);
    EXPECT_EQ(GetFocus(), name);
    EXPECT_TRUE(gCommands.empty());
}

}  // namespace
}  // namespace qob::platform
