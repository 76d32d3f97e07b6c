// windows/forms.cpp
// newform, newformex and the form window procedure.

#include "windows/forms.h"

#include <cstring>
#include <map>
#include <vector>

#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/shell.h"
#include "platform/text_codec.h"
#include "runtime/data/number_text.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/value_stack.h"
#include "windows/event_calls.h"
#include "windows/game_link.h"
#include "windows/message_loop.h"
#include "windows/script_arguments.h"
#include "windows/window_records.h"
#include "windows/window_system.h"

namespace qob {

// While this is nonzero, the next key press or stylus press on a game form is swallowed and sets
// it back to 0 (see WM_KEYDOWN and RouteStylus).
uint32_t InputWaitTime = 0;
// Set to 2 by the default WM_CLOSE processing of a modal form.
int32_t ModalResult = 0;

namespace {

using namespace platform;

// True only when the script variable CS_DBLCLKS% exists and holds exactly 1. The value is read
// when a class is registered, so a later change does not touch classes already registered. A class
// without CS_DBLCLKS gets two button-down messages instead of a double-click message.
bool DoubleClicksWanted() {
    const VariableRecord* constant = FindVariable("CS_DBLCLKS%", 0);
    return constant && constant->value == 1.0;
}

// The block is allocated zeroed the first time a form needs it and stays in the record, so later
// WM_ACTIVATE and WM_SETTINGCHANGE messages get the same state. If the allocation fails the result
// is null and the next call tries again.
ActivateInfo* RequireActivateInfo(WindowRecord* record) {
    if (!record->activateInfo) record->activateInfo = AllocateZeroedBlock(sizeof(ActivateInfo));
    return static_cast<ActivateInfo*>(record->activateInfo);
}

// Looks the input panel up by its window class each time; nothing happens when there is none.
void HideInputPanelIfAny() {
    if (const HWND panel = FindWindowW(u"SipWndClass", nullptr)) HideInputPanel(panel);
}

// One brush per colour that a control was coloured with: WM_CTLCOLOR comes
// at every paint of the control.
std::map<COLORREF, HBRUSH> gControlBrushes;

// A colour not yet cached gets a new brush. A failed CreateSolidBrush returns null and caches
// nothing, so the next paint tries again. Cached brushes live until DeleteControlColourBrushes.
HBRUSH ControlBrush(COLORREF colour) {
    auto found = gControlBrushes.find(colour);
    if (found != gControlBrushes.end()) return found->second;
    const HBRUSH brush = CreateSolidBrush(colour);
    if (brush) gControlBrushes.emplace(colour, brush);
    return brush;
}

}  // namespace

// The colours of a control (its record's), for WM_CTLCOLOR*.
LRESULT ColourControl(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam is the control's handle, not the form's. A control without a record gets 0 for both
    // colours, which this code treats as "not set".
    const WindowRecord* control = FindWindowRecordByHandle(static_cast<HWND>(lParam), nullptr);
    const COLORREF text = control ? control->textColour : 0;
    const COLORREF back = control ? control->backColour : 0;
    const auto dc = static_cast<HDC>(wParam);
    // A text colour alone also sets the background to the system button-face colour, so the text
    // cell matches the brush returned below.
    if (text) {
        SetTextColor(dc, text);
        SetBkColor(dc, SYS_COLOR_INDEX_FLAG | COLOR_BTNFACE);
    }
    // A back colour overrides the background set above. The brush returned is painted with by the
    // system and must stay alive, which is why it comes from the cache and is not created per
    // message.
    if (back) {
        SetBkColor(dc, back);
        return static_cast<LRESULT>(ControlBrush(back));
    }
    // Only a text colour: the system button-face brush, matching the background set above.
    if (text) return static_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    // No colour set: the default colours.
    return DefWindowProcW(window, message, wParam, lParam);
}

namespace {

// WM_ERASEBKGND of a form: its back colour, else white.
LRESULT EraseForm(HWND window, const WindowRecord* record, HDC dc) {
    // Unlike control brushes, this brush is created for one erase and deleted at once.
    RECT client{};
    GetClientRect(window, &client);
    if (record->backColour) {
        const HBRUSH brush = CreateSolidBrush(record->backColour);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
    } else {
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    // Nonzero tells the system the background is erased.
    return 1;
}

// The arguments of newform or newformex, gathered for CreateForm. className8 points into the
// caller's string, which must outlive the call.
struct FormRequest {
    std::u16string title;
    std::u16string className;
    const char* className8;
    uint32_t exStyle;
    uint32_t style;
    int32_t x, y, width, height;
    Instruction* procedure;
    bool extended;  // newformex
};

HWND CreateForm(const FormRequest& request) {
    if (!RegisterFormClass(request.className)) return 0;
    EnsureScreenWindow();
    // newformex adds kMenuBarHeight here, and the bar's real height is taken off again below,
    // after WM_CREATE. Example: height 200 with a 26-high bar creates the window at 200 plus
    // kMenuBarHeight, then shrinks it by 26.
    const int32_t height = request.extended ? request.height + kMenuBarHeight : request.height;
    const HWND window = CreateWindowExW(request.exStyle, request.className.c_str(), request.title.c_str(),
                                        request.style, request.x, request.y, request.width, height, 0, 0, 0, nullptr);
    if (!window) return 0;
    // The font belongs to the record once it exists. If the record cannot be made, the font is
    // deleted along with the window.
    const HFONT font = SetDefaultFont(window);
    const HWND bar = CreateMenuBar(window);
    // newform shows the menu bar and newformex hides it.
    if (bar) ShowMenuBar(bar, !request.extended);
    // The record belongs to the current context. When it cannot be added, the window and font are
    // undone and 0 is returned.
    WindowRecord* record = AddWindowRecord(CurrentContext, window, nullptr, bar, request.procedure);
    if (!record) {
        DestroyWindow(window);
        DeleteObject(font);
        return 0;
    }
    record->font = font;
    record->className = CopyTextToBlock(request.className8);
    record->formClassName = CopyWideToBlock(request.className);
    // Makes FormWindowProc skip the shell setting-change handling for newformex forms, including
    // the WM_SETTINGCHANGE sent below.
    record->noSettingChange = request.extended ? 1 : 0;
    // The system's own WM_CREATE came during CreateWindowExW, before the record existed, so it ran
    // no script procedure. This one reaches the event procedure with the record in place.
    CallWindowEvent(window, WM_CREATE, 0, 0);
    // The event procedure may have destroyed the window. Its handle is then returned without
    // touching it further.
    if (!IsWindow(window)) return window;
    RECT rect{};
    GetWindowRect(window, &rect);
    // Example: a window rect from top 0 to bottom 300 with a bar 26 high ends at bottom 274.
    if (RECT barRect{}; bar && GetWindowRect(bar, &barRect)) rect.bottom -= barRect.bottom - barRect.top;
    // false: the move does no repaint.
    MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, false);
    // Runs the shell setting handling once at creation. Records with noSettingChange ignore it.
    SendMessageW(window, WM_SETTINGCHANGE, 0, 0);
    // Only newform paints at once.
    if (!request.extended) UpdateWindow(window);
    return window;
}

// The stylus steps on a game form: the game point, the sprite under it and
// the one the stylus leaves. False when the message is swallowed.
bool RouteStylus(const WindowRecord* record, UINT message, LPARAM lParam, int32_t* gameX, int32_t* gameY) {
    // press is true for every message of the routed range except WM_MOUSEMOVE, WM_LBUTTONUP and
    // the two listed by number.
    const bool press = message != WM_MOUSEMOVE && message != WM_LBUTTONUP && message != 0x0205 && message != 0x0208;
    // A press ends a pending input wait and is swallowed: FormWindowProc returns 0 without running
    // the event procedure.
    if (press && InputWaitTime != 0) {
        InputWaitTime = 0;
        return false;
    }
    // The halves of lParam are signed 16-bit, so points left of or above the client area come out
    // negative. Example: lParam 0x0014FFF6 gives x -10 and y 20.
    POINT point{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
    if (RotatePointForDisplay) RotatePointForDisplay(&point);
    // Converts a screen point to a world point by adding the view offset.
    point.x += static_cast<int32_t>(ViewOffset.x);
    point.y += static_cast<int32_t>(ViewOffset.y);
    // The point relative to the sprite. A sprite fixed to the screen on an axis has a screen
    // position, so the offset added above is taken off again. Example: screen x 50 with offset 100
    // gives 150; a sprite at x 30 fixed in x gets 150 - 30 - 100 = 20.
    auto relative = [&](const SpriteView& view, int32_t* rx, int32_t* ry) {
        *rx = point.x - static_cast<int32_t>(view.x);
        *ry = point.y - static_cast<int32_t>(view.y);
        if (view.options & kSpriteFixedX) *rx -= static_cast<int32_t>(ViewOffset.x);
        if (view.options & kSpriteFixedY) *ry -= static_cast<int32_t>(ViewOffset.y);
    };
    // Runs the sprite's procedure with (sprite handle, message, rx, ry), then the event table when
    // the result is not 0. The sprite pointer is cut to 32 bits to serve as the window argument.
    // Nothing runs on a form without a record, or for a sprite without a procedure.
    auto runSprite = [&](void* sprite, const SpriteView& view, UINT what) {
        int32_t rx = 0, ry = 0;
        relative(view, &rx, &ry);
        const auto handle = static_cast<int32_t>(reinterpret_cast<uintptr_t>(sprite));
        if (!record || !view.procedure) return;
        const int32_t result = RunWindowEventProcedure(view.owner, view.procedure, handle, static_cast<int32_t>(what), rx, ry);
        EventResult = result;
        if (EventTable && result != 0) EventResult = DispatchEvent(static_cast<uint32_t>(handle), what, rx, ry);
    };
    // Mode 1 asks for the topmost sprite at the point.
    void* hit = FindSpriteAtPoint ? FindSpriteAtPoint(point.x, point.y, 1) : nullptr;
    SpriteView view{};
    // A hit that DescribeSprite rejects, or any hit when there is no DescribeSprite, counts as no
    // hit.
    if (hit && !(DescribeSprite && DescribeSprite(hit, &view))) hit = nullptr;
    if (hit) runSprite(hit, view, message);
    // The sprite the stylus left: only while it is still a live sprite.
    if (HoveredSprite && HoveredSprite != hit) {
        SpriteView left{};
        // The sprite being left gets message 1026 with its own relative point, not the stylus
        // message.
        if (DescribeSprite && DescribeSprite(HoveredSprite, &left)) runSprite(HoveredSprite, left, 1026);
    }
    // A sprite whose lifetime has ended is not remembered, so it gets no leave message later.
    HoveredSprite = hit && !view.lifetimeEnded ? hit : nullptr;
    *gameX = point.x;
    *gameY = point.y;
    // The caller passes the world point on as the event's word and value, in place of the low
    // words of wParam and lParam.
    return true;
}

}  // namespace

// The result of RegisterClassW is ignored. A class already registered under the name passes only
// if its procedure is FormWindowProc and it has no cursor, so a name taken by another class fails.
// An empty name fails at once.
bool RegisterFormClass(const std::u16string& name) {
    if (name.empty()) return false;
    WNDCLASSW windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW | (DoubleClicksWanted() ? CS_DBLCLKS : 0);
    windowClass.lpfnWndProc = FormWindowProc;
    windowClass.hCursor = 0;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = name.c_str();
    (void)RegisterClassW(&windowClass);
    WNDCLASSW registered;
    return GetClassInfoW(0, name.c_str(), &registered) && registered.lpfnWndProc == FormWindowProc &&
           registered.hCursor == 0;
}

LRESULT FormWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ProgramContext* context = nullptr;
    WindowRecord* record = FindWindowRecordByHandle(window, &context);
    // Reset for every message, so a message that no procedure answers reads as "do the default".
    EventResult = 1;
    // The low 32 bits of wParam and lParam. On a game form, RouteStylus replaces them with the
    // world point for mouse messages.
    auto word = static_cast<int32_t>(static_cast<uint32_t>(wParam));
    auto value = static_cast<int32_t>(static_cast<uint32_t>(lParam));

    // Step 1: what comes before the event procedure.
    if (message >= WM_CTLCOLOREDIT && message <= WM_CTLCOLORSTATIC) return ColourControl(window, message, wParam, lParam);
    switch (message) {
    case WM_KEYDOWN:
        // A key press during an input wait is swallowed and ends the wait.
        if (GameWindow && InputWaitTime != 0) {
            InputWaitTime = 0;
            return 0;
        }
        break;
    case WM_ACTIVATE:
        if (record) HandleShellActivate(window, wParam, lParam, RequireActivateInfo(record), 0);
        break;
    case WM_SHOWWINDOW:
        HideInputPanelIfAny();
        ShowWindow(window, SW_HIDE);
        break;
    case WM_SETTINGCHANGE:
        // Forms made by newformex skip this.
        if (record && !record->noSettingChange)
            HandleShellSettingChange(window, wParam, lParam, RequireActivateInfo(record));
        break;
    case WM_NCDESTROY:
        // A form destroyed another way than through its record (WM_CLOSE of
        // a second form, its owner's end) takes its record along.
        if (record && !record->destroying) {
            // The record is cleared here so the later steps do not use it.
            DestroyWindowRecords(context, record);
            record = nullptr;
        }
        break;
    default:
        // Mouse messages are routed only while a game window exists. A false answer swallows the
        // message.
        if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK && GameWindow) {
            if (!RouteStylus(record, message, lParam, &word, &value)) return 0;
        }
        break;
    }

    // Step 2: the event procedure, then the event table.
    const int32_t result = RunRecordEvents(window, record, context, message, word, value);
    // If the procedures destroyed the window there is no default processing, and the answer is
    // inverted as in step 4.
    if (!IsWindow(window)) return result == 0 ? 1 : 0;
    // Looked up again: the procedure may have removed the record.
    record = FindWindowRecordByHandle(window, &context);

    // Step 3: the default processing.
    if (result == 1) {
        switch (message) {
        case WM_ERASEBKGND:
            // Without a record, 0 reports the background as not erased.
            if (!record) return 0;
            return EraseForm(window, record, static_cast<HDC>(wParam));
        case WM_WINDOWPOSCHANGED:
            // A form placed behind a window titled "Desktop" closes itself. The title is read into
            // 100 characters, so a longer title is cut. The close is posted, so it happens after
            // this message returns.
            if (const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam); position && position->hwndInsertAfter) {
                char16_t text[100] = {};
                GetWindowTextW(position->hwndInsertAfter, text, 100);
                if (std::u16string_view(text) == u"Desktop") (void)PostMessageW(window, WM_CLOSE, 0, 0);
            }
            break;
        case WM_CLOSE:
            // Every close hides the menu bar, the input panel and the form first.
            if (record) ShowMenuBar(record->menuBar, false);
            HideInputPanelIfAny();
            ShowWindow(window, SW_HIDE);
            if (!record) break;
            if (record->modal) ModalResult = 2;
            // Closing the first window of an application posts the end message with its context,
            // which the message loop checks and ends, unless that window is modal. Any other form
            // gets DefWindowProcW, which destroys it, and its record goes in WM_NCDESTROY.
            if (record->firstWindow) {
                if (!record->modal)
                    (void)PostMessageW(0, kEndApplicationMessage, 0, reinterpret_cast<LPARAM>(context));
            } else {
                DefWindowProcW(window, message, wParam, lParam);
            }
            break;
        case WM_SETFOCUS:
            // Without a game, focus messages return 0 with no default processing.
            if (!GameWindow) return 0;
            // Only the game's own window pauses and resumes the game. Were
            // every form to do it, a second form's own focus change would
            // save the paused state over the running one and the game would
            // never run again; and its getting the focus would bring the
            // game's full-screen window back over it.
            if (window != GameWindow) break;
            // A game suspended by the program (state 2) stays suspended. Otherwise sound resumes
            // and the state saved at the focus loss comes back.
            if (ResumeGameWindow) ResumeGameWindow(GameWindow);
            if (GameState != 2) {
                if (ResumeSoundOutput) ResumeSoundOutput();
                GameState = SavedGameState;
            }
            // In modes 1 and 2 the whole screen is marked dirty so the resumed game redraws
            // everything.
            if (GameDirtyRects.mode != 0) AddDirtyRect(GameDirtyRects, GameDirtyRects.screen);
            break;
        case WM_KILLFOCUS:
            if (!GameWindow) return 0;
            if (window != GameWindow) break;
            // Unless the program suspended the game, sound pauses and the running state is saved
            // before the state becomes 1.
            if (GameState != 2) {
                if (PauseSoundOutput) PauseSoundOutput();
                SavedGameState = GameState;
                GameState = 1;
            }
            RequestFullScreen(GameWindow, 0x2A);
            break;
        default:
            // Every other message gets the default processing.
            return DefWindowProcW(window, message, wParam, lParam);
        }
    }
    // Step 4.
    return result == 0 ? 1 : 0;
}

// A negative lfHeight asks for a character height of 12. The structure is zeroed, so the copied
// face name ends with a terminator. The caller owns the returned font.
HFONT SetDefaultFont(HWND window) {
    LOGFONTW description{};
    description.lfHeight = -12;
    description.lfCharSet = 1;
    const std::u16string_view face = u"MS Sans Serif";
    std::copy(face.begin(), face.end(), description.lfFaceName);
    const HFONT font = CreateFontIndirectW(&description);
    SendMessageW(window, WM_SETFONT, static_cast<WPARAM>(font), 1);
    return font;
}

// After the clear, ControlBrush creates fresh brushes on demand.
void DeleteControlColourBrushes() {
    for (const auto& [colour, brush] : gControlBrushes) DeleteObject(brush);
    gControlBrushes.clear();
}

// newform (title, class, procedure), popped from the last argument. It makes a visible window at
// the default position and size and gives its handle as a number, 0 on failure.
void Builtin_newform() {
    Instruction* procedure = ProcedureArgument(PopNumber());
    const char* className = StackEntryString(PopStackEntry());
    const std::u16string wideClass = WideFromAnsi(className);
    // Keeps the class name alive for CreateForm. A null text becomes an empty string here.
    const std::string className8 = className ? className : "";
    const char* title = StackEntryString(PopStackEntry());
    const FormRequest request{WideFromAnsi(title), wideClass, className8.c_str(), 0, WS_VISIBLE, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, procedure, false};
    PushNumber(static_cast<double>(CreateForm(request)));
}

// newformex (title, class, exStyle, style, x, y, width, height, procedure), popped from the last
// argument.
void Builtin_newformex() {
    Instruction* procedure = ProcedureArgument(PopNumber());
    // Each number is truncated to an integer and then narrowed to 32 bits.
    const auto height = static_cast<int32_t>(TruncToInt64(PopNumber()));
    const auto width = static_cast<int32_t>(TruncToInt64(PopNumber()));
    const auto y = static_cast<int32_t>(TruncToInt64(PopNumber()));
    const auto x = static_cast<int32_t>(TruncToInt64(PopNumber()));
    const auto style = static_cast<uint32_t>(TruncToInt64(PopNumber()));
    const auto exStyle = static_cast<uint32_t>(TruncToInt64(PopNumber()));
    const char* className = StackEntryString(PopStackEntry());
    const std::u16string wideClass = WideFromAnsi(className);
    const std::string className8 = className ? className : "";
    const char* title = StackEntryString(PopStackEntry());
    const FormRequest request{WideFromAnsi(title), wideClass, className8.c_str(), exStyle, style, x, y, width, height,
                              procedure, true};
    PushNumber(static_cast<double>(CreateForm(request)));
}

}  // namespace qob
