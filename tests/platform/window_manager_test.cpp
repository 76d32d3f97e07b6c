// tests/platform/window_manager_test.cpp
// The window manager by the messages its windows receive: creation, showing,
// destruction order and what has the focus after it, nested destroys and
// sends, subclassing, WM_PAINT and WM_TIMER on an empty queue only, double
// clicks, taps hit-tested to children, the idle policy (and the polling
// loops it leaves alone), the class rules and the window-text calls'
// low-memory texts.

#include "platform/window_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/controls/dialog_keys.h"
#include "platform/input.h"
#include "platform/memory.h"
#include "platform/polling_work.h"
#include "platform/shell.h"

namespace qob::platform {
namespace {

// Every message a test window receives, as "name:message".
std::vector<std::string> gTrace;
// Test name for each window; only windows listed here are traced (see TraceProcedure). The tests
// read it with operator[], which adds an empty name for an unknown handle such as 0.
std::map<HWND, std::string> gNames;
// Per-window reactions, run before the default processing; a reaction that
// returns true has handled the message.
std::map<HWND, std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)>> gReactions;

// Gives nullptr for any message not listed, so such messages are neither traced nor recorded by
// the drag test's reaction.
const char* MessageName(UINT message) {
    switch (message) {
    case WM_CREATE: return "CREATE";
    case WM_DESTROY: return "DESTROY";
    case WM_MOVE: return "MOVE";
    case WM_SIZE: return "SIZE";
    case WM_ACTIVATE: return "ACTIVATE";
    case WM_SETFOCUS: return "SETFOCUS";
    case WM_KILLFOCUS: return "KILLFOCUS";
    case WM_ENABLE: return "ENABLE";
    case WM_PAINT: return "PAINT";
    case WM_CLOSE: return "CLOSE";
    case WM_ERASEBKGND: return "ERASEBKGND";
    case WM_SHOWWINDOW: return "SHOWWINDOW";
    case WM_WINDOWPOSCHANGED: return "WINDOWPOSCHANGED";
    case WM_NCDESTROY: return "NCDESTROY";
    case WM_KEYDOWN: return "KEYDOWN";
    case WM_KEYUP: return "KEYUP";
    case WM_CHAR: return "CHAR";
    case WM_TIMER: return "TIMER";
    case WM_LBUTTONDOWN: return "LBUTTONDOWN";
    case WM_LBUTTONUP: return "LBUTTONUP";
    case WM_LBUTTONDBLCLK: return "LBUTTONDBLCLK";
    case WM_MOUSEMOVE: return "MOUSEMOVE";
    case WM_CAPTURECHANGED: return "CAPTURECHANGED";
    case WM_SETTEXT: return "SETTEXT";
    case WM_GETTEXT: return "GETTEXT";
    case WM_GETTEXTLENGTH: return "GETTEXTLENGTH";
    default: return nullptr;
    }
}

// Every test class uses this procedure. It traces the message under the window's name, then runs
// the window's reaction, if any, and passes the message on to DefWindowProcW unless the reaction
// handled it.
LRESULT TraceProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto name = gNames.find(window);
    if (const char* text = MessageName(message); text && name != gNames.end())
        gTrace.push_back(name->second + ":" + text);
    if (auto reaction = gReactions.find(window); reaction != gReactions.end()) {
        LRESULT result = 0;
        // Running a copy keeps the callable alive even if the reaction assigns or erases its own
        // map entry while it runs.
        auto react = reaction->second;  // the reaction may replace itself
        if (react(message, wParam, lParam, &result)) return result;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class WindowManagerTest : public ::testing::Test {
protected:
    // The Fail idle policy makes a GetMessageW that could only wait forever return -1 instead of
    // hanging. The test clock starts at a fixed value. Drain discards whatever the reset left
    // queued before the two classes are registered. Clicks differs from Trace only in CS_DBLCLKS.
    void SetUp() override {
        ResetWindowManager();
        SetIdlePolicy(IdlePolicy::Fail);
        SetTestClock(1'000'000'000);
        Drain();
        Register(u"Trace", 0);
        Register(u"Clicks", CS_DBLCLKS);
    }

    // The reset destroys any live windows while reactions are still installed. A reaction that
    // captures test locals by reference must therefore be erased by its test first.
    void TearDown() override {
        ResetWindowManager();
        Drain();
        gTrace.clear();
        gNames.clear();
        gReactions.clear();
        ClearTestClock();
    }

    // Takes queued messages without dispatching them, until a peek finds none.
    static void Drain() {
        MSG message;
        while (PeekQueuedMessage(&message, 0, 0, 0, true)) {
        }
    }

    // A failed ASSERT here returns only from this helper, not from the test.
    static void Register(const char16_t* name, UINT style) {
        WNDCLASSW windowClass;
        windowClass.style = style;
        windowClass.lpfnWndProc = TraceProcedure;
        windowClass.lpszClassName = name;
        ASSERT_NE(RegisterClassW(&windowClass), 0);
    }

    // The window is created hidden and named before ShowWindow, so its show, activation and focus
    // messages are traced but CREATE, SIZE and MOVE are not. With the default rect the window is
    // 200 by 200 at (0, 30).
    static HWND Make(const std::string& name, uint32_t style, HWND parent = 0, RECT rect = {0, 30, 200, 230},
                     const char16_t* className = u"Trace") {
        const HWND window = CreateWindowExW(0, className, u"title", style & ~WS_VISIBLE, rect.left, rect.top,
                                            rect.right - rect.left, rect.bottom - rect.top, parent, 0, 0, nullptr);
        gNames[window] = name;
        if (style & WS_VISIBLE) ShowWindow(window, SW_SHOW);
        return window;
    }

    // Takes and dispatches every message there is, with key translation.
    static void Pump() {
        MSG message;
        while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    // Hands back the trace so far and leaves it empty for the next step.
    static std::vector<std::string> TakeTrace() { return std::exchange(gTrace, {}); }
};

using Trace = std::vector<std::string>;

// The procedure names the window on its first message, before CreateWindowExW returns, so unlike
// Make even CREATE, SIZE and MOVE are traced.
TEST_F(WindowManagerTest, CreationSendsCreateSizeMoveAndAVisibleWindowIsShownActivatedAndFocused) {
    HWND created = 0;
    WNDCLASSW windowClass;
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        gNames.try_emplace(window, "w");
        return TraceProcedure(window, message, wParam, lParam);
    };
    windowClass.lpszClassName = u"Named";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    // The lower-case "named" finds the class registered as "Named". With y 40 and height 50, the
    // bottom is 90.
    created = CreateWindowExW(0, u"named", u"T", WS_VISIBLE, 10, 40, 100, 50, 0, 0, 0, nullptr);
    ASSERT_NE(created, 0u);
    EXPECT_EQ(TakeTrace(), (Trace{"w:CREATE", "w:SIZE", "w:MOVE", "w:SHOWWINDOW", "w:ACTIVATE", "w:SETFOCUS"}));
    EXPECT_EQ(GetActiveWindow(), created);
    EXPECT_EQ(GetFocus(), created);
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(created, &rect));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.bottom, 90);
}

TEST_F(WindowManagerTest, CreateRefusedByTheProcedureGivesNoWindow) {
    gReactions[0] = nullptr;
    WNDCLASSW windowClass;
    // Returning -1 from WM_CREATE refuses the window: CreateWindowExW gives 0 and none is left
    // alive.
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_CREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            // The record lies in low memory, with the title and class readable there.
            EXPECT_LT(reinterpret_cast<uintptr_t>(create), uintptr_t{0x80000000});
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(uintptr_t{create->lpszName})), u"refused");
            EXPECT_EQ(create->cx, 30);
            return -1;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    };
    windowClass.lpszClassName = u"Refusing";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    EXPECT_EQ(CreateWindowExW(0, u"Refusing", u"refused", 0, 0, 0, 30, 30, 0, 0, 0, nullptr), 0u);
    EXPECT_EQ(LiveWindowCount(), 0);
}

// ShowWindow answers the earlier visibility: false when it shows a hidden window, true when the
// window was already shown.
TEST_F(WindowManagerTest, ShowWindowActsOnlyOnAChangeAndANestedHideInWmShowWindowDoesNothing) {
    const HWND form = Make("f", 0);
    TakeTrace();
    EXPECT_FALSE(ShowWindow(form, SW_SHOW));
    EXPECT_EQ(TakeTrace(), (Trace{"f:SHOWWINDOW", "f:ACTIVATE", "f:SETFOCUS"}));
    EXPECT_TRUE(ShowWindow(form, SW_SHOW));
    EXPECT_EQ(TakeTrace(), Trace{}) << "showing a shown window sends nothing";

    // A window that hides itself whenever it hears WM_SHOWWINDOW.
    gReactions[form] = [form](UINT message, WPARAM, LPARAM, LRESULT*) {
        // The nested call's answer equals the visibility the outer call has not yet changed: true
        // while hiding, false while showing. So it finds nothing to do.
        if (message == WM_SHOWWINDOW) {
            EXPECT_EQ(ShowWindow(form, SW_HIDE), IsWindowVisible(form));
        }
        return false;
    };
    EXPECT_TRUE(ShowWindow(form, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(form));
    EXPECT_EQ(TakeTrace(), (Trace{"f:SHOWWINDOW", "f:ACTIVATE", "f:KILLFOCUS"}));
    EXPECT_FALSE(ShowWindow(form, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(form)) << "the nested hide found the window still hidden";
    EXPECT_EQ(TakeTrace(), (Trace{"f:SHOWWINDOW", "f:ACTIVATE", "f:SETFOCUS"}));
}

// The owned popup is destroyed completely first. Then WM_DESTROY goes top-down with siblings front
// first (b before a), and WM_NCDESTROY goes children first, ending with top.
TEST_F(WindowManagerTest, DestroyWindowSendsDestroyParentsFirstAndNcDestroyChildrenFirstAfterOwnedPopups) {
    const HWND top = Make("top", WS_VISIBLE);
    const HWND a = Make("a", WS_CHILD | WS_VISIBLE, top, RECT{0, 0, 50, 50});
    Make("a1", WS_CHILD | WS_VISIBLE, a, RECT{0, 0, 10, 10});
    Make("b", WS_CHILD | WS_VISIBLE, top, RECT{60, 0, 100, 50});
    Make("popup", 0, top);
    TakeTrace();
    // Children are kept front first: b was made last, so it is in front.
    ASSERT_TRUE(DestroyWindow(top));
    EXPECT_EQ(TakeTrace(), (Trace{"popup:DESTROY", "popup:NCDESTROY", "top:DESTROY", "b:DESTROY", "a:DESTROY",
                                  "a1:DESTROY", "b:NCDESTROY", "a1:NCDESTROY", "a:NCDESTROY", "top:NCDESTROY"}));
    EXPECT_EQ(LiveWindowCount(), 0);
    // Destroying an already dead handle fails quietly.
    EXPECT_FALSE(DestroyWindow(top)) << "a dead handle fails quietly";
}

// In both cases the focus and activation go back to owner, not to other, which is visible and was
// made later.
TEST_F(WindowManagerTest, FocusAndActivationAfterDestruction) {
    struct Case {
        const char* what;
        bool destroyChild;    // else the top-level popup
        const char* focusAfter;
        const char* activeAfter;
    };
    const Case cases[] = {
        {"a focused child: its parent takes the focus", true, "owner", "owner"},
        {"the active popup: its owner is activated and focused", false, "owner", "owner"},
    };
    for (const Case& c : cases) {
        const HWND owner = Make("owner", WS_VISIBLE);
        const HWND popup = Make("popup", WS_VISIBLE, owner);
        const HWND other = Make("other", WS_VISIBLE);
        // other, made last, is active at this point; the popup is activated again on purpose.
        SetActiveWindow(popup);
        // In the child case the child belongs to owner, and owner is activated so the child can
        // take the focus.
        const HWND child = Make("child", WS_CHILD | WS_VISIBLE, c.destroyChild ? owner : popup, RECT{0, 0, 5, 5});
        if (c.destroyChild) SetActiveWindow(owner);
        SetFocus(child);
        ASSERT_EQ(GetFocus(), child) << c.what;
        DestroyWindow(c.destroyChild ? child : popup);
        EXPECT_EQ(gNames[GetFocus()], c.focusAfter) << c.what;
        EXPECT_EQ(gNames[GetActiveWindow()], c.activeAfter) << c.what;
        DestroyWindow(owner);
        DestroyWindow(other);
        TakeTrace();
    }
}

// A dialog activated again gives the focus back to its child that had it
// when the focus left (as its control gets it back after a nested dialog),
// while that child can still take it; else it takes it itself, as a window
// of any other class always does.
TEST_F(WindowManagerTest, ADialogActivatedAgainGivesTheFocusBackToTheChildThatHadIt) {
    // Only hCursor differs from the Trace class, so the dialog behaviour of the cases below
    // follows from kDialogClassCursor.
    WNDCLASSW dialogClass;
    dialogClass.lpfnWndProc = TraceProcedure;
    dialogClass.hCursor = kDialogClassCursor;
    dialogClass.lpszClassName = u"TraceDialog";
    ASSERT_NE(RegisterClassW(&dialogClass), 0);
    enum class Meanwhile { Nothing, HideChild, DisableChild, DestroyChild };
    struct Case {
        const char* what;
        const char16_t* ownerClass;
        bool modal;  // the owner disabled while its popup is active, as a modal loop does
        Meanwhile meanwhile;
        const char* focusAfter;
    };
    const Case cases[] = {
        {"another window active in between", u"TraceDialog", false, Meanwhile::Nothing, "child"},
        {"disabled while its popup runs, then enabled and activated", u"TraceDialog", true, Meanwhile::Nothing,
         "child"},
        {"the child hidden in between", u"TraceDialog", false, Meanwhile::HideChild, "owner"},
        {"the child disabled in between", u"TraceDialog", true, Meanwhile::DisableChild, "owner"},
        {"the child destroyed in between", u"TraceDialog", true, Meanwhile::DestroyChild, "owner"},
        {"a window of another class", u"Trace", true, Meanwhile::Nothing, "owner"},
    };
    for (const Case& c : cases) {
        const HWND owner = Make("owner", WS_VISIBLE, 0, RECT{0, 30, 200, 230}, c.ownerClass);
        const HWND first = Make("first", WS_CHILD | WS_VISIBLE, owner, RECT{0, 0, 20, 10});
        const HWND child = Make("child", WS_CHILD | WS_VISIBLE, owner, RECT{0, 20, 20, 30});
        // Focusing first and then child checks that the last focused child is the one remembered.
        SetFocus(first);
        SetFocus(child);
        ASSERT_EQ(GetFocus(), child) << c.what;
        if (c.modal) EnableWindow(owner, false);
        // In the modal cases other is owned by the disabled owner, as a dialog's nested popup
        // would be.
        const HWND other = Make("other", WS_VISIBLE, c.modal ? owner : 0);
        ASSERT_EQ(GetActiveWindow(), other) << c.what;
        switch (c.meanwhile) {
        case Meanwhile::Nothing: break;
        case Meanwhile::HideChild: ShowWindow(child, SW_HIDE); break;
        case Meanwhile::DisableChild: EnableWindow(child, false); break;
        case Meanwhile::DestroyChild: DestroyWindow(child); break;
        }
        // The owner is re-enabled before it is activated, as when a modal loop ends.
        if (c.modal) EnableWindow(owner, true);
        SetActiveWindow(owner);
        EXPECT_EQ(gNames[GetFocus()], c.focusAfter) << c.what;
        DestroyWindow(other);
        DestroyWindow(owner);
        TakeTrace();
        // Clearing the names keeps one case's names from carrying into the next.
        gNames.clear();
    }
}

// WM_USER sends WM_USER+1, whose handler destroys the window. The WM_DESTROY reaction then calls
// DestroyWindow again, which fails and adds 1. Back in the outer handler the window no longer
// counts as a window, yet its answer 5 still reaches the caller.
TEST_F(WindowManagerTest, NestedDestroysAndSendsKeepTheWindowUntilTheOutermostCallReturns) {
    const HWND window = Make("w", WS_VISIBLE);
    int nestedResults = 0;
    gReactions[window] = [&](UINT message, WPARAM, LPARAM, LRESULT* result) {
        if (message == WM_USER) {
            // Destroyed in its own procedure, inside a nested send.
            EXPECT_EQ(SendMessageW(window, WM_USER + 1, 0, 0), 7);
            EXPECT_FALSE(IsWindow(window));
            *result = 5;
            return true;
        }
        if (message == WM_USER + 1) {
            DestroyWindow(window);
            *result = 7;
            return true;
        }
        if (message == WM_DESTROY) nestedResults += DestroyWindow(window) ? 100 : 1;
        return false;
    };
    TakeTrace();
    EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 5);
    EXPECT_EQ(nestedResults, 1) << "DestroyWindow nested in WM_DESTROY does nothing";
    // Although the window was active and focused, only DESTROY and NCDESTROY are traced.
    EXPECT_EQ(TakeTrace(), (Trace{"w:DESTROY", "w:NCDESTROY"})) << "a dying window hears no deactivation";
    EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 0) << "a dead window answers 0";
    // The reaction captures nestedResults by reference, so it must go before the tear-down sends
    // more messages.
    gReactions.clear();
}

// The procedure replaced by subclassing. It is a global because a lambda that converts to WNDPROC
// cannot capture.
WNDPROC gSubclassed = nullptr;

TEST_F(WindowManagerTest, SubclassingReplacesTheProcedureAndCallWindowProcReachesTheOldOne) {
    const HWND window = Make("w", 0);
    TakeTrace();
    // WM_USER is answered here and never passed on. Every other message is recorded by number and
    // then forwarded to the old procedure.
    const WNDPROC replacement = [](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_USER) return 42;
        gTrace.push_back("sub:" + std::to_string(message));
        return CallWindowProcW(gSubclassed, w, message, wParam, lParam);
    };
    gSubclassed = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWL_WNDPROC, reinterpret_cast<intptr_t>(replacement)));
    EXPECT_EQ(gSubclassed, TraceProcedure);
    EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 42);
    SendMessageW(window, WM_CLOSE, 0, 0);
    // 16, 2 and 130 are WM_CLOSE, WM_DESTROY and WM_NCDESTROY. The default WM_CLOSE destroys the
    // window, and the destroy messages also pass through the replacement first.
    EXPECT_EQ(TakeTrace(), (Trace{"sub:16", "w:CLOSE", "sub:2", "w:DESTROY", "sub:130", "w:NCDESTROY"}));
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(WindowManagerTest, WindowTextCallsSendTheirTextAndBufferFromLowMemory) {
    // A procedure that, like a script's, keeps only 32 bits of lParam: it
    // reads the text it is given and writes "abc" into the buffer, answering
    // 1 as a procedure passing the message on does.
    const HWND window = Make("w", 0);
    // The raw lParam of each text message, so the test can check afterwards that both lay below
    // kLowMemoryLimit.
    std::vector<uintptr_t> addresses;
    std::u16string received;
    gReactions[window] = [&](UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
        if (message != WM_SETTEXT && message != WM_GETTEXT) return false;
        addresses.push_back(static_cast<uintptr_t>(lParam));
        auto* words = reinterpret_cast<char16_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(lParam)));
        // An address at or above the limit would not survive the 32-bit cut, so the reaction
        // answers 0 without reading or writing it.
        if (static_cast<uintptr_t>(lParam) >= kLowMemoryLimit) {
            *result = 0;
            return true;
        }
        if (message == WM_SETTEXT) received = words;
        else std::copy_n(u"abc", 4, words);
        *result = 1;
        return true;
    };
    const std::u16string text = u"a text on the ordinary heap";
    EXPECT_TRUE(SetWindowTextW(window, text.c_str()));
    EXPECT_EQ(received, text);
    char16_t buffer[8];
    // GetWindowTextW answers what the procedure returned (1), not the length of the text it wrote
    // (3).
    EXPECT_EQ(GetWindowTextW(window, buffer, 8), 1);
    EXPECT_EQ(std::u16string(buffer), u"abc") << "what the window wrote reaches the caller's buffer";
    ASSERT_EQ(addresses.size(), 2u);
    for (const uintptr_t address : addresses) EXPECT_LT(address, kLowMemoryLimit);
    gReactions.erase(window);
}

// The reaction answers WM_PAINT without painting, so the window's update region stays invalid
// until dispatch.
TEST_F(WindowManagerTest, PaintComesOnlyWhenNothingIsPostedAndDispatchValidatesAWindowThatDidNot) {
    const HWND window = Make("w", WS_VISIBLE);
    // The procedure never validates: it handles WM_PAINT without painting.
    gReactions[window] = [](UINT message, WPARAM, LPARAM, LRESULT* result) {
        *result = 0;
        return message == WM_PAINT;
    };
    // The pump clears whatever creation and showing left queued, so only the invalidation below is
    // pending.
    Pump();
    TakeTrace();
    InvalidateRect(window, nullptr, false);
    ASSERT_TRUE(PostMessageW(window, WM_USER, 0, 0));
    MSG message{};
    ASSERT_TRUE(PeekMessageW(&message, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_USER) << "posted messages first";
    ASSERT_TRUE(PeekMessageW(&message, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_PAINT);
    // WM_PAINT is generated from the window's invalid state, not queued, so removing it still
    // gives WM_PAINT.
    ASSERT_TRUE(PeekMessageW(&message, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_PAINT) << "WM_PAINT stays while the window needs painting";
    DispatchMessageW(&message);
    // Dispatch validated the window because its procedure did not, so the peek that follows finds
    // nothing.
    EXPECT_FALSE(GetUpdateRect(window, nullptr, false));
    EXPECT_FALSE(PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) << "a pump until empty ends";
}

TEST_F(WindowManagerTest, TimersFireWhenDueAfterPostedMessagesAndTheClockJumpsToThem) {
    const HWND window = Make("w", 0);
    TakeTrace();
    // SetTimer answers the timer's id, 9.
    ASSERT_EQ(SetTimer(window, 9, 100, nullptr), 9u);
    const uint32_t start = GetTickCount();
    ASSERT_TRUE(PostMessageW(window, WM_USER, 0, 0));
    MSG message{};
    ASSERT_EQ(GetMessageW(&message, 0, 0, 0), 1);
    EXPECT_EQ(message.message, WM_USER);
    EXPECT_EQ(GetTickCount(), start) << "a message was waiting: no time passed";
    // With the queue empty, the test clock jumps straight to the timer's due time, 100 ms on.
    ASSERT_EQ(GetMessageW(&message, 0, 0, 0), 1);
    EXPECT_EQ(message.message, WM_TIMER);
    EXPECT_EQ(message.wParam, 9u);
    EXPECT_EQ(GetTickCount() - start, 100u) << "the idle clock jumped to the timer";
    ASSERT_EQ(GetMessageW(&message, 0, 0, 0), 1);
    // The next firing comes 100 ms after the first, at 200.
    EXPECT_EQ(GetTickCount() - start, 200u);
    ASSERT_TRUE(KillTimer(window, 9));
    // With the timer killed and nothing scheduled, nothing can ever arrive, so under the Fail
    // policy GetMessageW gives -1 and an idle failure is recorded.
    EXPECT_EQ(GetMessageW(&message, 0, 0, 0), -1) << "nothing can come: the idle policy fails";
    EXPECT_TRUE(TakeIdleFailure());

    // A static, because the timer procedure must be a lambda without captures.
    static int fired = 0;
    fired = 0;
    SetTimer(window, 3, 10, [](HWND, UINT, uintptr_t id, uint32_t) { fired += static_cast<int>(id); });
    ASSERT_EQ(GetMessageW(&message, 0, 0, 0), 1);
    DispatchMessageW(&message);
    EXPECT_EQ(fired, 3);
    // The lParam 12345 names no timer procedure, so dispatch calls nothing.
    MSG forged{window, WM_TIMER, 3, 12345};
    DispatchMessageW(&forged);
    EXPECT_EQ(fired, 3) << "a posted WM_TIMER with a number that is no timer procedure calls nothing";
    // The earlier WM_USER and WM_TIMER were retrieved but never dispatched, so the empty trace
    // shows that neither dispatch below reached the window.
    EXPECT_EQ(TakeTrace(), Trace{}) << "a timer procedure's timer does not reach the window";
}

TEST_F(WindowManagerTest, AnEmptyPeekUnderTheTestClockMovesTimeOn) {
    const uint32_t start = GetTickCount();
    MSG message{};
    EXPECT_FALSE(PeekMessageW(&message, 0, 0, 0, PM_REMOVE));
    // An empty peek with nothing due advances the test clock by 1 ms.
    EXPECT_EQ(GetTickCount() - start, 1u);
    ScheduleInput(ScheduledInput{ScheduledInput::Kind::Key, start + 50, 0, 0, 13, u""});
    // With input scheduled at start + 50, the empty peek jumps the clock to it, from 1 to 50.
    EXPECT_FALSE(PeekMessageW(&message, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetTickCount() - start, 50u) << "to the scheduled input";
}

// Each case puts the second tap at the limits: 500 ms and 4 pixels still pair, while 501 ms or 5
// pixels give a second plain press. A class without CS_DBLCLKS never pairs.
TEST_F(WindowManagerTest, DoubleClicksNeedTheClassStyleAndTwoPressesWithin500MsAnd4Pixels) {
    struct Case {
        const char* what;
        const char16_t* className;
        uint32_t gapMs;
        int32_t dx;
        const char* second;
    };
    const Case cases[] = {
        {"dblclks class, close in time and place", u"Clicks", 500, 4, "LBUTTONDBLCLK"},
        {"plain class", u"Trace", 10, 0, "LBUTTONDOWN"},
        {"too late", u"Clicks", 501, 0, "LBUTTONDOWN"},
        {"too far", u"Clicks", 10, 5, "LBUTTONDOWN"},
    };
    for (const Case& c : cases) {
        const HWND window = Make("w", WS_VISIBLE, 0, RECT{0, 30, 200, 230}, c.className);
        Pump();
        TakeTrace();
        InjectTap(50, 50);
        // The test clock counts nanoseconds, so a gap of 500 ms advances it by 500'000'000.
        AdvanceTestClock(uint64_t{c.gapMs} * 1'000'000);
        InjectTap(50 + c.dx, 50);
        Pump();
        EXPECT_EQ(TakeTrace(), (Trace{"w:LBUTTONDOWN", "w:LBUTTONUP", std::string("w:") + c.second, "w:LBUTTONUP"}))
            << c.what;
        DestroyWindow(window);
        // The 1000 ms gap keeps this case's last tap from pairing with the next case's first.
        AdvanceTestClock(uint64_t{1000} * 1'000'000);
    }
}

TEST_F(WindowManagerTest, TapsGoToTheDeepestEnabledChildInItsClientCoordinatesUnlessCaptured) {
    // Top is at screen (10, 40). The enabled child's client origin is therefore at screen (30,
    // 60), and the disabled child spans 130 to 180 across and 20 to 70 down in top's client
    // coordinates.
    const HWND top = Make("top", WS_VISIBLE, 0, RECT{10, 40, 210, 240});
    const HWND child = Make("child", WS_CHILD | WS_VISIBLE, top, RECT{20, 20, 120, 120});
    const HWND disabled = Make("disabled", WS_CHILD | WS_VISIBLE | WS_DISABLED, top, RECT{130, 20, 180, 70});
    // The window is disabled explicitly as well as by its style.
    EnableWindow(disabled, false);
    Pump();
    TakeTrace();
    struct Case {
        int32_t x, y;
        const char* who;
        // The client point as the message packs it: x in the low 16 bits and y in the high 16
        // bits.
        LPARAM point;
    };
    const Case cases[] = {
        {35, 65, "child", 5 | (5 << 16)},          // 10+20+5, 40+20+5
        {150, 70, "top", 140 | (30 << 16)},        // on the disabled child: its parent
        {12, 42, "top", 2 | (2 << 16)},
    };
    for (const Case& c : cases) {
        InjectTap(c.x, c.y);
        MSG message{};
        ASSERT_TRUE(PeekMessageW(&message, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(gNames[message.hwnd], c.who) << c.x << "," << c.y;
        EXPECT_EQ(message.message, WM_LBUTTONDOWN);
        EXPECT_EQ(message.lParam, c.point);
        Pump();
    }
    // Under capture, the point (15, 45) is given relative to the child's origin at (30, 60), that
    // is (-15, -15), read back as signed 16-bit halves.
    SetCapture(child);
    InjectStylus(15, 45, StylusAction::Down);
    MSG message{};
    ASSERT_TRUE(PeekMessageW(&message, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, child);
    EXPECT_EQ(static_cast<int16_t>(message.lParam & 0xFFFF), -15) << "a captured point outside is negative";
    EXPECT_EQ(static_cast<int16_t>((message.lParam >> 16) & 0xFFFF), -15);
    // Even a move far outside every window goes to the capturing child while the stylus is down.
    InjectStylus(500, 500, StylusAction::Move);
    ASSERT_TRUE(PeekMessageW(&message, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_MOUSEMOVE);
    EXPECT_EQ(message.hwnd, child);
    InjectStylus(500, 500, StylusAction::Up);
    ReleaseCapture();
    Pump();
    InjectStylus(35, 65, StylusAction::Move);
    // With the stylus up, a move over the child produces no message.
    EXPECT_FALSE(PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) << "no hover: moves only while down";
}

TEST_F(WindowManagerTest, KeysGoToTheFocusAndTranslateMessagePutsTheCharacterBeforeTheRelease) {
    const HWND window = Make("w", WS_VISIBLE);
    Pump();
    TakeTrace();
    // The key gives KEYDOWN, then the CHAR that TranslateMessage makes, then KEYUP. The text gives
    // a CHAR alone, with no key messages.
    InjectKey('A');
    InjectText(u"é");
    Pump();
    EXPECT_EQ(TakeTrace(), (Trace{"w:KEYDOWN", "w:CHAR", "w:KEYUP", "w:CHAR"}));
    (void)window;
}

// A polling loop with work of its own due: its empty looks move the clock
// by 1 ms each (not on to a timer far ahead) and close nothing; once it
// ends, the next empty look closes the visible windows again. Nested loops
// count.
TEST_F(WindowManagerTest, EmptyLooksOfAPollingLoopWithWorkDueCloseNothing) {
    const HWND window = Make("game", WS_VISIBLE);
    Pump();
    // The Close policy would close the visible windows on an empty look. The two begins nest, so
    // two ends are needed before it acts again.
    SetIdlePolicy(IdlePolicy::Close);
    MSG message{};
    BeginPollingWork();
    BeginPollingWork();
    const uint32_t start = GetTickCount();
    // Five empty looks advance the clock by 1 ms each, 5 ms in all.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(PeekMessageW(&message, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetTickCount() - start, 5u);
    ASSERT_EQ(SetTimer(window, 1, 500, nullptr), 1u);
    EXPECT_FALSE(PeekMessageW(&message, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetTickCount() - start, 6u) << "1 ms, not on to the timer";
    ASSERT_TRUE(KillTimer(window, 1));
    // One begin is still open, so the empty look that follows closes nothing.
    EndPollingWork();
    EXPECT_FALSE(PeekMessageW(&message, 0, 0, 0, PM_REMOVE));
    EXPECT_TRUE(IsWindow(window));
    EndPollingWork();
    EndPollingWork();  // one end too many does nothing
    // This empty look posts the WM_CLOSE but still answers false; the next peek takes it.
    EXPECT_FALSE(PeekMessageW(&message, 0, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessageW(&message, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(message.hwnd, window);
    // A begin and end after the extra end show the count did not go below zero.
    BeginPollingWork();
    EndPollingWork();
}

TEST_F(WindowManagerTest, IdleCloseSendsWmCloseToVisibleTopLevelWindowsFrontFirstThenGivesUp) {
    SetIdlePolicy(IdlePolicy::Close);
    // Front was made last, so it is in front and hears the idle close first. The hidden window is
    // never closed.
    StartShell();
    const HWND back = Make("back", WS_VISIBLE);
    const HWND front = Make("front", WS_VISIBLE);
    Make("hidden", 0);
    // back refuses to close.
    gReactions[back] = [](UINT message, WPARAM, LPARAM, LRESULT* result) {
        *result = 0;
        return message == WM_CLOSE;
    };
    Pump();
    TakeTrace();
    MSG message{};
    std::vector<std::string> closes;
    int got = 0;
    // The loop dispatches each WM_CLOSE. Front's default processing destroys it, while back
    // refuses. With no window left to close, GetMessageW gives -1.
    while ((got = GetMessageW(&message, 0, 0, 0)) > 0) {
        if (message.message == WM_CLOSE) closes.push_back(gNames[message.hwnd]);
        DispatchMessageW(&message);
    }
    EXPECT_EQ(got, -1);
    EXPECT_EQ(closes, (std::vector<std::string>{"front", "back"}));
    EXPECT_FALSE(IsWindow(front));
    EXPECT_TRUE(IsWindow(back)) << "each window hears the idle close once";
    // Giving up after the closes is not counted as an idle failure.
    EXPECT_FALSE(TakeIdleFailure());
}

TEST_F(WindowManagerTest, ClassRules) {
    WNDCLASSW windowClass;
    windowClass.lpfnWndProc = TraceProcedure;
    windowClass.lpszClassName = u"TRACE";
    // "TRACE" clashes with the already registered "Trace".
    EXPECT_EQ(RegisterClassW(&windowClass), 0) << "names match case-insensitively";
    windowClass.lpszClassName = u"";
    EXPECT_EQ(RegisterClassW(&windowClass), 0) << "an empty name";
    windowClass.lpszClassName = u"Dialog";
    windowClass.hCursor = 1;
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    WNDCLASSW info;
    // Lookup ignores case, but the info gives the name as registered and hCursor as given.
    ASSERT_TRUE(GetClassInfoW(0, u"dialog", &info));
    EXPECT_EQ(info.hCursor, 1u) << "hCursor as stored";
    EXPECT_EQ(std::u16string(info.lpszClassName), u"Dialog");
    const HWND window = CreateWindowExW(0, u"DIALOG", u"", 0, 0, 0, 1, 1, 0, 0, 0, nullptr);
    ASSERT_NE(window, 0u);
    // A class cannot be unregistered while one of its windows lives. Once the window is gone, even
    // a differently cased name removes it.
    EXPECT_FALSE(UnregisterClassW(u"Dialog", 0)) << "a window of the class exists";
    DestroyWindow(window);
    EXPECT_TRUE(UnregisterClassW(u"dialog", 0));
    EXPECT_FALSE(GetClassInfoW(0, u"Dialog", &info));
    EXPECT_EQ(CreateWindowExW(0, u"Nothing", u"", 0, 0, 0, 1, 1, 0, 0, 0, nullptr), 0u);
}

TEST_F(WindowManagerTest, DefaultSizesParentsAndSizeClamping) {
    StartShell();
    // CW_USEDEFAULT everywhere gives a top-level window from the task bar down to 240 by 320.
    const HWND form = CreateWindowExW(0, u"Trace", u"", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                      CW_USEDEFAULT, 0, 0, 0, nullptr);
    RECT rect{};
    GetWindowRect(form, &rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, kTaskBarHeight);
    EXPECT_EQ(rect.right, 240);
    EXPECT_EQ(rect.bottom, 320);
    // The negative width is clamped to 0 and 99999 to 32767. For a popup, the parent argument is
    // its owner, which GetParent reports.
    const HWND popup = CreateWindowExW(0, u"Trace", u"", WS_POPUP, 0, 0, -5, 99999, form, 0, 0, nullptr);
    const HWND child = CreateWindowExW(0, u"Trace", u"", WS_CHILD, 0, 0, 1, 1, form, 0, 0, nullptr);
    EXPECT_EQ(GetParent(popup), form) << "the owner of a pop-up";
    EXPECT_EQ(GetParent(child), form);
    GetWindowRect(popup, &rect);
    EXPECT_EQ(rect.right - rect.left, 0);
    EXPECT_EQ(rect.bottom - rect.top, 32767);
    EXPECT_EQ(CreateWindowExW(0, u"Trace", u"", WS_CHILD, 0, 0, 1, 1, 0, 0, 0, nullptr), 0u) << "a child needs a parent";
}

TEST_F(WindowManagerTest, SetWindowPosNamesTheWindowInsertedAfterAndTheDesktopStaysAtTheBottom) {
    StartShell();
    const HWND desktop = GetDesktopWindow();
    ASSERT_NE(desktop, 0u);
    EXPECT_EQ(WindowTitle(desktop), u"Desktop");
    const HWND window = Make("w", WS_VISIBLE);
    uint32_t insertAfter = 0;
    gReactions[window] = [&](UINT message, WPARAM, LPARAM lParam, LRESULT*) {
        if (message == WM_WINDOWPOSCHANGED) insertAfter = reinterpret_cast<const WINDOWPOS*>(lParam)->hwndInsertAfter;
        return false;
    };
    TakeTrace();
    // WM_WINDOWPOSCHANGED names the desktop as the window inserted after, yet the desktop remains
    // last, with the window directly before it.
    SetWindowPos(window, desktop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(insertAfter, static_cast<uint32_t>(desktop));
    EXPECT_EQ(GetWindow(desktop, GW_HWNDNEXT), 0u) << "the desktop is still last";
    EXPECT_EQ(GetWindow(desktop, GW_HWNDPREV), window);
    EXPECT_EQ(TakeTrace(), Trace{"w:WINDOWPOSCHANGED"});
    MoveWindow(window, 5, 50, 100, 60, false);
    // With no move or size flags, WM_WINDOWPOSCHANGED is followed by WM_SIZE and then WM_MOVE.
    EXPECT_EQ(TakeTrace(), (Trace{"w:WINDOWPOSCHANGED", "w:SIZE", "w:MOVE"}));
}

TEST_F(WindowManagerTest, AMalformedScreenSizeIsReportedAndTheDefaultUsed) {
    struct Case {
        const char* value;
        SIZE size;
        bool reported;
    };
    const Case cases[] = {
        {"320x240", {320, 240}, false}, {"640x480", {640, 480}, false}, {"abc", {240, 320}, true},
        {"0x100", {240, 320}, true},    {"100x100x", {240, 320}, true}, {"5000x10", {240, 320}, true},
    };
    // ResetWindowManager rereads QOB_SCREEN. A malformed or refused value prints a report to
    // stderr and falls back to 240 by 320, which GetSystemMetrics reports as well.
    for (const Case& c : cases) {
        setenv("QOB_SCREEN", c.value, 1);
        ResetWindowManager();
        ::testing::internal::CaptureStderr();
        const SIZE size = ScreenSize();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(size.cx, c.size.cx) << c.value;
        EXPECT_EQ(size.cy, c.size.cy) << c.value;
        EXPECT_EQ(!err.empty(), c.reported) << c.value << ": " << err;
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.size.cx);
    }
    // Unsetting and resetting gives later tests the default screen.
    unsetenv("QOB_SCREEN");
    ResetWindowManager();
}

// A line reads "time verb arguments". Comments, blank lines, leading spaces and CRLF are accepted.
// The result gives the 1-based line of the first error, such as 2 for the negative time. Verbs are
// case-sensitive, modifiers are allowed only on key, and "control" is refused.
TEST_F(WindowManagerTest, InputScriptsScheduleEveryLineOrNothing) {
    struct Case {
        const char* script;
        bool ok;
        int badLine;
    };
    const Case cases[] = {
        {"100 tap 120 200\n150 key 13\n200 text \"a\\\"b\"\n", true, 0},
        {"# comment\n\n  10 key 65\r\n", true, 0},
        {"100 tap 120\n", false, 1},
        {"100 key 0\n", false, 1},
        {"10 key 13\n-5 key 13\n", false, 2},
        {"10 text abc\n", false, 1},
        {"10 text \"abc\n", false, 1},
        {"10 swipe 1 2\n", false, 1},
        {"10 key 13 14\n", false, 1},
        {"10 key 83 ctrl shift\n20 key 79 alt\n", true, 0},
        {"10 key 83 control\n", false, 1},
        {"99999999999 key 13\n", false, 1},
        {"10 keydown 37\n90 keyup 37\n", true, 0},
        {"10 keydown 0\n", false, 1},
        {"10 keyup 256\n", false, 1},
        {"10 keydown 37 shift\n", false, 1},
        {"10 down 5 6\n20 move 7 8\n30 up 7 8\n", true, 0},
        {"10 down 5 6\n20 move 7\n", false, 2},
        {"10 up 1 2 3\n", false, 1},
        {"10 move 1 4294967296\n", false, 1},
        {"10 Down 1 2\n", false, 1},
    };
    for (const Case& c : cases) {
        ClearScheduledInput();
        // The second argument is the base time the script's ticks count from; the drag test passes
        // the current tick.
        const InputScriptResult result = ScheduleInputScript(c.script, 0);
        EXPECT_EQ(result.ok, c.ok) << c.script;
        EXPECT_EQ(result.line, c.badLine) << c.script;
        uint32_t at = 0;
        // A script that fails schedules nothing, not even its earlier good lines.
        EXPECT_EQ(NextScheduledInput(&at), c.ok) << c.script << ": all or nothing";
    }
    ClearScheduledInput();
}

// A message as a window handled it, with the tick it came at.
struct Seen {
    uint32_t at;
    std::string what;
    WPARAM wParam;
    LPARAM lParam;
    bool leftHeld;  // GetKeyState(VK_LEFT) while the message is handled
    // The defaulted comparison supplies the == that EXPECT_EQ uses on vectors of Seen.
    auto operator<=>(const Seen&) const = default;
};

// Lets gtest print a Seen when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.at << " " << s.what << " " << s.wParam << " " << s.lParam << (s.leftHeld ? " held" : "");
}

// Held keys and drags from a script arrive at their own ticks: a key down
// stays down (GetKeyState) until its keyup line, and a drag's moves reach the
// window under the press in its client coordinates with the button held.
TEST_F(WindowManagerTest, InputScriptsHoldKeysAndDragTheStylusAtTheirTicks) {
    // The window is at screen (10, 40), so the press at (20, 50) arrives at client (10, 10), and
    // the moves arrive at (20, 15) and (30, 20).
    const HWND window = Make("w", WS_VISIBLE, 0, RECT{10, 40, 210, 240});
    Pump();
    TakeTrace();
    std::vector<Seen> seen;
    const uint32_t start = GetTickCount();
    gReactions[window] = [&](UINT message, WPARAM wParam, LPARAM lParam, LRESULT*) {
        if (const char* name = MessageName(message))
            seen.push_back({GetTickCount() - start, name, wParam, lParam, (GetKeyState(0x25) & 0x8000) != 0});
        return false;
    };
    const InputScriptResult result = ScheduleInputScript(
        "100 keydown 37\n"
        "150 down 20 50\n"
        "160 move 30 55\n"
        "170 move 40 60\n"
        "180 up 40 60\n"
        "250 keyup 37\n"
        "300 move 50 50\n",
        start);
    ASSERT_TRUE(result.ok) << result.message;
    MSG message{};
    // The loop runs until GetMessageW stops giving 1. Once the script is spent that is -1 under
    // the Fail policy, hence the idle failure checked below.
    while (GetMessageW(&message, 0, 0, 0) == 1) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    EXPECT_TRUE(TakeIdleFailure());
    auto point = [](int x, int y) { return static_cast<LPARAM>(x | (y << 16)); };
    // The release carries no button flag. The move at 300 is missing because the stylus is up by
    // then, and the held key gets no WM_CHAR, although TranslateMessage ran on it.
    const std::vector<Seen> expected = {
        {100, "KEYDOWN", 37, 1, true},
        {150, "LBUTTONDOWN", MK_LBUTTON, point(10, 10), true},
        {160, "MOUSEMOVE", MK_LBUTTON, point(20, 15), true},
        {170, "MOUSEMOVE", MK_LBUTTON, point(30, 20), true},
        {180, "LBUTTONUP", 0, point(30, 20), true},
        {250, "KEYUP", 37, static_cast<LPARAM>(0xC0000001u), false},
    };
    EXPECT_EQ(seen, expected) << "no key repeats, no move once the stylus is up, no character for an arrow";
    EXPECT_EQ(GetKeyState(0x25), 0);
    gReactions.erase(window);  // `seen` ends here; the tear-down still sends messages
}

}  // namespace
}  // namespace qob::platform
