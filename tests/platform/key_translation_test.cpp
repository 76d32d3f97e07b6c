// tests/platform/key_translation_test.cpp
// TranslateMessage for keys injected without a desktop keyboard: the
// characters of a US keyboard, shifted by the Shift key held, for every key
// that types one.

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/window_manager.h"

namespace qob::platform {
namespace {

// Shared between CharRecorder and the tests; it is cleared in SetUp and again before each case, so
// it holds only the characters typed since.
std::vector<char16_t> gTyped;

// Records the wParam of each WM_CHAR as one UTF-16 unit and still hands every message, WM_CHAR
// included, on to DefWindowProcW.
LRESULT CharRecorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CHAR) gTyped.push_back(static_cast<char16_t>(wParam));
    return DefWindowProcW(window, message, wParam, lParam);
}

class KeyTranslationTest : public ::testing::Test {
protected:
    // The window manager is reset before the class is registered, so each test starts without the
    // windows and classes of the one before; focus goes to the recording window, where the
    // injected keys are expected to arrive.
    void SetUp() override {
        ResetWindowManager();
        SetIdlePolicy(IdlePolicy::Fail);
        SetTestClock(1'000'000'000);
        gTyped.clear();
        WNDCLASSW windowClass;
        windowClass.lpfnWndProc = CharRecorder;
        windowClass.lpszClassName = u"CharRecorder";
        ASSERT_NE(RegisterClassW(&windowClass), 0);
        window = CreateWindowExW(0, u"CharRecorder", u"", WS_VISIBLE, 0, 40, 240, 260, 0, 0, 0, nullptr);
        SetFocus(window);
    }
    void TearDown() override {
        ResetWindowManager();
        ClearTestClock();
    }
    // Each message is translated before it is dispatched, so a key-down can add a WM_CHAR to the
    // queue, and this same loop dispatches it before the queue runs dry.
    static void Pump() {
        MSG message;
        while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        (void)TakeIdleFailure();
    }
    HWND window = 0;
};

TEST_F(KeyTranslationTest, InjectedKeysTypeTheUsLayoutsCharacters) {
    struct Case {
        uint32_t key;
        bool shift;
        char16_t typed;  // 0: none
    };
    const Case cases[] = {
        {'A', false, u'a'},  {'A', true, u'A'},  {'Z', true, u'Z'},   {'0', false, u'0'},  {'0', true, u')'},
        {'1', true, u'!'},   {'2', true, u'@'},  {'3', true, u'#'},   {'4', true, u'$'},   {'5', true, u'%'},
        {'6', true, u'^'},   {'7', true, u'&'},  {'8', true, u'*'},   {'9', true, u'('},   {0x20, true, u' '},
        {0xBA, false, u';'}, {0xBA, true, u':'}, {0xBB, false, u'='}, {0xBB, true, u'+'},  {0xBC, false, u','},
        {0xBC, true, u'<'},  {0xBD, false, u'-'}, {0xBD, true, u'_'}, {0xBE, false, u'.'}, {0xBE, true, u'>'},
        {0xBF, false, u'/'}, {0xBF, true, u'?'}, {0xC0, false, u'`'}, {0xC0, true, u'~'}, {0xDB, false, u'['},
        {0xDB, true, u'{'},  {0xDC, false, u'\\'}, {0xDC, true, u'|'}, {0xDD, false, u']'}, {0xDD, true, u'}'},
        {0xDE, false, u'\''}, {0xDE, true, u'"'}, {0x60, false, u'0'}, {0x69, false, u'9'}, {0x6A, false, u'*'},
        {0x6B, false, u'+'}, {0x6D, false, u'-'}, {0x6E, false, u'.'}, {0x6F, false, u'/'}, {0x0D, false, 0x0D},
        {0x08, true, 0x08},  {0x09, false, 0x09}, {0x1B, false, 0x1B},
        // Keys that type nothing.
        {0x70, false, 0},    {0x25, false, 0},   {0x2E, true, 0},     {0x10, false, 0},    {0x14, false, 0},
    };
    // Clearing per case ties what was typed to this one key: the case 0xBA with shift must type
    // exactly ':' and nothing more.
    for (const Case& c : cases) {
        gTyped.clear();
        InjectKeyWithModifiers(c.key, c.shift ? uint32_t{kModifierShift} : 0u);
        Pump();
        // A typed value of 0 becomes an empty vector, so a key that types nothing must produce no
        // WM_CHAR at all.
        const std::vector<char16_t> expected = c.typed ? std::vector<char16_t>{c.typed} : std::vector<char16_t>{};
        EXPECT_EQ(gTyped, expected) << "key 0x" << std::hex << c.key << (c.shift ? " with shift" : "");
    }
}

// The same key from a keyboard that sends its text apart types only that text.
TEST_F(KeyTranslationTest, AKeyMarkedAsTypingTextTypesNothingItself) {
    // TranslateMessage is called directly, with a repeat count of 1 and kKeyTypesText set in
    // lParam; nothing is dispatched until the Pump after the loop.
    for (const uintptr_t key : {uintptr_t{'A'}, uintptr_t{0xBE}, uintptr_t{0x0D}}) {
        const MSG message{window, WM_KEYDOWN, key, static_cast<LPARAM>(1 | kKeyTypesText)};
        TranslateMessage(&message);
    }
    Pump();
    // Of the three keys, only 0x0D still types its own character; 'A' and 0xBE type nothing.
    EXPECT_EQ(gTyped, std::vector<char16_t>{0x0D});
}

}  // namespace
}  // namespace qob::platform
