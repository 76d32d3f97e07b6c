// tests/platform/system_boxes_test.cpp
// The message box and the file dialogs as windows, driven by keys and taps
// injected while their modal loop runs: the buttons a style asks for, the
// default one focused, Enter, Esc, Tab and taps answering; the text broken
// at the screen's width and the icon's kind drawn; nothing reaching the
// windows under a box, which get the activation and the focus back; the
// open dialog's entries, folders opened and files chosen by a double tap or
// a name; the save dialog's extension and its question before it replaces a
// file; a loop with nothing left to wait for gives up.

#include "platform/system_boxes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/controls/standard_controls.h"
#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "platform/window_manager.h"
#include "tests/platform/temp_directory.h"

namespace qob::platform {
namespace {

// What the test does while a box's loop runs, one step per tick of a thread
// timer; the timer goes after the last step, so a box nobody answers finds
// nothing left to wait for.
std::vector<std::function<void()>> gSteps;
// The index of the next step to run; Plan resets it to 0.
size_t gNextStep = 0;
// The id SetTimer gave for the thread timer. RunNextStep kills it once every step has run.
uintptr_t gStepTimer = 0;

// Once the steps run out, the timer is killed. With IdlePolicy::Fail, a box still up then has
// nothing left to wait for and its loop gives up.
void RunNextStep(HWND, UINT, uintptr_t, uint32_t) {
    if (gNextStep >= gSteps.size()) {
        KillTimer(0, gStepTimer);
        return;
    }
    // A step may open a box of its own, whose loop runs the steps after it.
    const size_t step = gNextStep++;
    // The index is advanced before the call. A step that opens a box blocks here, and that box's
    // loop ticks this same timer, so it must carry on with the following steps, not repeat this
    // one.
    gSteps[step]();
}

// This must be called before the box is shown, because only the box's own loop runs the steps. It
// is a 20 ms thread timer with no window, and a new plan replaces the old steps and starts again
// from the first.
void Plan(std::vector<std::function<void()>> steps) {
    gSteps = std::move(steps);
    gNextStep = 0;
    gStepTimer = SetTimer(0, 0, 20, RunNextStep);
}

// What the window under the boxes heard.
std::vector<UINT> gHostInput;

// Only keyboard and mouse messages are recorded, so a non-empty gHostInput means input got past a
// box.
LRESULT BoxHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if ((message >= WM_KEYDOWN && message <= WM_KEYLAST) || (message >= WM_MOUSEMOVE && message <= WM_MOUSELAST))
        gHostInput.push_back(message);
    return DefWindowProcW(window, message, wParam, lParam);
}

std::u16string Text(HWND window) { return WindowTitle(window); }

// The sibling walk yields the newest child first, and inserting at the front reverses that.
// ButtonsOf depends on the result, since its order must match the left-to-right labels in
// kButtonCases.
std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.insert(children.begin(), child);  // creation order
    return children;
}

// The 64-unit buffer starts zeroed, so the name is always terminated; a longer class name would be
// cut short.
std::u16string ClassOf(HWND window) {
    char16_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The box in front: the active window while a box is up.
HWND Box() { return GetActiveWindow(); }

std::vector<HWND> ButtonsOf(HWND box) {
    std::vector<HWND> buttons;
    for (HWND child : Children(box))
        if (ClassOf(child) == kButtonClass) buttons.push_back(child);
    return buttons;
}

// Gives 0 when no button carries the label.
HWND ButtonLabelled(HWND box, std::u16string_view label) {
    for (HWND button : ButtonsOf(box))
        if (Text(button) == label) return button;
    return 0;
}

// GetWindowRect is in screen coordinates, and so is InjectTap, so this taps the middle of the
// control.
void Tap(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    InjectTap((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

// Both taps land on the same point, 20 pixels in from the left edge and y pixels down from the
// top.
void DoubleTap(HWND control, int32_t y) {
    RECT rect{};
    GetWindowRect(control, &rect);
    InjectTap(rect.left + 20, rect.top + y);
    InjectTap(rect.left + 20, rect.top + y);
}

// This copies no terminator; callers that need one push the 0 themselves.
std::vector<uint16_t> BoxUnits(std::u16string_view text) { return {text.begin(), text.end()}; }

// The height of a line in the control's font.
int LineHeightOf(HWND control) {
    // A memory DC is enough to measure text. Selecting the control's font makes tmHeight that
    // font's line height.
    const HDC dc = CreateCompatibleDC(0);
    SelectObject(dc, static_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    DeleteDC(dc);
    return metrics.tmHeight;
}

COLORREF ScreenAt(int32_t x, int32_t y) {
    // The screen is composed first, so the surface shows the windows as they are now. stride
    // counts pixels: with a stride of 240, (10, 2) is index 490.
    ComposeScreen();
    const Surface32& screen = ScreenSurface();
    return ColorFromPixel(screen.pixels[static_cast<size_t>(y) * static_cast<size_t>(screen.stride) + static_cast<size_t>(x)]);
}

class SystemBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWindowManager();
        // Fail makes a modal loop that has no timer and no input give up instead of blocking, and
        // ABoxThatNothingCanAnswerGivesUpWithZero relies on it.
        SetIdlePolicy(IdlePolicy::Fail);
        SetTestClock(1'000'000);
        gHostInput.clear();
        WNDCLASSW windowClass;
        windowClass.lpfnWndProc = BoxHostProc;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = u"BoxHost";
        ASSERT_NE(RegisterClassW(&windowClass), 0);
        // The host covers x 0 to 240 and y 26 to 320. The focused field lets the tests check that
        // the focus comes back after a box.
        host = CreateWindowExW(0, u"BoxHost", u"Host", WS_VISIBLE, 0, 26, 240, 294, 0, 0, 0, nullptr);
        field = CreateWindowExW(0, kEditClass, u"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, host, 5, 0, nullptr);
        SetFocus(field);
    }
    void TearDown() override {
        // Any steps left over capture locals of the test that just ended, so they are dropped.
        gSteps.clear();
        ResetWindowManager();
        ClearTestClock();
    }

    HWND host = 0;
    HWND field = 0;
};

// --- the message box --------------------------------------------------------------------

struct ButtonCase {
    // One of the MB_ button sets, with an optional MB_DEFBUTTON choice.
    uint32_t style;
    std::vector<std::u16string> labels;  // left to right
    std::u16string focused;              // the default button
    int enter;                           // what Enter answers
    int escape;                          // what Esc answers; 0: Esc does nothing
};

const ButtonCase kButtonCases[] = {
    {MB_OK, {u"OK"}, u"OK", IDOK, IDOK},
    {MB_OKCANCEL, {u"OK", u"Cancel"}, u"OK", IDOK, IDCANCEL},
    {MB_OKCANCEL | MB_DEFBUTTON2, {u"OK", u"Cancel"}, u"Cancel", IDCANCEL, IDCANCEL},
    {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {u"Abort", u"Retry", u"Ignore"}, u"Ignore", IDIGNORE, 0},
    {MB_YESNOCANCEL | MB_DEFBUTTON2, {u"Yes", u"No", u"Cancel"}, u"No", IDNO, IDCANCEL},
    {MB_YESNO, {u"Yes", u"No"}, u"Yes", IDYES, IDNO},
    {MB_RETRYCANCEL, {u"Retry", u"Cancel"}, u"Retry", IDRETRY, IDCANCEL},
    // A default beyond the row falls back to the first button.
    {MB_YESNO | MB_DEFBUTTON4, {u"Yes", u"No"}, u"Yes", IDYES, IDNO},
};

// Per style, the first step reads the row and the focus while the box is up, and the second
// presses Enter. The box must be gone by the time the call returns.
TEST_F(SystemBoxTest, ShowsTheStylesButtonsWithTheDefaultFocusedAndEnterAnswersIt) {
    for (const ButtonCase& c : kButtonCases) {
        SCOPED_TRACE(::testing::Message() << "style 0x" << std::hex << c.style);
        std::vector<std::u16string> labels;
        std::u16string focused;
        HWND box = 0;
        Plan({[&] {
                  box = Box();
                  for (HWND button : ButtonsOf(box)) labels.push_back(Text(button));
                  focused = Text(GetFocus());
              },
              [] { InjectKey(VK_RETURN); }});
        EXPECT_EQ(ShowMessageBoxWindow(u"Go on?", u"Question", c.style, host), c.enter);
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(focused, c.focused);
        EXPECT_NE(box, host);
        EXPECT_FALSE(IsWindow(box));
    }
}

TEST_F(SystemBoxTest, EscAnswersCancelOrNoOrTheLoneOkAndElseLeavesTheBoxUp) {
    for (const ButtonCase& c : kButtonCases) {
        SCOPED_TRACE(::testing::Message() << "style 0x" << std::hex << c.style);
        bool upAfterEsc = false;
        // Where Esc answers nothing, a tap on the first button ends the box.
        Plan({[] { InjectKey(VK_ESCAPE); }, [&] { upAfterEsc = IsWindowVisible(Box()) && Box() != host; },
              [] { Tap(ButtonsOf(Box()).front()); }});
        const int answer = ShowMessageBoxWindow(u"Go on?", u"Question", c.style, host);
        if (c.escape != 0) {
            EXPECT_EQ(answer, c.escape);
            EXPECT_FALSE(upAfterEsc);
        } else {
            EXPECT_EQ(answer, IDABORT);
            EXPECT_TRUE(upAfterEsc);
        }
    }
}

// Yes is the default. Tab goes to No, then Cancel, then wraps to Yes, and Shift+Tab goes back to
// Cancel. Enter then answers the focused Cancel, not the default.
TEST_F(SystemBoxTest, TabAndShiftTabMoveBetweenTheButtons) {
    std::vector<std::u16string> focus;
    Plan({[] { InjectKey(VK_TAB); }, [&] { focus.push_back(Text(GetFocus())); },
          [] { InjectKey(VK_TAB); }, [&] { focus.push_back(Text(GetFocus())); },
          [] { InjectKey(VK_TAB); }, [&] { focus.push_back(Text(GetFocus())); },
          [] { InjectKeyWithModifiers(VK_TAB, kModifierShift); }, [&] { focus.push_back(Text(GetFocus())); },
          [] { InjectKey(VK_RETURN); }});
    EXPECT_EQ(ShowMessageBoxWindow(u"Save the changes?", u"Notes", MB_YESNOCANCEL, host), IDCANCEL);
    EXPECT_EQ(focus, (std::vector<std::u16string>{u"No", u"Cancel", u"Yes", u"Cancel"}));
}

TEST_F(SystemBoxTest, ATapOnAButtonAnswersIt) {
    // Each pass makes a new plan and box. The expected answer follows the label that is tapped.
    for (const std::u16string label : {u"Abort", u"Retry", u"Ignore"}) {
        Plan({[&] { Tap(ButtonLabelled(Box(), label)); }});
        const int expected = label == u"Abort" ? IDABORT : label == u"Retry" ? IDRETRY : IDIGNORE;
        EXPECT_EQ(ShowMessageBoxWindow(u"The card is not ready.", u"Card", MB_ABORTRETRYIGNORE, host), expected);
    }
}

TEST_F(SystemBoxTest, TheWindowsUnderTheBoxGetNoInputAndGetTheFocusBackAfterIt) {
    HWND box = 0;
    RECT boxRect{};
    // Both taps miss the box: (2, 30) is just inside the host's top-left corner, and (230, 310)
    // near its bottom-right. The later checks on boxRect confirm the box lay clear of them.
    Plan({[&] {
              box = Box();
              GetWindowRect(box, &boxRect);
              // On the host beside the box, and keys while the host's field
              // had the focus before.
              InjectTap(2, 30);
              InjectTap(230, 310);
              InjectKey('A');
          },
          [&] {
              // A window under the box that takes the focus gets no keys either.
              SetFocus(field);
              InjectKey('B');
              InjectKey(VK_RETURN);
          }});
    // Clearing here leaves only what the host hears while the box is up.
    gHostInput.clear();
    EXPECT_EQ(ShowMessageBoxWindow(u"Careful", u"Note", MB_OKCANCEL, host), IDOK);
    EXPECT_TRUE(gHostInput.empty()) << gHostInput.size() << " input messages reached the host";
    EXPECT_EQ(Text(field), u"");
    EXPECT_GT(boxRect.left, 2);
    EXPECT_LT(boxRect.bottom, 310);
    EXPECT_EQ(GetActiveWindow(), host);
    EXPECT_EQ(GetFocus(), field);
    EXPECT_EQ(GetModalInputWindow(), 0u);
    // After the box the host hears its input again.
    InjectTap(120, 200);
    MSG message;
    while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    EXPECT_FALSE(gHostInput.empty());
}

TEST_F(SystemBoxTest, LongTextBreaksIntoLinesWithinTheScreen) {
    std::u16string text;
    // 12 copies of a 23-character phrase give 276 characters, far more than one line of the
    // screen's width.
    for (int i = 0; i < 12; ++i) text += u"a rather long sentence ";
    RECT boxRect{}, textRect{};
    int lineHeight = 0;
    Plan({[&] {
              GetWindowRect(Box(), &boxRect);
              for (HWND child : Children(Box()))
                  if (ClassOf(child) == kStaticClass) GetWindowRect(child, &textRect);
              for (HWND child : Children(Box()))
                  if (ClassOf(child) == kStaticClass) lineHeight = LineHeightOf(child);
          },
          [] { InjectKey(VK_RETURN); }});
    EXPECT_EQ(ShowMessageBoxWindow(text, u"Long", MB_OK, host), IDOK);
    const SIZE screen = ScreenSize();
    EXPECT_GE(boxRect.left, 0);
    EXPECT_LE(boxRect.right, screen.cx);
    // Four line heights is the least the broken text may take.
    EXPECT_GE(textRect.bottom - textRect.top, 4 * lineHeight);
    EXPECT_LE(textRect.right, boxRect.right);
}

struct IconCase {
    uint32_t icon;
    POINT at;  // in the icon's 32 x 32 square
    COLORREF colour;
};

// ClientToScreen turns the box's client origin into screen coordinates. The icon's 32 x 32 square
// sits 8 pixels in, so each case samples one pixel of it. With no icon, the centre of the square
// is the white box background.
TEST_F(SystemBoxTest, TheIconsKindIsDrawnLeftOfTheText) {
    const IconCase cases[] = {
        {MB_ICONSTOP, {16, 3}, RGB(208, 0, 0)},
        {MB_ICONQUESTION, {16, 3}, RGB(0, 64, 192)},
        {MB_ICONINFORMATION, {16, 3}, RGB(0, 64, 192)},
        {MB_ICONEXCLAMATION, {24, 28}, RGB(255, 208, 0)},
        {0, {16, 16}, RGB(255, 255, 255)},
    };
    for (const IconCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "icon 0x" << std::hex << c.icon);
        COLORREF seen = 0;
        RECT textRect{};
        POINT client{0, 0};
        Plan({[&] {
                  ClientToScreen(Box(), &client);
                  seen = ScreenAt(client.x + 8 + c.at.x, client.y + 8 + c.at.y);
                  for (HWND child : Children(Box()))
                      if (ClassOf(child) == kStaticClass) GetWindowRect(child, &textRect);
              },
              [] { InjectKey(VK_RETURN); }});
        EXPECT_EQ(ShowMessageBoxWindow(u"Something happened.", u"Icon", MB_OK | c.icon, host), IDOK);
        EXPECT_EQ(seen, c.colour);
        // The text begins after the icon, or at the margin without one.
        EXPECT_EQ(textRect.left - client.x, c.icon ? 8 + 32 + 8 : 8);
    }
}

TEST_F(SystemBoxTest, ABoxThatNothingCanAnswerGivesUpWithZero) {
    // Without a plan no timer exists, so the loop has nothing to wait for at once. The call then
    // gives 0 and still hands back the modal input and the activation.
    EXPECT_EQ(ShowMessageBoxWindow(u"Nobody is there", u"Alone", MB_OKCANCEL, host), 0);
    EXPECT_EQ(GetModalInputWindow(), 0u);
    EXPECT_EQ(GetActiveWindow(), host);
}

TEST_F(SystemBoxTest, BoxesNestAndEachGivesTheInputBackToTheOneUnderIt) {
    HWND outer = 0, inner = 0, modalAfterInner = 0;
    int innerAnswer = -1;
    // The first step blocks inside the inner box's loop, which runs the second step. Esc answers
    // No for a yes/no box, and the outer box becomes the modal window again. The third step, run
    // by the outer loop once more, answers it with Enter.
    Plan({[&] {
              outer = Box();
              // A box opened from the first one's loop (a timer's procedure).
              innerAnswer = ShowMessageBoxWindow(u"Inner", u"Inner", MB_YESNO, outer);
              modalAfterInner = GetModalInputWindow();
          },
          [&] {
              inner = Box();
              InjectKey(VK_ESCAPE);
          },
          [] { InjectKey(VK_RETURN); }});
    EXPECT_EQ(ShowMessageBoxWindow(u"Outer", u"Outer", MB_OKCANCEL, host), IDOK);
    EXPECT_NE(inner, outer);
    EXPECT_EQ(innerAnswer, IDNO);
    EXPECT_EQ(modalAfterInner, outer);
    EXPECT_EQ(GetModalInputWindow(), 0u);
}

// Every method is a no-op. It only lets SetScreenPresenter mark a thread as the one that shows the
// screen.
struct SilentPresenter : ScreenPresenter {
    void Present() override {}
    void PresentNow() override {}
    void Wait(uint32_t) override {}
    void Poll() override {}
    void Wake() override {}
};

TEST_F(SystemBoxTest, MessageBoxWShowsAWindowOnlyOnTheThreadThatPresentsTheScreen) {
    SilentPresenter presenter;
    std::FILE* output = std::tmpfile();
    SetMessageBoxOutput(output, output);
    const std::vector<uint16_t> caption = DecodeAnsi("Box");
    // Another thread shows the screen: here the box stays on the terminal
    // and answers its default at once.
    std::thread([&] { SetScreenPresenter(&presenter); }).join();
    EXPECT_FALSE(IsScreenPresentedHere());
    EXPECT_EQ(MessageBoxW(DecodeAnsi("headless"), caption, MB_OKCANCEL), IDOK);
    EXPECT_EQ(LiveWindowCount(), 2);  // the host and its field: no box was made
    SetScreenPresenter(&presenter);
    EXPECT_TRUE(IsScreenPresentedHere());
    std::u16string title, text;
    Plan({[&] {
              title = Text(Box());
              for (HWND child : Children(Box()))
                  if (ClassOf(child) == kStaticClass) text = Text(child);
          },
          [] { InjectKey(VK_ESCAPE); }});
    EXPECT_EQ(MessageBoxW(DecodeAnsi("in a window"), caption, MB_OKCANCEL), IDCANCEL);
    SetScreenPresenter(nullptr);
    SetMessageBoxOutput(nullptr, nullptr);
    EXPECT_EQ(title, u"Box");
    EXPECT_EQ(text, u"in a window");
    std::rewind(output);
    char lines[64] = {};
    // 9 bytes is "headless" plus its newline, so the windowed box wrote nothing to the output.
    EXPECT_EQ(std::fread(lines, 1, sizeof lines - 1, output), 9u);
    EXPECT_STREQ(lines, "headless\n");
    std::fclose(output);
}

// --- the file dialogs ----------------------------------------------------------------------

class FileDialogWindowTest : public SystemBoxTest {
protected:
    void SetUp() override {
        SystemBoxTest::SetUp();
        folder.Write("notes.txt", "n");
        folder.Write("Alpha.TXT", "a");
        folder.Write("picture.bmp", "p");
        // The hidden file matches *.txt, yet the listing tests expect it left out.
        folder.Write(".hidden.txt", "h");
        folder.Write("docs/inner.txt", "i");
        folder.Write("docs/deeper/x.txt", "x");
        folder.Write("Bin/readme", "r");
        // Pairs of description and patterns; the array's own terminator ends the list.
        static constexpr char16_t kFilter[] = u"Text files\0*.txt\0Pictures\0*.bmp;*.png\0";
        // The range includes the literal's own terminator after the explicit final \0, which gives
        // the filter the two zeros that end it.
        filter.assign(std::begin(kFilter), std::end(kFilter));
        // The start folder as zero-terminated UTF-16, to be passed as initialDirectory.
        start = BoxUnits(Wide(folder.Path()));
        start.push_back(0);
    }

    static std::u16string Wide(const std::string& text) {
        const std::vector<uint16_t> units = DecodeAnsi(text);
        return {units.begin(), units.end()};
    }

    // The record points into members, so they must outlive the dialog call. Each call zeroes the
    // 260-unit file buffer, which lets a cancelled dialog be seen as an empty Chosen().
    OPENFILENAMEW Record(const char16_t* title, uint32_t flags, const uint16_t* extension = nullptr) {
        file.assign(260, 0);
        titleUnits = BoxUnits(title);
        titleUnits.push_back(0);
        OPENFILENAMEW record{};
        record.structSize = sizeof record;
        record.owner = reinterpret_cast<void*>(host);
        record.filter = filter.data();
        record.file = file.data();
        record.maxFile = static_cast<uint32_t>(file.size());
        record.initialDirectory = start.data();
        record.title = titleUnits.data();
        record.flags = flags;
        record.defaultExtension = extension;
        return record;
    }

    // This reads up to the first zero, or to the end of the buffer if there is none.
    std::string Chosen() const {
        size_t length = 0;
        while (length < file.size() && file[length]) ++length;
        return EncodeAnsi(std::span<const uint16_t>(file.data(), length));
    }

    // The dialog's controls, by class, in creation order.
    static HWND Control(const char16_t* className, int index = 0) {
        for (HWND child : Children(Box()))
            if (ClassOf(child) == className && index-- == 0) return child;
        return 0;
    }
    static std::vector<std::u16string> ListItems() {
        const HWND list = Control(kListBoxClass);
        std::vector<std::u16string> items;
        const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            // The length plus 1 leaves room for the terminator that LB_GETTEXT writes, which
            // pop_back then removes.
            std::u16string item(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, u'\0');
            SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item.data()));
            item.pop_back();
            items.push_back(item);
        }
        return items;
    }
    static int RowOf(const std::u16string& item) {
        const std::vector<std::u16string> items = ListItems();
        // An item that is not there gives the item count.
        return static_cast<int>(std::find(items.begin(), items.end(), item) - items.begin());
    }
    // A double tap on an item of the list (all items are shown: it is tall enough).
    static void DoubleTapItem(const std::u16string& item) {
        const HWND list = Control(kListBoxClass);
        // With an item height of 16, row 2 is tapped 1 + 32 + 4 = 37 pixels below the list's top.
        DoubleTap(list, 1 + RowOf(item) * static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0)) + 4);
    }
    // Focusing the edit first makes the injected text land in the name field, whatever had the
    // focus.
    static void Type(std::u16string_view text) {
        SetFocus(Control(kEditClass));
        InjectText(text);
    }

    qob::testing::TempDirectory folder;
    std::vector<uint16_t> filter, start, titleUnits, file;
};

TEST_F(FileDialogWindowTest, ListsFoldersFirstThenTheFilesTheChosenPatternMatches) {
    std::vector<std::u16string> text, pictures, types;
    std::u16string title;
    Plan({[&] {
              title = Text(Box());
              text = ListItems();
              const HWND type = Control(kComboBoxClass);
              // Each type entry's description is read into a 32-unit buffer.
              for (LRESULT i = 0; i < SendMessageW(type, CB_GETCOUNT, 0, 0); ++i) {
                  char16_t item[32] = {};
                  SendMessageW(type, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
                  types.push_back(item);
              }
              // The second pattern pair through the drop-down list's keys.
              SetFocus(type);
              InjectKey(VK_DOWN);
          },
          [&] { pictures = ListItems(); }, [] { InjectKey(VK_ESCAPE); }});
    OPENFILENAMEW record = Record(u"Open...", OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    EXPECT_EQ(ShowFileDialogWindow(FileDialogKind::Open, &record), 0);
    EXPECT_EQ(title, u"Open...");
    EXPECT_EQ(types, (std::vector<std::u16string>{u"Text files", u"Pictures"}));
    // Folders come first after "[..]", then the files matching *.txt. Alpha.TXT matches despite
    // its case, and .hidden.txt is not listed.
    EXPECT_EQ(text, (std::vector<std::u16string>{u"[..]", u"[Bin]", u"[docs]", u"Alpha.TXT", u"notes.txt"}));
    EXPECT_EQ(pictures, (std::vector<std::u16string>{u"[..]", u"[Bin]", u"[docs]", u"picture.bmp"}));
    EXPECT_EQ(Chosen(), "");
}

TEST_F(FileDialogWindowTest, ADoubleTapOpensAFolderAndChoosesAFile) {
    std::u16string label;
    std::vector<std::u16string> inside, up;
    Plan({[] { DoubleTapItem(u"[docs]"); },
          [&] {
              label = Text(Control(kStaticClass));
              inside = ListItems();
              DoubleTapItem(u"[..]");
          },
          [&] {
              up = ListItems();
              DoubleTapItem(u"[docs]");
          },
          [] { DoubleTapItem(u"inner.txt"); }});
    OPENFILENAMEW record = Record(u"Open...", OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    EXPECT_EQ(ShowFileDialogWindow(FileDialogKind::Open, &record), 1);
    EXPECT_EQ(Chosen(), folder.Join("docs/inner.txt"));
    EXPECT_EQ(inside, (std::vector<std::u16string>{u"[..]", u"[deeper]", u"inner.txt"}));
    // The label shows the folder now open, ending in its name.
    EXPECT_EQ(label.substr(label.size() - 5), u"/docs");
    EXPECT_EQ(up[1], u"[Bin]");
}

TEST_F(FileDialogWindowTest, ATappedFileFillsTheNameAndEnterChoosesIt) {
    std::u16string name;
    Plan({[] {
              const HWND list = Control(kListBoxClass);
              RECT rect{};
              GetWindowRect(list, &rect);
              // 5 pixels below a row's top is inside that row, so this single tap selects
              // notes.txt without choosing it.
              InjectTap(rect.left + 20,
                        rect.top + 5 + RowOf(u"notes.txt") * static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0)));
          },
          [&] {
              name = Text(Control(kEditClass));
              InjectKey(VK_RETURN);
          }});
    OPENFILENAMEW record = Record(u"Open...", OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    EXPECT_EQ(ShowFileDialogWindow(FileDialogKind::Open, &record), 1);
    EXPECT_EQ(name, u"notes.txt");
    EXPECT_EQ(Chosen(), folder.Join("notes.txt"));
}

TEST_F(FileDialogWindowTest, OpenRefusesAMissingFileWithABoxAndStaysUntilCancelled) {
    std::u16string question;
    bool stillUp = false;
    // OFN_FILEMUSTEXIST makes Enter on a missing name raise a message box in front of the dialog.
    // The second step reads that box and dismisses it, and the third finds the dialog still up and
    // cancels it.
    Plan({[] {
              Type(u"missing.txt");
              InjectKey(VK_RETURN);
          },
          [&] {
              for (HWND child : Children(Box()))
                  if (ClassOf(child) == kStaticClass) question = Text(child);
              InjectKey(VK_RETURN);
          },
          [&] {
              stillUp = ClassOf(Box()) != u"BoxHost";
              Tap(ButtonLabelled(Box(), u"Cancel"));
          }});
    OPENFILENAMEW record = Record(u"Open...", OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    EXPECT_EQ(ShowFileDialogWindow(FileDialogKind::Open, &record), 0);
    EXPECT_EQ(question, u"missing.txt\nThe file was not found.");
    EXPECT_TRUE(stillUp);
    EXPECT_EQ(Chosen(), "");
    EXPECT_EQ(GetActiveWindow(), host);
}

TEST_F(FileDialogWindowTest, ATypedFolderOpensAndANameInItIsChosen) {
    std::vector<std::u16string> inside;
    Plan({[] {
              // The typed "DOCS" opens the folder "docs", but Chosen gives the path with the
              // spelling on disk.
              Type(u"DOCS/deeper");
              InjectKey(VK_RETURN);
          },
          [&] {
              inside = ListItems();
              Type(u"x.txt");
              InjectKey(VK_RETURN);
          }});
    OPENFILENAMEW record = Record(u"Open...", OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    EXPECT_EQ(ShowFileDialogWindow(FileDialogKind::Open, &record), 1);
    EXPECT_EQ(inside, (std::vector<std::u16string>{u"[..]", u"x.txt"}));
    EXPECT_EQ(Chosen(), folder.Join("docs/deeper/x.txt"));
}

TEST_F(FileDialogWindowTest, SaveAddsTheExtensionAndAsksBeforeItReplacesAFile) {
    const std::vector<uint16_t> extension{'t', 'x', 't', 0};
    std::u16string question, focused;
    // "notes" takes the default extension and names an existing file, so a question box opens with
    // No focused. Enter answers No and the dialog stays. The second Enter in the dialog asks
    // again, and the tap on Yes accepts.
    Plan({[] {
              Type(u"notes");
              InjectKey(VK_RETURN);
          },
          [&] {
              for (HWND child : Children(Box()))
                  if (ClassOf(child) == kStaticClass) question = Text(child);
              focused = Text(GetFocus());
              InjectKey(VK_RETURN);  // No, the default: the dialog stays
          },
          [] { InjectKey(VK_RETURN); },
          [] { Tap(ButtonLabelled(Box(), u"Yes")); }});
    OPENFILENAMEW record = Record(u"Save As...", OFN_OVERWRITEPROMPT, extension.data());
    EXPECT_EQ(ShowFileDialogWindow(FileDialogKind::Save, &record), 1);
    EXPECT_EQ(question, u"notes.txt already exists.\nDo you want to replace it?");
    EXPECT_EQ(focused, u"No");
    EXPECT_EQ(Chosen(), folder.Join("notes.txt"));
}

TEST_F(FileDialogWindowTest, SaveTakesANewNameAtOnceAndEscCancels) {
    const std::vector<uint16_t> extension{'t', 'x', 't', 0};
    Plan({[] {
              // A name that already has an extension keeps it, and a new file needs no question.
              Type(u"fresh.log");
              InjectKey(VK_RETURN);
          }});
    OPENFILENAMEW record = Record(u"Save As...", OFN_OVERWRITEPROMPT, extension.data());
    EXPECT_EQ(ShowFileDialogWindow(FileDialogKind::Save, &record), 1);
    EXPECT_EQ(Chosen(), folder.Join("fresh.log"));

    // A fresh Record zeroes the buffer, so Esc leaves it empty and the call gives 0.
    Plan({[] { Type(u"other"); }, [] { InjectKey(VK_ESCAPE); }});
    record = Record(u"Save As...", OFN_OVERWRITEPROMPT, extension.data());
    EXPECT_EQ(ShowFileDialogWindow(FileDialogKind::Save, &record), 0);
    EXPECT_EQ(Chosen(), "");
}

TEST_F(FileDialogWindowTest, APathLongerThanTheBufferIsRefusedAsACancel) {
    Plan({[] { DoubleTapItem(u"notes.txt"); }});
    OPENFILENAMEW record = Record(u"Open...", OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    // The full path needs its length plus one unit, so the dialog refuses it, gives 0 and leaves
    // file[0] zero.
    record.maxFile = static_cast<uint32_t>(folder.Join("notes.txt").size());  // no room for the terminator
    EXPECT_EQ(ShowFileDialogWindow(FileDialogKind::Open, &record), 0);
    EXPECT_EQ(file[0], 0);
}

}  // namespace
}  // namespace qob::platform
