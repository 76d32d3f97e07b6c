// tests/windows/menus_test.cpp
// The menu built-ins: items inserted by command and read back with
// menucaption, drop-down menus and buttons on a form's bar, newmainmenu
// replacing the bar, and createacceltable's list rules, its table replaced
// and destroyed with the record, and Ctrl+Shift+S arriving as WM_COMMAND 100
// through the message loop.

#include "windows/menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/accelerators.h"
#include "platform/controls/command_bar.h"
#include "platform/controls/menus.h"
#include "platform/controls/standard_controls.h"
#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/shell.h"
#include "platform/window_manager.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/value_stack.h"
#include "script_windows_support.h"
#include "windows/event_calls.h"
#include "windows/forms.h"
#include "windows/message_loop.h"
#include "windows/window_records.h"

namespace qob {
namespace {

using platform::HWND;
using testing::Address;

// The form procedure every test here loads: on message 273, WM_COMMAND, it prints the low word of
// wParam (the command) and the high word. The tests expect that high word to be 1 for an
// accelerator and 0 for a menu item or bar button. It returns 1 for every message.
constexpr const char* kMenuProcedures = R"(
FORCELINK FUNC onform(w$, m$, wp$, lp$)
  IF (m$ == 273) showmessage("command ", wp$ MOD 65536, " ", wp$ DIV 65536); END;
  RETURN(1);
END;
)";

class MenusTest : public testing::ScriptWindowsTest {
protected:
    void SetUp() override {
        ScriptWindowsTest::SetUp();
        // This runs after the base SetUp, which resets the window manager, so the shell starts on
        // the fresh manager.
        platform::StartShell();
    }

    // Pushes the two texts and the address of onform, then calls newform. It returns the handle
    // newform left on the stack, and the tests treat 0 as failure.
    HWND NewForm(ProgramContext* application) {
        PushValue("Menus", 0, nullptr);
        PushValue("MenuForm", 0, nullptr);
        PushNumber(Address(Procedure(application, "onform")));
        Builtin_newform();
        return static_cast<HWND>(PopNumber());
    }

    // Runs a four-parameter function of the application with the window first.
    int32_t Run(ProgramContext* application, const char* name, HWND window, int32_t a = 0) {
        // The window goes in as the first argument and a as the second; the last two are always 0.
        // The procedure's own result is passed back.
        return RunWindowEventProcedure(application, Procedure(application, name), static_cast<int32_t>(window), a,
                                       0, 0);
    }

    // Pushes the numbers in the order given, runs the built-in, and takes its one numeric result
    // off the stack.
    static double Call(void (*builtin)(), std::initializer_list<double> numbers) {
        for (double n : numbers) PushNumber(n);
        builtin();
        return PopNumber();
    }

    // The buffer has room for 200 entries, twice kMaxAcceleratorEntries, so a table that broke the
    // cap would show its excess. The result is empty when the window has no record (count -1) or
    // the copy reports a negative count.
    static std::vector<platform::ACCEL> TableOf(HWND window) {
        const WindowRecord* record = FindWindowRecordByHandle(window, nullptr);
        std::vector<platform::ACCEL> entries(200);
        const int count = record ? platform::CopyAcceleratorTableW(record->accelerators, entries.data(), 200) : -1;
        entries.resize(count < 0 ? 0 : static_cast<size_t>(count));
        return entries;
    }
};

// Writes each entry as flags:key:command, separated by spaces. In the cases below, 12 is Ctrl (8)
// plus Shift (4), 16 is Alt, and 28 is all three; the key is printed as one character.
std::string Describe(const std::vector<platform::ACCEL>& entries) {
    std::string text;
    for (const platform::ACCEL& e : entries) {
        if (!text.empty()) text += " ";
        text += std::to_string(e.fVirt) + ":" + std::string(1, static_cast<char>(e.key)) + ":" + std::to_string(e.cmd);
    }
    return text;
}

// The cases pin down three things. Modifier words are found anywhere in the key text, so "Salt+X"
// gets the Alt flag. The entry's key is the text's last character with its case kept ("F2" gives
// '2', "k" stays lower). And createacceltable leaves each key text in the list lowercased.
TEST_F(MenusTest, AcceleratorListsArePairsOfKeyTextAndCommandByPosition) {
    struct Case {
        const char* items;     // the arguments of add
        const char* entries;   // flags:key:command
        const char* listAfter; // the list's items after the call
    };
    // Only a text key followed by a numeric command makes an entry. Items that pair up otherwise
    // are skipped two at a time, so the next pair is still read correctly.
    const Case cases[] = {
        {R"("Ctrl+Shift+S", 100)", "12:S:100", "ctrl+shift+s 100"},
        {R"("Salt+X", 5)", "16:X:5", "salt+x 5"},  // "alt" inside another word
        {R"("Alt+Ctrl+Shift+k", 7, "F2", 8)", "28:k:7 0:2:8", "alt+ctrl+shift+k 7 f2 8"},
        {R"("A", 1, "B")", "0:A:1", "a 1 b"},                   // an odd count: the last key is ignored
        {R"("", 1, "C", 2)", "0:C:2", "1 c 2"},                 // an empty key makes no entry
        {R"(5, 1, "C", 2)", "0:C:2", "5 1 c 2"},                // a number as key takes its partner along
        {R"("A", "B", "C", 3)", "0:C:3", "a B c 3"},            // a text as command makes no entry
        {R"("+", 9)", "0:+:9", "+ 9"},
    };
    // Each case builds its own build procedure. It makes the list, passes it to createacceltable,
    // and then prints the list's items joined by spaces. That printout shows what the call did to
    // the list itself: "B" in a command slot keeps its case, while every key slot is lowered.
    for (const Case& c : cases) {
        const std::string source = std::string(kMenuProcedures) +
                                   "FORCELINK FUNC build(w$, a$, b$, c$)\n  list(L$);\n  add(L$, " + c.items +
                                   ");\n  createacceltable(w$, L$);\n  s$ = \"\";\n  FOREACH(L$, V$)\n"
                                   "    IF (s$ != \"\") s$ = s$ % \" \"; END;\n    s$ = s$ % V$;\n  END;\n"
                                   "  showmessage(s$);\n  RETURN(0);\nEND;\n";
        // A fresh application and form for each case, so no table is left over from the case
        // before.
        ProgramContext* application = Load(source);
        const HWND form = NewForm(application);
        ASSERT_NE(form, 0u);
        Run(application, "build", form);
        EXPECT_EQ(Describe(TableOf(form)), c.entries) << c.items;
        // showmessage writes its line to the captured output. Output() also empties that capture
        // for the next case.
        EXPECT_EQ(Output(), std::string(c.listAfter) + "\n") << c.items;
        // Destroying the form also removes its record and table before the next case loads.
        platform::DestroyWindow(form);
    }
}

// One script covers the cap and the table's lifetime.
TEST_F(MenusTest, AcceleratorTablesKeepAHundredEntriesAndGoWhenReplacedAndWithTheirRecord) {
    // many adds "Ctrl+1" to "Ctrl+n", with command i for each, and none passes an empty list.
    ProgramContext* application = Load(std::string(kMenuProcedures) + R"(
FORCELINK FUNC many(w$, n$, b$, c$)
  list(L$);
  FOR (i$, 1, n$)
    add(L$, "Ctrl+" % i$, i$);
  END;
  createacceltable(w$, L$);
  RETURN(0);
END;
FORCELINK FUNC none(w$, a$, b$, c$)
  list(E$);
  createacceltable(w$, E$);
  RETURN(0);
END;
)");
    const HWND form = NewForm(application);
    // 130 pairs, 30 more than the cap allows. Only the first hundred become entries, so the last
    // command is 100.
    Run(application, "many", form, 130);
    std::vector<platform::ACCEL> entries = TableOf(form);
    ASSERT_EQ(entries.size(), static_cast<size_t>(kMaxAcceleratorEntries));
    EXPECT_EQ(entries.back().cmd, 100) << "the entries after the hundredth are ignored";
    // The handle is kept so the test can check it was destroyed once none replaces the table.
    const uintptr_t first = FindWindowRecordByHandle(form, nullptr)->accelerators;
    Run(application, "none", form);
    const uintptr_t second = FindWindowRecordByHandle(form, nullptr)->accelerators;
    // An empty list still installs a table: the record gets a new, non-zero handle that holds no
    // entries.
    EXPECT_NE(second, 0u) << "an empty list gives an empty table";
    EXPECT_TRUE(TableOf(form).empty());
    EXPECT_EQ(platform::KindOfHandle(first), platform::HandleKind::None) << "the replaced table was destroyed";
    platform::DestroyWindow(form);
    EXPECT_EQ(platform::KindOfHandle(second), platform::HandleKind::None) << "destroyed with the record";
    // Without a record nothing is made and the list stays as it was.
    Run(application, "many", 0, 3);
    // 12345 names no window record, so, as with 0, nothing should be made.
    Run(application, "many", 12345, 3);
}

// The table is consulted only for the window the key message is sent to.
TEST_F(MenusTest, CtrlShiftSArrivesAsCommand100AtTheFormButNotThroughItsFocusedChild) {
    ProgramContext* application = Load(std::string(kMenuProcedures) + R"(
FORCELINK FUNC keys(w$, a$, b$, c$)
  list(L$);
  add(L$, "Ctrl+Shift+S", 100, "Ctrl+S", 101);
  createacceltable(w$, L$);
  RETURN(0);
END;
)");
    const HWND form = NewForm(application);
    Run(application, "keys", form);
    // Clears whatever the setup printed, so each case compares only what its own key press
    // produced.
    Output();
    platform::MSG message;
    struct Case {
        uint32_t modifiers;
        const char* output;
    };
    // Ctrl+Shift+S picks command 100, not Ctrl+S's 101, so the modifiers must match exactly. Shift
    // alone matches neither entry, so nothing is printed.
    const Case cases[] = {
        {platform::kModifierControl | platform::kModifierShift, "command 100 1\n"},
        {platform::kModifierControl, "command 101 1\n"},
        {platform::kModifierShift, ""},
    };
    for (const Case& c : cases) {
        platform::InjectKeyWithModifiers('S', c.modifiers);
        // Pumps until the queue is empty, so the key and the WM_COMMAND it turns into are both
        // handled before Output() is read.
        while (PumpOneMessage(&message)) {
        }
        EXPECT_EQ(Output(), c.output) << c.modifiers;
    }
    // The table of the message's own window applies: a child with the focus has none.
    platform::WNDCLASSW childClass;
    childClass.lpfnWndProc = platform::DefWindowProcW;
    childClass.lpszClassName = u"PlainChild";
    ASSERT_NE(platform::RegisterClassW(&childClass), 0);
    // A plain visible child of the form with no window procedure of its own. Giving it the focus
    // sends the key there instead of to the form.
    const HWND child = platform::CreateWindowExW(0, u"PlainChild", u"", platform::WS_CHILD | platform::WS_VISIBLE, 0,
                                                 0, 50, 20, form, 0, 0, nullptr);
    platform::SetFocus(child);
    platform::InjectKeyWithModifiers('S', platform::kModifierControl | platform::kModifierShift);
    while (PumpOneMessage(&message)) {
    }
    // Nothing is printed: the child has no table, and the form's table is not used for the child's
    // messages.
    EXPECT_EQ(Output(), "");
}

// While a menu is open the keys are the menu's: an accelerator of the form
// acts on none of them, and acts again once the menu has closed.
TEST_F(MenusTest, AnOpenMenuTakesItsKeysBeforeTheFormsAccelerators) {
    ProgramContext* application = Load(std::string(kMenuProcedures) + R"(
FORCELINK FUNC keys(w$, a$, b$, c$)
  list(L$);
  add(L$, "Ctrl+Shift+S", 100);
  createacceltable(w$, L$);
  RETURN(0);
END;
)");
    const HWND form = NewForm(application);
    Run(application, "keys", form);
    Output();
    // A popup with commands 7 and 8. The test opens it itself, owned by the form, and destroys it
    // at the end.
    const platform::HMENU menu = platform::CreatePopupMenu();
    platform::AppendMenuW(menu, platform::MF_STRING, 7, u"Seven");
    platform::AppendMenuW(menu, platform::MF_STRING, 8, u"Eight");
    platform::MSG message;
    // Injects one key and pumps until the queue is empty, so each press is fully handled before
    // the next check.
    const auto press = [&](uint32_t key, uint32_t modifiers) {
        platform::InjectKeyWithModifiers(key, modifiers);
        while (PumpOneMessage(&message)) {
        }
    };
    ASSERT_TRUE(platform::OpenPopupMenu(menu, 10, 10, platform::MenuPlacement::BelowRight, form));
    press('S', platform::kModifierControl | platform::kModifierShift);
    EXPECT_EQ(Output(), "") << "no accelerator acts while the menu is open";
    // Down lights the first item, index 0. This shows the open menu received the keys, not the
    // form.
    press(platform::VK_DOWN, 0);
    EXPECT_EQ(platform::OpenMenuLitItem(menu), 0) << "the menu had the keys";
    // Enter chooses item 7, which reaches onform with high word 0 as a menu command and closes the
    // menu. After that, the same Ctrl+Shift+S reaches the table again.
    press(platform::VK_RETURN, 0);
    EXPECT_EQ(Output(), "command 7 0\n") << "Enter chose the lit item, and the menu closed";
    press('S', platform::kModifierControl | platform::kModifierShift);
    EXPECT_EQ(Output(), "command 100 1\n");
    platform::DestroyMenu(menu);
}

// A position of -1 appends the item. Any other position names the command of the item to insert
// before, and the search also looks inside submenus. The final order of File is: separator, Open,
// Save, More (Help, About, the long item), Quit.
TEST_F(MenusTest, ItemsGoBeforeTheirCommandAndMenucaptionReadsThemBack) {
    ProgramContext* application = Load(kMenuProcedures);
    const HWND form = NewForm(application);
    PushNumber(static_cast<double>(form));
    PushValue("File", 0, nullptr);
    PushNumber(10);
    Builtin_newmenu();
    // newmenu returns the handle of the new drop-down menu, which the next line checks is a menu
    // handle.
    const double file = PopNumber();
    ASSERT_EQ(platform::KindOfHandle(static_cast<uintptr_t>(file)), platform::HandleKind::Menu);
    auto item = [&](double menu, double position, const char* caption, double command) {
        PushNumber(menu);
        PushNumber(position);
        PushValue(caption, 0, nullptr);
        PushNumber(command);
        Builtin_newmenuitem();
        // newmenuitem returns the menu it was given, even when no item with that command exists
        // (77 below).
        EXPECT_EQ(PopNumber(), menu) << caption;
    };
    item(file, -1, "Open", 1);
    item(file, -1, "Quit", 3);
    item(file, 3, "Save", 2);
    item(file, 1, "-", 0);
    PushNumber(file);
    PushNumber(3);
    PushValue("More", 0, nullptr);
    PushValue("ignored", 0, nullptr);
    // Inserts More before command 3, Quit. The fourth argument plays no part in any check here.
    Builtin_newsubmenu();
    const double more = PopNumber();
    item(more, -1, "About", 4);
    // Command 4 is About, inside More, so Help lands in the submenu ahead of About. That is why
    // {more, 5} finds it too.
    item(file, 4, "Help", 5);  // by command, inside the submenu
    item(file, 77, "Lost", 6); // no such command: nothing
    const std::string longCaption(1500, 'x');
    // A 1500-character caption. menucaption reads it back cut to 1023 characters.
    item(more, -1, longCaption.c_str(), 7);
    struct Case {
        double menu;
        double command;
        std::string caption;
    };
    const Case cases[] = {
        {file, 1, "Open"}, {file, 2, "Save"}, {file, 3, "Quit"}, {file, 4, "About"}, {file, 5, "Help"},
        {more, 5, "Help"}, {file, 6, ""},     {file, 999, ""},   {12345, 1, ""},     {more, 1, ""},
        {file, 7, std::string(1023, 'x')},
    };
    for (const Case& c : cases) {
        PushNumber(c.menu);
        PushNumber(c.command);
        Builtin_menucaption();
        const StackEntry* result = PopStackEntry();
        ASSERT_NE(result->text, nullptr) << c.command;
        EXPECT_EQ(std::string(result->text), c.caption) << c.command;
    }
    char16_t buffer[16] = {};
    platform::MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = platform::MIIM_FTYPE;
    // true means the second argument is a position, not a command, so positions 0, 2 and 3 check
    // the final order.
    ASSERT_TRUE(platform::GetMenuItemInfoW(static_cast<uintptr_t>(file), 0, true, &info));
    EXPECT_EQ(info.fType, platform::MFT_SEPARATOR) << "the separator went before Open";
    info.fMask = platform::MIIM_STRING;
    info.dwTypeData = buffer;
    info.cch = 16;
    ASSERT_TRUE(platform::GetMenuItemInfoW(static_cast<uintptr_t>(file), 2, true, &info));
    EXPECT_EQ(std::u16string(buffer), u"Save") << "Save went before Quit";
    // cch is set back to the buffer size before the second read, so that read is not limited by
    // whatever the first read left there.
    info.cch = 16;
    ASSERT_TRUE(platform::GetMenuItemInfoW(static_cast<uintptr_t>(file), 3, true, &info));
    EXPECT_EQ(std::u16string(buffer), u"More") << "and the submenu before Quit too";
}

// newmenu returns 0 when the handle has no record or the record has no bar. newbutton adds nothing
// without a bar.
TEST_F(MenusTest, NewmenuAndNewbuttonNeedARecordWithABar) {
    ProgramContext* application = Load(kMenuProcedures);
    const HWND form = NewForm(application);
    PushNumber(12345);
    PushValue("x", 0, nullptr);
    PushNumber(1);
    Builtin_newmenu();
    EXPECT_EQ(PopNumber(), 0) << "no record";
    WindowRecord* record = FindWindowRecordByHandle(form, nullptr);
    const uintptr_t bar = record->menuBar;
    record->menuBar = 0;
    PushNumber(static_cast<double>(form));
    PushValue("x", 0, nullptr);
    PushNumber(1);
    Builtin_newmenu();
    EXPECT_EQ(PopNumber(), 0) << "no bar";
    for (double n : {static_cast<double>(form), 0.0, 1.0, 2.0}) PushNumber(n);
    Builtin_newbutton();
    record->menuBar = bar;
    EXPECT_EQ(platform::SendMessageW(bar, platform::TB_BUTTONCOUNT, 0, 0), 0);
    // Bitmap 0 with image indices 8 and -1 both still add a button, with commands 20 and 21.
    for (double n : {static_cast<double>(form), 0.0, 8.0, 20.0}) PushNumber(n);
    Builtin_newbutton();
    for (double n : {static_cast<double>(form), 0.0, -1.0, 21.0}) PushNumber(n);
    Builtin_newbutton();
    EXPECT_EQ(platform::SendMessageW(bar, platform::TB_BUTTONCOUNT, 0, 0), 2);
    Output();
    EXPECT_TRUE(platform::PressBarButton(bar, 20));
    EXPECT_TRUE(platform::PressBarButton(bar, 21));
    platform::MSG message;
    while (PumpOneMessage(&message)) {
    }
    // Pressing a bar button sends its command with high word 0, the same as a menu item.
    EXPECT_EQ(Output(), "command 20 0\ncommand 21 0\n");
    PushNumber(static_cast<double>(form));
    Builtin_mainmenu();
    // mainmenu returns the record's bar handle, and 0 for a handle without a record.
    EXPECT_EQ(PopNumber(), static_cast<double>(bar));
    PushNumber(12345);
    Builtin_mainmenu();
    EXPECT_EQ(PopNumber(), 0);
}

// newformex gives its form a bar even without WS_VISIBLE in that argument, but the bar is hidden.
TEST_F(MenusTest, NewmenuWorksOnAHiddenBarOfNewformexAndNewmainmenuReplacesTheBar) {
    ProgramContext* application = Load(kMenuProcedures);
    PushValue("Ex", 0, nullptr);
    PushValue("ExForm", 0, nullptr);
    for (double value : {0.0, static_cast<double>(platform::WS_VISIBLE), 10.0, 40.0, 100.0, 120.0,
                         Address(Procedure(application, "onform"))})
        PushNumber(value);
    Builtin_newformex();
    const HWND form = static_cast<HWND>(PopNumber());
    const uintptr_t oldBar = FindWindowRecordByHandle(form, nullptr)->menuBar;
    ASSERT_FALSE(platform::IsWindowVisible(oldBar));
    PushNumber(static_cast<double>(form));
    PushValue("Menu", 0, nullptr);
    PushNumber(10);
    Builtin_newmenu();
    const auto menu = static_cast<uintptr_t>(PopNumber());
    EXPECT_EQ(platform::GetMenuItemCount(menu), 0);
    // On the hidden bar, newmenu still adds one button, and the new menu starts with no items.
    EXPECT_EQ(platform::SendMessageW(oldBar, platform::TB_BUTTONCOUNT, 0, 0), 1);
    // The live window count is taken now so the test can show that newmainmenu makes one bar and
    // destroys the old one, with no net change.
    const int windows = platform::LiveWindowCount();
    PushNumber(static_cast<double>(form));
    Builtin_newmainmenu();
    const uintptr_t newBar = FindWindowRecordByHandle(form, nullptr)->menuBar;
    EXPECT_NE(newBar, oldBar);
    EXPECT_TRUE(platform::IsWindowVisible(newBar));
    EXPECT_FALSE(platform::IsWindow(oldBar)) << "the earlier bar is gone";
    EXPECT_EQ(platform::LiveWindowCount(), windows);
    // The menu built on the old bar stays valid after the bar is destroyed; GetMenuItemCount still
    // reads it as 0 items.
    EXPECT_EQ(platform::GetMenuItemCount(menu), 0) << "its menu stays";
    PushNumber(12345);
    Builtin_newmainmenu();  // no record: nothing
    EXPECT_EQ(platform::LiveWindowCount(), windows);
    platform::DestroyWindow(form);
    // The replacement bar belongs to the record and is destroyed with the form.
    EXPECT_FALSE(platform::IsWindow(newBar)) << "the new bar goes with the record";
}

// Buttons placed left to right show the standard image, then bitmap image 1, then bitmap image 0.
TEST_F(MenusTest, AButtonsImageIndexCountsWithinItsOwnBitmap) {
    ProgramContext* application = Load(kMenuProcedures);
    const HWND form = NewForm(application);
    // Two images: red, then green.
    const platform::HDC dc = platform::CreateCompatibleDC(0);
    // 32 by 16 pixels: two 16-pixel images side by side, red on the left and green on the right.
    const platform::HBITMAP bitmap = platform::CreateCompatibleBitmap(dc, 32, 16);
    const platform::HGDIOBJ old = platform::SelectObject(dc, bitmap);
    const platform::HBRUSH red = platform::CreateSolidBrush(platform::RGB(255, 0, 0));
    const platform::HBRUSH green = platform::CreateSolidBrush(platform::RGB(0, 255, 0));
    const platform::RECT left{0, 0, 16, 16};
    const platform::RECT right{16, 0, 32, 16};
    platform::FillRect(dc, &left, red);
    platform::FillRect(dc, &right, green);
    // The bitmap is selected out of the DC and the DC deleted before any button uses the bitmap.
    platform::SelectObject(dc, old);
    platform::DeleteDC(dc);
    // A standard image first, so that the bitmap's images come after the strip.
    for (double n : {static_cast<double>(form), 0.0, 0.0, 1.0}) PushNumber(n);
    Builtin_newbutton();
    for (double n : {static_cast<double>(form), static_cast<double>(bitmap), 1.0, 2.0}) PushNumber(n);
    Builtin_newbutton();
    for (double n : {static_cast<double>(form), static_cast<double>(bitmap), 0.0, 3.0}) PushNumber(n);
    Builtin_newbutton();
    // Pumps the messages first, so the bar has drawn before the screen is composed and its pixels
    // are read.
    Pump();
    platform::ComposeScreen();
    const platform::Surface32& screen = platform::ScreenSurface();
    // Rows are counted from the top, so this is the middle row of the bar at the bottom of the
    // screen.
    const int32_t y = platform::ScreenSize().cy - platform::kMenuBarHeight / 2;
    // Only the low 24 bits, the colour, are compared; the top byte is masked off.
    auto at = [&](int32_t x) { return screen.pixels[static_cast<size_t>(y) * screen.stride + x] & 0xFFFFFF; };
    // 12 pixels into the second button shows green. Its index 1 counts from the start of the
    // bitmap's own images, not from the start of the standard strip before them.
    EXPECT_EQ(at(platform::kBarImageButtonWidth + 12), 0x00FF00u) << "the bitmap's second image";
    // The third button shows red, image 0 of the same bitmap, so the bitmap's images were added to
    // the bar once and shared.
    EXPECT_EQ(at(2 * platform::kBarImageButtonWidth + 12), 0xFF0000u) << "its first, added once";
    platform::DeleteObject(red);
    platform::DeleteObject(green);
    platform::DeleteObject(bitmap);
}

}  // namespace
}  // namespace qob
