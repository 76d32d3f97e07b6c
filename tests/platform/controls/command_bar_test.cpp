// tests/platform/controls/command_bar_test.cpp
// The command bar: its answers to the string, button and bitmap messages,
// its buttons by their pixels, taps on buttons sending commands to the
// owner and a drop-down button opening its menu above the bar.

#include "platform/controls/command_bar.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "menu_test_support.h"
#include "platform/controls/menus.h"
#include "platform/controls/standard_controls.h"
#include "platform/input.h"
#include "platform/shell.h"

namespace qob::platform {
namespace {

using testing::MenuTest;
using testing::Picture;
using testing::Received;

// Pure red, green and blue keep the pictures' pixels apart: TwoImageBitmap paints its halves red
// and green and marks one pixel blue, and the expected pictures redraw those same colours.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Each test starts with a fresh owner from MakeOwner and a shown bar made for it; the helpers send
// one toolbar message to that bar, so a case can be written as a single call.
class CommandBarTest : public MenuTest {
protected:
    // The base setup must run first, and the owner must exist before CreateMenuBar is given it;
    // Pump lets the newly shown bar handle its waiting messages before any case runs.
    void SetUp() override {
        MenuTest::SetUp();
        owner = MakeOwner();
        bar = CreateMenuBar(owner);
        ShowMenuBar(bar, true);
        Pump();
    }

public:
    // The texts separated by zeros; the list's closing zero is added here.
    LRESULT AddStrings(std::u16string list, WPARAM instance = 0) const {
        // c_str already ends the last text with one zero, so the added zero gives the second zero
        // that ends the list: "One\0Two" arrives as One, Two, end, and an empty argument arrives
        // as a single empty text.
        list.push_back(u'\0');
        return SendMessageW(bar, TB_ADDSTRINGW, instance, reinterpret_cast<LPARAM>(list.c_str()));
    }
    // With instance 0 the id carries a bitmap handle, as the cases pass it; with HINST_COMMCTRL it
    // names a standard strip. The answer is the index of the source's first image.
    LRESULT AddBitmap(HINSTANCE instance, uintptr_t id) const {
        const TBADDBITMAP source{instance, id};
        return SendMessageW(bar, TB_ADDBITMAP, 0, reinterpret_cast<LPARAM>(&source));
    }
    // Sends a one-button array; since ASSERT_EQ sits in a void helper, a refused button ends only
    // this helper and the test goes on. The state defaults to enabled, and callers pass 0 to make
    // a disabled button.
    void AddButton(int32_t image, int32_t command, uint8_t style, uintptr_t data, intptr_t string,
                   uint8_t state = TBSTATE_ENABLED) const {
        TBBUTTON button{};
        button.iBitmap = image;
        button.idCommand = command;
        button.fsState = state;
        button.fsStyle = style;
        button.dwData = data;
        button.iString = string;
        ASSERT_EQ(SendMessageW(bar, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button)), 1);
    }

    // A bitmap of two images: red with a blue pixel at (3, 4), then green.
    static HBITMAP TwoImageBitmap() {
        // Draws into a 32 x 16 memory bitmap, two 16-pixel images side by side. The bitmap is
        // selected out again before DeleteDC so that it can be selected into another DC later; the
        // caller owns it and deletes it.
        const HDC dc = CreateCompatibleDC(0);
        const HBITMAP bitmap = CreateCompatibleBitmap(dc, 32, 16);
        const HGDIOBJ old = SelectObject(dc, bitmap);
        const HBRUSH red = CreateSolidBrush(kRed);
        const HBRUSH green = CreateSolidBrush(kGreen);
        const RECT left{0, 0, 16, 16};
        const RECT right{16, 0, 32, 16};
        FillRect(dc, &left, red);
        FillRect(dc, &right, green);
        // The single blue pixel at (3, 4) makes the red image lopsided, so an image drawn shifted
        // or flipped no longer matches the picture.
        SetPixel(dc, 3, 4, kBlue);
        SelectObject(dc, old);
        DeleteObject(red);
        DeleteObject(green);
        DeleteDC(dc);
        return bitmap;
    }

    HWND owner = 0;
    HWND bar = 0;
};

// The cases share one bar and run in order, so each answer depends on the ones before: the strings
// take 0 and 1, then 2, then 3; the standard strip comes first at 0, which puts the first own
// bitmap at kStandardImageCount.
TEST_F(CommandBarTest, StringsBitmapsAndButtonsGiveTheirIndexesAndUnknownSourcesMinusOne) {
    const HBITMAP bitmap = TwoImageBitmap();
    const HBRUSH brush = CreateSolidBrush(kRed);
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing: the bitmap and
        // the brush come in as arguments.
        LRESULT (*send)(CommandBarTest&, HBITMAP, HBRUSH);
        LRESULT answer;
    };
    const Case cases[] = {
        {"two strings", [](CommandBarTest& t, HBITMAP, HBRUSH) { return t.AddStrings(std::u16string(u"One\0Two", 7)); }, 0},
        {"one more", [](CommandBarTest& t, HBITMAP, HBRUSH) { return t.AddStrings(u"Three"); }, 2},
        {"an empty list: one empty text", [](CommandBarTest& t, HBITMAP, HBRUSH) { return t.AddStrings(u""); }, 3},
        {"strings of a resource", [](CommandBarTest& t, HBITMAP, HBRUSH) { return t.AddStrings(u"x", 5); }, -1},
        {"no strings", [](CommandBarTest& t, HBITMAP, HBRUSH) { return SendMessageW(t.bar, TB_ADDSTRINGW, 0, 0); }, -1},
        {"standard images", [](CommandBarTest& t, HBITMAP, HBRUSH) { return t.AddBitmap(HINST_COMMCTRL, IDB_STD_SMALL_COLOR); }, 0},
        {"standard images again", [](CommandBarTest& t, HBITMAP, HBRUSH) { return t.AddBitmap(HINST_COMMCTRL, IDB_STD_SMALL_COLOR); }, 0},
        {"another standard strip", [](CommandBarTest& t, HBITMAP, HBRUSH) { return t.AddBitmap(HINST_COMMCTRL, 7); }, -1},
        {"a bitmap", [](CommandBarTest& t, HBITMAP b, HBRUSH) { return t.AddBitmap(0, b); }, kStandardImageCount},
        {"the bitmap again", [](CommandBarTest& t, HBITMAP b, HBRUSH) { return t.AddBitmap(0, b); }, kStandardImageCount},
        {"a brush is no bitmap", [](CommandBarTest& t, HBITMAP, HBRUSH r) { return t.AddBitmap(0, r); }, -1},
        {"a number that is no handle", [](CommandBarTest& t, HBITMAP, HBRUSH) { return t.AddBitmap(0, 12345); }, -1},
        {"the bar's menu", [](CommandBarTest& t, HBITMAP, HBRUSH) { return static_cast<LRESULT>(KindOfHandle(SendMessageW(t.bar, SHCMBM_GETMENU, 0, 0))); }, static_cast<LRESULT>(HandleKind::Menu)},
        {"no buttons yet", [](CommandBarTest& t, HBITMAP, HBRUSH) { return SendMessageW(t.bar, TB_BUTTONCOUNT, 0, 0); }, 0},
    };
    // Worked through: a source added again answers the index it already has, so a second standard
    // strip is 0 and a second copy of the bitmap is kStandardImageCount.
    for (const Case& c : cases) EXPECT_EQ(c.send(*this, bitmap, brush), c.answer) << c.what;
    // After the bitmap's two images come the next source's.
    const HBITMAP other = TwoImageBitmap();
    // The first bitmap holds kStandardImageCount and the index after it, and adding it again took
    // no new ones, so a different bitmap starts at kStandardImageCount + 2.
    EXPECT_EQ(AddBitmap(0, other), kStandardImageCount + 2);
    AddButton(0, 1, 0, 0, 0);
    AddButton(0, 2, 0, 0, -1);
    EXPECT_EQ(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 2);
    // The handles are deleted only after every case, because the cases pass them in.
    DeleteObject(bitmap);
    DeleteObject(other);
    DeleteObject(brush);
}

// The width is measured in SYSTEM_FONT, the font the expected pictures draw their texts in, so the
// File button's width and the offsets that follow can be computed from it.
int32_t TextWidth(const char16_t* text) {
    const HDC dc = CreateCompatibleDC(0);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(std::u16string_view(text).size()), &size);
    DeleteDC(dc);
    return size.cx;
}

// The sources are added in this order so the indexes are known: string 0 is File, images 0 and 1
// are red and green, and the standard strip begins at 2.
TEST_F(CommandBarTest, ButtonsShowAsTheSamePictureDrawnWithThePrimitives) {
    const HBITMAP bitmap = TwoImageBitmap();
    ASSERT_EQ(AddStrings(u"File"), 0);
    ASSERT_EQ(AddBitmap(0, bitmap), 0);
    // The answer here is 2, not the 0 of the other test, because the two-image bitmap was added
    // first; 2 + STD_FILESAVE therefore picks the save image out of that strip.
    ASSERT_EQ(AddBitmap(HINST_COMMCTRL, IDB_STD_SMALL_COLOR), 2);
    const HMENU menu = CreatePopupMenu();
    // The text-only drop-down carries its menu as its data; the buttons after it carry images 0, 1
    // and 2 + STD_FILESAVE, then no image, then 99, past every image the bar holds.
    AddButton(I_IMAGENONE, 10, BTNS_DROPDOWN | 0x10, menu, 0);  // text only
    AddButton(0, 11, 0x10, 0, -1);                             // the red image
    AddButton(1, 12, 0x10, 0, -1);                             // the green one
    AddButton(2 + STD_FILESAVE, 13, 0x10, 0, -1);              // a standard image
    AddButton(-1, 14, BTNS_NOIMAGE | 0x10, 0, -1);             // no image
    AddButton(99, 15, 0x10, 0, -1);                            // an image the bar lacks
    // The bar is sized before Pump, so its rectangle is read only after the layout has settled.
    CommandBarAutoSize(bar);
    Pump();
    RECT barRect{};
    GetWindowRect(bar, &barRect);
    ASSERT_EQ(barRect.top, ScreenSize().cy - kMenuBarHeight);

    // The expected picture uses the bar's own coordinates, and CountDifferences lays it over the
    // screen at the bar's top-left corner.
    Picture expected(barRect.right - barRect.left, kMenuBarHeight);
    const HDC dc = expected.dc();
    testing::FillSystem(dc, RECT{0, 0, expected.width(), expected.height()}, COLOR_MENU);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, SYS_COLOR_INDEX_FLAG | COLOR_MENUTEXT);
    // The File button is its text's width plus 12, so for a 24-pixel text it spans 0 to 36 and the
    // first image button starts at 36.
    const int32_t fileWidth = TextWidth(u"File") + 12;
    RECT fileRect{0, 0, fileWidth, kMenuBarHeight};
    DrawTextW(dc, u"File", -1, &fileRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    const HBRUSH red = CreateSolidBrush(kRed);
    const HBRUSH green = CreateSolidBrush(kGreen);
    // The image offsets step by 24: red at fileWidth + 4, green at + 28, the save image at + 52.
    // Each 16-pixel image sits 4 pixels in from its button's left and 5 pixels down.
    const RECT redImage{fileWidth + 4, 5, fileWidth + 20, 21};
    const RECT greenImage{fileWidth + 28, 5, fileWidth + 44, 21};
    FillRect(dc, &redImage, red);
    // The blue mark lands 3 pixels right of and 4 pixels below the red image's corner, as in the
    // bitmap.
    SetPixel(dc, fileWidth + 4 + 3, 5 + 4, kBlue);
    FillRect(dc, &greenImage, green);
    std::array<uint32_t, 256> save{};
    // The standard image comes as 256 pixels in rows of 16, so y * 16 + x picks the pixel, and
    // ColorFromPixel turns it into a colour for SetPixel.
    ASSERT_TRUE(StandardImagePixels(STD_FILESAVE, save.data()));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) SetPixel(dc, fileWidth + 52 + x, 5 + y, ColorFromPixel(save[y * 16 + x]));
    // The last two buttons (x from fileWidth + 72) draw nothing on the bar.
    std::string where;
    EXPECT_EQ(testing::CountDifferences(expected, barRect.left, barRect.top, &where), 0) << where;
    RECT rect{};
    // Button 15 shows no image, yet it takes a full slot: buttons 11 to 14 come before it, so its
    // left is fileWidth + 4 * kBarImageButtonWidth.
    ASSERT_TRUE(CommandBarButtonRect(bar, 15, &rect));
    EXPECT_EQ(rect.left, fileWidth + 4 * kBarImageButtonWidth);
    EXPECT_EQ(rect.right - rect.left, kBarImageButtonWidth);
    DeleteObject(red);
    DeleteObject(green);
    DeleteObject(bitmap);
}

// For each standard image the corner must be the button face, more than 8 of its 256 pixels must
// differ from the face, and the set refuses a second copy of any image. Indexes
// kStandardImageCount and -1 are refused.
TEST_F(CommandBarTest, TheStandardImagesAreDistinctPicturesOnTheButtonFace) {
    std::set<std::vector<uint32_t>> seen;
    const uint32_t face = PixelFromColor(GetSysColor(COLOR_BTNFACE));
    for (int32_t i = 0; i < kStandardImageCount; ++i) {
        std::vector<uint32_t> pixels(256);
        ASSERT_TRUE(StandardImagePixels(i, pixels.data()));
        EXPECT_EQ(pixels[0], face) << i << ": the corner shows the face";
        int drawn = 0;
        for (uint32_t pixel : pixels) drawn += pixel != face;
        EXPECT_GT(drawn, 8) << i;
        EXPECT_TRUE(seen.insert(pixels).second) << i << " looks like another image";
    }
    std::vector<uint32_t> pixels(256);
    EXPECT_FALSE(StandardImagePixels(kStandardImageCount, pixels.data()));
    EXPECT_FALSE(StandardImagePixels(-1, pixels.data()));
}

// The title of the menu that is open is highlighted on the bar, the others
// not; closed again, the bar is as it was.
TEST_F(CommandBarTest, TheOpenMenusTitleIsHighlighted) {
    const HMENU file = CreatePopupMenu();
    const HMENU edit = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, 21, u"Open");
    AppendMenuW(edit, MF_STRING, 31, u"Cut");
    AddStrings(u"File");
    AddStrings(u"Edit");
    AddButton(I_IMAGENONE, 10, BTNS_DROPDOWN | 0x10, file, 0);
    AddButton(I_IMAGENONE, 20, BTNS_DROPDOWN | 0x10, edit, 1);
    CommandBarAutoSize(bar);
    Pump();
    RECT barRect{};
    GetWindowRect(bar, &barRect);
    RECT fileRect{}, editRect{};
    ASSERT_TRUE(CommandBarButtonRect(bar, 10, &fileRect));
    ASSERT_TRUE(CommandBarButtonRect(bar, 20, &editRect));
    // The bar with one title drawn highlighted (or none).
    auto barWith = [&](int highlighted, Picture& picture) {
        const HDC dc = picture.dc();
        testing::FillSystem(dc, RECT{0, 0, picture.width(), picture.height()}, COLOR_MENU);
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        SetBkMode(dc, TRANSPARENT);
        const std::pair<RECT, const char16_t*> titles[] = {{fileRect, u"File"}, {editRect, u"Edit"}};
        for (int i = 0; i < 2; ++i) {
            const RECT& onScreen = titles[i].first;
            // The button rectangles are screen coordinates; subtracting the bar's corner turns
            // them into picture coordinates.
            RECT rect{onScreen.left - barRect.left, onScreen.top - barRect.top, onScreen.right - barRect.left,
                      onScreen.bottom - barRect.top};
            if (i == highlighted) testing::FillSystem(dc, rect, COLOR_HIGHLIGHT);
            SetTextColor(dc, SYS_COLOR_INDEX_FLAG | (i == highlighted ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
            DrawTextW(dc, titles[i].second, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    };
    struct Case {
        const char* step;
        UINT press;  // the button tapped, 0: a tap on an item of the open menu
        int highlighted;
    };
    // The cases run in order: a tap on Edit while File is open closes File without opening Edit,
    // so a second tap is needed to open Edit, and choosing Cut then closes it.
    const Case cases[] = {{"File opened", 10, 0},
                          {"a tap on the bar closes it", 20, -1},
                          {"Edit opened", 20, 1},
                          {"an item chosen", 0, -1}};
    for (const Case& c : cases) {
        // A press of 0 chooses item 31 of the open Edit menu instead of tapping a button.
        if (c.press) EXPECT_TRUE(PressBarButton(bar, c.press)) << c.step;
        else EXPECT_TRUE(ChooseMenuItem(edit, 31)) << c.step;
        Pump();
        // Each case draws a new picture, so no highlight from an earlier case is left over.
        Picture expected(barRect.right - barRect.left, kMenuBarHeight);
        barWith(c.highlighted, expected);
        std::string where;
        EXPECT_EQ(testing::CountDifferences(expected, barRect.left, barRect.top, &where), 0) << c.step << ": " << where;
    }
}

TEST_F(CommandBarTest, ATapOnAButtonSendsItsCommandAndADropDownOpensItsMenuAboveTheBar) {
    const HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 21, u"Open");
    AppendMenuW(menu, MF_STRING, 22, u"Close");
    AddStrings(u"File");
    AddButton(I_IMAGENONE, 10, BTNS_DROPDOWN | 0x10, menu, 0);
    AddBitmap(HINST_COMMCTRL, IDB_STD_SMALL_COLOR);
    AddButton(STD_CUT, 11, 0x10, 0, -1);
    AddButton(STD_COPY, 12, 0x10, 0, -1, 0);  // not enabled
    AddButton(-1, 70000, BTNS_NOIMAGE | 0x10, 0, -1);
    Pump();
    struct Case {
        UINT command;
        std::vector<Received> received;
        bool menuOpen;
    };
    // 11 sends its command with the bar as lParam; the disabled 12 sends nothing; 70000 reaches
    // the owner cut to its low 16 bits, 4464; the drop-down 10 sends no command but opens its
    // menu, which stays open for the checks after the loop.
    const Case cases[] = {
        {11, {{WM_COMMAND, 11, static_cast<LPARAM>(bar)}}, false},
        {12, {}, false},
        {70000, {{WM_COMMAND, 70000 & 0xFFFF, static_cast<LPARAM>(bar)}}, false},
        {10, {}, true},
    };
    for (const Case& c : cases) {
        // Emptying the received list first means only this press's messages are compared.
        TakeReceived();
        EXPECT_TRUE(PressBarButton(bar, c.command)) << c.command;
        Pump();
        EXPECT_EQ(TakeReceived(), c.received) << c.command;
        EXPECT_EQ(OpenMenuWindow(menu) != 0, c.menuOpen) << c.command;
    }
    RECT menuRect{};
    RECT barRect{};
    ASSERT_TRUE(GetWindowRect(OpenMenuWindow(menu), &menuRect));
    GetWindowRect(bar, &barRect);
    EXPECT_EQ(menuRect.bottom, barRect.top) << "above the bar";
    // File is the bar's first button, and the menu's left edge is expected at 0.
    EXPECT_EQ(menuRect.left, 0) << "at the button's left";
    EXPECT_TRUE(ChooseMenuItem(menu, 22));
    Pump();
    // A command chosen from the menu arrives with lParam 0, where a button's command carries the
    // bar.
    EXPECT_EQ(TakeReceived(), (std::vector<Received>{{WM_COMMAND, 22, 0}})) << "the menu's owner is the bar's";
    EXPECT_FALSE(PressBarButton(bar, 99)) << "no such button";
    // A tap that leaves the button before the release sends nothing.
    RECT cut{};
    ASSERT_TRUE(CommandBarButtonRect(bar, 11, &cut));
    // The pen goes down inside Cut and comes up 100 pixels to the right, outside the button, so no
    // command may follow.
    InjectStylus(cut.left + 2, cut.top + 5, StylusAction::Down);
    InjectStylus(cut.left + 100, cut.top + 5, StylusAction::Up);
    Pump();
    EXPECT_TRUE(TakeReceived().empty());
}

// Right and Left in a menu the bar opened go along the bar's menus (past
// buttons that open none and a disabled one, round from the last to the
// first), each opened with its first item lit and its title highlighted;
// Right on a submenu item still opens the submenu first.
TEST_F(CommandBarTest, RightAndLeftInAnOpenMenuGoAlongTheBarsMenus) {
    // File opens with the Recent submenu, Edit begins with a separator, Off sits on a disabled
    // button, and Cut is a button with no menu placed between File and Edit.
    const HMENU file = CreatePopupMenu();
    const HMENU recent = CreatePopupMenu();
    const HMENU edit = CreatePopupMenu();
    const HMENU off = CreatePopupMenu();
    const HMENU view = CreatePopupMenu();
    AppendMenuW(recent, MF_STRING, 41, u"One");
    AppendMenuW(file, MF_POPUP, recent, u"Recent");
    AppendMenuW(file, MF_STRING, 21, u"Open");
    AppendMenuW(edit, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(edit, MF_STRING, 31, u"Cut");
    AppendMenuW(off, MF_STRING, 51, u"Never");
    AppendMenuW(view, MF_STRING, 61, u"Zoom");
    AddStrings(u"File");
    AddStrings(u"Edit");
    AddStrings(u"Off");
    AddStrings(u"View");
    AddBitmap(HINST_COMMCTRL, IDB_STD_SMALL_COLOR);
    AddButton(I_IMAGENONE, 10, BTNS_DROPDOWN | 0x10, file, 0);
    AddButton(STD_CUT, 11, 0x10, 0, -1);
    AddButton(I_IMAGENONE, 20, BTNS_DROPDOWN | 0x10, edit, 1);
    AddButton(I_IMAGENONE, 30, BTNS_DROPDOWN | 0x10, off, 2, 0);  // not enabled
    AddButton(I_IMAGENONE, 40, BTNS_DROPDOWN | 0x10, view, 3);
    Pump();
    SetFocus(owner);
    ASSERT_TRUE(PressBarButton(bar, 10));
    Pump();
    struct Step {
        uint32_t key;
        HMENU open;       // the bar's menu open after the key
        UINT title;       // its button
        int lit;          // its lit item
        bool submenuOpen;
    };
    // The steps run in order from File, which was opened by the press. Edit's lit item is 1
    // because the separator at 0 is passed over.
    const Step steps[] = {
        {VK_DOWN, file, 10, 0, false},   // Recent lit
        {VK_RIGHT, file, 10, 0, true},   // Recent's submenu opens first
        {VK_RIGHT, edit, 20, 1, false},  // One has none: on to Edit, Cut lit past the separator
        {VK_RIGHT, view, 40, 0, false},  // past the disabled Off
        {VK_RIGHT, file, 10, 0, false},  // round to the first
        {VK_LEFT, view, 40, 0, false},   // and back round
        {VK_LEFT, edit, 20, 1, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        InjectKey(step.key);
        Pump();
        // At every step exactly the step's menu is open and the others are closed.
        for (const HMENU menu : {file, edit, off, view})
            EXPECT_EQ(OpenMenuWindow(menu) != 0, menu == step.open) << "step " << i << ", menu " << menu;
        EXPECT_EQ(OpenMenuLitItem(step.open), step.lit) << "step " << i;
        EXPECT_EQ(OpenMenuWindow(recent) != 0, step.submenuOpen) << "step " << i;
        RECT title{};
        ASSERT_TRUE(CommandBarButtonRect(bar, step.title, &title));
        ComposeScreen();
        // The pixel one in from the title's corner must be the highlight colour, which shows that
        // the title followed the key to the newly opened menu.
        EXPECT_EQ(testing::ScreenPixel(title.left + 1, title.top + 1), PixelFromColor(GetSysColor(COLOR_HIGHLIGHT)))
            << "step " << i << ": the open menu's title";
    }
    TakeReceived();
    // Return chooses Edit's lit item, so Cut's 31 arrives with lParam 0 like other menu commands.
    InjectKey(VK_RETURN);
    Pump();
    EXPECT_EQ(TakeReceived(), (std::vector<Received>{{WM_COMMAND, 31, 0}})) << "Cut chosen from the menu reached";
}

TEST_F(CommandBarTest, TheBarTakesItsOwnMenuAlongAndLeavesTheDropDownMenus) {
    const HMENU menu = CreatePopupMenu();
    AddStrings(u"File");
    AddButton(I_IMAGENONE, 10, BTNS_DROPDOWN | 0x10, menu, 0);
    const auto own = static_cast<HMENU>(SendMessageW(bar, SHCMBM_GETMENU, 0, 0));
    ASSERT_EQ(KindOfHandle(own), HandleKind::Menu);
    // The bar answers WM_CLOSE with 0 and stays; only its owner's destruction takes it and its own
    // menu away.
    EXPECT_EQ(SendMessageW(bar, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsWindow(bar)) << "a shell window is not closed by WM_CLOSE";
    DestroyWindow(owner);
    EXPECT_FALSE(IsWindow(bar)) << "it goes with its form";
    EXPECT_EQ(KindOfHandle(own), HandleKind::None);
    // The drop-down menu never got any items, so 0, not a failure, shows that its handle is still
    // alive after the bar is gone.
    EXPECT_EQ(GetMenuItemCount(menu), 0) << "programs still hold the drop-down menus";
    // Once the bar is destroyed, sizing it fails.
    EXPECT_FALSE(CommandBarAutoSize(bar));
}

// An owner that reaches down over the bar's rows (294 pixels under the task
// bar on the 240 x 320 screen) stays behind its bar however it is raised
// again: a tap on the bar's button reaches the bar, and its command the owner.
TEST_F(CommandBarTest, ARaisedOwnerTallerThanItsRoomStaysBehindItsBar) {
    // The owner runs 294 pixels down from the task bar and so reaches over the bar's rows.
    ASSERT_TRUE(MoveWindow(owner, 0, kTaskBarHeight, 240, 294, true));
    AddBitmap(HINST_COMMCTRL, IDB_STD_SMALL_COLOR);
    AddButton(STD_CUT, 11, 0x10, 0, -1);
    // A second window is activated before each way of raising the owner, so every raise starts
    // with another window in front.
    const HWND other = MakeOwner();
    struct Case {
        const char* how;
        void (*raise)(HWND);
    };
    const Case cases[] = {
        {"SetActiveWindow", [](HWND w) { SetActiveWindow(w); }},
        {"BringWindowToTop", [](HWND w) { BringWindowToTop(w); }},
        {"SetWindowPos HWND_TOP", [](HWND w) { SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }},
        {"hidden and shown", [](HWND w) { ShowWindow(w, SW_HIDE); ShowWindow(w, SW_SHOW); }},
    };
    // However the owner is raised, a press on Cut must still reach the bar and deliver command 11
    // with the bar as lParam, which holds only while the bar stays in front of its owner.
    for (const Case& c : cases) {
        SetActiveWindow(other);  // another window in front first
        c.raise(owner);
        Pump();
        TakeReceived();
        EXPECT_TRUE(PressBarButton(bar, 11)) << c.how;
        Pump();
        EXPECT_EQ(TakeReceived(), (std::vector<Received>{{WM_COMMAND, 11, static_cast<LPARAM>(bar)}})) << c.how;
    }
}

}  // namespace
}  // namespace qob::platform
