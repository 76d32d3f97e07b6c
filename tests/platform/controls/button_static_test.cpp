// tests/platform/controls/button_static_test.cpp
// BUTTON and STATIC: check messages per kind, taps released inside or
// outside, the automatic check boxes and radio groups, Space, and the
// pictures of a push button, a check box and static texts in each alignment.

#include <gtest/gtest.h>

#include <vector>

#include "control_test_support.h"

namespace qob::platform::test {
namespace {

// Adds click counting and tapping to ControlTest, whose Make, Pump, notifications, colours, font
// and host the tests use.
class ButtonTest : public ControlTest {
protected:
    // Counts the BN_CLICKED notifications recorded from this button among all the parent has
    // received.
    size_t ClicksFrom(HWND button) const {
        size_t count = 0;
        for (const Notification& n : notifications) count += n.control == button && n.code == BN_CLICKED ? 1 : 0;
        return count;
    }
    // Taps 3 pixels inside the control's top-left corner, then pumps so the resulting messages and
    // notifications arrive before the caller checks.
    void Tap(HWND control) {
        const POINT at = OnScreen(control, 3, 3);
        InjectTap(at.x, at.y);
        Pump();
    }
};

TEST_F(ButtonTest, CheckMessagesPerKind) {
    struct Case {
        uint32_t kind;
        WPARAM set;
        LRESULT check;  // BM_GETCHECK after BM_SETCHECK
    };
    // Push buttons and group boxes ignore BM_SETCHECK; a two-state check box turns 2 into checked;
    // an automatic radio button set to 0 stays unchecked.
    const Case cases[] = {
        {BS_PUSHBUTTON, 1, BST_UNCHECKED},   {BS_DEFPUSHBUTTON, 1, BST_UNCHECKED},
        {BS_CHECKBOX, 1, BST_CHECKED},       {BS_AUTOCHECKBOX, 1, BST_CHECKED},
        {BS_CHECKBOX, 2, BST_CHECKED},       // two states only
        {BS_3STATE, 2, BST_INDETERMINATE},   {BS_AUTO3STATE, 2, BST_INDETERMINATE},
        {BS_RADIOBUTTON, 1, BST_CHECKED},    {BS_AUTORADIOBUTTON, 0, BST_UNCHECKED},
        {BS_GROUPBOX, 1, BST_UNCHECKED},
    };
    UINT id = 300;
    for (const Case& c : cases) {
        const HWND button = Make(kButtonClass, u"b", c.kind, 10, 10, 80, 20, id++);
        SendMessageW(button, BM_SETCHECK, c.set, 0);
        EXPECT_EQ(SendMessageW(button, BM_GETCHECK, 0, 0), c.check) << c.kind << " " << c.set;
        // The low two bits of BM_GETSTATE carry the same check state BM_GETCHECK returns.
        EXPECT_EQ(SendMessageW(button, BM_GETSTATE, 0, 0) & 3, c.check) << c.kind;
        // Each button is destroyed so the next case is made alone in the same place.
        DestroyWindow(button);
    }
}

TEST_F(ButtonTest, ATapReleasedInsideClicksAndOneReleasedOutsideDoesNot) {
    const HWND button = Make(kButtonClass, u"OK", BS_PUSHBUTTON, 10, 10, 80, 24, 1);
    ASSERT_NE(button, 0u);
    Tap(button);
    EXPECT_EQ(ClicksFrom(button), 1u);
    EXPECT_EQ(notifications.back(), (Notification{button, 1, BN_CLICKED}));

    // Pressing inside sets BST_PUSHED. Sliding outside clears it, and releasing there gives no
    // click and gives up the capture.
    const POINT inside = OnScreen(button, 5, 5);
    InjectStylus(inside.x, inside.y, StylusAction::Down);
    Pump();
    EXPECT_EQ(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
    const POINT outside = OnScreen(button, 200, 100);
    InjectStylus(outside.x, outside.y, StylusAction::Move);
    Pump();
    EXPECT_EQ(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
    InjectStylus(outside.x, outside.y, StylusAction::Up);
    Pump();
    EXPECT_EQ(ClicksFrom(button), 1u);
    EXPECT_EQ(GetCapture(), 0u);

    // Space presses it too, and BM_CLICK.
    SetFocus(button);
    // With the focus, Space clicks once and BM_CLICK once more, which brings the count to three.
    InjectKey(VK_SPACE);
    Pump();
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(ClicksFrom(button), 3u);
}

TEST_F(ButtonTest, AutomaticKindsChangeTheirCheckBeforeTheClick) {
    struct Case {
        uint32_t kind;
        LRESULT afterOne, afterTwo, afterThree;
    };
    // The check after each of three taps: a plain check box never changes, an automatic one
    // toggles, an automatic three-state box cycles 1, 2, 0, and a radio button stays checked.
    const Case cases[] = {
        {BS_CHECKBOX, 0, 0, 0},
        {BS_AUTOCHECKBOX, 1, 0, 1},
        {BS_AUTO3STATE, 1, 2, 0},
        {BS_AUTORADIOBUTTON, 1, 1, 1},
    };
    UINT id = 400;
    for (const Case& c : cases) {
        // WS_GROUP puts each button in a group of its own, so no other control's check is
        // involved.
        const HWND button = Make(kButtonClass, u"x", c.kind | WS_GROUP, 10, 10, 80, 20, id++);
        const LRESULT expected[] = {c.afterOne, c.afterTwo, c.afterThree};
        for (LRESULT want : expected) {
            Tap(button);
            EXPECT_EQ(SendMessageW(button, BM_GETCHECK, 0, 0), want) << c.kind;
        }
        // Each tap notifies a click, whatever the kind does with its check.
        EXPECT_EQ(ClicksFrom(button), 3u) << c.kind;
        DestroyWindow(button);
    }
}

TEST_F(ButtonTest, AnAutomaticRadioButtonUnchecksTheOthersOfItsGroup) {
    // a begins a group that takes in b, plain and c; other begins the next group.
    const HWND a = Make(kButtonClass, u"a", BS_AUTORADIOBUTTON | WS_GROUP, 10, 10, 60, 20, 1);
    const HWND b = Make(kButtonClass, u"b", BS_AUTORADIOBUTTON, 10, 35, 60, 20, 2);
    const HWND plain = Make(kButtonClass, u"p", BS_RADIOBUTTON, 10, 60, 60, 20, 3);
    const HWND c = Make(kButtonClass, u"c", BS_AUTORADIOBUTTON, 10, 85, 60, 20, 4);
    const HWND other = Make(kButtonClass, u"o", BS_AUTORADIOBUTTON | WS_GROUP, 10, 110, 60, 20, 5);
    for (HWND button : {a, plain, c, other}) SendMessageW(button, BM_SETCHECK, BST_CHECKED, 0);
    Tap(b);
    struct Case {
        HWND button;
        LRESULT check;
    };
    // Tapping b unchecks a and c, the other automatic radio buttons of its group; plain is not
    // automatic and stays checked, and other, in another group, does too.
    const Case cases[] = {{a, 0}, {b, 1}, {plain, 1}, {c, 0}, {other, 1}};
    for (const Case& k : cases) EXPECT_EQ(SendMessageW(k.button, BM_GETCHECK, 0, 0), k.check) << k.button;
}

TEST_F(ButtonTest, APushButtonAndACheckBoxPaintInTheParentsColours) {
    // The brush and text colour the parent returns for WM_CTLCOLOR messages; lastMessage records
    // which message asked.
    colours.brush = CreateSolidBrush(RGB(90, 0, 90));
    colours.text = RGB(0, 255, 255);
    const HWND push = Make(kButtonClass, u"Go", BS_DEFPUSHBUTTON, 10, 10, 80, 24, 1);
    Pump();
    EXPECT_EQ(colours.lastMessage, WM_CTLCOLORBTN);
    // MatchesPicture compares the control's pixels with the reference the lambda draws: the
    // parent's brush, a window frame, the button edge one pixel inside it, and the text centred.
    EXPECT_TRUE(MatchesPicture(push, [&](HDC dc, RECT client) {
        FillRect(dc, &client, colours.brush);
        FrameRect(dc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
        DrawButtonEdgePicture(dc, RECT{1, 1, client.right - 1, client.bottom - 1}, false);
        SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, colours.text);
        DrawTextW(dc, u"Go", 2, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }));
    const HWND check = Make(kButtonClass, u"Sound", BS_AUTOCHECKBOX, 10, 50, 100, 20, 2);
    SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
    Pump();
    EXPECT_EQ(colours.lastMessage, WM_CTLCOLORSTATIC);
    EXPECT_TRUE(MatchesPicture(check, [&](HDC dc, RECT client) {
        FillRect(dc, &client, colours.brush);
        // The box is centred vertically: for a 20-pixel client it starts at (20 - kCheckBoxSize) /
        // 2.
        const int32_t top = (client.bottom - kCheckBoxSize) / 2;
        const RECT box{0, top, kCheckBoxSize, top + kCheckBoxSize};
        FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
        FrameRect(dc, &box, GetSysColorBrush(COLOR_WINDOWFRAME));
        // The tick: columns three pixels tall from (3, 5) down to (5, 7) and up to (9, 3).
        for (const POINT column : {POINT{3, 5}, POINT{4, 6}, POINT{5, 7}, POINT{6, 6}, POINT{7, 5}, POINT{8, 4},
                                   POINT{9, 3}})
            for (int32_t dy = 0; dy < 3; ++dy)
                SetPixel(dc, column.x, top + column.y + dy, GetSysColor(COLOR_WINDOWTEXT));
        SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, colours.text);
        // The label starts after the box and the gap, left aligned and centred vertically.
        RECT text{kCheckBoxSize + kCheckBoxGap, 0, client.right, client.bottom};
        DrawTextW(dc, u"Sound", 5, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }));
}

// The pixels of a push button that make its look, read from the screen. A
// negative coordinate counts from the far edge (-1 the last pixel).
struct Probe {
    int32_t x, y;
    // A system colour index, compared through GetSysColor.
    int colour;
};

class PushButtonLookTest : public ButtonTest {
protected:
    // The screen's colour at a point of the button, as last composed.
    static COLORREF At(HWND button, int32_t x, int32_t y) {
        RECT client{};
        GetClientRect(button, &client);
        const POINT point = OnScreen(button, x < 0 ? client.right + x : x, y < 0 ? client.bottom + y : y);
        const Surface32& screen = ScreenSurface();
        // Rows are stride pixels apart, and the top byte is masked off before the pixel is turned
        // into a COLORREF.
        return ColorFromPixel(screen.pixels[static_cast<size_t>(point.y) * screen.stride + point.x] & 0xFFFFFF);
    }
    // Pumping delivers the paints, and ComposeScreen then builds the screen surface that At reads.
    static void Compose() {
        Pump();
        ComposeScreen();
    }
    // Composes first so every probe sees the button as it stands now.
    void ExpectLook(HWND button, const std::vector<Probe>& probes, const char* what) {
        Compose();
        for (const Probe& p : probes)
            EXPECT_EQ(At(button, p.x, p.y), GetSysColor(p.colour)) << what << " at (" << p.x << ", " << p.y << ")";
    }
};

// Raised: white and light grey along the top and left, black and dark grey
// along the bottom and right. Sunken while pressed: the other way round.
// Thick: a black frame round the raised edge.
const std::vector<Probe> kRaised = {
    {0, 0, COLOR_BTNHIGHLIGHT},   {30, 0, COLOR_BTNHIGHLIGHT},  {0, 10, COLOR_BTNHIGHLIGHT},
    {-1, 0, COLOR_3DDKSHADOW},    {0, -1, COLOR_3DDKSHADOW},    {-1, -1, COLOR_3DDKSHADOW},
    {30, -1, COLOR_3DDKSHADOW},   {-1, 10, COLOR_3DDKSHADOW},   {1, 1, COLOR_3DLIGHT},
    {30, 1, COLOR_3DLIGHT},       {1, 10, COLOR_3DLIGHT},       {-2, -2, COLOR_BTNSHADOW},
    {30, -2, COLOR_BTNSHADOW},    {-2, 10, COLOR_BTNSHADOW},    {2, 2, COLOR_BTNFACE},
};
// Pressed: the dark colours move to the top and left and the light ones to the bottom and right.
const std::vector<Probe> kSunken = {
    {0, 0, COLOR_3DDKSHADOW},     {30, 0, COLOR_3DDKSHADOW},    {0, 10, COLOR_3DDKSHADOW},
    {-1, -1, COLOR_BTNHIGHLIGHT}, {30, -1, COLOR_BTNHIGHLIGHT}, {-1, 10, COLOR_BTNHIGHLIGHT},
    {1, 1, COLOR_BTNSHADOW},      {30, 1, COLOR_BTNSHADOW},     {-2, -2, COLOR_3DLIGHT},
    {-2, 10, COLOR_3DLIGHT},      {2, 2, COLOR_BTNFACE},
};
// The one-pixel window frame is outermost, and the raised edge's colours each sit one pixel
// further in.
const std::vector<Probe> kThick = {
    {0, 0, COLOR_WINDOWFRAME},    {30, 0, COLOR_WINDOWFRAME},   {-1, -1, COLOR_WINDOWFRAME},
    {0, 10, COLOR_WINDOWFRAME},   {1, 1, COLOR_BTNHIGHLIGHT},   {-2, -2, COLOR_3DDKSHADOW},
    {2, 2, COLOR_3DLIGHT},        {-3, -3, COLOR_BTNSHADOW},    {3, 3, COLOR_BTNFACE},
};

TEST_F(PushButtonLookTest, APushButtonStandsOutAndSinksWhilePressedItsTextMovingWithIt) {
    const HWND button = Make(kButtonClass, u"Press", BS_PUSHBUTTON, 10, 10, 80, 26, 1);
    ExpectLook(button, kRaised, "raised");
    RECT client{};
    GetClientRect(button, &client);
    // Inside the edge, before and while pressed.
    Compose();
    // Records the interior, inset 2 pixels on each side, row by row, so row y - 2 starts at (y -
    // 2) * (client.right - 4).
    std::vector<COLORREF> before;
    for (int32_t y = 2; y < client.bottom - 2; ++y)
        for (int32_t x = 2; x < client.right - 2; ++x) before.push_back(At(button, x, y));
    // BM_SETSTATE shows the pressed look without a click.
    SendMessageW(button, BM_SETSTATE, 1, 0);
    ExpectLook(button, kSunken, "pressed");
    // The text one pixel down and right: what was at (x, y) is at (x + 1, y + 1).
    Compose();
    int moved = 0, differing = 0;
    const int32_t width = client.right - 4;
    // The loops stop one pixel short of the interior's far edges so that (x + 1, y + 1) stays
    // inside it; for an 80-wide client each row holds 76 entries.
    for (int32_t y = 2; y < client.bottom - 3; ++y)
        for (int32_t x = 2; x < client.right - 3; ++x) {
            const COLORREF was = before[static_cast<size_t>((y - 2) * width + (x - 2))];
            if (was != GetSysColor(COLOR_BTNFACE)) ++moved;
            if (At(button, x + 1, y + 1) != was) ++differing;
        }
    // moved counts the non-face pixels, proving there was text to compare; differing counts places
    // where the shifted pixel changed.
    EXPECT_GT(moved, 20) << "the text was drawn";
    EXPECT_EQ(differing, 0) << "the text moved by one pixel";
    SendMessageW(button, BM_SETSTATE, 0, 0);
    ExpectLook(button, kRaised, "let go");
    // The stylus presses it too; with the focus it then wears the thick frame.
    const POINT inside = OnScreen(button, 20, 10);
    // The stylus press sinks the button inside the thick frame it wears once it holds the focus.
    InjectStylus(inside.x, inside.y, StylusAction::Down);
    Compose();
    EXPECT_EQ(At(button, 0, 0), GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_EQ(At(button, 1, 1), GetSysColor(COLOR_3DDKSHADOW)) << "sunken inside the frame";
    EXPECT_EQ(At(button, -2, -2), GetSysColor(COLOR_BTNHIGHLIGHT));
    InjectStylus(inside.x, inside.y, StylusAction::Up);
    ExpectLook(button, kThick, "focused after the tap");
}

// The thick frame of the button Enter presses goes to the push button with
// the focus while a push button has it, and is the default button's
// otherwise.
TEST_F(PushButtonLookTest, TheThickFrameGoesToThePushButtonWithTheFocus) {
    // Two push buttons, one of them the default, beside an edit and a check box, all tab stops,
    // for moving the focus among them.
    const HWND defaultButton = Make(kButtonClass, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 10, 70, 24, 1);
    const HWND other = Make(kButtonClass, u"Other", BS_PUSHBUTTON | WS_TABSTOP, 90, 10, 70, 24, 2);
    const HWND edit = Make(kEditClass, u"", WS_BORDER | WS_TABSTOP, 10, 50, 100, 22, 3);
    const HWND check = Make(kButtonClass, u"Check", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 80, 100, 20, 4);
    struct Step {
        const char* what;
        HWND focus;
        bool defaultThick;
        bool otherThick;
    };
    const Step steps[] = {
        {"the edit focused", edit, true, false},
        {"the other push button focused", other, false, true},
        {"a check box focused", check, true, false},
        {"the default button focused", defaultButton, true, false},
        {"the other again", other, false, true},
        {"the host itself", host, true, false},
    };
    // Each step moves the focus, then checks both push buttons: the one with the focus is thick if
    // it is a push button, and otherwise the default button is.
    for (const Step& step : steps) {
        SetFocus(step.focus);
        ExpectLook(defaultButton, step.defaultThick ? kThick : kRaised, step.what);
        ExpectLook(other, step.otherThick ? kThick : kRaised, step.what);
    }
}

// A checked box holds a tick, not a filled square; a third state's tick is grey.
TEST_F(ButtonTest, ACheckBoxShowsATick) {
    const HWND check = Make(kButtonClass, u"Tick", BS_AUTO3STATE, 10, 10, 100, 20, 1);
    // The box's top within the 20-pixel-high client, as in the check box picture above.
    const int32_t top = (20 - kCheckBoxSize) / 2;
    struct Case {
        LRESULT check;
        int tick;  // the tick's colour; COLOR_WINDOW: none
    };
    const Case cases[] = {
        {BST_CHECKED, COLOR_WINDOWTEXT}, {BST_UNCHECKED, COLOR_WINDOW}, {BST_INDETERMINATE, COLOR_GRAYTEXT}};
    // On the tick: its left end, lowest point and right end. Off it: the
    // corners a filled square would have covered, and the middle above the low point.
    const POINT onTick[] = {{3, 5}, {3, 7}, {5, 9}, {9, 3}, {9, 5}};
    const POINT offTick[] = {{3, 3}, {9, 9}, {3, 9}, {5, 5}, {7, 9}};
    // Pumping repaints the box before the screen is read.
    for (const Case& c : cases) {
        SendMessageW(check, BM_SETCHECK, static_cast<WPARAM>(c.check), 0);
        Pump();
        for (const POINT p : onTick) {
            const POINT at = OnScreen(check, p.x, top + p.y);
            // Every point on the tick takes the case's colour; for the unchecked case that is the
            // window colour, so the box is empty.
            EXPECT_EQ(ScreenAt(at.x, at.y), GetSysColor(c.tick)) << c.check << " on the tick at " << p.x << ", " << p.y;
        }
        for (const POINT p : offTick) {
            const POINT at = OnScreen(check, p.x, top + p.y);
            EXPECT_EQ(ScreenAt(at.x, at.y), GetSysColor(COLOR_WINDOW))
                << c.check << " off the tick at " << p.x << ", " << p.y;
        }
    }
}

TEST_F(ButtonTest, StaticTextsPaintInEachAlignment) {
    colours.brush = CreateSolidBrush(RGB(250, 250, 200));
    colours.text = RGB(0, 0, 200);
    struct Case {
        uint32_t style;
        uint32_t format;
    };
    // Each static style with the DrawText format its reference uses: the three aligned styles wrap
    // words, and SS_LEFTNOWORDWRAP keeps to a single line.
    const Case cases[] = {
        {SS_LEFT, DT_LEFT | DT_WORDBREAK},
        {SS_CENTER, DT_CENTER | DT_WORDBREAK},
        {SS_RIGHT, DT_RIGHT | DT_WORDBREAK},
        {SS_LEFTNOWORDWRAP, DT_LEFT | DT_SINGLELINE},
    };
    UINT id = 500;
    for (const Case& c : cases) {
        const HWND label = Make(kStaticClass, u"Name: first last", c.style, 10, 10, 150, 40, id++);
        Pump();
        EXPECT_EQ(colours.lastMessage, WM_CTLCOLORSTATIC);
        // lastControl shows that the WM_CTLCOLORSTATIC came for this label and not for an earlier
        // one.
        EXPECT_EQ(colours.lastControl, label);
        EXPECT_TRUE(MatchesPicture(label, [&](HDC dc, RECT client) {
            FillRect(dc, &client, colours.brush);
            SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, colours.text);
            // A length of -1 draws up to the terminating zero, and tabs are expanded in every
            // case.
            DrawTextW(dc, u"Name: first last", -1, &client, c.format | DT_EXPANDTABS);
        })) << c.style;
        DestroyWindow(label);
    }
}

TEST_F(ButtonTest, AStaticNotifiesATapOnlyWhenAsked) {
    const HWND quiet = Make(kStaticClass, u"q", 0, 10, 10, 50, 20, 1);
    const HWND notifying = Make(kStaticClass, u"n", SS_NOTIFY, 10, 40, 50, 20, 2);
    Tap(quiet);
    Tap(notifying);
    // Only the SS_NOTIFY static sends STN_CLICKED, with its own id of 2.
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0], (Notification{notifying, 2, STN_CLICKED}));
    // Its text is the window text.
    SetWindowTextW(quiet, u"changed");
    char16_t text[16] = {};
    GetWindowTextW(quiet, text, 16);
    EXPECT_EQ(std::u16string(text), u"changed");
}

// Each class starts with the fixture's font, and WM_SETFONT with 0 leaves it with none.
TEST_F(ButtonTest, ControlsKeepTheirFont) {
    UINT id = 600;
    for (const char16_t* className : {kEditClass, kListBoxClass, kComboBoxClass, kButtonClass, kStaticClass}) {
        const HWND control = Make(className, u"", 0, 10, 10, 50, 20, id++);
        EXPECT_EQ(SendMessageW(control, WM_GETFONT, 0, 0), static_cast<LRESULT>(font)) << id;
        SendMessageW(control, WM_SETFONT, 0, 0);
        EXPECT_EQ(SendMessageW(control, WM_GETFONT, 0, 0), 0) << id;
    }
}

}  // namespace
}  // namespace qob::platform::test
