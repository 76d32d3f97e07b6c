// tests/platform/sdl/sdl_input_test.cpp
// The screen window's input events, fed to the translation without a window:
// keys and typed text as the key and character messages a program gets, the
// modifiers as SDL tells them, and bursts of keys and taps delivered whole
// and in order, each to the window the ones before it left in charge.
#include <gtest/gtest.h>

#include "platform/sdl/sdl_input.h"

#ifdef QOB_WITH_SDL2
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/controls/standard_controls.h"
#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/window_manager.h"

namespace qob::platform {
namespace {

struct KeyMessage {
    UINT message;
    WPARAM wParam;
    bool repeat;
    bool operator==(const KeyMessage&) const = default;
};

std::ostream& operator<<(std::ostream& out, const KeyMessage& m) {
    const char* name = m.message == WM_KEYDOWN ? "down" : m.message == WM_KEYUP ? "up" : "char";
    return out << name << " 0x" << std::hex << m.wParam << std::dec << (m.repeat ? " (repeat)" : "");
}

std::vector<KeyMessage> gKeys;

LRESULT KeyRecorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR)
        gKeys.push_back(KeyMessage{message, wParam,
                                   message == WM_KEYDOWN && (static_cast<uintptr_t>(lParam) & kKeyRepeatFlag) != 0});
    return DefWindowProcW(window, message, wParam, lParam);
}

std::u16string SdlTextOf(HWND window) {
    std::u16string text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

SDL_Event Key(bool down, SDL_Keycode key, uint16_t mod = KMOD_NONE, bool repeat = false) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    return event;
}

SDL_Event Text(const char* utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
    return event;
}

SDL_Event Button(bool down, int x, int y) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = x;
    event.button.y = y;
    return event;
}

class SdlInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWindowManager();
        SetIdlePolicy(IdlePolicy::Fail);
        SetTestClock(1'000'000'000);
        gKeys.clear();
        WNDCLASSW windowClass;
        windowClass.lpfnWndProc = KeyRecorder;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = u"KeyRecorder";
        ASSERT_NE(RegisterClassW(&windowClass), 0);
        window = CreateWindowExW(0, u"KeyRecorder", u"", WS_VISIBLE, 0, 40, 240, 260, 0, 0, 0, nullptr);
        ASSERT_NE(window, 0u);
        SetFocus(window);
    }

    void TearDown() override {
        ResetWindowManager();
        ClearTestClock();
    }

    // The program's loop: every message translated and dispatched.
    static void Pump() {
        MSG message;
        while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        (void)TakeIdleFailure();
    }

    static void Feed(SdlInputTranslator& translator, std::initializer_list<SDL_Event> events) {
        for (const SDL_Event& event : events) EXPECT_TRUE(translator.Translate(event));
    }

    HWND window = 0;
};

constexpr UINT kDown = WM_KEYDOWN, kUp = WM_KEYUP, kChar = WM_CHAR;

// "Ab!.-é": Shift for the capital and the "!", AltGr for the accented letter
// (a layout where AltGr+E types it). Characters come from the text input,
// keys from the key events; the keys type nothing more.
TEST_F(SdlInputTest, KeysAndTypedTextGiveKeyAndCharacterMessages) {
    SdlInputTranslator translator(1);
    Feed(translator, {
        Key(true, SDLK_LSHIFT, KMOD_LSHIFT), Key(true, SDLK_a, KMOD_LSHIFT), Text("A"), Key(false, SDLK_a, KMOD_LSHIFT),
        Key(false, SDLK_LSHIFT),
        Key(true, SDLK_b), Text("b"), Key(false, SDLK_b),
        Key(true, SDLK_RSHIFT, KMOD_RSHIFT), Key(true, SDLK_1, KMOD_RSHIFT), Text("!"), Key(false, SDLK_1, KMOD_RSHIFT),
        Key(false, SDLK_RSHIFT),
        Key(true, SDLK_PERIOD), Text("."), Key(false, SDLK_PERIOD),
        Key(true, SDLK_MINUS), Text("-"), Key(false, SDLK_MINUS),
        Key(true, SDLK_MODE, KMOD_MODE), Key(true, SDLK_e, KMOD_MODE), Text("\xC3\xA9"), Key(false, SDLK_e, KMOD_MODE),
        Key(false, SDLK_MODE),
    });
    Pump();
    const std::vector<KeyMessage> expected = {
        {kDown, 0x10, false}, {kDown, 'A', false}, {kChar, u'A', false}, {kUp, 'A', false}, {kUp, 0x10, false},
        {kDown, 'B', false},  {kChar, u'b', false}, {kUp, 'B', false},
        {kDown, 0x10, false}, {kDown, '1', false}, {kChar, u'!', false}, {kUp, '1', false}, {kUp, 0x10, false},
        {kDown, 0xBE, false}, {kChar, u'.', false}, {kUp, 0xBE, false},
        {kDown, 0xBD, false}, {kChar, u'-', false}, {kUp, 0xBD, false},
        {kDown, 0x12, false}, {kDown, 'E', false}, {kChar, u'\u00E9', false}, {kUp, 'E', false}, {kUp, 0x12, false},
    };
    EXPECT_EQ(gKeys, expected);
}

// Enter, Backspace, Tab and Esc type no text on the desktop: their
// characters come from the keys, as the device's keyboard gives them.
TEST_F(SdlInputTest, KeysWithoutTextTypeTheirControlCharacters) {
    SdlInputTranslator translator(1);
    for (const SDL_Keycode key : {SDLK_RETURN, SDLK_BACKSPACE, SDLK_TAB, SDLK_ESCAPE})
        Feed(translator, {Key(true, key), Key(false, key)});
    Pump();
    const std::vector<KeyMessage> expected = {
        {kDown, 0x0D, false}, {kChar, 0x0D, false}, {kUp, 0x0D, false}, {kDown, 0x08, false}, {kChar, 0x08, false},
        {kUp, 0x08, false},   {kDown, 0x09, false}, {kChar, 0x09, false}, {kUp, 0x09, false}, {kDown, 0x1B, false},
        {kChar, 0x1B, false}, {kUp, 0x1B, false},
    };
    EXPECT_EQ(gKeys, expected);
}

// A held modifier presses once; the desktop's auto-repeat comes with the
// repeat flag, a held letter too; one release each.
TEST_F(SdlInputTest, HeldKeysPressOnceAndRepeatWithTheFlag) {
    SdlInputTranslator translator(1);
    Feed(translator, {
        Key(true, SDLK_LCTRL, KMOD_LCTRL), Key(true, SDLK_LCTRL, KMOD_LCTRL, true), Key(true, SDLK_LCTRL, KMOD_LCTRL, true),
        Key(false, SDLK_LCTRL),
        Key(true, SDLK_x), Text("x"), Key(true, SDLK_x, KMOD_NONE, true), Text("x"), Key(false, SDLK_x),
    });
    Pump();
    const std::vector<KeyMessage> expected = {
        {kDown, 0x11, false}, {kDown, 0x11, true}, {kDown, 0x11, true}, {kUp, 0x11, false},
        {kDown, 'X', false},  {kChar, u'x', false}, {kDown, 'X', true},  {kChar, u'x', false}, {kUp, 'X', false},
    };
    EXPECT_EQ(gKeys, expected);
}

// A key whose event says a modifier is held that was pressed while the
// window had not the keyboard gets the modifier's press first; a later key
// without it, its release.
TEST_F(SdlInputTest, ModifiersFollowWhatSdlSaysIsHeld) {
    SdlInputTranslator translator(1);
    Feed(translator, {Key(true, SDLK_s, KMOD_LCTRL | KMOD_LSHIFT), Key(false, SDLK_s, KMOD_LCTRL | KMOD_LSHIFT),
                      Key(true, SDLK_F1), Key(false, SDLK_F1)});
    Pump();
    const std::vector<KeyMessage> expected = {
        {kDown, 0x10, false}, {kDown, 0x11, false}, {kDown, 'S', false}, {kUp, 'S', false},
        {kUp, 0x10, false},   {kUp, 0x11, false},   {kDown, 0x70, false}, {kUp, 0x70, false},
    };
    EXPECT_EQ(gKeys, expected);
    EXPECT_EQ(GetKeyState(0x10), 0);
    EXPECT_EQ(GetKeyState(0x11), 0);
}

// A burst faster than the program polls: taps on two edits and typing after
// each, all queued before the program takes one message. Every key reaches
// the edit the tap before it gave the focus to, every character in order.
TEST_F(SdlInputTest, ABurstOfTapsAndKeysArrivesWholeAndInOrder) {
    const HWND first = CreateWindowExW(0, kEditClass, u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 24,
                                       window, 1, 0, nullptr);
    const HWND second = CreateWindowExW(0, kEditClass, u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 60, 200, 24,
                                        window, 2, 0, nullptr);
    SetFocus(first);
    Pump();
    SdlInputTranslator translator(2);  // the window shows the screen twice as large
    auto typed = [](SDL_Keycode key, const char* text) {
        return std::vector<SDL_Event>{Key(true, key), Text(text), Key(false, key)};
    };
    std::vector<SDL_Event> burst;
    for (int round = 0; round < 3; ++round) {
        // The second edit's middle is at screen (110, 112): (220, 224) in the window.
        for (const SDL_Event& event : {Button(true, 220, 224), Button(false, 220, 224)}) burst.push_back(event);
        for (const auto& event : typed(SDLK_x, "x")) burst.push_back(event);
        for (const auto& event : typed(SDLK_y, "y")) burst.push_back(event);
        for (const SDL_Event& event : {Button(true, 220, 124), Button(false, 220, 124)}) burst.push_back(event);
        for (const auto& event : typed(SDLK_z, "z")) burst.push_back(event);
    }
    for (const SDL_Event& event : burst) ASSERT_TRUE(translator.Translate(event));
    EXPECT_TRUE(DeviceInputWaiting());
    Pump();
    EXPECT_FALSE(DeviceInputWaiting());
    EXPECT_EQ(SdlTextOf(second), u"xyxyxy");
    EXPECT_EQ(SdlTextOf(first), u"zzz");
    EXPECT_EQ(GetFocus(), first);
}

// Events that are no input are left to the screen window.
TEST_F(SdlInputTest, EventsThatAreNoInputAreNotTaken) {
    SdlInputTranslator translator(1);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_Event exposed{};
    exposed.type = SDL_WINDOWEVENT;
    EXPECT_FALSE(translator.Translate(quit));
    EXPECT_FALSE(translator.Translate(exposed));
    EXPECT_FALSE(DeviceInputWaiting());
}

}  // namespace
}  // namespace qob::platform
#endif
