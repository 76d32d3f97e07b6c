// tests/windows/forms_test.cpp
// Forms: creation, the close of first, second and modal forms, the results
// 0, 1 and 2 of the event procedure, the record's end with its window and
// class, the "Desktop" rule, and the bridge to the game (taps to sprites, the
// sprite the stylus left, focus) with fakes of the engine and the sound.

#include "windows/forms.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>

#include "platform/input.h"
#include "platform/shell.h"
#include "platform/window_manager.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/value_stack.h"
#include "runtime/vm/vm.h"
#include "script_windows_support.h"
#include "windows/event_calls.h"
#include "windows/game_link.h"
#include "windows/message_loop.h"
#include "windows/window_records.h"

namespace qob {
namespace {

using testing::Address;
using platform::HWND;

// Fixture for forms, adding a helper that drives newform the way a script does.
class FormsTest : public testing::ScriptWindowsTest {
protected:
    // newform through its built-in.
    HWND NewForm(const char* title, const char* className, Instruction* procedure) {
        // Arguments go on as title, class name, then the procedure's address; the built-in leaves
        // the new handle on the stack, 0 when no form is made.
        PushValue(title, 0, nullptr);
        PushValue(className, 0, nullptr);
        PushNumber(Address(procedure));
        Builtin_newform();
        return static_cast<HWND>(PopNumber());
    }
};

// Prints the messages it hears (other than the busy ones) and answers 1; the
// close procedures answer their number to WM_CLOSE.
constexpr const char* kFormProcedures = R"(
FORCELINK FUNC onform(w$, m$, x$, y$)
  IF (m$ == 1 OR m$ == 16 OR m$ == 2 OR m$ == 513 OR m$ == 514 OR m$ == 1026 OR m$ == 7 OR m$ == 8)
    showmessage("form ", m$, " ", x$, " ", y$);
  END;
  RETURN(1);
END;
FORCELINK FUNC close0(w$, m$, x$, y$) IF (m$ == 16) showmessage("close"); RETURN(0); END; RETURN(1); END;
FORCELINK FUNC close1(w$, m$, x$, y$) IF (m$ == 16) showmessage("close"); RETURN(1); END; RETURN(1); END;
FORCELINK FUNC close2(w$, m$, x$, y$) IF (m$ == 16) showmessage("close"); RETURN(2); END; RETURN(1); END;
FORCELINK FUNC onsprite(s$, m$, x$, y$)
  showmessage("sprite ", m$, " ", x$, " ", y$);
  RETURN(0);
END;
)";

TEST_F(FormsTest, NewformMakesAShownFormAboveItsMenuBarAndDeliversCreateOnce) {
    platform::StartShell();
    ProgramContext* application = Load(kFormProcedures);
    const HWND form = NewForm("Title", "MyForm", Procedure(application, "onform"));
    ASSERT_NE(form, 0u);
    EXPECT_TRUE(platform::IsWindowVisible(form)) << "the form's own hide in WM_SHOWWINDOW found it still hidden";
    EXPECT_EQ(platform::WindowTitle(form), u"Title");
    platform::RECT rect{};
    platform::GetWindowRect(form, &rect);
    // The form starts just below the task bar and ends at 320 less the menu bar's height, so its
    // bar stays visible beneath it.
    EXPECT_EQ(rect.top, platform::kTaskBarHeight);
    EXPECT_EQ(rect.bottom, 320 - platform::kMenuBarHeight) << "shortened by the bar";
    ProgramContext* owner = nullptr;
    const WindowRecord* record = FindWindowRecordByHandle(form, &owner);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(owner, application);
    EXPECT_TRUE(record->firstWindow);
    EXPECT_TRUE(platform::IsWindowVisible(record->menuBar));
    EXPECT_STREQ(record->className, "MyForm");
    // onform prints message 1 exactly once, with zero wParam and lParam; a repeat would show as a
    // second line.
    EXPECT_EQ(Output(), "form 1 0 0\n");
    EXPECT_EQ(platform::GetActiveWindow(), form);
}

TEST_F(FormsTest, NewformexGivesTheHeightAskedForWithAHiddenBar) {
    ProgramContext* application = Load(kFormProcedures);
    PushValue("Ex", 0, nullptr);
    PushValue("ExForm", 0, nullptr);
    // After title and class name come six numbers and the procedure; the last four numbers shown
    // give left 10, top 40, width 100 and height 120, as the rectangle checks confirm.
    for (double value : {0.0, static_cast<double>(platform::WS_VISIBLE), 10.0, 40.0, 100.0, 120.0,
                         Address(Procedure(application, "onform"))})
        PushNumber(value);
    Builtin_newformex();
    const HWND form = static_cast<HWND>(PopNumber());
    ASSERT_NE(form, 0u);
    platform::RECT rect{};
    platform::GetWindowRect(form, &rect);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 40);
    EXPECT_EQ(rect.right - rect.left, 100);
    EXPECT_EQ(rect.bottom - rect.top, 120);
    const WindowRecord* record = FindWindowRecordByHandle(form, nullptr);
    ASSERT_NE(record, nullptr);
    // Unlike newform, the form keeps the height asked for, its menu bar stays hidden and the
    // record is marked noSettingChange.
    EXPECT_FALSE(platform::IsWindowVisible(record->menuBar));
    EXPECT_TRUE(record->noSettingChange);
}

TEST_F(FormsTest, AnEmptyOrTakenClassNameGivesNoForm) {
    ProgramContext* application = Load(kFormProcedures);
    // An empty class name yields handle 0.
    EXPECT_EQ(NewForm("T", "", Procedure(application, "onform")), 0u);
    platform::WNDCLASSW dialog;
    dialog.lpfnWndProc = platform::DefWindowProcW;
    dialog.hCursor = 1;
    dialog.lpszClassName = u"DialogName";
    ASSERT_NE(platform::RegisterClassW(&dialog), 0);
    // A class already registered under the same name in other letter case counts as taken: no form
    // is made and the program keeps no window record.
    EXPECT_EQ(NewForm("T", "dialogname", Procedure(application, "onform")), 0u);
    EXPECT_EQ(application->windows, nullptr);
}

TEST_F(FormsTest, ABadProcedureValueNeverRuns) {
    ProgramContext* application = Load(kFormProcedures);
    ProgramContext* other = Load("FORCELINK FUNC theirs(w$, m$, x$, y$) showmessage(\"theirs\"); RETURN(1); END;");
    Instruction* theirs = Procedure(other, "theirs");
    CurrentContext = application;
    Output();
    // Zero, an arbitrary number and another program's procedure start: each still makes a form,
    // but its record holds no event procedure, so nothing ever prints.
    const double values[] = {0, 12345, Address(theirs)};
    int n = 0;
    for (double value : values) {
        // A new class name on each pass, because a taken name gives no form.
        const std::string className = "F" + std::to_string(n++);
        PushValue("T", 0, nullptr);
        PushValue(className.c_str(), 0, nullptr);
        PushNumber(value);
        Builtin_newform();
        const HWND form = static_cast<HWND>(PopNumber());
        ASSERT_NE(form, 0u);
        EXPECT_EQ(FindWindowRecordByHandle(form, nullptr)->eventProcedure, nullptr) << value;
    }
    EXPECT_EQ(Output(), "");
}

TEST_F(FormsTest, ClosingTheFirstFormEndsItsProgramOnceEvenWhenClosedTwice) {
    ProgramContext* application = Load(kFormProcedures);
    const HWND form = NewForm("T", "First", Procedure(application, "onform"));
    Output();
    CurrentContext = nullptr;  // the message loop runs no script code of its own
    // Two closes are queued before pumping; the first ends the program, and the second must
    // neither end it again nor reach the gone window.
    ASSERT_TRUE(platform::PostMessageW(form, platform::WM_CLOSE, 0, 0));
    ASSERT_TRUE(platform::PostMessageW(form, platform::WM_CLOSE, 0, 0));
    Pump();
    EXPECT_FALSE(IsLiveContext(application));
    EXPECT_FALSE(platform::IsWindow(form));
    // No window of any kind remains.
    EXPECT_EQ(platform::LiveWindowCount(), 0);
}

TEST_F(FormsTest, CloseResultsZeroOneAndTwo) {
    struct Case {
        const char* procedure;
        bool closed;
        platform::LRESULT returned;
    };
    // For a second form, result 0 refuses the close with reply 1, result 2 refuses it with reply
    // 0, and result 1 lets the form be destroyed with reply 0.
    const Case cases[] = {{"close0", false, 1}, {"close2", false, 0}, {"close1", true, 0}};
    for (const Case& c : cases) {
        ProgramContext* application = Load(kFormProcedures);
        // The second form of the program: a close it lets through destroys it.
        NewForm("first", "A", Procedure(application, "onform"));
        const HWND form = NewForm("second", "B", Procedure(application, c.procedure));
        Output();
        EXPECT_EQ(platform::SendMessageW(form, platform::WM_CLOSE, 0, 0), c.returned) << c.procedure;
        EXPECT_EQ(platform::IsWindow(form), !c.closed) << c.procedure;
        if (!c.closed) {
            EXPECT_TRUE(platform::IsWindowVisible(form)) << c.procedure << ": neither hidden nor closed";
        }
        // (The first form then takes the focus back, and says so.)
        EXPECT_EQ(Output().substr(0, 6), "close\n");
        if (c.closed) {
            // Its record went with it, and its class: the name is free again.
            EXPECT_EQ(FindWindowRecordByHandle(form, nullptr), nullptr);
            platform::WNDCLASSW info;
            EXPECT_FALSE(platform::GetClassInfoW(0, u"B", &info));
        }
        // Each case loads its own program, so this one is ended to leave no forms behind for the
        // next.
        EndProgramContext(application);
    }
}

TEST_F(FormsTest, AModalFirstFormOnlySetsTheModalResult) {
    ProgramContext* application = Load(kFormProcedures);
    const HWND form = NewForm("T", "Modal", Procedure(application, "onform"));
    WindowRecord* record = FindWindowRecordByHandle(form, nullptr);
    // Marked modal, the first form's close only sets ModalResult to 2: the window stays and no
    // kEndApplicationMessage is queued.
    record->modal = 1;
    ModalResult = 0;
    platform::SendMessageW(form, platform::WM_CLOSE, 0, 0);
    EXPECT_EQ(ModalResult, 2);
    EXPECT_TRUE(platform::IsWindow(form));
    platform::MSG message;
    EXPECT_FALSE(platform::PeekQueuedMessage(&message, 0, kEndApplicationMessage, kEndApplicationMessage, false));
}

TEST_F(FormsTest, DestroyingTheRecordDestroysTheWindowBeforeTheClassGoes) {
    ProgramContext* application = Load(kFormProcedures);
    const HWND form = NewForm("T", "Gone", Procedure(application, "onform"));
    // Freeing the form's records destroys its window first; only then can its class go, which the
    // later RegisterClassW of the same name shows.
    FreeWindowRecords(form);
    EXPECT_FALSE(platform::IsWindow(form));
    platform::WNDCLASSW dialog;
    dialog.lpfnWndProc = platform::DefWindowProcW;
    dialog.hCursor = 1;
    dialog.lpszClassName = u"Gone";
    EXPECT_NE(platform::RegisterClassW(&dialog), 0) << "the form class is unregistered";
}

TEST_F(FormsTest, AFormSentBehindTheDesktopClosesItself) {
    platform::StartShell();
    ProgramContext* application = Load(kFormProcedures);
    const HWND form = NewForm("T", "Behind", Procedure(application, "onform"));
    Output();
    // Putting the form behind the desktop window makes it queue a WM_CLOSE to itself, found by the
    // peek below.
    platform::SetWindowPos(form, platform::GetDesktopWindow(), 0, 0, 0, 0,
                           platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
    platform::MSG message{};
    ASSERT_TRUE(platform::PeekQueuedMessage(&message, form, 0, 0, false));
    EXPECT_EQ(message.message, platform::WM_CLOSE);
}

TEST_F(FormsTest, TheBackColourFillsTheFormAndNoneLeavesItWhite) {
    ProgramContext* application = Load(kFormProcedures);
    const HWND form = NewForm("T", "Coloured", Procedure(application, "onform"));
    Pump();
    platform::ComposeScreen();
    const platform::Surface32& screen = platform::ScreenSurface();
    // Reads a screen pixel with the top byte masked off, so only the colour is compared.
    auto at = [&](int x, int y) { return screen.pixels[static_cast<size_t>(y) * screen.stride + x] & 0xFFFFFF; };
    EXPECT_EQ(at(120, 150), 0xFFFFFFu) << "no back colour: white";
    FindWindowRecordByHandle(form, nullptr)->backColour = platform::RGB(0x12, 0x34, 0x56);
    platform::InvalidateRect(form, nullptr, true);
    Pump();
    platform::ComposeScreen();
    EXPECT_EQ(at(120, 150), 0x123456u);
    // The fill also reaches the form's top-left pixel, just below the task bar.
    EXPECT_EQ(at(0, platform::kTaskBarHeight), 0x123456u);
}

TEST_F(FormsTest, AColouredControlGetsOneBrushPerColourHoweverOftenItPaints) {
    ProgramContext* application = Load(kFormProcedures);
    const HWND form = NewForm("T", "Controls", Procedure(application, "onform"));
    platform::WNDCLASSW windowClass;
    windowClass.lpfnWndProc = platform::DefWindowProcW;
    windowClass.lpszClassName = u"Control";
    ASSERT_NE(platform::RegisterClassW(&windowClass), 0);
    const HWND control = platform::CreateWindowExW(0, u"Control", u"", platform::WS_CHILD, 0, 0, 10, 10, form, 1, 0, nullptr);
    // The control gets a record carrying only colours; its parent form answers WM_CTLCOLORSTATIC
    // from that record.
    WindowRecord* record = AddWindowRecord(application, control, nullptr, 0, nullptr);
    record->backColour = platform::RGB(1, 2, 3);
    const platform::HDC dc = platform::GetDC(control);
    const auto first = platform::SendMessageW(form, platform::WM_CTLCOLORSTATIC, dc, static_cast<platform::LPARAM>(control));
    const auto second = platform::SendMessageW(form, platform::WM_CTLCOLORSTATIC, dc, static_cast<platform::LPARAM>(control));
    EXPECT_NE(first, 0);
    // Painting twice returns the same brush: one brush is kept per colour and reused.
    EXPECT_EQ(first, second);
    EXPECT_EQ(platform::GetBkColor(dc), platform::RGB(1, 2, 3));
    record->backColour = 0;
    record->textColour = platform::RGB(9, 9, 9);
    // With back colour 0 there is no brush of its own; the form answers the system button-face
    // brush but still applies the text colour.
    EXPECT_EQ(platform::SendMessageW(form, platform::WM_CTLCOLORSTATIC, dc, static_cast<platform::LPARAM>(control)),
              static_cast<platform::LRESULT>(platform::GetSysColorBrush(platform::COLOR_BTNFACE)));
    EXPECT_EQ(platform::GetTextColor(dc), platform::RGB(9, 9, 9));
    platform::ReleaseDC(control, dc);
    // Frees the kept brushes so none outlives the test.
    DeleteControlColourBrushes();
}

// --- the game fakes ------------------------------------------------------------------

struct FakeSprite {
    // Sprite position in game coordinates, from which tap points are made relative.
    double x, y;
    uint64_t options;
    Instruction* procedure;
    ProgramContext* owner;
    // Cleared to stand for a sprite the engine deleted; both fakes then ignore it.
    bool live;
    platform::RECT area;  // game coordinates it covers
};
// Fake engine state keyed by sprite handle, each handle being the sprite's own address; the
// counters count calls of the sound hooks.
std::map<const void*, FakeSprite*> gSprites;
int gPauses = 0;
int gResumes = 0;

// Stands in for the engine's hit test: the first live sprite whose area holds the point, left and
// top inclusive, right and bottom exclusive; the third argument is ignored.
void* FakeFind(int32_t x, int32_t y, int32_t) {
    for (auto& [key, sprite] : gSprites)
        if (sprite->live && x >= sprite->area.left && x < sprite->area.right && y >= sprite->area.top &&
            y < sprite->area.bottom)
            return sprite;
    return nullptr;
}

// Stands in for the engine's sprite description: unknown or dead handles fail, others fill the
// view from the fake's fields with false as the last one.
bool FakeDescribe(const void* handle, SpriteView* view) {
    const auto found = gSprites.find(handle);
    if (found == gSprites.end() || !found->second->live) return false;
    const FakeSprite& s = *found->second;
    *view = SpriteView{s.x, s.y, s.options, s.procedure, s.owner, false};
    return true;
}

class GameFormsTest : public FormsTest {
protected:
    // Each test starts with every hook on the fakes and with an empty map and zero counters, since
    // these globals are shared by all tests.
    void SetUp() override {
        FormsTest::SetUp();
        gSprites.clear();
        gPauses = gResumes = 0;
        FindSpriteAtPoint = FakeFind;
        DescribeSprite = FakeDescribe;
        PauseSoundOutput = [] { ++gPauses; };
        ResumeSoundOutput = [] { ++gResumes; };
    }
    void TearDown() override {
        // Clears the map so no pointer to a test's local sprite outlives it.
        gSprites.clear();
        FormsTest::TearDown();
    }
};

TEST_F(GameFormsTest, TapsReachTheSpriteUnderThemAndTheSpriteLeftHearsMessage1026Once) {
    ProgramContext* application = Load(kFormProcedures);
    const HWND form = NewForm("Game", "GameForm", Procedure(application, "onform"));
    // Marks this form as the game window, so taps on it go to sprites as well.
    GameWindow = form;
    // The x offset 100.5 acts as 100, as the expected game points show.
    ViewOffset = {100.5, 10};
    // Game point = client point + (100, 10).
    FakeSprite sprite{150, 50, kSpriteFixedY, Procedure(application, "onsprite"), application, true,
                      {140, 40, 180, 80}};
    FakeSprite* handle = &sprite;
    gSprites[handle] = handle;
    Output();
    platform::InjectTap(60, 26 + 45);  // client (60, 45): game (160, 55)
    Pump();
    // Relative point: 160 - 150 = 10; y fixed to the screen: 55 - 50 - 10 = -5.
    EXPECT_EQ(Output(), "sprite 513 10 -5\nform 513 160 55\nsprite 514 10 -5\nform 514 160 55\n");
    // Press and release each reach the sprite before the form, which hears the game point; the
    // sprite under the stylus becomes the hovered one.
    EXPECT_EQ(HoveredSprite, handle);
    platform::InjectTap(0, 26);  // empty space: game (100, 10)
    Pump();
    // On the tap at game (100, 10) the sprite left first hears 1026, with 100 - 150 = -50 and 10 -
    // 50 - 10 = -50; then only the form hears press and release, and nothing is hovered.
    EXPECT_EQ(Output(), "sprite 1026 -50 -50\nform 513 100 10\nform 514 100 10\n");
    EXPECT_EQ(HoveredSprite, nullptr);
}

TEST_F(GameFormsTest, ASpriteThatIsNoLongerLiveIsNotCalledWhenTheStylusLeavesIt) {
    ProgramContext* application = Load(kFormProcedures);
    const HWND form = NewForm("Game", "GameForm2", Procedure(application, "onform"));
    GameWindow = form;
    FakeSprite sprite{0, 0, 0, Procedure(application, "onsprite"), application, true, {0, 0, 50, 50}};
    gSprites[&sprite] = &sprite;
    platform::InjectStylus(10, 36, platform::StylusAction::Down);
    Pump();
    ASSERT_EQ(HoveredSprite, &sprite);
    sprite.live = false;  // deleted by the engine
    Output();
    platform::InjectStylus(10, 36, platform::StylusAction::Up);
    Pump();
    // The release reaches only the form: the hovered sprite is dead, so it is not told the stylus
    // left, and the hovered handle is cleared.
    EXPECT_EQ(Output(), "form 514 10 10\n");
    EXPECT_EQ(HoveredSprite, nullptr);
}

TEST_F(GameFormsTest, FocusLossPausesTheGameAndSoundAndItsReturnResumesThem) {
    ProgramContext* application = Load(kFormProcedures);
    const HWND form = NewForm("Game", "FocusForm", Procedure(application, "onform"));
    GameWindow = form;
    GameState = 0;
    // Dirty-rect mode 1 with a full-screen rectangle; regaining focus then queues exactly one
    // rectangle.
    GameDirtyRects.mode = 1;
    GameDirtyRects.screen = {0, 0, 240, 320};
    platform::SendMessageW(form, platform::WM_KILLFOCUS, 0, 0);
    // Losing focus while running (state 0) moves to state 1 and pauses the sound once.
    EXPECT_EQ(GameState, 1);
    EXPECT_EQ(gPauses, 1);
    platform::SendMessageW(form, platform::WM_SETFOCUS, 0, 0);
    EXPECT_EQ(GameState, 0);
    EXPECT_EQ(gResumes, 1);
    EXPECT_EQ(GameDirtyRects.count, 1);
    // Suspended by the program: focus changes leave it so.
    GameState = 2;
    platform::SendMessageW(form, platform::WM_KILLFOCUS, 0, 0);
    platform::SendMessageW(form, platform::WM_SETFOCUS, 0, 0);
    // Neither focus change touched state 2 or called a sound hook.
    EXPECT_EQ(GameState, 2);
    EXPECT_EQ(gPauses, 1);
    EXPECT_EQ(gResumes, 1);
}

// A second form's own focus changes neither pause nor resume the game, nor
// bring the game window back over it: the game stays paused while the other
// form has the focus, and runs again when the game window gets it back.
TEST_F(GameFormsTest, OnlyTheGameWindowsOwnFocusChangesPauseAndResumeTheGame) {
    ProgramContext* application = Load(kFormProcedures);
    const HWND game = NewForm("Game", "FocusGameForm", Procedure(application, "onform"));
    const HWND second = NewForm("Second", "FocusSecondForm", Procedure(application, "onform"));
    GameWindow = game;
    GameState = 0;
    // Static so the lambda below can count calls without capturing; reset here because the static
    // outlives each test.
    static int raised;
    raised = 0;
    ResumeGameWindow = [](uintptr_t) { ++raised; };
    struct Step {
        HWND window;
        uint32_t message;
        int32_t state;  // the game state after it
        int pauses, resumes, raised;
    };
    // Only the game window's own WM_KILLFOCUS pauses, and its WM_SETFOCUS resumes and raises it;
    // the second form's focus messages change nothing, whether the game is paused or running.
    const Step kSteps[] = {
        {game, platform::WM_KILLFOCUS, 1, 1, 0, 0},   // the second form takes the focus
        {second, platform::WM_SETFOCUS, 1, 1, 0, 0},
        {second, platform::WM_KILLFOCUS, 1, 1, 0, 0},  // it goes away again
        {game, platform::WM_SETFOCUS, 0, 1, 1, 1},
        {second, platform::WM_KILLFOCUS, 0, 1, 1, 1},  // while the game runs, too
        {second, platform::WM_SETFOCUS, 0, 1, 1, 1},
    };
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        const Step& step = kSteps[i];
        platform::SendMessageW(step.window, step.message, 0, 0);
        EXPECT_EQ(GameState, step.state) << "step " << i;
        EXPECT_EQ(gPauses, step.pauses) << "step " << i;
        EXPECT_EQ(gResumes, step.resumes) << "step " << i;
        EXPECT_EQ(raised, step.raised) << "step " << i;
    }
}

TEST_F(GameFormsTest, WhileWaitingForInputTheFirstPressIsSwallowed) {
    ProgramContext* application = Load(kFormProcedures);
    const HWND form = NewForm("Game", "WaitForm", Procedure(application, "onform"));
    GameWindow = form;
    // With an input wait pending, the first press is used to end the wait instead of reaching the
    // form's procedure.
    InputWaitTime = 500;
    Output();
    platform::InjectTap(5, 31);
    Pump();
    EXPECT_EQ(InputWaitTime, 0u);
    EXPECT_EQ(Output(), "form 514 5 5\n") << "the press ended the wait; the release still came";
}

}  // namespace
}  // namespace qob
