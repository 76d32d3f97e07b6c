// tests/platform/controls/form_pictures_test.cpp
// Forms on the screen as a user sees them after a change, read back from the
// composed screen and compared with pictures drawn with the renderer's own
// primitives: a control hidden, shown and destroyed; a form given a new
// colour with its labels and buttons; a dialog shown a second time at a new
// place; a form with every control moved; and the controls' look (round
// radio buttons, raised and sunken push buttons, focus marks, borders of any class,
// an edit's text cut at its margin, labels on the form's white).

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>

#include "control_test_support.h"
#include "platform/clock.h"
#include "platform/controls/standard_controls.h"
#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/window_manager.h"

namespace qob::platform {
namespace {

// The form's colour, as a program's form keeps one: it erases with it and
// answers its controls' colour questions with it (white: none).
COLORREF gFormColour = RGB(255, 255, 255);

LRESULT FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) {
        RECT client{};
        GetClientRect(window, &client);
        const HBRUSH brush = CreateSolidBrush(gFormColour);
        FillRect(static_cast<HDC>(wParam), &client, brush);
        DeleteObject(brush);
        return 1;
    }
    if (message >= WM_CTLCOLOREDIT && message <= WM_CTLCOLORSTATIC && gFormColour != RGB(255, 255, 255) &&
        message != WM_CTLCOLOREDIT && message != WM_CTLCOLORLISTBOX) {
        static HBRUSH brush = 0;
        static COLORREF made = 0;
        if (!brush || made != gFormColour) {
            if (brush) DeleteObject(brush);
            brush = CreateSolidBrush(gFormColour);
            made = gFormColour;
        }
        SetBkColor(static_cast<HDC>(wParam), gFormColour);
        return static_cast<LRESULT>(brush);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A picture of a rectangle of the screen, or one drawn by the test.
struct FormPicture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

FormPicture ScreenPart(const RECT& rect) {
    ComposeScreen();
    const Surface32& screen = ScreenSurface();
    FormPicture picture{rect.right - rect.left, rect.bottom - rect.top, {}};
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x)
            picture.pixels.push_back(screen.pixels[static_cast<size_t>(y) * screen.stride + x] & 0xFFFFFF);
    return picture;
}

FormPicture Drawn(int32_t width, int32_t height, const std::function<void(HDC, RECT)>& draw) {
    const HDC dc = CreateCompatibleDC(0);
    const HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    draw(dc, RECT{0, 0, width, height});
    const Surface32* surface = GetDCSurface(dc);
    FormPicture picture{width, height, {}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            picture.pixels.push_back(surface->pixels[static_cast<size_t>(y) * surface->stride + x] & 0xFFFFFF);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return picture;
}

::testing::AssertionResult Same(const FormPicture& got, const FormPicture& want) {
    if (got.width != want.width || got.height != want.height)
        return ::testing::AssertionFailure() << "sizes differ";
    int differing = 0;
    std::ostringstream first;
    for (int32_t y = 0; y < got.height; ++y)
        for (int32_t x = 0; x < got.width; ++x) {
            const uint32_t a = got.pixels[static_cast<size_t>(y * got.width + x)];
            const uint32_t b = want.pixels[static_cast<size_t>(y * want.width + x)];
            if (a != b && differing++ == 0)
                first << "first at (" << x << ", " << y << "): got " << std::hex << a << ", want " << b;
        }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, " << first.str();
}

class FormPicturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWindowManager();
        SetIdlePolicy(IdlePolicy::Fail);
        SetTestClock(1'000'000'000);
        gFormColour = RGB(255, 255, 255);
        for (const auto& [name, style] : {std::pair{u"PictureForm", 0u}, std::pair{u"PlainClass", 0u}}) {
            WNDCLASSW windowClass;
            windowClass.style = style;
            windowClass.lpfnWndProc = FormProc;
            windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            windowClass.lpszClassName = name;
            ASSERT_NE(RegisterClassW(&windowClass), 0);
        }
        LOGFONTW description{};
        description.lfHeight = -12;
        font = CreateFontIndirectW(&description);
        form = CreateWindowExW(0, u"PictureForm", u"Form", WS_VISIBLE, 0, 40, 240, 260, 0, 0, 0, nullptr);
        ASSERT_NE(form, 0u);
    }
    void TearDown() override {
        ResetWindowManager();
        DeleteObject(font);
        ClearTestClock();
    }

    HWND Control(const char16_t* className, const char16_t* text, uint32_t style, RECT r, HWND parent = 0,
                 UINT id = 100) const {
        const HWND control = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                                             r.right - r.left, r.bottom - r.top, parent ? parent : form, id, 0, nullptr);
        if (control) SendMessageW(control, WM_SETFONT, static_cast<WPARAM>(font), 0);
        return control;
    }

    static void Pump() {
        MSG message;
        while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        (void)TakeIdleFailure();
    }

    static RECT ScreenRectOf(HWND window) {
        RECT rect{};
        GetWindowRect(window, &rect);
        return rect;
    }

    // The screen over a window's whole rectangle, now.
    static FormPicture Shown(HWND window) {
        Pump();
        return ScreenPart(ScreenRectOf(window));
    }

    // A push button, a label and a plain fill as the renderer draws them.
    std::function<void(HDC, RECT)> PushButtonPicture(const char16_t* text, COLORREF face, bool pushed = false,
                                                     bool focused = false) const {
        return [=, this](HDC dc, RECT client) {
            const HBRUSH brush = CreateSolidBrush(face);
            FillRect(dc, &client, brush);
            DeleteObject(brush);
            // The focused push button is the one Enter presses: the thick frame is its.
            RECT edge = client;
            if (focused) {
                FrameRect(dc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
                edge = RECT{1, 1, client.right - 1, client.bottom - 1};
            }
            test::DrawButtonEdgePicture(dc, edge, pushed);
            SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            RECT textRect = pushed ? RECT{1, 1, client.right + 1, client.bottom + 1} : client;
            DrawTextW(dc, text, -1, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            if (focused) {
                const RECT mark{edge.left + 3, edge.top + 3, edge.right - 3, edge.bottom - 3};
                DrawFocusRect(dc, &mark);
            }
        };
    }
    std::function<void(HDC, RECT)> LabelPicture(const char16_t* text, COLORREF back) const {
        return [=, this](HDC dc, RECT client) {
            const HBRUSH brush = CreateSolidBrush(back);
            FillRect(dc, &client, brush);
            DeleteObject(brush);
            SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_STATICTEXT));
            DrawTextW(dc, text, -1, &client, DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS);
        };
    }
    static std::function<void(HDC, RECT)> Fill(COLORREF colour) {
        return [=](HDC dc, RECT client) {
            const HBRUSH brush = CreateSolidBrush(colour);
            FillRect(dc, &client, brush);
            DeleteObject(brush);
        };
    }

    ::testing::AssertionResult Looks(HWND window, const std::function<void(HDC, RECT)>& draw) const {
        const RECT rect = ScreenRectOf(window);
        return Same(Shown(window), Drawn(rect.right - rect.left, rect.bottom - rect.top, draw));
    }
    ::testing::AssertionResult Looks(const RECT& screenRect, const std::function<void(HDC, RECT)>& draw) const {
        Pump();
        return Same(ScreenPart(screenRect),
                    Drawn(screenRect.right - screenRect.left, screenRect.bottom - screenRect.top, draw));
    }

    HFONT font = 0;
    HWND form = 0;
};

constexpr COLORREF kWhite = RGB(255, 255, 255);

// A button over part of a label: hidden, the form's white and the label's
// covered part come back; shown again, the button; destroyed, white again.
TEST_F(FormPicturesTest, AControlHiddenShownAndDestroyedLeavesTheFormAsItWas) {
    const HWND label = Control(kStaticClass, u"A label under the button", 0, RECT{10, 10, 200, 30}, 0, 1);
    const HWND button = Control(kButtonClass, u"Go", BS_PUSHBUTTON, RECT{100, 20, 180, 50}, 0, 2);
    const RECT place = ScreenRectOf(button);
    const RECT labelPlace = ScreenRectOf(label);
    const FormPicture labelAlone =
        Drawn(labelPlace.right - labelPlace.left, labelPlace.bottom - labelPlace.top, LabelPicture(u"A label under the button", kWhite));
    ASSERT_TRUE(Looks(button, PushButtonPicture(u"Go", GetSysColor(COLOR_BTNFACE))));

    ShowWindow(button, SW_HIDE);
    EXPECT_TRUE(Same(Shown(label), labelAlone));
    // Below the label, where the button was: the form's white.
    EXPECT_TRUE(Looks(RECT{place.left, labelPlace.bottom, place.right, place.bottom}, Fill(kWhite)));

    ShowWindow(button, SW_SHOW);
    EXPECT_TRUE(Looks(button, PushButtonPicture(u"Go", GetSysColor(COLOR_BTNFACE))));

    DestroyWindow(button);
    EXPECT_TRUE(Same(Shown(label), labelAlone));
    EXPECT_TRUE(Looks(RECT{place.left, labelPlace.bottom, place.right, place.bottom}, Fill(kWhite)));
}

// A form given a colour repaints whole: its own background and each label,
// check box and button in the colours the form answers.
TEST_F(FormPicturesTest, AFormGivenAColourRepaintsItsLabelsAndButtons) {
    const HWND label = Control(kStaticClass, u"Name", 0, RECT{10, 10, 110, 30}, 0, 1);
    const HWND button = Control(kButtonClass, u"OK", BS_PUSHBUTTON, RECT{10, 40, 90, 66}, 0, 2);
    const HWND second = Control(kStaticClass, u"Second", 0, RECT{10, 80, 110, 100}, 0, 3);
    Pump();
    ASSERT_TRUE(Looks(label, LabelPicture(u"Name", kWhite)));
    for (const COLORREF colour : {RGB(0, 128, 0), RGB(200, 200, 0), kWhite}) {
        gFormColour = colour;
        InvalidateRect(form, nullptr, true);
        EXPECT_TRUE(Looks(label, LabelPicture(u"Name", colour))) << std::hex << colour;
        EXPECT_TRUE(Looks(second, LabelPicture(u"Second", colour))) << std::hex << colour;
        EXPECT_TRUE(Looks(button, PushButtonPicture(u"OK", colour == kWhite ? GetSysColor(COLOR_BTNFACE) : colour)))
            << std::hex << colour;
        EXPECT_TRUE(Looks(RECT{150, 60, 230, 200}, Fill(colour))) << std::hex << colour;
    }
}

// A dialog hidden and shown again at a new place (as a modal window is
// centred each time) is on the screen whole: the same picture as its
// first showing, caption and every control.
TEST_F(FormPicturesTest, ADialogShownASecondTimeElsewhereIsWhole) {
    const HWND dialog = CreateWindowExW(WS_EX_CAPTIONOKBTN, u"PictureForm", u"Settings",
                                        WS_POPUP | WS_CAPTION | WS_VISIBLE, 20, 60, 200, 160, form, 0, 0, nullptr);
    Control(kStaticClass, u"Volume", 0, RECT{8, 8, 100, 28}, dialog, 1);
    Control(kEditClass, u"11", WS_BORDER, RECT{8, 34, 100, 56}, dialog, 2);
    Control(kButtonClass, u"Loud", BS_AUTOCHECKBOX, RECT{8, 62, 100, 82}, dialog, 3);
    Control(kButtonClass, u"Apply", BS_DEFPUSHBUTTON, RECT{110, 90, 190, 116}, dialog, 4);
    const FormPicture first = Shown(dialog);
    // The caption: the frame, the bar, the title and the OK box.
    const RECT place = ScreenRectOf(dialog);
    EXPECT_TRUE(Looks(RECT{place.left, place.top, place.right, place.top + 1 + kCaptionHeight}, [&](HDC dc, RECT area) {
        FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOWFRAME));
        RECT bar{1, 1, area.right - 1, area.bottom};
        FillRect(dc, &bar, GetSysColorBrush(COLOR_ACTIVECAPTION));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
        RECT ok{bar.right - 2 - kCaptionOkWidth, bar.top + 3, bar.right - 2, bar.bottom - 3};
        FrameRect(dc, &ok, GetSysColorBrush(COLOR_CAPTIONTEXT));
        DrawTextW(dc, u"OK", 2, &ok, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        RECT title{bar.left + 4, bar.top, ok.left - 2, bar.bottom};
        DrawTextW(dc, u"Settings", -1, &title, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }));
    for (const POINT at : {POINT{30, 90}, POINT{10, 70}}) {
        ShowWindow(dialog, SW_HIDE);
        Pump();
        MoveWindow(dialog, at.x, at.y, 200, 160, true);
        ShowWindow(dialog, SW_SHOW);
        EXPECT_TRUE(Same(Shown(dialog), first)) << "shown again at " << at.x << ", " << at.y;
    }
}

// Every control of a form, then the form moved (its surface made anew):
// the same picture at the new place.
TEST_F(FormPicturesTest, AFormWithEveryControlMovedIsTheSamePicture) {
    MoveWindow(form, 0, 40, 240, 280, true);
    Control(kStaticClass, u"Label", 0, RECT{5, 5, 80, 22}, 0, 1);
    Control(kEditClass, u"edit", WS_BORDER, RECT{85, 5, 235, 27}, 0, 2);
    const HWND list = Control(kListBoxClass, u"", WS_BORDER, RECT{5, 32, 115, 92}, 0, 3);
    const HWND combo = Control(kComboBoxClass, u"", CBS_DROPDOWNLIST, RECT{120, 32, 235, 120}, 0, 4);
    for (const char16_t* item : {u"one", u"two", u"three"}) {
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    SendMessageW(combo, CB_SETCURSEL, 2, 0);
    Control(kButtonClass, u"Push", BS_PUSHBUTTON, RECT{5, 100, 80, 124}, 0, 5);
    const HWND check = Control(kButtonClass, u"Check", BS_AUTOCHECKBOX, RECT{5, 130, 100, 150}, 0, 6);
    SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
    const HWND radio = Control(kButtonClass, u"Radio", BS_AUTORADIOBUTTON, RECT{5, 155, 100, 175}, 0, 7);
    SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
    Control(kButtonClass, u"Group", BS_GROUPBOX, RECT{110, 125, 235, 200}, 0, 8);
    Control(kStaticClass, u"Bordered", WS_BORDER, RECT{5, 205, 120, 230}, 0, 9);
    const FormPicture before = Shown(form);
    MoveWindow(form, 0, 30, 240, 280, true);
    EXPECT_TRUE(Same(Shown(form), before));
    ShowWindow(form, SW_HIDE);
    ShowWindow(form, SW_SHOW);
    EXPECT_TRUE(Same(Shown(form), before));
}

// Radio buttons are round, with a round dot when checked.
TEST_F(FormPicturesTest, RadioButtonsAreRound) {
    const HWND radio = Control(kButtonClass, u"Round", BS_AUTORADIOBUTTON, RECT{10, 10, 110, 30}, 0, 1);
    for (const bool checked : {false, true}) {
        SendMessageW(radio, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
        EXPECT_TRUE(Looks(radio, [&](HDC dc, RECT client) {
            FillRect(dc, &client, GetSysColorBrush(COLOR_STATIC));
            const int32_t top = (client.bottom - kCheckBoxSize) / 2;
            auto round = [&](RECT box, int colour, int inside) {
                const HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(colour));
                const HBRUSH brush = CreateSolidBrush(GetSysColor(inside));
                SelectObject(dc, pen);
                SelectObject(dc, brush);
                Ellipse(dc, box.left, box.top, box.right, box.bottom);
                SelectObject(dc, GetStockObject(BLACK_PEN));
                SelectObject(dc, GetStockObject(WHITE_BRUSH));
                DeleteObject(pen);
                DeleteObject(brush);
            };
            round(RECT{0, top, kCheckBoxSize, top + kCheckBoxSize}, COLOR_WINDOWFRAME, COLOR_WINDOW);
            if (checked) round(RECT{4, top + 4, kCheckBoxSize - 4, top + kCheckBoxSize - 4}, COLOR_WINDOWTEXT, COLOR_WINDOWTEXT);
            SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_STATICTEXT));
            RECT text{kCheckBoxSize + kCheckBoxGap, 0, client.right, client.bottom};
            DrawTextW(dc, u"Round", -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        })) << (checked ? "checked" : "unchecked");
    }
    // The corners of its box stay the label's: it is no square.
    const RECT place = ScreenRectOf(radio);
    const int32_t top = place.top + (place.bottom - place.top - kCheckBoxSize) / 2;
    EXPECT_TRUE(Looks(RECT{place.left, top, place.left + 1, top + 1}, Fill(GetSysColor(COLOR_STATIC))));
}

// While the stylus is down on a push button it is sunken; with the focus it
// has the thick frame and a dotted mark; released, it stands out again,
// still focused.
TEST_F(FormPicturesTest, APushedButtonIsSunkenAndAFocusedOneMarked) {
    const HWND button = Control(kButtonClass, u"Press", BS_PUSHBUTTON, RECT{10, 10, 100, 40}, 0, 1);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_TRUE(Looks(button, PushButtonPicture(u"Press", face)));
    const RECT place = ScreenRectOf(button);
    InjectStylus(place.left + 20, place.top + 10, StylusAction::Down);
    EXPECT_TRUE(Looks(button, PushButtonPicture(u"Press", face, true, true)));
    InjectStylus(place.left + 20, place.top + 10, StylusAction::Up);
    EXPECT_TRUE(Looks(button, PushButtonPicture(u"Press", face, false, true)));
    SetFocus(form);
    EXPECT_TRUE(Looks(button, PushButtonPicture(u"Press", face)));
}

// A list box and a combo box with the focus show a dotted mark: round the
// selected item, inside the field.
TEST_F(FormPicturesTest, AFocusedListAndComboBoxAreMarked) {
    const HWND list = Control(kListBoxClass, u"", 0, RECT{10, 10, 110, 70}, 0, 1);
    const HWND combo = Control(kComboBoxClass, u"", CBS_DROPDOWNLIST, RECT{120, 10, 230, 100}, 0, 2);
    for (const char16_t* item : {u"one", u"two"}) {
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    Pump();
    const FormPicture listPlain = Shown(list);
    const FormPicture comboPlain = Shown(combo);
    SetFocus(list);
    RECT client{};
    GetClientRect(list, &client);
    const int32_t itemHeight = static_cast<int32_t>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    FormPicture marked = listPlain;
    {
        // The same picture with the mark drawn over it.
        const FormPicture drawn = Drawn(listPlain.width, listPlain.height, [&](HDC dc, RECT) {
            for (int32_t y = 0; y < listPlain.height; ++y)
                for (int32_t x = 0; x < listPlain.width; ++x)
                    SetPixel(dc, x, y, ColorFromPixel(listPlain.pixels[static_cast<size_t>(y * listPlain.width + x)]));
            const RECT mark{0, itemHeight, client.right, 2 * itemHeight};
            DrawFocusRect(dc, &mark);
        });
        marked = drawn;
    }
    EXPECT_TRUE(Same(Shown(list), marked));
    SetFocus(combo);
    EXPECT_TRUE(Same(Shown(list), listPlain));
    const FormPicture comboFocused = Shown(combo);
    EXPECT_FALSE(Same(comboFocused, comboPlain));
    RECT field{};
    GetClientRect(combo, &field);
    const int32_t box = field.bottom - field.top;
    const FormPicture comboMarked = Drawn(comboPlain.width, comboPlain.height, [&](HDC dc, RECT) {
        for (int32_t y = 0; y < comboPlain.height; ++y)
            for (int32_t x = 0; x < comboPlain.width; ++x)
                SetPixel(dc, x, y, ColorFromPixel(comboPlain.pixels[static_cast<size_t>(y * comboPlain.width + x)]));
        const RECT mark{2, 2, field.right - box - 2, field.bottom - 2};
        DrawFocusRect(dc, &mark);
    });
    EXPECT_TRUE(Same(comboFocused, comboMarked));
}

// WS_BORDER frames a window of any class, not only the standard controls.
TEST_F(FormPicturesTest, ABorderFramesAWindowOfAnyClass) {
    const HWND plain = CreateWindowExW(0, u"PlainClass", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 20, 60, 40, form,
                                       1, 0, nullptr);
    EXPECT_TRUE(Looks(plain, [](HDC dc, RECT area) {
        FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOWFRAME));
        const RECT inside{1, 1, area.right - 1, area.bottom - 1};
        FillRect(dc, &inside, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }));
}

// An edit scrolled to the end of a long text cuts the glyph partly out at
// its text area: the margin inside the border stays the background.
TEST_F(FormPicturesTest, AScrolledEditCutsItsTextAtTheMargin) {
    const HWND edit = Control(kEditClass, u"", WS_BORDER | ES_AUTOHSCROLL, RECT{10, 10, 90, 34}, 0, 1);
    SendMessageW(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"));
    const RECT place = ScreenRectOf(edit);
    // Border 1 pixel, then the margin: background only.
    EXPECT_TRUE(Looks(RECT{place.left + 1, place.top + 1, place.left + 1 + kEditMarginX, place.bottom - 1},
                      Fill(GetSysColor(COLOR_WINDOW))));
    EXPECT_TRUE(Looks(RECT{place.left, place.top, place.left + 1, place.bottom}, Fill(GetSysColor(COLOR_WINDOWFRAME))));
}

// A label, a check box and a group box on a form that answers no colour lie
// on the form's white, as the default answer to WM_CTLCOLORSTATIC gives it.
TEST_F(FormPicturesTest, LabelsAndCheckBoxesLieOnTheFormsWhite) {
    const HWND label = Control(kStaticClass, u"Plain", 0, RECT{10, 10, 110, 30}, 0, 1);
    const HWND check = Control(kButtonClass, u"Box", BS_AUTOCHECKBOX, RECT{10, 40, 110, 60}, 0, 2);
    const HWND group = Control(kButtonClass, u"Group", BS_GROUPBOX, RECT{10, 70, 150, 140}, 0, 3);
    EXPECT_TRUE(Looks(label, LabelPicture(u"Plain", kWhite)));
    const RECT checkPlace = ScreenRectOf(check);
    EXPECT_TRUE(Looks(RECT{checkPlace.right - 10, checkPlace.top, checkPlace.right, checkPlace.bottom}, Fill(kWhite)));
    const RECT groupPlace = ScreenRectOf(group);
    EXPECT_TRUE(Looks(RECT{groupPlace.left + 20, groupPlace.top + 30, groupPlace.right - 20, groupPlace.bottom - 10},
                      Fill(kWhite)));
}

}  // namespace
}  // namespace qob::platform
