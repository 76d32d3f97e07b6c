// tests/windows/control_calls_test.cpp
// newcontrol and the control built-ins through their handlers: controls made
// in the parent's context with the caller's procedure, texts and selections
// (setsellength's 16-bit mask, gettextline by the line's own length),
// items of list and combo boxes and other controls, the low-memory blocks
// their messages point to (a script's 32-bit words reach them) and answers
// larger than the buffer, newfont's LOGFONT, fonts held by several records,
// the window and font-family lists, the wait cursor's nesting and
// getclientrect's 16 bytes.

#include "windows/control_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/progress_window.h"
#include "platform/controls/standard_controls.h"
#include "platform/cursor.h"
#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/window_manager.h"
#include "runtime/values/list_values.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/value_stack.h"
#include "script_windows_support.h"
#include "windows/dialogs.h"
#include "windows/event_calls.h"
#include "windows/forms.h"
#include "windows/new_control.h"
#include "windows/window_records.h"

namespace qob {
namespace {

using testing::Address;
using namespace platform;

// Two script procedures loaded into the application. onform answers 1 to everything. oncontrol
// prints "control", the message and x$ only for messages 1 and 258, then returns 1, so Output()
// shows exactly which of those messages passed through a control's record, e.g. "control 258 120"
// for a typed 'x'.
constexpr const char* kProcedures = R"(
FORCELINK FUNC onform(w$, m$, x$, y$) RETURN(1); END;
FORCELINK FUNC oncontrol(w$, m$, x$, y$)
  IF (m$ == 1 OR m$ == 258) showmessage("control ", m$, " ", x$); END;
  RETURN(1);
END;
)";

// A result cell's text and width.
struct TextResult {
    // The cell's text as UTF-16; empty when the cell carried no text.
    std::u16string text;
    // True when the cell had kEntryWide set, i.e. the handler gave a UTF-16 result rather than an
    // 8-bit one.
    bool wide;
};

// Each test starts with a loaded application and a form made through Builtin_newform. The helpers
// push arguments in the order the built-ins take them and pop their results, so every call is
// stack-balanced.
class ControlCallsTest : public testing::ScriptWindowsTest {
protected:
    // newform takes two strings and the address of onform; its handle is popped back, and the
    // ASSERT ends the test early if no form was made.
    void SetUp() override {
        ScriptWindowsTest::SetUp();
        application = Load(kProcedures);
        PushValue("Form", 0, nullptr);
        PushValue("CtlForm", 0, nullptr);
        // Address turns the procedure's instruction pointer into the number a script would push
        // for it.
        PushNumber(Address(Procedure(application, "onform")));
        Builtin_newform();
        form = static_cast<HWND>(PopNumber());
        ASSERT_NE(form, 0u);
    }

    // Pushes newcontrol's ten arguments in order (a leading 100, class, procedure address, text,
    // style, parent, x 10, y 20, width, height) and pops the handle, which is 0 when the control
    // could not be made.
    HWND NewControl(const char* className, const char* text, uint32_t style, HWND parent, Instruction* procedure,
                    int32_t width = 200, int32_t height = 60) {
        PushNumber(100);
        PushValue(className, 0, nullptr);
        PushNumber(Address(procedure));
        PushValue(text, 0, nullptr);
        // WS_CHILD | WS_VISIBLE is always added, so callers pass only the extra style bits.
        PushNumber(static_cast<double>(WS_CHILD | WS_VISIBLE | style));
        PushNumber(static_cast<double>(parent));
        PushNumber(10);
        PushNumber(20);
        PushNumber(width);
        PushNumber(height);
        Builtin_newcontrol();
        return static_cast<HWND>(PopNumber());
    }

    // Runs a handler with the arguments already pushed; its number result.
    static double Number(void (*handler)()) {
        // The arguments must already be on the stack; the handler consumes them and leaves exactly
        // one number.
        handler();
        return PopNumber();
    }
    // Pops the one result cell. A null text gives an empty result; a wide cell is read as UTF-16
    // directly; an 8-bit one is widened byte by byte, which matches only for ASCII, which is why
    // the UTF-8 tests pop the cell themselves.
    static TextResult Text(void (*handler)()) {
        handler();
        const StackEntry* cell = PopStackEntry();
        TextResult result{{}, (cell->flags & kEntryWide) != 0};
        if (!cell->text) return result;
        if (result.wide) {
            result.text = reinterpret_cast<const char16_t*>(cell->text);
        } else {
            const std::string narrow(cell->text);
            result.text.assign(narrow.begin(), narrow.end());  // ASCII in these tests
        }
        return result;
    }
    static void PushWide(const char16_t* text) {
        // The terminator is counted, two bytes per unit: u"!" gives (1 + 1) * 2 = 4 bytes.
        const size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * 2;
        auto* block = static_cast<char*>(AllocateBlock(bytes));
        std::memcpy(block, text, bytes);
        PushValue(block, 0, nullptr);
        // stackTop is the entry PushValue just made, so only this argument is marked wide.
        CurrentContext->stackTop->flags |= kEntryWide;
        blocks.push_back(block);
    }
    // The base teardown runs first; the blocks are freed afterwards and the list emptied, since it
    // is shared by every test.
    void TearDown() override {
        ScriptWindowsTest::TearDown();
        for (char* block : blocks) FreeBlock(block);
        blocks.clear();
    }

    ProgramContext* application = nullptr;
    HWND form = 0;
    // Static so the static PushWide can record its blocks; inline lets it live in the class
    // without a separate definition.
    static inline std::vector<char*> blocks;
};

// newcontrol makes the window, records it under the parent's program, gives it a font and puts
// ControlSubclassProc in front of the control's own procedure.
TEST_F(ControlCallsTest, NewcontrolMakesASubclassedControlWithARecord) {
    const HWND edit = NewControl("edit", "start", 0, form, Procedure(application, "oncontrol"));
    ASSERT_NE(edit, 0u);
    // x$ is 0 for the creation message, which passes through the record before newcontrol returns.
    EXPECT_EQ(Output(), "control 1 0\n");  // WM_CREATE through the record
    ProgramContext* owner = nullptr;
    const WindowRecord* record = FindWindowRecordByHandle(edit, &owner);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(owner, application);
    EXPECT_STREQ(record->className, "edit");
    // The record's font is a real one, and the control answers WM_GETFONT with that same handle.
    EXPECT_NE(record->font, 0u);
    EXPECT_EQ(SendMessageW(edit, WM_GETFONT, 0, 0), static_cast<LRESULT>(record->font));
    EXPECT_EQ(GetWindowLongPtrW(edit, GWL_WNDPROC), reinterpret_cast<intptr_t>(ControlSubclassProc));
    // Messages reach the procedure, then the edit itself.
    SendMessageW(edit, WM_CHAR, u'x', 0);
    // 'x' is 120, so the procedure prints it; the edit then still inserts it at the caret, at the
    // start, giving "xstart".
    EXPECT_EQ(Output(), "control 258 120\n");
    EXPECT_EQ(WindowTitle(edit), u"xstart");

    struct Case {
        const char* className;
        HWND parent;
    };
    // Each fails with 0: an unknown class, a number 100000 past a real handle, and parent 0.
    // "EDIT" in capitals works elsewhere, so the class name alone does not make these fail.
    const Case failures[] = {{"NoSuchClass", form}, {"EDIT", edit + 100000}, {"EDIT", 0}};
    for (const Case& c : failures) EXPECT_EQ(NewControl(c.className, "", 0, c.parent, nullptr), 0u) << c.className;
    // A parent without a record (a window the program never made).
    WNDCLASSW plain;
    plain.lpfnWndProc = DefWindowProcW;
    plain.lpszClassName = u"PlainParent";
    ASSERT_NE(RegisterClassW(&plain), 0);
    const HWND bare = CreateWindowExW(0, u"PlainParent", u"", 0, 0, 0, 50, 50, 0, 0, 0, nullptr);
    EXPECT_EQ(NewControl("EDIT", "", 0, bare, nullptr), 0u);
}

TEST_F(ControlCallsTest, AControlsRecordGoesWithItsWindowAndItsProcedureIsPutBack) {
    const HWND edit = NewControl("EDIT", "", 0, form, Procedure(application, "oncontrol"));
    ASSERT_NE(edit, 0u);
    const intptr_t subclass = GetWindowLongPtrW(edit, GWL_WNDPROC);
    // savedWindowProcedure keeps the procedure the subclass replaced, so it must differ from the
    // subclass now installed.
    const uintptr_t replaced = FindWindowRecordByHandle(edit, nullptr)->savedWindowProcedure;
    EXPECT_NE(static_cast<uintptr_t>(subclass), replaced);
    // Destroying the window removes its record as well; a later lookup by the old handle finds
    // nothing.
    DestroyWindow(edit);
    EXPECT_EQ(FindWindowRecordByHandle(edit, nullptr), nullptr);
    EXPECT_FALSE(IsWindow(edit));
}

// The control's procedure comes from a second program, while its parent form belongs to the
// application.
TEST_F(ControlCallsTest, AProcedureOfAnotherProgramRunsInItsOwnContextAndLeavesWithIt) {
    ProgramContext* other = Load(kProcedures);
    ASSERT_NE(other, application);
    const HWND edit = NewControl("EDIT", "", 0, form, Procedure(other, "oncontrol"));
    ASSERT_NE(edit, 0u);
    ProgramContext* owner = nullptr;
    const WindowRecord* record = FindWindowRecordByHandle(edit, &owner);
    ASSERT_NE(record, nullptr);
    // The record lives under the parent's program, but procedureContext remembers which program
    // the procedure runs in.
    EXPECT_EQ(owner, application) << "the record belongs with its parent's";
    EXPECT_EQ(record->procedureContext, other);
    EXPECT_EQ(Output(), "control 1 0\n");
    other->quietEnd = 1;
    // Ending the other program clears the record's eventProcedure while the record itself stays
    // with the application.
    EndProgramContext(other);
    // CurrentContext is set back to the application before the lookups and messages that follow.
    CurrentContext = application;
    record = FindWindowRecordByHandle(edit, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->eventProcedure, nullptr);
    SendMessageW(edit, WM_CHAR, u'y', 0);  // would run the ended program's code
    // Nothing prints because no procedure is left to run; the character still reaches the edit,
    // whose empty text becomes "y".
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(WindowTitle(edit), u"y");
}

TEST_F(ControlCallsTest, SelectionsAndTextsOfAnEdit) {
    const HWND edit = NewControl("EDIT", "hello world", ES_AUTOHSCROLL, form, nullptr);
    ASSERT_NE(edit, 0u);
    const double handle = static_cast<double>(edit);
    // Selecting from 6 for 5 characters of "hello world" covers units 6 to 10, i.e. "world".
    PushNumber(handle); PushNumber(6); Builtin_setselstart();
    PushNumber(handle); PushNumber(5); Builtin_setsellength();
    PushNumber(handle);
    EXPECT_EQ(Number(Builtin_getselstart), 6);
    PushNumber(handle);
    EXPECT_EQ(Number(Builtin_getsellength), 5);
    PushNumber(handle);
    EXPECT_EQ(Text(Builtin_getseltext).text, u"world");
    // setseltext replaces the selection in place; afterwards the selection is empty, so getseltext
    // gives "".
    PushNumber(handle); PushValue("there", 0, nullptr); Builtin_setseltext();
    PushNumber(handle);
    EXPECT_EQ(Text(Builtin_gettext).text, u"hello there");
    PushNumber(handle);
    EXPECT_EQ(Text(Builtin_getseltext).text, u"") << "an empty selection after the replacement";

    // UTF-16 twins keep the text wide; the 8-bit ones give UTF-8.
    PushNumber(handle); PushWide(u"\u00e9t\u00e9 \u20ac"); Builtin_wsettext();
    // The wide getter hands back the exact UTF-16 that wsettext stored, with the wide flag set.
    PushNumber(handle);
    const TextResult wide = Text(Builtin_wgettext);
    EXPECT_TRUE(wide.wide);
    EXPECT_EQ(wide.text, u"\u00e9t\u00e9 \u20ac");
}

// The text is five UTF-16 units a, é, b, €, c. The 8-bit getters encode them as UTF-8 of 1, 2, 1,
// 3 and 1 bytes.
TEST_F(ControlCallsTest, EightBitTextsAreUtf8AndCutAsUtf16First) {
    const HWND edit = NewControl("EDIT", "", ES_AUTOHSCROLL, form, nullptr);
    const double handle = static_cast<double>(edit);
    PushNumber(handle); PushWide(u"a\u00e9b\u20acc"); Builtin_wsettext();
    PushNumber(handle);
    Builtin_gettext();
    EXPECT_STREQ(PopStackEntry()->text, "a\xc3\xa9" "b\xe2\x82\xac" "c");
    // EM_SETSEL 1,4 selects units 1 to 3 (é, b, €); the cut is made on UTF-16 units first and only
    // then encoded, giving 2 + 1 + 3 = 6 bytes.
    SendMessageW(edit, EM_SETSEL, 1, 4);
    PushNumber(handle);
    Builtin_getseltext();
    EXPECT_STREQ(PopStackEntry()->text, "\xc3\xa9" "b\xe2\x82\xac");
    PushNumber(handle);
    const TextResult selected = Text(Builtin_wgetseltext);
    EXPECT_TRUE(selected.wide);
    EXPECT_EQ(selected.text, u"\u00e9b\u20ac");
}

// setsellength keeps only the low 16 bits of its length. 70000 & 0xFFFF is 4464, 65536 becomes 0,
// and -1 becomes 0xFFFF = 65535. The 70000-character text is long enough to hold each selection
// whole.
TEST_F(ControlCallsTest, SetsellengthKeepsSixteenBits) {
    const HWND edit = NewControl("EDIT", "", ES_AUTOHSCROLL, form, nullptr);
    const std::u16string text(70000, u'a');
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    struct Case {
        int32_t start, length;
        double selected;
    };
    // {100, -1} ends at 100 + 65535 = 65635, still inside the text, so getsellength reports the
    // full 65535.
    const Case cases[] = {{0, 70000, 70000 & 0xFFFF}, {10, 5, 5}, {0, 65536, 0}, {100, -1, 0xFFFF}};
    for (const Case& c : cases) {
        PushNumber(static_cast<double>(edit)); PushNumber(c.start); Builtin_setselstart();
        PushNumber(static_cast<double>(edit)); PushNumber(c.length); Builtin_setsellength();
        PushNumber(static_cast<double>(edit));
        EXPECT_EQ(Number(Builtin_getsellength), c.selected) << c.length;
    }
}

// The text has lines "ab", "second line", an empty line and "x". Lines past the last, such as 4
// and 99, and the negative line -1 all give "".
TEST_F(ControlCallsTest, GettextlineReadsEachLineByItsOwnLength) {
    const HWND edit = NewControl("EDIT", "", ES_MULTILINE | ES_AUTOHSCROLL, form, nullptr, 200, 100);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"ab\r\nsecond line\r\n\r\nx"));
    struct Case {
        int32_t line;
        const char16_t* text;
    };
    const Case cases[] = {{0, u"ab"}, {1, u"second line"}, {2, u""}, {3, u"x"}, {4, u""}, {99, u""}, {-1, u""}};
    for (const Case& c : cases) {
        for (const bool wide : {false, true}) {
            PushNumber(static_cast<double>(edit));
            PushNumber(c.line);
            // Each line is read in both widths, and the result's flag must match the getter that
            // was used.
            const TextResult result = Text(wide ? Builtin_wgettextline : Builtin_gettextline);
            EXPECT_EQ(result.text, c.text) << "line " << c.line;
            EXPECT_EQ(result.wide, wide);
        }
    }
}

// The same calls run on a list box and on a combo box, the latter named in lower case.
TEST_F(ControlCallsTest, ItemBuiltinsOnListsCombosAndOtherControls) {
    for (const char* className : {"LISTBOX", "combobox"}) {
        const HWND list = NewControl(className, "", 0, form, nullptr);
        ASSERT_NE(list, 0u) << className;
        const double handle = static_cast<double>(list);
        PushNumber(handle);
        // With no item selected yet the index is -1.
        EXPECT_EQ(Number(Builtin_getitemindex), -1) << className;
        for (const char* text : {"a", "b", "c"}) {
            // Index -1 appends, so the three calls give a, b, c.
            PushNumber(handle); PushNumber(-1); PushValue(text, 0, nullptr); Builtin_setitem();
        }
        // Index 1 replaces "b" in place. Index 7 is past the end and adds nothing, which the count
        // of 3 below confirms.
        PushNumber(handle); PushNumber(1); PushValue("B", 0, nullptr); Builtin_setitem();
        PushNumber(handle); PushNumber(7); PushValue("never", 0, nullptr); Builtin_setitem();
        const char16_t* expected[] = {u"a", u"B", u"c"};
        for (int i = 0; i < 3; ++i) {
            PushNumber(handle); PushNumber(i);
            EXPECT_EQ(Text(Builtin_getitem).text, expected[i]) << className << " " << i;
        }
        // An index past the end, and -1, read as an empty text rather than failing.
        PushNumber(handle); PushNumber(3);
        EXPECT_EQ(Text(Builtin_getitem).text, u"") << className;
        PushNumber(handle); PushNumber(-1);
        EXPECT_EQ(Text(Builtin_wgetitem).text, u"") << className;
        // wsetitem replaces item 2 with the wide euro sign, and wgetitem returns it wide.
        PushNumber(handle); PushNumber(2); PushWide(u"\u20ac"); Builtin_wsetitem();
        PushNumber(handle); PushNumber(2);
        const TextResult euro = Text(Builtin_wgetitem);
        EXPECT_EQ(euro.text, u"\u20ac");
        EXPECT_TRUE(euro.wide);
        PushNumber(handle); PushNumber(2); Builtin_setitemindex();
        PushNumber(handle);
        EXPECT_EQ(Number(Builtin_getitemindex), 2) << className;
        // Three items: replacements did not insert, and the out-of-range setitem left nothing
        // behind.
        EXPECT_EQ(SendMessageW(list, std::string(className) == "LISTBOX" ? LB_GETCOUNT : CB_GETCOUNT, 0, 0), 3);
    }
    // Another control, and a number that is no window.
    const HWND edit = NewControl("EDIT", "text", 0, form, nullptr);
    // On an edit, and on a number that is not a window, the item calls give -1 and "", and setitem
    // and setitemindex change nothing.
    for (const double handle : {static_cast<double>(edit), 123456.0}) {
        PushNumber(handle);
        EXPECT_EQ(Number(Builtin_getitemindex), -1);
        PushNumber(handle); PushNumber(0);
        EXPECT_EQ(Text(Builtin_getitem).text, u"");
        PushNumber(handle); PushNumber(-1); PushValue("x", 0, nullptr); Builtin_setitem();
        PushNumber(handle); PushNumber(0); Builtin_setitemindex();
    }
    EXPECT_EQ(WindowTitle(edit), u"text");
}

// A password edit's text is what gettext reads, while its pixels are those of
// a plain edit showing one mask character for each character.
TEST_F(ControlCallsTest, APasswordEditReadsBackItsTextWhileTheScreenShowsTheMask) {
    // Pumps pending messages, composes the screen, then copies the pixels inside the window's
    // screen rectangle row by row, dropping each pixel's top byte so only the low 24 bits are
    // compared.
    const auto snapshot = [&](HWND edit) {
        Pump();
        ComposeScreen();
        RECT rect{};
        GetWindowRect(edit, &rect);
        const Surface32& screen = ScreenSurface();
        std::vector<uint32_t> pixels;
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            for (int32_t x = rect.left; x < rect.right; ++x)
                pixels.push_back(screen.pixels[static_cast<size_t>(y) * screen.stride + x] & 0xFFFFFF);
        return pixels;
    };
    const HWND secret = NewControl("EDIT", "", WS_BORDER | ES_PASSWORD, form, nullptr);
    ASSERT_NE(secret, 0u);
    // The script's text is stored as given; both widths read back "s3cret", not the mask.
    PushNumber(static_cast<double>(secret)); PushValue("s3cret", 0, nullptr); Builtin_settext();
    PushNumber(static_cast<double>(secret));
    EXPECT_EQ(Text(Builtin_gettext).text, u"s3cret");
    PushNumber(static_cast<double>(secret));
    EXPECT_EQ(Text(Builtin_wgettext).text, u"s3cret");
    const std::vector<uint32_t> masked = snapshot(secret);
    DestroyWindow(secret);
    // A plain edit showing six '*' gives the same pixels as the password edit showing "s3cret".
    const HWND mask = NewControl("EDIT", "******", WS_BORDER, form, nullptr);
    EXPECT_EQ(snapshot(mask), masked) << "the mask, one character for each";
    DestroyWindow(mask);
    // The unmasked text draws differently, so the match above shows the mask was drawn rather than
    // any text at all.
    const HWND plain = NewControl("EDIT", "s3cret", WS_BORDER, form, nullptr);
    EXPECT_NE(snapshot(plain), masked) << "the text itself looks different";
}

// A combo box with an edit field: settext and gettext reach its field, any
// text at all; setitemindex shows the item's text there.
TEST_F(ControlCallsTest, TheTextBuiltinsReachAComboBoxsEditField) {
    // CBS_DROPDOWN gives the combo box an edit field, which the text built-ins reach.
    const HWND combo = NewControl("COMBOBOX", "", CBS_DROPDOWN, form, nullptr);
    ASSERT_NE(combo, 0u);
    const double handle = static_cast<double>(combo);
    for (const char* text : {"red", "green"}) {
        PushNumber(handle); PushNumber(-1); PushValue(text, 0, nullptr); Builtin_setitem();
    }
    // "teal" is not an item: the field takes it anyway, and no item becomes selected (-1).
    PushNumber(handle); PushValue("teal", 0, nullptr); Builtin_settext();
    PushNumber(handle);
    EXPECT_EQ(Text(Builtin_gettext).text, u"teal");
    PushNumber(handle);
    EXPECT_EQ(Number(Builtin_getitemindex), -1);
    // Selecting item 1 puts its text, "green", into the field.
    PushNumber(handle); PushNumber(1); Builtin_setitemindex();
    PushNumber(handle);
    EXPECT_EQ(Text(Builtin_gettext).text, u"green");
    // Setting the field to "RED" selects item 0, "red", with case ignored.
    PushNumber(handle); PushValue("RED", 0, nullptr); Builtin_settext();
    PushNumber(handle);
    EXPECT_EQ(Number(Builtin_getitemindex), 0) << "the item the text names, case ignored";
}

// Each case pushes the window, face, size and the bold, italic and underline flags; the font's
// LOGFONTW is read back and checked field by field.
TEST_F(ControlCallsTest, NewfontFillsTheLogfont) {
    struct Case {
        const char* face;
        int32_t size, bold, italic, underline;
        int32_t weight;
        const char16_t* stored;
    };
    // Bold 1 gives weight 700; bold 0 and bold 2 both give 400. The long face keeps its first 31
    // characters, "A face name that is far longer " with its trailing space, and the last of the
    // LF_FACESIZE units is 0.
    const Case cases[] = {
        {"Tahoma", 12, 1, 0, 0, 700, u"Tahoma"},
        {"Courier New", 20, 2, 1, 1, 400, u"Courier New"},
        {"A face name that is far longer than thirty-one", 9, 0, 0, 1, 400, u"A face name that is far longer "},
    };
    for (const Case& c : cases) {
        PushNumber(static_cast<double>(form));
        PushValue(c.face, 0, nullptr);
        PushNumber(c.size);
        PushNumber(c.bold);
        PushNumber(c.italic);
        PushNumber(c.underline);
        const auto font = static_cast<HFONT>(Number(Builtin_newfont));
        ASSERT_NE(font, 0u) << c.face;
        LOGFONTW description{};
        // GetObjectW reports how many bytes it wrote; a full LOGFONTW shows the font is live.
        ASSERT_EQ(GetObjectW(font, sizeof description, &description), static_cast<int>(sizeof description));
        // The size goes in as a negative height: 12 gives -12.
        EXPECT_EQ(description.lfHeight, -c.size);
        EXPECT_EQ(description.lfWeight, c.weight);
        EXPECT_EQ(description.lfItalic, c.italic);
        EXPECT_EQ(description.lfUnderline, c.underline);
        EXPECT_EQ(description.lfCharSet, 1);
        EXPECT_EQ(std::u16string(description.lfFaceName), c.stored);
        EXPECT_EQ(description.lfFaceName[LF_FACESIZE - 1], 0);
        DeleteObject(font);
    }
}

// Fonts are held by records: one goes only when no record holds it any more.
TEST_F(ControlCallsTest, AFontStaysWhileARecordHoldsIt) {
    const HWND first = NewControl("EDIT", "", 0, form, nullptr);
    const HWND second = NewControl("STATIC", "", 0, form, nullptr);
    const uintptr_t firstDefault = FindWindowRecordByHandle(first, nullptr)->font;
    PushNumber(static_cast<double>(form)); PushValue("Tahoma", 0, nullptr);
    PushNumber(14); PushNumber(0); PushNumber(0); PushNumber(0);
    const auto font = static_cast<HFONT>(Number(Builtin_newfont));
    // GetObjectW with no buffer gives the object's size, which is above 0 only while the object is
    // alive.
    auto alive = [](uintptr_t object) { return GetObjectW(object, 0, nullptr) > 0; };

    // Giving first the new font drops its default, which no other record held, so the default is
    // deleted.
    PushNumber(static_cast<double>(first)); PushNumber(static_cast<double>(font)); Builtin_setfont();
    EXPECT_FALSE(alive(firstDefault)) << "the replaced font nobody else holds";
    EXPECT_EQ(SendMessageW(first, WM_GETFONT, 0, 0), static_cast<LRESULT>(font));
    // setfont(w, getfont(w)) keeps the font.
    PushNumber(static_cast<double>(first));
    const double same = Number(Builtin_getfont);
    // Setting the font a record already holds must not delete it.
    PushNumber(static_cast<double>(first)); PushNumber(same); Builtin_setfont();
    EXPECT_TRUE(alive(font));
    PushNumber(static_cast<double>(second)); PushNumber(static_cast<double>(font)); Builtin_setfont();
    // After first goes, second still holds the font; only when second goes too is it deleted.
    DestroyWindowByHandle(first);
    EXPECT_TRUE(alive(font)) << "the second record still holds it";
    DestroyWindowByHandle(second);
    EXPECT_FALSE(alive(font));
    // The handle of the destroyed window no longer finds a record, so getfont gives 0.
    PushNumber(static_cast<double>(first));
    EXPECT_EQ(Number(Builtin_getfont), 0);
}

TEST_F(ControlCallsTest, EnumwindowsListsEveryTopLevelWindow) {
    // The list variable starts as a text value, so the checks also show that enumwindows turns it
    // into a list.
    VariableRecord* list = CreateVariable(application->globalHead, "windowlist$", true);
    ASSERT_NE(list, nullptr);
    SetVariableValue(list, "a text before", 0, nullptr, 0);
    // A pop-up besides the form ensures at least two top-level windows, which the ASSERT below
    // requires.
    const HWND popUp = CreateWindowExW(0, kStaticClass, u"", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    std::vector<HWND> expected;
    EnumWindows([](HWND window, void* user) {
        static_cast<std::vector<HWND>*>(user)->push_back(window);
        return true;
    }, &expected);
    ASSERT_GE(expected.size(), 2u);
    // The variable itself is pushed, with no text and no number, so enumwindows can fill it.
    PushValue(nullptr, 0.0, list);
    // The count returned equals the number of windows, and the items come in EnumWindows' own
    // order.
    EXPECT_EQ(Number(Builtin_enumwindows), static_cast<double>(expected.size()));
    ASSERT_TRUE(list->flags & kVarList);
    std::vector<HWND> listed;
    for (ListNode* node = ListFirst(list->currentNode); node; node = node->next)
        listed.push_back(static_cast<HWND>(node->value));
    EXPECT_EQ(listed, expected);
    EXPECT_NE(std::find(listed.begin(), listed.end(), form), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), popUp), listed.end());
    // Again into the same list: the old items go.
    PushValue(nullptr, 0.0, list);
    EXPECT_EQ(Number(Builtin_enumwindows), static_cast<double>(expected.size()));
    EXPECT_EQ(ListCount(list->currentNode), expected.size());
}

// Each result is a list of 12-byte blocks: three 32-bit words holding the address of a LOGFONTW,
// the address of a TEXTMETRICW, and a value checked as 4.
TEST_F(ControlCallsTest, EnumfontfamiliesGivesLogfontAndTextmetricBlocks) {
    VariableRecord* list = CreateVariable(application->globalHead, "fonts$", true);
    struct Case {
        const char* family;  // null: the number 0
        double dc;
        double count;
    };
    // Family 0 lists all three; a name matches regardless of case; an unknown name gives 0; dc
    // 4242 gives 0.
    const Case cases[] = {{nullptr, 0, 3}, {"dejavu sans mono", 0, 1}, {"Nothing", 0, 0}, {nullptr, 4242, 0}};
    for (const Case& c : cases) {
        PushValue(nullptr, 0.0, list);
        PushNumber(c.dc);
        if (c.family) PushValue(c.family, 0, nullptr);
        else PushNumber(0);
        EXPECT_EQ(Number(Builtin_enumfontfamilies), c.count) << (c.family ? c.family : "all") << " " << c.dc;
    }
    PushValue(nullptr, 0.0, list);
    PushNumber(0);
    PushValue("DejaVu Sans Mono", 0, nullptr);
    ASSERT_EQ(Number(Builtin_enumfontfamilies), 1);
    const ListNode* node = ListFirst(list->currentNode);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(GetBlockSize(node->data), 12u);
    uint32_t words[3];
    std::memcpy(words, node->data, sizeof words);
    // The addresses are stored as 32-bit words, so widening a word back to a pointer reaches the
    // structure.
    const auto* description = reinterpret_cast<const LOGFONTW*>(static_cast<uintptr_t>(words[0]));
    const auto* metrics = reinterpret_cast<const TEXTMETRICW*>(static_cast<uintptr_t>(words[1]));
    EXPECT_EQ(words[2], 4u);
    EXPECT_EQ(GetBlockSize(description), sizeof(LOGFONTW));
    EXPECT_EQ(std::u16string(description->lfFaceName), u"DejaVu Sans Mono");
    // The low two bits of lfPitchAndFamily hold the pitch; this family is fixed pitch.
    EXPECT_EQ(description->lfPitchAndFamily & 3, FIXED_PITCH);
    // The metrics are the renderer's for that description.
    const HFONT font = CreateFontIndirectW(description);
    const HDC dc = CreateCompatibleDC(0);
    SelectObject(dc, font);
    TEXTMETRICW own{};
    GetTextMetricsW(dc, &own);
    DeleteDC(dc);
    DeleteObject(font);
    EXPECT_GT(metrics->tmHeight, 0);
    EXPECT_EQ(metrics->tmHeight, own.tmHeight);
    EXPECT_EQ(metrics->tmAveCharWidth, own.tmAveCharWidth);
    EXPECT_EQ(metrics->tmPitchAndFamily & 1, 0) << "fixed pitch";
}

TEST_F(ControlCallsTest, TheWaitCursorNests) {
    const HCURSOR arrow = LoadCursorW(0, IDC_ARROW);
    const HCURSOR wait = LoadCursorW(0, IDC_WAIT);
    struct Case {
        std::vector<int> flags;
        HCURSOR shown;
    };
    // Each case starts from the arrow. Traced: {1} shows wait; {1, 1, 0} ends with the arrow, so
    // one 0 restores it however many 1s came before; extra 0s, {1, 0, 0} or a leading 0, leave the
    // arrow as it is.
    const Case cases[] = {
        {{1}, wait},          {{1, 0}, arrow},    {{1, 1, 0}, arrow},
        {{0}, arrow},         {{0, 1, 0}, arrow}, {{1, 0, 0}, arrow},
    };
    for (const Case& c : cases) {
        SetCursor(arrow);
        for (const int flag : c.flags) {
            PushNumber(flag);
            Builtin_waitcursor();
        }
        EXPECT_EQ(GetCursor(), c.shown) << c.flags.size();
    }
    // The cursor is cleared so later tests do not start with the arrow set here.
    SetCursor(0);
}

TEST_F(ControlCallsTest, ShowstatuswindowSetsTheSwitch) {
    // Any nonzero flag turns the switch on: 7 counts as 1.
    for (const int flag : {0, 1, 0, 7}) {
        PushNumber(flag);
        Builtin_showstatuswindow();
        EXPECT_EQ(IsStatusWindowEnabled(), flag != 0);
    }
    // The switch is left on after the test, as the last case turned it on too.
    SetStatusWindowEnabled(true);
}

TEST_F(ControlCallsTest, GetclientrectWritesSixteenBytesWithTheBottomOneMore) {
    // A 100 by 50 static control is expected to give {0, 0, 100, 51}: the bottom is one more than
    // the height.
    const HWND control = NewControl("STATIC", "", 0, form, nullptr, 100, 50);
    auto* rect = static_cast<int32_t*>(AllocateBlock(16));
    // Filling with -7 shows which of the four words were actually written.
    std::fill(rect, rect + 4, -7);
    PushNumber(static_cast<double>(control));
    PushNumber(Address(rect));
    EXPECT_EQ(Number(Builtin_getclientrect), 1);
    EXPECT_EQ((std::vector<int32_t>(rect, rect + 4)), (std::vector<int32_t>{0, 0, 100, 51}));
    std::fill(rect, rect + 4, -7);
    // A number that is not a window returns 0 and leaves the block untouched.
    PushNumber(123456);
    PushNumber(Address(rect));
    EXPECT_EQ(Number(Builtin_getclientrect), 0);
    EXPECT_EQ(rect[3], -7) << "nothing written for no window";
    FreeBlock(rect);
}

// A procedure put in front of a control that does to the messages carrying
// addresses what a script procedure passing them on with inherited does: it
// hands wParam and lParam on as 32-bit words. It notes every address those
// messages carried; one that does not fit a word goes on whole, so that a
// test goes on and reports it. It can also make up answers: a length, or a
// count copied that is larger than the buffer (with the buffer filled to its
// end and no terminator).
struct WordProbe {
    struct Carried {
        UINT message;
        uintptr_t address;
        const void* block;  // the low-memory block holding the address, or null
    };
    // The control's procedure before Install; every message the probe does not answer goes on to
    // it.
    static inline WNDPROC next = nullptr;
    static inline std::vector<Carried> carried;
    static inline UINT lengthMessage = 0;  // answered with madeUpLength
    static inline LRESULT madeUpLength = 0;
    static inline UINT overfilledMessage = 0;  // filled to the buffer's end, answered 5000

    // Saves the current procedure as next, puts Procedure in its place, and clears the noted
    // addresses and the made-up answers, so each Install starts without made-up answers.
    static void Install(HWND control) {
        next = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(control, GWL_WNDPROC, reinterpret_cast<intptr_t>(Procedure)));
        carried.clear();
        lengthMessage = overfilledMessage = 0;
    }
    // EM_GETSEL is the only listed message whose wParam is an address as well; for the others only
    // lParam is noted.
    static bool CarriesAddresses(UINT message, bool* inWParam) {
        *inWParam = message == EM_GETSEL;
        for (UINT m : {WM_SETTEXT, WM_GETTEXT, EM_GETSEL, EM_REPLACESEL, EM_GETLINE, LB_INSERTSTRING, LB_GETTEXT,
                       CB_INSERTSTRING, CB_GETLBTEXT})
            if (m == message) return true;
        return false;
    }
    static void Note(UINT message, uintptr_t address) {
        // GetContainingBlock finds the block the address lies in, giving null when it is in none.
        carried.push_back({message, address, GetContainingBlock(reinterpret_cast<const void*>(address))});
    }
    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // A length question is answered before any address handling, so its made-up value never
        // reaches the control.
        if (message == lengthMessage) return madeUpLength;
        bool inWParam = false;
        if (!CarriesAddresses(message, &inWParam)) return CallWindowProcW(next, window, message, wParam, lParam);
        if (inWParam) Note(message, wParam);
        Note(message, static_cast<uintptr_t>(lParam));
        if (message == overfilledMessage) {
            // To the end of the block (LB_GETTEXT tells no size), else of wParam's units.
            auto* buffer = reinterpret_cast<char16_t*>(lParam);
            const size_t blockSize = GetBlockSize(buffer);
            // A 10-byte block gives 5 units of 'x'. Without a block size, WM_GETTEXT falls back to
            // wParam's count and any other message fills nothing; the answer of 5000 exceeds any
            // of these buffers.
            const size_t units = blockSize ? blockSize / sizeof(char16_t) : message == WM_GETTEXT ? wParam : 0;
            for (size_t i = 0; i < units; ++i) buffer[i] = u'x';
            return 5000;
        }
        // An address at or above kLowMemoryLimit would be cut by the 32-bit cast, so it goes on
        // whole; the call still works and ExpectLowBlocksGone reports it.
        const bool fits = (!inWParam || wParam < kLowMemoryLimit) && static_cast<uintptr_t>(lParam) < kLowMemoryLimit;
        if (!fits) return CallWindowProcW(next, window, message, wParam, lParam);
        // Passing both words through uint32_t is what a script's 32-bit words would do; the
        // control works only if the addresses fit.
        return CallWindowProcW(next, window, message, static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
    }
};

// A result cell's text as UTF-16 (8-bit texts are ASCII in these tests).
std::u16string CellText(const StackEntry* cell) {
    // Same conversion as Text, for a cell already popped; narrow text is widened byte by byte.
    if (!cell->text) return {};
    if (cell->flags & kEntryWide) return reinterpret_cast<const char16_t*>(cell->text);
    return std::u16string(cell->text, cell->text + std::strlen(cell->text));
}

// Every address that the built-in's messages carried lay in a low-memory
// block and is gone once it returned (but for the result's own text).
void ExpectLowBlocksGone(const char* builtin, const void* result = nullptr) {
    // An empty record would mean the probe saw nothing, which would make the checks below pass
    // vacuously.
    ASSERT_FALSE(WordProbe::carried.empty()) << builtin << " sent no message with an address";
    for (const WordProbe::Carried& c : WordProbe::carried) {
        EXPECT_LT(c.address, kLowMemoryLimit) << builtin << " message " << c.message;
        EXPECT_NE(c.block, nullptr) << builtin << " message " << c.message << ": not in a low-memory block";
        // A block still alive passes only when it is the result's own text, which the caller still
        // holds.
        EXPECT_TRUE(!c.block || !IsLiveBlock(c.block) || c.block == result)
            << builtin << " message " << c.message << ": block left";
    }
    WordProbe::carried.clear();
}

TEST_F(ControlCallsTest, EditMessagesCarryLowMemoryThatScriptWordsReach) {
    const HWND edit = NewControl("EDIT", "hello world", ES_MULTILINE | ES_AUTOHSCROLL, form, nullptr, 200, 100);
    ASSERT_NE(edit, 0u);
    WordProbe::Install(edit);
    const double handle = static_cast<double>(edit);

    // setselstart and setsellength go through the probe together; only the second is checked, and
    // the check sees addresses from both.
    PushNumber(handle); PushNumber(6); Builtin_setselstart();
    PushNumber(handle); PushNumber(5); Builtin_setsellength();
    ExpectLowBlocksGone("setsellength");
    PushNumber(handle);
    EXPECT_EQ(Number(Builtin_getselstart), 6);
    ExpectLowBlocksGone("getselstart");
    PushNumber(handle);
    EXPECT_EQ(Number(Builtin_getsellength), 5);
    ExpectLowBlocksGone("getsellength");
    for (void (*handler)() : {Builtin_getseltext, Builtin_wgetseltext}) {
        PushNumber(handle);
        handler();
        const StackEntry* cell = PopStackEntry();
        EXPECT_EQ(CellText(cell), u"world");
        // The result's text is the one block allowed to stay alive after the call.
        ExpectLowBlocksGone("getseltext", cell->text);
    }
    PushNumber(handle); PushValue("there", 0, nullptr); Builtin_setseltext();
    ExpectLowBlocksGone("setseltext");
    // The selection is empty after setseltext, so "!" lands after "there", giving "hello there!".
    PushNumber(handle); PushWide(u"!"); Builtin_wsetseltext();
    ExpectLowBlocksGone("wsetseltext");
    for (void (*handler)() : {Builtin_gettext, Builtin_wgettext}) {
        PushNumber(handle);
        handler();
        const StackEntry* cell = PopStackEntry();
        EXPECT_EQ(CellText(cell), u"hello there!");
        ExpectLowBlocksGone("gettext", cell->text);
    }
    PushNumber(handle); PushValue("one\r\ntwo", 0, nullptr); Builtin_settext();
    ExpectLowBlocksGone("settext");
    EXPECT_EQ(WindowTitle(edit), u"one\r\ntwo");
    for (void (*handler)() : {Builtin_gettextline, Builtin_wgettextline}) {
        PushNumber(handle); PushNumber(1);
        handler();
        const StackEntry* cell = PopStackEntry();
        EXPECT_EQ(CellText(cell), u"two");
        ExpectLowBlocksGone("gettextline", cell->text);
    }
}

TEST_F(ControlCallsTest, ItemMessagesCarryLowMemoryThatScriptWordsReach) {
    for (const char* className : {"LISTBOX", "COMBOBOX"}) {
        const HWND list = NewControl(className, "", 0, form, nullptr);
        ASSERT_NE(list, 0u) << className;
        WordProbe::Install(list);
        const double handle = static_cast<double>(list);
        // setitem and wsetitem both carry their text in a low block that must be gone once they
        // return.
        PushNumber(handle); PushNumber(-1); PushValue("first", 0, nullptr); Builtin_setitem();
        ExpectLowBlocksGone("setitem");
        PushNumber(handle); PushNumber(-1); PushWide(u"second"); Builtin_wsetitem();
        ExpectLowBlocksGone("wsetitem");
        const char16_t* expected[] = {u"first", u"second"};
        for (int i = 0; i < 2; ++i) {
            for (void (*handler)() : {Builtin_getitem, Builtin_wgetitem}) {
                PushNumber(handle); PushNumber(i);
                handler();
                const StackEntry* cell = PopStackEntry();
                EXPECT_EQ(CellText(cell), expected[i]) << className << " " << i;
                ExpectLowBlocksGone("getitem", cell->text);
            }
        }
    }
}

// A control may answer any count: the text ends where the buffer does, and a
// length past anything the allocator serves gives an empty text.
TEST_F(ControlCallsTest, MadeUpAnswersStayInsideTheBuffer) {
    const HWND edit = NewControl("EDIT", "four", ES_AUTOHSCROLL, form, nullptr);
    const HWND list = NewControl("LISTBOX", "", 0, form, nullptr);
    ASSERT_NE(edit, 0u);
    ASSERT_NE(list, 0u);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"abc"));
    struct Case {
        HWND control;
        void (*handler)();
        bool indexed;
        UINT lengthMessage;
        LRESULT length;
        UINT overfilled;
        const char16_t* text;
    };
    const Case cases[] = {
        {edit, Builtin_gettext, false, 0, 0, WM_GETTEXT, u"xxxx"},
        {edit, Builtin_gettext, false, WM_GETTEXTLENGTH, 2, WM_GETTEXT, u"xx"},
        {edit, Builtin_gettext, false, WM_GETTEXTLENGTH, 0x7FFFFFFF, 0, u""},
        {edit, Builtin_gettext, false, WM_GETTEXTLENGTH, LRESULT{1} << 40, 0, u""},
        {list, Builtin_getitem, true, 0, 0, LB_GETTEXT, u"xxx"},
        {list, Builtin_getitem, true, LB_GETTEXTLEN, 0x7FFFFFFF, 0, u""},
    };
    for (const Case& c : cases) {
        WordProbe::Install(c.control);
        WordProbe::lengthMessage = c.lengthMessage;
        WordProbe::madeUpLength = c.length;
        WordProbe::overfilledMessage = c.overfilled;
        PushNumber(static_cast<double>(c.control));
        // getitem takes an item index after the handle; the text getters take only the handle.
        if (c.indexed) PushNumber(0);
        c.handler();
        const StackEntry* cell = PopStackEntry();
        EXPECT_EQ(CellText(cell), c.text) << c.length;
        // Only cases that overfill sent an address the probe noted, so only they are checked for
        // leftover blocks.
        if (c.overfilled) ExpectLowBlocksGone("a text read", cell->text);
        // Putting back the saved procedure matters: otherwise the next Install would save the
        // probe itself as next and call itself.
        SetWindowLongPtrW(c.control, GWL_WNDPROC, reinterpret_cast<intptr_t>(WordProbe::next));
    }
}

// 987654 is not a window: the getters give 0 or "", and the setters do nothing.
TEST_F(ControlCallsTest, NoWindowGivesTheFailureValues) {
    const double none = 987654;
    PushNumber(none);
    EXPECT_EQ(Number(Builtin_getselstart), 0);
    PushNumber(none);
    EXPECT_EQ(Number(Builtin_getsellength), 0);
    for (void (*handler)() : {Builtin_getseltext, Builtin_wgetseltext, Builtin_gettext, Builtin_wgettext}) {
        PushNumber(none);
        EXPECT_EQ(Text(handler).text, u"");
    }
    PushNumber(none); PushNumber(0);
    EXPECT_EQ(Text(Builtin_gettextline).text, u"");
    PushNumber(none);
    EXPECT_EQ(Number(Builtin_getfont), 0);
    PushNumber(none); PushValue("t", 0, nullptr); Builtin_settext();
    PushNumber(none); PushValue("t", 0, nullptr); Builtin_setseltext();
    PushNumber(none); PushNumber(3); Builtin_setselstart();
    PushNumber(none); PushNumber(3); Builtin_setsellength();
    PushNumber(none); PushNumber(0); Builtin_setfont();
    // No entry is left below the top of the stack, so none of the setters pushed a result.
    EXPECT_EQ(CurrentContext->stackTop->below, nullptr) << "the setters leave nothing";
}

}  // namespace
}  // namespace qob
