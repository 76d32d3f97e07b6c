// windows/dialogs.cpp
// newdlg, showmodal, the dialog and control-subclass window procedures and
// the small window built-ins.

#include "windows/dialogs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/shell.h"
#include "platform/text_codec.h"
#include "runtime/data/number_text.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/runtime_error.h"
#include "runtime/vm/value_stack.h"
#include "runtime/vm/vm.h"
#include "windows/event_calls.h"
#include "windows/event_table.h"
#include "windows/forms.h"
#include "windows/game_link.h"
#include "windows/message_loop.h"
#include "windows/script_arguments.h"
#include "windows/window_records.h"
#include "windows/window_system.h"

namespace qob {

// The window the innermost showmodal loop is running for, or 0. WM_CLOSE and WM_COMMAND set
// ModalResult only for this window, and showmodal puts the previous value back when its loop ends,
// so a loop started from an event procedure nests inside the outer one.
platform::HWND ModalWindow = 0;

namespace {

using namespace platform;

// The caption-OK extended style and the style newdlg gives a dialog.
constexpr uint32_t kDialogExStyle = 0x80000000u;
constexpr uint32_t kDialogStyle = 0x80C00244u;
// A modal window's top never lies above the task bar.
constexpr int32_t kModalTopLimit = 26;

// Turns a UTF-16 class name into ANSI text for the error message; the span views the string's code
// units as uint16_t in place.
std::string Narrow(const std::u16string& text) {
    return EncodeAnsi(std::span<const uint16_t>(reinterpret_cast<const uint16_t*>(text.data()), text.size()));
}

// The 64-bit integer from TruncToInt64 is cut to its low 32 bits and read as signed, so a popped
// 4294967295 becomes -1.
int32_t PopInt() { return static_cast<int32_t>(static_cast<uint32_t>(TruncToInt64(PopNumber()))); }

// Window handles travel on the value stack as numbers; only the low 32 bits become the handle.
HWND PopWindow() { return static_cast<HWND>(static_cast<uint32_t>(TruncToInt64(PopNumber()))); }

// Creates the record's zeroed activation block the first time a shell message needs it; later
// calls return the same block.
ActivateInfo* RequireActivateInfo(WindowRecord* record) {
    if (!record->activateInfo) record->activateInfo = AllocateZeroedBlock(sizeof(ActivateInfo));
    return static_cast<ActivateInfo*>(record->activateInfo);
}

// A context counts as ending when it is the one being ended now or has an end queued.
bool IsEnding(const ProgramContext* context) { return context == EndingContext || context->endPending; }

// Runs the record's event procedure and then the event table, as every
// window procedure here does first; the result goes to EventResult.
int32_t RunEventsOf(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ProgramContext* context = nullptr;
    const WindowRecord* record = FindWindowRecordByHandle(window, &context);
    // wParam and lParam are cut to their low 32 bits, the width event procedures receive.
    const auto word = static_cast<int32_t>(static_cast<uint32_t>(wParam));
    const auto value = static_cast<int32_t>(static_cast<uint32_t>(lParam));
    // RunRecordEvents writes EventResult only when a procedure or the table actually runs, so it
    // is reset to 1 here; otherwise a value left by an earlier message would decide this one's
    // answer.
    EventResult = 1;
    return RunRecordEvents(window, record, context, message, word, value);
}

// Fills the whole client area with the record's back colour, or stock white when the colour is 0
// (0 counts as unset); answering 1 tells the system the background is erased.
LRESULT EraseDialog(HWND window, const WindowRecord* record, HDC dc) {
    RECT client{};
    GetClientRect(window, &client);
    if (record->backColour) {
        const HBRUSH brush = CreateSolidBrush(record->backColour);
        FillRect(dc, &client, brush);
        // The brush is made for this one paint and deleted straight after filling.
        DeleteObject(brush);
    } else {
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    return 1;
}

// Pops the colour, then the window, stores the colour in that window's record and invalidates it
// so the next paint uses it. A handle with no record changes nothing, and nothing is pushed in
// either case.
void SetRecordColour(bool back) {
    const auto colour = static_cast<uint32_t>(TruncToInt64(PopNumber()));
    const HWND window = PopWindow();
    WindowRecord* record = FindWindowRecordByHandle(window, nullptr);
    if (!record) return;
    if (back) record->backColour = colour;
    else record->textColour = colour;
    InvalidateRect(window, nullptr, true);
}

// Pops the run-time limit into the game link's shared field and clears its frame-rate history
// count before entering the chosen loop; with a null loop only those two writes happen.
void RunGameLoopWith(void (*loop)()) {
    const auto limit = static_cast<uint32_t>(TruncToInt64(PopNumber()));
    *GameLoops.runTimeLimit = limit;
    *GameLoops.frameRateHistoryCount = 0;
    if (loop) loop();
}

}  // namespace

// A class is marked as a dialog class by a cursor field of 1. An existing class with another
// cursor belongs to a regular window and raises a run-time error that returns false. An existing
// dialog class passes, because the read-back below still finds it.
bool RegisterDialogClass(const std::u16string& name) {
    if (name.empty()) return false;
    WNDCLASSW existing;
    if (GetClassInfoW(0, name.c_str(), &existing) && existing.hCursor != 1) {
        const std::string message = "Class " + Narrow(name) +
                                    " is already defined for a regular window, use another class name for dialogs";
        RaiseRuntimeError(message.c_str(), 0);
        return false;
    }
    WNDCLASSW windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = DialogWindowProc;
    windowClass.hCursor = 1;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = name.c_str();
    (void)RegisterClassW(&windowClass);
    WNDCLASSW registered;
    return GetClassInfoW(0, name.c_str(), &registered) && registered.lpfnWndProc == DialogWindowProc &&
           registered.hCursor == 1;
}

// Both outputs start at 0 and keep it for an unknown window or an unset colour, so a caller sees 0
// as "no colour".
void GetWindowColors(HWND window, uint32_t* textColour, uint32_t* backColour) {
    *textColour = 0;
    *backColour = 0;
    const WindowRecord* record = FindWindowRecordByHandle(window, nullptr);
    if (!record) return;
    if (record->textColour) *textColour = record->textColour;
    if (record->backColour) *backColour = record->backColour;
}

// Puts the data word, the size and the data's address (cut to 32 bits) into a zeroed block and
// sends it synchronously with the sender as wParam. The block is freed once SendMessageW returns.
// A failed allocation sends nothing and returns 0.
LRESULT SendCopyData(HWND sender, HWND target, uint32_t dataWord, const void* data, uint32_t size) {
    struct CopyData {
        uint32_t dwData;
        uint32_t cbData;
        uint32_t lpData;
    };
    auto* block = static_cast<CopyData*>(AllocateZeroedBlock(sizeof(CopyData)));
    if (!block) return 0;
    *block = CopyData{dataWord, size, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))};
    const LRESULT result = SendMessageW(target, 74, static_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(block));
    FreeBlock(block);
    return result;
}

// Events run first. The colour messages and the three record cases below are handled whatever the
// events answered. Close, erase and command get the built-in handling only when the result is 1
// (not handled). Any other result answers 1 when the events returned 0, and 0 otherwise.
LRESULT DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const int32_t result = RunEventsOf(window, message, wParam, lParam);
    ProgramContext* context = nullptr;
    // An event procedure may have destroyed the window already, so the record is looked up only
    // while the window still exists.
    WindowRecord* record = IsWindow(window) ? FindWindowRecordByHandle(window, &context) : nullptr;
    const LRESULT otherwise = EventResult == 0 ? 1 : 0;
    if (message >= WM_CTLCOLOREDIT && message <= WM_CTLCOLORSTATIC) return ColourControl(window, message, wParam, lParam);
    switch (message) {
    case WM_NCDESTROY:
        // A dialog dies with its owner too: its record goes with it.
        if (record && !record->destroying) ReleaseWindowRecord(context, record);
        return otherwise;
    case WM_SETTINGCHANGE:
        if (record && !record->noSettingChange)
            HandleShellSettingChange(window, wParam, lParam, RequireActivateInfo(record));
        break;
    case WM_ACTIVATE:
        if (record) HandleShellActivate(window, wParam, lParam, RequireActivateInfo(record), 0);
        break;
    default: break;
    }
    if (result != 1) return otherwise;
    switch (message) {
    case WM_CLOSE:
        // Returning 0 without DefWindowProcW keeps every dialog alive on WM_CLOSE. For the modal
        // window it also sets 2, which ends showmodal's loop.
        if (window == ModalWindow) ModalResult = 2;
        return 0;
    case WM_ERASEBKGND:
        if (!record) return 0;
        return EraseDialog(window, record, static_cast<HDC>(wParam));
    case WM_COMMAND: {
        const uint32_t id = wParam & 0xFFFF;
        const uint32_t code = (wParam >> 16) & 0xFFFF;
        // Only ids 1 to 99 are modal results: 0 would not end the loop.
        if (code != 0 || window != ModalWindow || id == 0 || id >= 100) return 0;
        ModalResult = static_cast<int32_t>(id);
        // WM_CLOSE goes through this procedure again with ModalResult already holding the id. If
        // the events do not handle it, the close case above sets 2 and answers 0, and the next
        // line restores the id. Example: button 1 in the modal window gives 1. A nonzero answer
        // from an event refuses the close, and 0 keeps the loop running.
        const LRESULT refused = SendMessageW(window, WM_CLOSE, 0, 0);
        ModalResult = refused != 0 ? 0 : static_cast<int32_t>(id);
        return 0;
    }
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Window procedure put on a subclassed control. Messages the events leave unhandled (result 1) go
// on to the procedure the record saved; otherwise it answers 1 for an event result of 0 and 0 for
// any other value.
LRESULT ControlSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const int32_t result = RunEventsOf(window, message, wParam, lParam);
    ProgramContext* context = nullptr;
    WindowRecord* record = IsWindow(window) ? FindWindowRecordByHandle(window, &context) : nullptr;
    if (message == WM_DESTROY) {
        // The window is on its way already: the record goes (the replaced
        // procedure comes back for WM_NCDESTROY) and so do its events.
        if (record && !record->destroying) ReleaseWindowRecord(context, record);
        RemoveWindowEvents(window);
        return EventResult == 0 ? 1 : 0;
    }
    if (message >= WM_CTLCOLOREDIT && message <= WM_CTLCOLORSTATIC) return ColourControl(window, message, wParam, lParam);
    if (result == 1) {
        // With no saved procedure there is nothing to pass the message to, so it answers 0.
        if (!record || !record->savedWindowProcedure) return 0;
        return CallWindowProcW(reinterpret_cast<WNDPROC>(record->savedWindowProcedure), window, message, wParam, lParam);
    }
    return result == 0 ? 1 : 0;
}

// Pops height, width, procedure, class and title, the reverse of the script's argument order. The
// caption height is added, so 200 with a 26-pixel caption makes the window 226 high. Pushes the
// new handle, or 0 when the class is not a dialog class, the window cannot be made or no record
// can be added.
void Builtin_newdlg() {
    const int32_t height = PopInt() + GetSystemMetrics(SM_CYCAPTION);
    const int32_t width = PopInt();
    Instruction* procedure = ProcedureArgument(PopNumber());
    const char* className = StackEntryString(PopStackEntry());
    // A missing class string becomes empty text for the record's copy of the name.
    const std::string className8 = className ? className : "";
    const std::u16string wideClass = WideFromAnsi(className);
    const char* title = StackEntryString(PopStackEntry());
    const std::u16string wideTitle = WideFromAnsi(title);
    // A name that belongs to a form class makes nothing (the error above
    // may be taken by TRY).
    if (!RegisterDialogClass(wideClass)) {
        PushNumber(0);
        return;
    }
    EnsureScreenWindow();
    const HWND window = CreateWindowExW(kDialogExStyle, wideClass.c_str(), wideTitle.c_str(), kDialogStyle, 0, 0, width,
                                        height, GetActiveWindow(), 0, 0, nullptr);
    if (!window) {
        PushNumber(0);
        return;
    }
    const HFONT font = SetDefaultFont(window);
    // The record ties the window to the calling context and its event procedure. If it cannot be
    // added, the window and the font made for it are both destroyed.
    WindowRecord* record = AddWindowRecord(CurrentContext, window, nullptr, 0, procedure);
    if (!record) {
        DestroyWindow(window);
        DeleteObject(font);
        PushNumber(0);
        return;
    }
    record->font = font;
    record->className = CopyTextToBlock(className8.c_str());
    record->formClassName = CopyWideToBlock(wideClass);
    // The record is added only after CreateWindowExW returns, so WM_CREATE is handed to the event
    // procedure here by hand.
    CallWindowEvent(window, WM_CREATE, 0, 0);
    PushNumber(static_cast<double>(window));
}

// Pops the no-centre flag, the control to focus and the dialog, then runs the message loop until
// ModalResult turns nonzero or the loop gives up with -1. The result is pushed only if the caller
// is still alive and is the current context.
void Builtin_showmodal() {
    const int32_t noCentre = PopInt();
    const HWND focus = PopWindow();
    const HWND window = PopWindow();
    ProgramContext* caller = CurrentContext;

    const HWND savedModal = ModalWindow;
    ModalWindow = window;
    ReleaseCapture();
    const HWND owner = GetActiveWindow();

    // The vertical centre moves up by half the height of a visible SipWndClass window. Example:
    // screen 320 high, that window 80 high, centreY = 160 - 40 = 120.
    int32_t centreY = GetSystemMetrics(SM_CYSCREEN) / 2;
    if (const HWND panel = FindWindowW(u"SipWndClass", nullptr); panel && IsWindowVisible(panel)) {
        RECT panelRect{};
        GetWindowRect(panel, &panelRect);
        centreY -= (panelRect.bottom - panelRect.top) / 2;
    }
    if (noCentre == 0) {
        RECT rect{};
        GetWindowRect(window, &rect);
        const int32_t width = rect.right - rect.left;
        const int32_t height = rect.bottom - rect.top;
        const int32_t x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        // Example: with centreY 120, a 200-high window would start at 20, which is above the
        // limit, so y becomes 26.
        const int32_t y = std::max(centreY - height / 2, kModalTopLimit);
        MoveWindow(window, x, y, width, height, true);
    }
    // With the flag the device's shell is asked for a full screen, which
    // this shell has no use for.

    // The owner keeps the window after the loop: a pop-up gets a new owner.
    (void)SetWindowOwner(window, owner);
    // When the active window is the dialog itself, there is no separate owner to disable or hand
    // activation back to.
    const bool ownerApart = owner != window;
    if (ownerApart && owner) EnableWindow(owner, false);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetForegroundWindow(window);
    if (focus) SetFocus(focus);

    if (WindowRecord* record = FindWindowRecordByHandle(window, nullptr)) record->modal = 1;
    // Reset before the loop so that a value left over from earlier messages does not end it at
    // once.
    ModalResult = 0;

    MSG message;
    for (;;) {
        if (!IsWindow(window)) {
            ModalResult = -1;
            break;
        }
        // GetMessageW returning 0 or -1 leaves the loop with ModalResult as it stands, normally 0.
        const int got = GetMessageW(&message, 0, 0, 0);
        if (got <= 0) break;
        DispatchAppMessage(message);
        // With no program contexts left, the whole run is treated as quitting.
        if (!FirstContext) QuitRequested = true;
        if (QuitRequested) {
            ModalResult = -1;
            break;
        }
        if (ModalResult != 0) break;
        // The window went (destroywindow in an event procedure) or its
        // program, or the caller's, is ending (killapp): nothing can end
        // the loop any more.
        ProgramContext* windowContext = nullptr;
        const bool windowLives = IsWindow(window);
        const WindowRecord* record = windowLives ? FindWindowRecordByHandle(window, &windowContext) : nullptr;
        if (!windowLives || (record && IsEnding(windowContext)) || !IsLiveContext(caller) || IsEnding(caller)) {
            ModalResult = -1;
            break;
        }
    }
    // A caller whose program is ending stops where it is.
    if (IsLiveContext(caller) && IsEnding(caller)) StopFlag = true;

    if (WindowRecord* record = FindWindowRecordByHandle(window, nullptr)) record->modal = 0;
    // The owner is enabled and activated both before and after the dialog is hidden, so that it is
    // the window left active.
    if (ownerApart && owner && IsWindow(owner)) {
        EnableWindow(owner, true);
        SetActiveWindow(owner);
        SetForegroundWindow(owner);
    }
    if (IsWindow(window)) ShowWindow(window, SW_HIDE);
    if (ownerApart && owner && IsWindow(owner)) {
        SetActiveWindow(owner);
        SetForegroundWindow(owner);
    }
    ModalWindow = savedModal;
    const int32_t result = ModalResult;
    ModalResult = 0;
    // Pushing onto another context's stack would put the result in the wrong program, so a dead or
    // no-longer-current caller gets nothing.
    if (IsLiveContext(caller) && CurrentContext == caller) PushNumber(result);
}

// Centres the window horizontally in the work area and vertically in the work area's height less
// the HHTaskBar window's height, keeping its size and z-order. Example: work area 0..240 by
// 26..320, bar 26 high, window 200x100: height 268, x = 120 - 100 = 20, y = 26 + 134 - 50 = 110.
void Builtin_centerform() {
    const HWND window = PopWindow();
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int32_t height = work.bottom - work.top;
    if (const HWND bar = FindWindowW(u"HHTaskBar", nullptr)) {
        RECT barRect{};
        GetWindowRect(bar, &barRect);
        height -= barRect.bottom - barRect.top;
    }
    const int32_t x = work.left + (work.right - work.left) / 2 - (rect.right - rect.left) / 2;
    const int32_t y = work.top + height / 2 - (rect.bottom - rect.top) / 2;
    SetWindowPos(window, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Builtin_setbackcolor() { SetRecordColour(true); }

void Builtin_setfontcolor() { SetRecordColour(false); }

void Builtin_destroywindow() {
    const HWND window = PopWindow();
    // GameWindow is cleared first so that it does not keep a destroyed handle; the built-in always
    // pushes 0.
    if (window != 0 && window == GameWindow) GameWindow = 0;
    DestroyWindowByHandle(window);
    PushNumber(0);
}

// Any nonzero command also shows the record's menu bar. ShowWindow's answer is pushed as 1 when it
// reports the window was visible before, and 0 otherwise.
void Builtin_showwindow() {
    const int32_t command = PopInt();
    const HWND window = PopWindow();
    if (const WindowRecord* record = FindWindowRecordByHandle(window, nullptr); record && command != 0)
        ShowMenuBar(record->menuBar, true);
    const bool result = ShowWindow(window, command);
    PushNumber(result ? 1 : 0);
    UpdateWindow(window);
}

void Builtin_g_mainloop() { RunGameLoopWith(GameLoops.runLoop); }

void Builtin_g_mainloop2() { RunGameLoopWith(GameLoops.runLoop2); }

// Only the low 8 bits are stored and read back, so setting 257 stores 1.
void Builtin_g_setmainloop() { *GameLoops.mainLoop = PopInt() & 0xFF; }

void Builtin_g_getmainloop() { PushNumber(*GameLoops.mainLoop & 0xFF); }

}  // namespace qob
