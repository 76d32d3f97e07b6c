// platform/input.cpp
// Stylus and key input turned into posted messages, and input scheduled on
// the clock. Hit-testing and activation happen when the input is delivered.

#include "platform/input.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/controls/command_bar.h"
#include "platform/controls/menus.h"
#include "platform/text_codec.h"
#include "platform/window_manager/internal.h"

namespace qob::platform {

using namespace wm;

namespace {

// Turns stylus, key and text input into messages posted to windows, and keeps input scheduled for
// later ticks. Scheduled input waits in a time-ordered list behind a mutex. DeliverDueInput
// expands each entry whose time has come into device events on a second locked queue.
// DeliverDeviceInput then posts those events one at a time, and only while no key or stylus
// message is still waiting in the calling thread's queue. InjectStylus chooses the target window,
// respects the modal input box, activates on a press and detects double clicks. NoteKeyMessage
// keeps the key state that GetKeyState answers.
constexpr uint32_t kDoubleClickMs = 500;
// A press counts as a double click when it falls on the same window as the last press, within 500
// ms of it and within 4 pixels of it on each axis.
constexpr int32_t kDoubleClickDistance = 4;

// Scheduled input may be added from another thread (a presenter); the pump
// takes it on its own thread.
struct Schedule {
    std::mutex lock;
    // ScheduleInput keeps this order by inserting each entry before the first one that is strictly
    // later.
    std::vector<ScheduledInput> waiting;  // in time order, ties in order of scheduling
};

Schedule& TheSchedule() {
    // Made on first use and never deleted, so it is never destroyed while the program is shutting
    // down.
    static Schedule* schedule = new Schedule;
    return *schedule;
}

// Device input not yet turned into messages, in order.
struct DeviceQueue {
    std::mutex lock;
    std::deque<DeviceInput> waiting;
};

DeviceQueue& TheDeviceQueue() {
    static DeviceQueue* queue = new DeviceQueue;
    return *queue;
}

// Set by a press and cleared by a release, including one taken by a scroll drag. A move while it
// is false is dropped, so hovering sends nothing.
bool stylusDown = false;

// Keys down as the messages taken from the queues tell it.
std::array<bool, 256> keysDown{};

LPARAM PackPoint(int32_t x, int32_t y) {
    // Each coordinate is cut to 16 bits, so a negative x such as -3 sits in the low word as
    // 0xFFFD, the layout mouse messages carry.
    return static_cast<LPARAM>(static_cast<uint16_t>(x)) | (static_cast<LPARAM>(static_cast<uint16_t>(y)) << 16);
}

bool Accepts(const Window* window) {
    // Hidden or disabled windows, and windows without a procedure, are invisible to hit-testing,
    // and so are their children.
    return (window->style & WS_VISIBLE) && !(window->style & WS_DISABLED) && window->procedure;
}

// The deepest visible enabled child at the screen point (the window itself when none).
Window* ChildAt(Window* window, POINT point) {
    // The first child in the children order that contains the point wins. The search descends into
    // it until no child of the current window contains the point.
    for (Window* child : window->children)
        if (Accepts(child) && Contains(ScreenRect(child), point)) return ChildAt(child, point);
    return window;
}

Window* WindowAt(POINT point) {
    for (Window* top : S().topLevels)
        if (Accepts(top) && Contains(ScreenRect(top), point)) return ChildAt(top, point);
    return nullptr;
}

// The box that input is restricted to, or null.
Window* ModalInputWindow() { return Find(S().modalInput); }

// Whether the window lies in the box: inside it, or inside a window it owns
// (directly, or through a window that it owns in turn).
bool IsInModalBox(Window* window, const Window* box) {
    // Climbs from the window's top-level window to the top-level window of its owner, and so on,
    // until it meets the box or runs out of owners.
    for (Window* top = window ? TopLevelOf(window) : nullptr; top; top = top->owner ? TopLevelOf(top->owner) : nullptr)
        if (top == box) return true;
    return false;
}

HWND KeyTarget() {
    State& s = S();
    // Focus is preferred, then the active window. A handle that no longer names a window is passed
    // over.
    HWND target = IsWindow(s.focus) ? s.focus : (IsWindow(s.active) ? s.active : 0);
    // While a modal box is set, keys meant for a window outside it go to the box itself.
    if (Window* box = ModalInputWindow(); box && !IsInModalBox(Find(target), box)) target = box->handle;
    return target;
}

}  // namespace

void InjectStylus(int32_t x, int32_t y, StylusAction action) {
    State& s = S();
    const POINT point{x, y};
    // A scroll drag in progress takes the stylus first. Its release still clears stylusDown, so
    // later moves are dropped.
    if (ScrollDragTakesStylus(point, action)) {
        if (action == StylusAction::Up) stylusDown = false;
        return;
    }
    // A captured window gets every stylus action, wherever the point lies.
    Window* target = Find(s.capture);
    if (!target) target = WindowAt(point);
    // The press and release state is updated before the target check. A press on empty screen
    // still lets the moves after it through.
    if (action == StylusAction::Move && !stylusDown) return;
    if (action == StylusAction::Down) stylusDown = true;
    if (action == StylusAction::Up) stylusDown = false;
    if (!target) return;
    // Input outside the modal box is dropped entirely, not redirected.
    if (Window* box = ModalInputWindow(); box && !IsInModalBox(target, box)) return;
    const HWND handle = target->handle;
    if (action == StylusAction::Down) {
        Window* top = TopLevelOf(target);
        if (top && s.active != top->handle && !top->shellWindow && (top->style & WS_VISIBLE) &&
            !(top->style & WS_DISABLED) && !(top->exStyle & WS_EX_NOACTIVATE)) {
            SetActiveWindow(top->handle);
            // Activating can destroy the window under the stylus, so the handle is checked again
            // before anything is posted to it.
            if (!IsWindow(handle)) return;
        }
    }
    // The caption and then the scroll bar get a first chance at the action. The window is found
    // again by handle because activation may have changed things.
    if (Window* still = Find(handle); still && CaptionTakesStylus(still, point, action)) return;
    if (Window* still = Find(handle); still && ScrollBarTakesStylus(still, point, action)) return;
    POINT client = point;
    ScreenToClient(handle, &client);
    UINT message = WM_MOUSEMOVE;
    WPARAM keys = MK_LBUTTON;
    // A release reports no button held, while a move or a press reports the left button.
    if (action == StylusAction::Up) {
        message = WM_LBUTTONUP;
        keys = 0;
    } else if (action == StylusAction::Down) {
        const uint32_t now = GetTickCount();
        const bool wantsDouble = target->windowClass && (target->windowClass->info.style & CS_DBLCLKS);
        // A press that was itself a double click cannot start another one. For example, presses at
        // 1000, 1400 and 1700 ms on one spot give down, double click, down. Unsigned subtraction
        // keeps the 500 ms test right across tick wraparound.
        const bool isDouble = wantsDouble && !s.lastDownWasDouble && s.lastDownWindow == handle &&
                              now - s.lastDownTick <= kDoubleClickMs &&
                              std::abs(x - s.lastDownPoint.x) <= kDoubleClickDistance &&
                              std::abs(y - s.lastDownPoint.y) <= kDoubleClickDistance;
        message = isDouble ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
        s.lastDownWindow = handle;
        s.lastDownTick = now;
        s.lastDownPoint = point;
        s.lastDownWasDouble = isDouble;
    }
    (void)PostMessageW(handle, message, keys, PackPoint(client.x, client.y));
}

// A handle that names no window clears the box. Returns the previous box, or 0 if it was gone.
HWND SetModalInputWindow(HWND window) {
    State& s = S();
    const HWND previous = IsWindow(s.modalInput) ? s.modalInput : 0;
    s.modalInput = IsWindow(window) ? window : 0;
    return previous;
}

HWND GetModalInputWindow() { return IsWindow(S().modalInput) ? S().modalInput : 0; }

void InjectTap(int32_t x, int32_t y) {
    InjectStylus(x, y, StylusAction::Down);
    InjectStylus(x, y, StylusAction::Up);
}

// The release carries repeat count 1 with the previous-state and transition bits set, as a key
// release does, while the press carries only the count.
void InjectKey(uint32_t virtualKey) {
    const HWND target = KeyTarget();
    if (!target) return;
    (void)PostMessageW(target, WM_KEYDOWN, virtualKey, 1);
    (void)PostMessageW(target, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u));
}

void InjectKeyWithModifiers(uint32_t virtualKey, uint32_t modifiers) {
    const HWND target = KeyTarget();
    if (!target) return;
    // Modifiers go down in the order shift, control, alt, before the key, and come up in reverse
    // order after it.
    constexpr std::pair<uint32_t, uint32_t> kModifierKeys[] = {
        {kModifierShift, VK_SHIFT}, {kModifierControl, VK_CONTROL}, {kModifierAlt, VK_MENU}};
    for (const auto& [bit, key] : kModifierKeys)
        if (modifiers & bit) (void)PostMessageW(target, WM_KEYDOWN, key, 1);
    InjectKey(virtualKey);
    for (auto it = std::rbegin(kModifierKeys); it != std::rend(kModifierKeys); ++it)
        if (modifiers & it->first) (void)PostMessageW(target, WM_KEYUP, it->second, static_cast<LPARAM>(0xC0000001u));
}

namespace {

// Key or stylus messages still in the calling thread's queue.
bool InputMessagesWaiting() {
    // Looks only at the key and mouse message ranges. Other messages do not hold device input
    // back.
    MSG message;
    return PeekQueuedMessage(&message, 0, WM_KEYDOWN, WM_KEYLAST, false) ||
           PeekQueuedMessage(&message, 0, WM_MOUSEMOVE, WM_MOUSELAST, false);
}

void PostDeviceInput(const DeviceInput& input) {
    switch (input.kind) {
    case DeviceInput::Kind::Stylus: InjectStylus(input.x, input.y, input.action); return;
    case DeviceInput::Kind::Char:
        if (const HWND target = KeyTarget()) (void)PostMessageW(target, WM_CHAR, input.unit, 1);
        return;
    case DeviceInput::Kind::KeyDown:
        if (const HWND target = KeyTarget())
            (void)PostMessageW(target, WM_KEYDOWN, input.key,
                               static_cast<LPARAM>(1 | (input.repeat ? kKeyRepeatFlag : 0) |
                                                   (input.typesText ? kKeyTypesText : 0)));
        return;
    case DeviceInput::Kind::KeyUp:
        if (const HWND target = KeyTarget())
            (void)PostMessageW(target, WM_KEYUP, input.key, static_cast<LPARAM>(0xC0000001u));
        return;
    }
}

}  // namespace

void QueueDeviceInput(const DeviceInput& input) {
    DeviceQueue& queue = TheDeviceQueue();
    {
        std::lock_guard guard(queue.lock);
        queue.waiting.push_back(input);
    }
    WakeQueueWaiters();
}

bool DeviceInputWaiting() {
    DeviceQueue& queue = TheDeviceQueue();
    std::lock_guard guard(queue.lock);
    return !queue.waiting.empty();
}

bool DeliverDeviceInput() {
    // Holding back until earlier input messages are gone means each event is targeted after the
    // earlier one's effects, such as activation or focus changes. Returns false both when waiting
    // on the queue and when nothing is queued.
    if (InputMessagesWaiting()) return false;
    DeviceInput input;
    {
        DeviceQueue& queue = TheDeviceQueue();
        std::lock_guard guard(queue.lock);
        if (queue.waiting.empty()) return false;
        input = queue.waiting.front();
        // The event is taken under the lock and posted after the lock is released, so another
        // thread queueing input never waits on message posting.
        queue.waiting.pop_front();
    }
    PostDeviceInput(input);
    return true;
}

// Maps a virtual key to the character a US layout gives it, or 0 when there is none. For example,
// key '2' with shift gives '@', and 0x65 gives the keypad's '5'.
char16_t UsLayoutCharacter(uint32_t key, bool shift) {
    if (key >= 'A' && key <= 'Z') return static_cast<char16_t>(shift ? key : key - 'A' + 'a');
    if (key >= '0' && key <= '9') return shift ? u")!@#$%^&*("[key - '0'] : static_cast<char16_t>(key);
    if (key >= 0x60 && key <= 0x69) return static_cast<char16_t>('0' + (key - 0x60));  // the keypad's digits
    struct Pair {
        uint32_t key;
        char16_t plain, shifted;
    };
    constexpr Pair kKeys[] = {
        {0x20, u' ', u' '},  {0x6A, u'*', u'*'}, {0x6B, u'+', u'+'}, {0x6D, u'-', u'-'}, {0x6E, u'.', u'.'},
        {0x6F, u'/', u'/'},  {0xBA, u';', u':'}, {0xBB, u'=', u'+'}, {0xBC, u',', u'<'}, {0xBD, u'-', u'_'},
        {0xBE, u'.', u'>'},  {0xBF, u'/', u'?'}, {0xC0, u'`', u'~'}, {0xDB, u'[', u'{'}, {0xDC, u'\\', u'|'},
        {0xDD, u']', u'}'},  {0xDE, u'\'', u'"'},
    };
    for (const Pair& pair : kKeys)
        if (pair.key == key) return shift ? pair.shifted : pair.plain;
    return 0;
}

int16_t GetKeyState(uint32_t virtualKey) {
    // Only the high bit, "down", is ever reported. Keys of 256 or above always read as up.
    return virtualKey < keysDown.size() && keysDown[virtualKey] ? static_cast<int16_t>(0x8000) : 0;
}

void NoteKeyMessage(uint32_t message, uintptr_t virtualKey) {
    // Any message other than a key press or release, and any key of 256 or above, leaves the state
    // unchanged.
    if ((message != WM_KEYDOWN && message != WM_KEYUP) || virtualKey >= keysDown.size()) return;
    keysDown[virtualKey] = message == WM_KEYDOWN;
}

namespace {

bool TapCentre(const RECT& rect) {
    // Integer midpoint of the rectangle, so left 10 and right 21 tap at x 15.
    InjectTap((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    return true;
}

}  // namespace

bool PressBarButton(uintptr_t bar, uint32_t commandId) {
    RECT rect{};
    // Taps only when the bar reports a rectangle for the command, and otherwise answers false
    // without injecting anything.
    return CommandBarButtonRect(bar, commandId, &rect) && TapCentre(rect);
}

bool ChooseMenuItem(uintptr_t menu, uint32_t commandId) {
    RECT rect{};
    return OpenMenuItemRect(menu, commandId, &rect) && TapCentre(rect);
}

void InjectText(std::u16string_view text) {
    const HWND target = KeyTarget();
    if (!target) return;
    // Each UTF-16 unit gets its own WM_CHAR, so a surrogate pair arrives as two messages.
    for (char16_t unit : text) (void)PostMessageW(target, WM_CHAR, unit, 1);
}

namespace {

// Input whose time came joins the device input: the messages of one input
// come after those of the one before, wherever they go.
void QueueScheduled(const ScheduledInput& input) {
    using Kind = DeviceInput::Kind;
    // Each scheduled input becomes one or more device events, queued in the order their messages
    // must arrive. A key with shift and ctrl becomes six events: shift down, ctrl down, key down,
    // key up, ctrl up, shift up.
    switch (input.kind) {
    case ScheduledInput::Kind::Tap:
        for (StylusAction action : {StylusAction::Down, StylusAction::Up})
            QueueDeviceInput(DeviceInput{Kind::Stylus, input.x, input.y, action});
        return;
    case ScheduledInput::Kind::Key: {
        constexpr std::pair<uint32_t, uint32_t> kModifierKeys[] = {
            {kModifierShift, VK_SHIFT}, {kModifierControl, VK_CONTROL}, {kModifierAlt, VK_MENU}};
        auto key = [](Kind kind, uint32_t virtualKey) {
            DeviceInput device;
            device.kind = kind;
            device.key = virtualKey;
            return device;
        };
        for (const auto& [bit, modifier] : kModifierKeys)
            if (input.modifiers & bit) QueueDeviceInput(key(Kind::KeyDown, modifier));
        QueueDeviceInput(key(Kind::KeyDown, input.key));
        QueueDeviceInput(key(Kind::KeyUp, input.key));
        for (auto it = std::rbegin(kModifierKeys); it != std::rend(kModifierKeys); ++it)
            if (input.modifiers & it->first) QueueDeviceInput(key(Kind::KeyUp, it->second));
        return;
    }
    case ScheduledInput::Kind::KeyDown:
    case ScheduledInput::Kind::KeyUp: {
        DeviceInput device;
        device.kind = input.kind == ScheduledInput::Kind::KeyDown ? Kind::KeyDown : Kind::KeyUp;
        device.key = input.key;
        QueueDeviceInput(device);
        return;
    }
    case ScheduledInput::Kind::StylusDown:
    case ScheduledInput::Kind::StylusMove:
    case ScheduledInput::Kind::StylusUp: {
        const StylusAction action = input.kind == ScheduledInput::Kind::StylusDown   ? StylusAction::Down
                                    : input.kind == ScheduledInput::Kind::StylusMove ? StylusAction::Move
                                                                                     : StylusAction::Up;
        QueueDeviceInput(DeviceInput{Kind::Stylus, input.x, input.y, action});
        return;
    }
    case ScheduledInput::Kind::Text:
        for (char16_t unit : input.text) {
            DeviceInput device;
            device.kind = Kind::Char;
            device.unit = unit;
            QueueDeviceInput(device);
        }
        return;
    }
}

}  // namespace

void ScheduleInput(const ScheduledInput& input) {
    Schedule& schedule = TheSchedule();
    {
        std::lock_guard guard(schedule.lock);
        const uint32_t now = GetTickCount();
        auto later = [&](const ScheduledInput& other) {
            // Times are compared as signed distances from now, so order survives tick wraparound.
            // With now at 0xFFFFFF00, an input at 0xFFFFFFF0 (0xF0 ahead) goes before one at 0x10
            // (0x110 ahead).
            return static_cast<int32_t>(other.at - now) > static_cast<int32_t>(input.at - now);
        };
        schedule.waiting.insert(std::find_if(schedule.waiting.begin(), schedule.waiting.end(), later), input);
    }
    WakeQueueWaiters();
}

bool NextScheduledInput(uint32_t* at) {
    Schedule& schedule = TheSchedule();
    std::lock_guard guard(schedule.lock);
    if (schedule.waiting.empty()) return false;
    *at = schedule.waiting.front().at;
    return true;
}

void DeliverDueInput() {
    Schedule& schedule = TheSchedule();
    for (;;) {
        ScheduledInput input;
        {
            std::lock_guard guard(schedule.lock);
            // An entry is due once the signed distance from its time to now is zero or more.
            // Sorted order lets the loop stop at the first entry that is not due.
            if (schedule.waiting.empty() || static_cast<int32_t>(GetTickCount() - schedule.waiting.front().at) < 0)
                return;
            input = std::move(schedule.waiting.front());
            schedule.waiting.erase(schedule.waiting.begin());
        }
        // Queued outside the schedule's lock, so a presenter scheduling input is not held up. The
        // loop then picks up anything that became due meanwhile.
        QueueScheduled(input);
    }
}

void ClearScheduledInput() {
    Schedule& schedule = TheSchedule();
    // Takes the schedule's lock before the device queue's lock. Any code that holds both must take
    // them in that order.
    std::lock_guard guard(schedule.lock);
    schedule.waiting.clear();
    {
        DeviceQueue& queue = TheDeviceQueue();
        std::lock_guard deviceGuard(queue.lock);
        queue.waiting.clear();
    }
    // A press or key cut off by the clearing would otherwise leave moves accepted and keys
    // reported down.
    stylusDown = false;
    keysDown.fill(false);
}

namespace {

struct Cursor {
    std::string_view rest;

    void SkipBlanks() {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    }
    bool Number(int64_t* value) {
        SkipBlanks();
        const char* begin = rest.data();
        const char* end = rest.data() + rest.size();
        // from_chars takes no leading '+' and no blanks. A number that overflows int64 fails here.
        const auto [stop, error] = std::from_chars(begin, end, *value);
        if (error != std::errc() || stop == begin) return false;
        rest.remove_prefix(static_cast<size_t>(stop - begin));
        // The number must end at a blank or at the end of the line, so "12x" is rejected instead
        // of read as 12.
        return rest.empty() || rest.front() == ' ' || rest.front() == '\t';
    }
    std::string_view Word() {
        SkipBlanks();
        size_t length = 0;
        while (length < rest.size() && rest[length] != ' ' && rest[length] != '\t') ++length;
        const std::string_view word = rest.substr(0, length);
        rest.remove_prefix(length);
        return word;
    }
    bool Quoted(std::string* out) {
        SkipBlanks();
        if (rest.empty() || rest.front() != '"') return false;
        rest.remove_prefix(1);
        while (!rest.empty() && rest.front() != '"') {
            // A backslash makes the next character literal, so \" puts a quote in the text. A
            // backslash that is the last character is kept, and the text then fails as
            // unterminated.
            if (rest.front() == '\\' && rest.size() > 1) rest.remove_prefix(1);
            out->push_back(rest.front());
            rest.remove_prefix(1);
        }
        if (rest.empty()) return false;
        rest.remove_prefix(1);
        return true;
    }
    bool AtEnd() {
        SkipBlanks();
        return rest.empty();
    }
};

bool FitsInt32(int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

// One line into an input; false with a message when it is malformed.
bool ParseLine(std::string_view line, uint32_t start, ScheduledInput* input, std::string* message) {
    Cursor cursor{line};
    int64_t at = 0;
    // The time is limited to 0..0x7FFFFFFF milliseconds ahead, which keeps it within the signed
    // distance the schedule's comparisons can order.
    if (!cursor.Number(&at) || at < 0 || at > 0x7FFFFFFF) {
        *message = "the line must start with the time in milliseconds (0 or more)";
        return false;
    }
    // The time is relative to start and wraps modulo 2^32 along with the tick count.
    input->at = start + static_cast<uint32_t>(at);
    const std::string_view word = cursor.Word();
    // The stylus words and the key words, each with the input it schedules.
    constexpr std::pair<std::string_view, ScheduledInput::Kind> kPoints[] = {
        {"tap", ScheduledInput::Kind::Tap},
        {"down", ScheduledInput::Kind::StylusDown},
        {"move", ScheduledInput::Kind::StylusMove},
        {"up", ScheduledInput::Kind::StylusUp},
    };
    constexpr std::pair<std::string_view, ScheduledInput::Kind> kKeys[] = {
        {"key", ScheduledInput::Kind::Key},
        {"keydown", ScheduledInput::Kind::KeyDown},
        {"keyup", ScheduledInput::Kind::KeyUp},
    };
    // The word is looked up in both tables. A line holding only a time gives an empty word and
    // falls through to the unknown-input message.
    const auto point = std::find_if(std::begin(kPoints), std::end(kPoints), [&](auto& p) { return p.first == word; });
    const auto key = std::find_if(std::begin(kKeys), std::end(kKeys), [&](auto& k) { return k.first == word; });
    if (point != std::end(kPoints)) {
        int64_t x = 0, y = 0;
        if (!cursor.Number(&x) || !cursor.Number(&y) || !FitsInt32(x) || !FitsInt32(y)) {
            *message = std::string(word) + " takes two whole numbers, x and y";
            return false;
        }
        input->kind = point->second;
        input->x = static_cast<int32_t>(x);
        input->y = static_cast<int32_t>(y);
    } else if (key != std::end(kKeys)) {
        int64_t code = 0;
        // Key numbers are limited to 1..255, within the 256 keys whose state is tracked.
        if (!cursor.Number(&code) || code < 1 || code > 255) {
            *message = std::string(word) + " takes a virtual key number from 1 to 255";
            return false;
        }
        input->kind = key->second;
        input->key = static_cast<uint32_t>(code);
        // Modifiers belong to a whole key stroke; a held key's are keys of their own.
        while (input->kind == ScheduledInput::Kind::Key && !cursor.AtEnd()) {
            const std::string_view modifier = cursor.Word();
            if (modifier == "shift") input->modifiers |= kModifierShift;
            else if (modifier == "ctrl") input->modifiers |= kModifierControl;
            else if (modifier == "alt") input->modifiers |= kModifierAlt;
            else {
                *message = "a key's modifiers are the words shift, ctrl and alt";
                return false;
            }
        }
    } else if (word == "text") {
        std::string text;
        if (!cursor.Quoted(&text)) {
            *message = "text takes a text in double quotes";
            return false;
        }
        input->kind = ScheduledInput::Kind::Text;
        // The quoted bytes are turned into UTF-16 units by DecodeAnsi, and each unit later becomes
        // one WM_CHAR.
        const std::vector<uint16_t> units = DecodeAnsi(text);
        input->text.assign(units.begin(), units.end());
    } else {
        *message = "unknown input \"" + std::string(word) + "\" (tap, down, move, up, key, keydown, keyup or text)";
        return false;
    }
    if (!cursor.AtEnd()) {
        *message = "unexpected text after the input";
        return false;
    }
    return true;
}

}  // namespace

// Every line is parsed before anything is scheduled, so a malformed script schedules nothing. The
// failure reports the 1-based line number, counting blank and comment lines. Success returns a
// default InputScriptResult.
InputScriptResult ScheduleInputScript(std::string_view script, uint32_t start) {
    std::vector<ScheduledInput> inputs;
    int number = 0;
    while (!script.empty()) {
        const size_t end = script.find('\n');
        std::string_view line = script.substr(0, end);
        script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
        ++number;
        // Lines ending in CRLF lose the carriage return before parsing.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        Cursor probe{line};
        // Lines that are blank, or whose first non-blank character is '#', are skipped.
        if (probe.AtEnd() || probe.rest.front() == '#') continue;
        ScheduledInput input;
        std::string message;
        if (!ParseLine(line, start, &input, &message)) return InputScriptResult{false, number, message};
        inputs.push_back(std::move(input));
    }
    for (const ScheduledInput& input : inputs) ScheduleInput(input);
    return InputScriptResult{};
}

}  // namespace qob::platform
