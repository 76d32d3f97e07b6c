// platform/controls/menus.cpp
// Menus as handles of the handle table, and the open menus: a stack of
// topmost pop-up windows, the deepest holding the stylus capture.

#include "platform/controls/menus.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/controls/command_bar.h"
#include "platform/controls/standard_controls.h"
#include "platform/gdi.h"
#include "platform/window_manager/internal.h"

namespace qob::platform {

namespace {

// One entry of a menu. MakeItem copies only the four flag bits named here, so any other MF_ bits
// passed to AppendMenuW or InsertMenuW are dropped.
struct MenuItem {
    UINT flags = 0;       // MF_SEPARATOR, MF_POPUP, MF_GRAYED, MF_DISABLED
    // FindByCommand, OpenMenuItemRect and GetMenuItemInfoW compare against this field, and for a
    // submenu item MakeItem stores the submenu handle here too.
    uintptr_t id = 0;     // the command; a submenu item's is its submenu's handle
    HMENU submenu = 0;
    std::u16string text;
};

// Owned by the Menus() map under its handle. The items are in display order, top to bottom, and
// ItemRect relies on that order.
struct Menu {
    std::vector<MenuItem> items;
};

// Every live menu. Never destroyed: a handle met at exit still finds its record.
std::unordered_map<HMENU, std::unique_ptr<Menu>>& Menus() {
    static auto* menus = new std::unordered_map<HMENU, std::unique_ptr<Menu>>;
    return *menus;
}

// A handle counts only when the handle table knows it as a menu and the map still has its record.
// Either one missing gives null, so callers treat a freed or unknown handle as no menu.
Menu* FindMenu(HMENU handle) {
    if (!HandleObject(handle, HandleKind::Menu)) return nullptr;
    auto found = Menus().find(handle);
    return found == Menus().end() ? nullptr : found->second.get();
}

// Nesting deeper than this is not searched (menus cannot hold themselves,
// but a chain of submenus could still be long).
constexpr int kMaxMenuDepth = 64;

// Whether the menu is the other one or holds it somewhere below.
bool Holds(HMENU menu, HMENU other, int depth = 0) {
    // The equality test comes before the lookup, so Holds(m, m) is true even for a handle that has
    // no record.
    if (menu == other) return true;
    const Menu* record = FindMenu(menu);
    // At depth 65 the search gives up and answers false. MakeItem reads that answer as "does not
    // hold", so the cycle check reaches only that deep.
    if (!record || depth > kMaxMenuDepth) return false;
    for (const MenuItem& item : record->items)
        if (item.submenu && Holds(item.submenu, other, depth + 1)) return true;
    return false;
}

// The menu and position of the item with the command id: the menu's own
// items first, then its submenus depth first.
bool FindByCommand(HMENU menu, uintptr_t command, HMENU* holder, size_t* position, int depth = 0) {
    // Own items come first, so a direct match wins over a deeper one. Example: menu A has id 5 at
    // position 2 and also a submenu B holding id 5; the answer is A, position 2.
    Menu* record = FindMenu(menu);
    if (!record || depth > kMaxMenuDepth) return false;
    for (size_t i = 0; i < record->items.size(); ++i)
        if (record->items[i].id == command) {
            *holder = menu;
            *position = i;
            return true;
        }
    for (const MenuItem& item : record->items)
        if (item.submenu && FindByCommand(item.submenu, command, holder, position, depth + 1)) return true;
    return false;
}

// An item from the flags, or nothing when they name a submenu that cannot be one.
bool MakeItem(HMENU menu, UINT flags, uintptr_t idOrSubmenu, const char16_t* text, MenuItem* item) {
    // id is stored even for a popup, so a submenu item's id is its submenu handle.
    item->flags = flags & (MF_SEPARATOR | MF_POPUP | MF_GRAYED | MF_DISABLED);
    item->id = idOrSubmenu;
    if (flags & MF_POPUP) {
        const HMENU submenu = idOrSubmenu;
        // Rejects a submenu that has no record, or one that already holds this menu (itself
        // included), since adding it would make a loop. Example: A holds B; adding A as a popup of
        // B fails because Holds(A, B) is true.
        if (!FindMenu(submenu) || Holds(submenu, menu)) return false;
        item->submenu = submenu;
    }
    // Separators never keep text, and a null text leaves the item's text empty.
    if (!(flags & MF_SEPARATOR) && text) item->text = text;
    return true;
}

// The record is moved out and erased before recursing. A submenu reached through two items is
// therefore found missing the second time and skipped.
void DestroyMenuTree(HMENU menu, int depth) {
    auto found = Menus().find(menu);
    if (found == Menus().end()) return;
    std::unique_ptr<Menu> record = std::move(found->second);
    Menus().erase(found);
    FreeHandle(menu);
    // Past the depth cap the children are not visited, so their records and handles stay in the
    // map.
    if (depth > kMaxMenuDepth) return;
    for (const MenuItem& item : record->items)
        if (item.submenu) DestroyMenuTree(item.submenu, depth + 1);
}

// --- open menus ------------------------------------------------------------------------

constexpr const char16_t* kMenuClassName = u"MenuPopup";

// One open pop-up window and the menu it shows. Index 0 in gOpen.levels is the first one opened,
// and each later level is a submenu of the level before it.
struct MenuLevel {
    HMENU menu = 0;
    HWND window = 0;
    int openedItem = -1;  // the submenu item whose submenu is the next level
    int litItem = -1;     // the item the keys lit
};

// The state shared by every function below. Only one chain of open menus exists at a time, because
// OpenPopupMenu closes any open chain before opening a new one.
struct OpenMenus {
    std::vector<MenuLevel> levels;  // the first opened first
    HWND owner = 0;
    HWND opener = 0;  // repaints when the menus close (a command bar shows which is open)
    bool closeOnRelease = false;  // a press fell outside: the release closes
    // Where the last press fell. Release chooses only when it lands on the same level and item, so
    // dragging from one item to another chooses nothing.
    int pressedLevel = -1;
    int pressedItem = -1;
    // Set while CloseOpenMenus runs, so a nested call to it returns at once.
    bool closing = false;
};

OpenMenus gOpen;

// The character of a key the open menus took, still to come as WM_CHAR (0: none).
WPARAM gCharToTake = 0;

int32_t ItemHeight(const MenuItem& item) {
    return (item.flags & MF_SEPARATOR) ? kMenuSeparatorHeight : kMenuItemHeight;
}

// The item's rectangle in the menu window.
RECT ItemRect(const Menu& menu, size_t index, int32_t width) {
    // An item's top is the frame plus the heights of every item above it. Example: with items
    // [string, separator, string], item 2 starts at kMenuFrame + kMenuItemHeight +
    // kMenuSeparatorHeight.
    int32_t top = kMenuFrame;
    for (size_t i = 0; i < index; ++i) top += ItemHeight(menu.items[i]);
    return RECT{kMenuFrame, top, width - kMenuFrame, top + ItemHeight(menu.items[index])};
}

// The point is in window coordinates. The rectangles are half-open, so a point on a shared edge
// belongs to the lower item, and a point on the frame gives -1.
int ItemAt(const Menu& menu, POINT point, int32_t width) {
    for (size_t i = 0; i < menu.items.size(); ++i) {
        const RECT rect = ItemRect(menu, i, width);
        if (point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom)
            return static_cast<int>(i);
    }
    return -1;
}

// A separator is never choosable, and neither is a grayed or disabled item.
bool IsChoosable(const MenuItem& item) { return !(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)); }

// The open level whose window holds the screen point, deepest first; -1 when none.
int LevelAt(POINT screen) {
    // Checked deepest first, since a submenu window may overlap its parent and is the one on top.
    for (int i = static_cast<int>(gOpen.levels.size()) - 1; i >= 0; --i) {
        RECT rect{};
        if (GetWindowRect(gOpen.levels[static_cast<size_t>(i)].window, &rect) && wm::Contains(rect, screen)) return i;
    }
    return -1;
}

// Closes the levels from the given one on (their windows destroyed), and
// gives the capture to the deepest level left.
void CloseLevelsFrom(size_t first) {
    // The levels are truncated before any window is destroyed. When each destroyed window's
    // WM_DESTROY arrives, it finds no level for itself and closes nothing further.
    if (first >= gOpen.levels.size()) return;
    std::vector<HWND> windows;
    for (size_t i = first; i < gOpen.levels.size(); ++i) windows.push_back(gOpen.levels[i].window);
    gOpen.levels.resize(first);
    // Capture goes back to the deepest level that is left, so stylus input outside its window
    // still reaches the menus.
    if (!gOpen.levels.empty()) {
        MenuLevel& last = gOpen.levels.back();
        // A repaint is needed only when that level was highlighting an opened submenu item.
        if (last.openedItem >= 0) InvalidateRect(last.window, nullptr, true);
        last.openedItem = -1;
        SetCapture(last.window);
    }
    // Windows are destroyed deepest first, the reverse of the order they were opened.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) DestroyWindow(*it);
    // With nothing open, the owner is forgotten and the opener (for example a command bar) is
    // repainted so that it stops showing a menu as open.
    if (gOpen.levels.empty()) {
        gOpen.owner = 0;
        gOpen.closeOnRelease = false;
        if (const HWND opener = std::exchange(gOpen.opener, 0)) InvalidateRect(opener, nullptr, true);
    }
}

void DrawArrow(HDC dc, const RECT& item, COLORREF colour) {
    const HPEN pen = CreatePen(PS_SOLID, 1, colour);
    const HGDIOBJ old = SelectObject(dc, pen);
    const int32_t x = item.right - kMenuArrowRoom + 2;
    const int32_t middle = (item.top + item.bottom) / 2;
    // Four vertical strokes that shrink toward the right, from 7 pixels down to 1, drawing a
    // right-pointing triangle. LineTo leaves out the end point, so i = 0 covers middle-3 to
    // middle+3.
    for (int32_t i = 0; i < 4; ++i) {
        MoveToEx(dc, x + i, middle - 3 + i, nullptr);
        LineTo(dc, x + i, middle + 4 - i);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

// A null level (a window no longer in gOpen) still gets BeginPaint and EndPaint, which validates
// the region so WM_PAINT does not repeat.
void PaintMenu(HWND window, const MenuLevel* level) {
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(window, &paint);
    const Menu* menu = level ? FindMenu(level->menu) : nullptr;
    if (dc && menu) {
        RECT client{};
        GetClientRect(window, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
        FrameRect(dc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        SetBkMode(dc, TRANSPARENT);
        for (size_t i = 0; i < menu->items.size(); ++i) {
            const MenuItem& item = menu->items[i];
            const RECT rect = ItemRect(*menu, i, client.right);
            if (item.flags & MF_SEPARATOR) {
                const int32_t middle = (rect.top + rect.bottom) / 2;
                const RECT line{rect.left + 1, middle, rect.right - 1, middle + 1};
                FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
                continue;
            }
            // The item whose submenu is open and the item lit by keys are both highlighted.
            const bool opened = level->openedItem == static_cast<int>(i) || level->litItem == static_cast<int>(i);
            if (opened) FillRect(dc, &rect, GetSysColorBrush(COLOR_HIGHLIGHT));
            const int textColour = opened ? COLOR_HIGHLIGHTTEXT : IsChoosable(item) ? COLOR_MENUTEXT : COLOR_GRAYTEXT;
            SetTextColor(dc, SYS_COLOR_INDEX_FLAG | textColour);
            RECT textRect{rect.left + kMenuTextIndent, rect.top, rect.right - kMenuTextIndent, rect.bottom};
            DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &textRect,
                      DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            if (item.submenu) DrawArrow(dc, rect, GetSysColor(textColour));
        }
    }
    EndPaint(window, &paint);
}

const MenuLevel* LevelOfWindow(HWND window) {
    for (const MenuLevel& level : gOpen.levels)
        if (level.window == window) return &level;
    return nullptr;
}

bool OpenMenuLevel(HMENU menu, POINT at, MenuPlacement placement, bool besideParent);

// Opens the submenu of a level's item beside the item (closing deeper levels first).
bool OpenSubmenu(size_t levelIndex, int item) {
    const MenuLevel& level = gOpen.levels[levelIndex];
    const Menu* menu = FindMenu(level.menu);
    RECT windowRect{};
    if (!menu || item < 0 || static_cast<size_t>(item) >= menu->items.size() ||
        !GetWindowRect(level.window, &windowRect))
        return false;
    const HMENU submenu = menu->items[static_cast<size_t>(item)].submenu;
    if (!submenu) return false;
    const RECT itemRect = ItemRect(*menu, static_cast<size_t>(item), windowRect.right - windowRect.left);
    // Deeper levels are closed first so that the new level lands at levelIndex + 1.
    CloseLevelsFrom(levelIndex + 1);
    // Subtracting the frame lines the submenu's first item up with this item. Example: the window
    // top is 100 and the item top is kMenuFrame + kMenuItemHeight; the submenu opens at 100 +
    // kMenuItemHeight, and its first item sits at that plus kMenuFrame, the same screen row.
    const POINT beside{windowRect.right, windowRect.top + itemRect.top - kMenuFrame};
    if (!OpenMenuLevel(submenu, beside, MenuPlacement::BelowRight, true)) return false;
    gOpen.levels[levelIndex].openedItem = item;
    InvalidateRect(gOpen.levels[levelIndex].window, nullptr, true);
    return true;
}

// A press: outside every open menu it closes them on its release; on a
// submenu item it opens the submenu beside the item.
void Press(POINT screen) {
    gOpen.pressedLevel = LevelAt(screen);
    gOpen.pressedItem = -1;
    if (gOpen.pressedLevel < 0) {
        // A press outside every menu does nothing yet; the matching release closes the menus.
        gOpen.closeOnRelease = true;
        return;
    }
    MenuLevel& level = gOpen.levels[static_cast<size_t>(gOpen.pressedLevel)];
    const Menu* menu = FindMenu(level.menu);
    RECT windowRect{};
    if (!menu || !GetWindowRect(level.window, &windowRect)) return;
    const int32_t width = windowRect.right - windowRect.left;
    const int item = ItemAt(*menu, POINT{screen.x - windowRect.left, screen.y - windowRect.top}, width);
    gOpen.pressedItem = item;
    if (item < 0) return;
    const MenuItem& chosen = menu->items[static_cast<size_t>(item)];
    // A press on a plain item is only recorded for Release. Pressing the item whose submenu is
    // already open keeps that submenu.
    if (!chosen.submenu || !IsChoosable(chosen) || level.openedItem == item) return;
    (void)OpenSubmenu(static_cast<size_t>(gOpen.pressedLevel), item);
}

// A release on the string item that was pressed chooses it; after a press
// outside, the release closes every open menu.
void Release(POINT screen) {
    if (gOpen.closeOnRelease) {
        CloseOpenMenus();
        return;
    }
    const int levelIndex = LevelAt(screen);
    // A release on a different level from the press leaves the menus open.
    if (levelIndex < 0 || levelIndex != gOpen.pressedLevel) return;
    const MenuLevel& level = gOpen.levels[static_cast<size_t>(levelIndex)];
    const Menu* menu = FindMenu(level.menu);
    RECT windowRect{};
    if (!menu || !GetWindowRect(level.window, &windowRect)) return;
    const int item = ItemAt(*menu, POINT{screen.x - windowRect.left, screen.y - windowRect.top},
                            windowRect.right - windowRect.left);
    if (item < 0 || item != gOpen.pressedItem) return;
    const MenuItem& chosen = menu->items[static_cast<size_t>(item)];
    if (chosen.submenu || !IsChoosable(chosen)) return;
    // Only the low 16 bits of the id go into WM_COMMAND's wParam.
    const auto command = static_cast<WPARAM>(chosen.id & 0xFFFF);
    // The owner is read first because closing clears gOpen.owner. The command is posted only after
    // every menu window is gone.
    const HWND owner = gOpen.owner;
    CloseOpenMenus();
    (void)PostMessageW(owner, WM_COMMAND, command, 0);
}

POINT StylusPoint(HWND window, LPARAM lParam) {
    // The casts sign-extend, so under capture a point left of or above the window comes out
    // negative, for example 0xFFF6 gives -10.
    POINT point{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
    ClientToScreen(window, &point);
    return point;
}

LRESULT MenuWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        PaintMenu(window, LevelOfWindow(window));
        return 0;
    case WM_ERASEBKGND:
        return 1;  // the paint fills it
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        Press(StylusPoint(window, lParam));
        return 0;
    case WM_LBUTTONUP:
        Release(StylusPoint(window, lParam));
        return 0;
    case WM_CLOSE:
        CloseOpenMenus();
        return 0;
    // Zeroing the entry keeps CloseLevelsFrom from calling DestroyWindow on the window already
    // being destroyed, while the deeper levels are still closed.
    case WM_DESTROY:
        // Destroyed from outside (its owner went): the levels from it on go too.
        for (size_t i = 0; i < gOpen.levels.size(); ++i)
            if (gOpen.levels[i].window == window) {
                gOpen.levels[i].window = 0;
                CloseLevelsFrom(i);
                break;
            }
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The class is registered on the first open, and later calls find it through GetClassInfoW.
bool EnsureMenuClass() {
    WNDCLASSW existing;
    if (GetClassInfoW(0, kMenuClassName, &existing)) return true;
    WNDCLASSW windowClass;
    windowClass.lpfnWndProc = MenuWindowProcedure;
    windowClass.hbrBackground = GetSysColorBrush(COLOR_MENU);
    windowClass.lpszClassName = kMenuClassName;
    return RegisterClassW(&windowClass) != 0;
}

// Opens one more level. Beside a parent menu, a menu that does not fit on
// the right goes to the parent's left.
bool OpenMenuLevel(HMENU menu, POINT at, MenuPlacement placement, bool besideParent) {
    const Menu* record = FindMenu(menu);
    // An unknown or empty menu opens nothing.
    if (!record || record->items.empty() || !EnsureMenuClass()) return false;
    const SIZE size = MenuWindowSize(menu);
    const SIZE screen = ScreenSize();
    int32_t x = at.x;
    // With AboveRight, the menu's bottom edge sits at at.y.
    int32_t y = placement == MenuPlacement::AboveRight ? at.y - size.cy : at.y;
    // Moving left uses the current deepest level, which is the parent, because the new level is
    // not pushed yet.
    if (besideParent && x + size.cx > screen.cx && !gOpen.levels.empty()) {
        RECT parent{};
        if (GetWindowRect(gOpen.levels.back().window, &parent)) x = parent.left - size.cx;
    }
    // min comes before max, so a menu larger than the screen keeps its left or top edge at 0.
    // Example: screen width 240, menu width 100, x 200 gives x = min(200, 140) = 140.
    x = std::max(0, std::min(x, screen.cx - size.cx));
    y = std::max(0, std::min(y, screen.cy - size.cy));
    // The windows are owned by gOpen.owner. When they are destroyed from outside, the WM_DESTROY
    // path in MenuWindowProcedure closes the levels.
    const HWND window = CreateWindowExW(WS_EX_TOPMOST, kMenuClassName, u"", WS_POPUP, x, y, size.cx, size.cy,
                                        gOpen.owner, 0, 0, nullptr);
    if (!window) return false;
    // A tap on a menu neither activates it nor takes activation from its owner,
    // and the idle policy leaves it to its owner's end.
    if (wm::Window* created = wm::Find(window)) created->shellWindow = true;
    // litItem keeps its default of -1, so the new level opens with nothing lit.
    gOpen.levels.push_back(MenuLevel{menu, window, -1});
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // The newest level takes the capture. Press and Release work in screen coordinates through
    // LevelAt, so presses on parent levels are still found.
    SetCapture(window);
    return true;
}

}  // namespace

namespace {

// The next item from `from` in the direction (+1, -1) that can be chosen,
// wrapping; -1 when there is none.
int NextChoosable(const Menu& menu, int from, int direction) {
    // from may be -1 or count, so that stepping begins at the first or last item. Example: count
    // 4, from 0, direction -1 gives ((0 - 1) % 4 + 4) % 4 = 3. With no items the loop never runs
    // and the result is -1.
    const int count = static_cast<int>(menu.items.size());
    for (int step = 1; step <= count; ++step) {
        const int at = ((from + direction * step) % count + count) % count;
        if (IsChoosable(menu.items[static_cast<size_t>(at)])) return at;
    }
    return -1;
}

void Light(MenuLevel& level, int item) {
    // The window is repainted only when the lit item changes.
    if (level.litItem == item) return;
    level.litItem = item;
    InvalidateRect(level.window, nullptr, true);
}

// Opens the lit submenu item's submenu with its first item lit.
void EnterSubmenu(size_t levelIndex) {
    const int item = gOpen.levels[levelIndex].litItem;
    if (!OpenSubmenu(levelIndex, item)) return;
    // back() is the level just opened, because OpenSubmenu closed every deeper level before
    // pushing it.
    MenuLevel& opened = gOpen.levels.back();
    if (const Menu* submenu = FindMenu(opened.menu)) Light(opened, NextChoosable(*submenu, -1, 1));
}

void ChooseLit(size_t levelIndex) {
    const MenuLevel& level = gOpen.levels[levelIndex];
    const Menu* menu = FindMenu(level.menu);
    // The lit index is checked only for being negative; it must still fall within the menu's
    // items.
    if (!menu || level.litItem < 0) return;
    const MenuItem& item = menu->items[static_cast<size_t>(level.litItem)];
    if (!IsChoosable(item)) return;
    if (item.submenu) {
        EnterSubmenu(levelIndex);
        return;
    }
    const auto command = static_cast<WPARAM>(item.id & 0xFFFF);
    const HWND owner = gOpen.owner;
    CloseOpenMenus();
    (void)PostMessageW(owner, WM_COMMAND, command, 0);
}

// Opened from a menu bar: the bar's next (step +1) or previous (-1) menu
// takes the place of the open ones, its first item lit.
void MoveAlongBar(int step) {
    // The bar is known only when SetMenuOpener recorded it for the open chain.
    const HWND bar = gOpen.opener;
    const HWND owner = gOpen.owner;
    HMENU next = 0;
    POINT at{};
    if (!bar || !CommandBarNeighbourMenu(bar, gOpen.levels.front().menu, step, &next, &at)) return;
    // OpenPopupMenu first closes the open chain, which clears the opener and repaints the bar. The
    // opener is therefore set and the bar repainted again afterwards.
    if (!OpenPopupMenu(next, at.x, at.y, MenuPlacement::AboveRight, owner)) return;
    SetMenuOpener(bar);
    InvalidateRect(bar, nullptr, true);
    if (const Menu* opened = FindMenu(next)) Light(gOpen.levels.front(), NextChoosable(*opened, -1, 1));
}

void PressMenuKey(uint32_t key) {
    // This requires at least one open level. HandleMenuKey calls it only after checking that
    // levels is non-empty.
    const size_t deepest = gOpen.levels.size() - 1;
    MenuLevel& level = gOpen.levels[deepest];
    const Menu* menu = FindMenu(level.menu);
    if (!menu) return;
    const int count = static_cast<int>(menu->items.size());
    switch (key) {
    // With nothing lit, Down starts at -1 and lights the first choosable item, and Up starts at
    // count and lights the last.
    case VK_DOWN: Light(level, NextChoosable(*menu, level.litItem < 0 ? -1 : level.litItem, 1)); break;
    case VK_UP: Light(level, NextChoosable(*menu, level.litItem < 0 ? count : level.litItem, -1)); break;
    case VK_HOME: Light(level, NextChoosable(*menu, -1, 1)); break;
    case VK_END: Light(level, NextChoosable(*menu, count, -1)); break;
    case VK_RIGHT:
        // Right enters a lit, choosable submenu item; otherwise it moves to the bar's next menu,
        // which does nothing when the menus did not come from a bar.
        if (level.litItem >= 0 && menu->items[static_cast<size_t>(level.litItem)].submenu &&
            IsChoosable(menu->items[static_cast<size_t>(level.litItem)]))
            EnterSubmenu(deepest);
        else MoveAlongBar(1);
        break;
    case VK_LEFT:
        // Left at a submenu closes only that level, and its parent's opened item is cleared.
        if (deepest > 0) CloseLevelsFrom(deepest);
        else MoveAlongBar(-1);
        break;
    case VK_RETURN: ChooseLit(deepest); break;
    case VK_ESCAPE:
        if (deepest > 0) CloseLevelsFrom(deepest);
        else CloseOpenMenus();
        break;
    default: break;
    }
}

}  // namespace

bool MenuTakesKey(const MSG* message) {
    if (!message) return false;
    const UINT kind = message->message;
    // This is the same test HandleMenuKey makes, without changing any state.
    if (kind == WM_CHAR && gCharToTake != 0 && message->wParam == gCharToTake) return true;
    return (kind == WM_KEYDOWN || kind == WM_KEYUP || kind == WM_CHAR) && !gOpen.levels.empty();
}

bool HandleMenuKey(const MSG* message) {
    if (!message) return false;
    const UINT kind = message->message;
    // The WM_CHAR produced by a taken Enter or Escape is swallowed once, even after that key has
    // closed every menu.
    if (kind == WM_CHAR && gCharToTake != 0 && message->wParam == gCharToTake) {
        gCharToTake = 0;
        return true;
    }
    if (kind != WM_KEYDOWN && kind != WM_KEYUP && kind != WM_CHAR) return false;
    // Each new key press clears the pending character, so only the character from the latest taken
    // key is swallowed.
    if (kind == WM_KEYDOWN) gCharToTake = 0;
    if (gOpen.levels.empty()) return false;
    // While menus are open, key releases and characters are eaten without any action.
    if (kind != WM_KEYDOWN) return true;
    const auto key = static_cast<uint32_t>(message->wParam);
    // The pending character is recorded before PressMenuKey, because Enter or Escape may close
    // every menu and the character that follows would otherwise reach the owner.
    if (key == VK_RETURN) gCharToTake = u'\r';
    if (key == VK_ESCAPE) gCharToTake = 0x1B;
    PressMenuKey(key);
    return true;
}

int OpenMenuLitItem(HMENU menu) {
    for (const MenuLevel& level : gOpen.levels)
        if (level.menu == menu) return level.litItem;
    return -1;
}

HMENU CreatePopupMenu() {
    auto record = std::make_unique<Menu>();
    const Handle handle = NewHandle(HandleKind::Menu, record.get());
    // If the handle table refuses, the unique_ptr frees the record and no handle is returned.
    if (!handle) return 0;
    Menus().emplace(handle, std::move(record));
    return handle;
}

bool AppendMenuW(HMENU menu, UINT flags, uintptr_t idOrSubmenu, const char16_t* text) {
    Menu* record = FindMenu(menu);
    MenuItem item;
    // The item is added only when MakeItem accepts it, so rejected flags leave the menu unchanged.
    if (!record || !MakeItem(menu, flags, idOrSubmenu, text, &item)) return false;
    record->items.push_back(std::move(item));
    return true;
}

bool InsertMenuW(HMENU menu, UINT position, UINT flags, uintptr_t idOrSubmenu, const char16_t* text) {
    HMENU holder = menu;
    size_t index = position;
    // By command, the item goes before the found item inside whichever menu holds it, possibly a
    // submenu.
    if (!(flags & MF_BYPOSITION) && !FindByCommand(menu, position, &holder, &index)) return false;
    Menu* record = FindMenu(holder);
    MenuItem item;
    if (!record || !MakeItem(holder, flags, idOrSubmenu, text, &item)) return false;
    // A position past the end appends. Example: position 10 in a menu of 3 items inserts at index
    // 3.
    index = std::min(index, record->items.size());
    record->items.insert(record->items.begin() + static_cast<ptrdiff_t>(index), std::move(item));
    return true;
}

bool GetMenuItemInfoW(HMENU menu, UINT item, bool byPosition, MENUITEMINFOW* info) {
    if (!info || info->cbSize != sizeof(MENUITEMINFOW)) return false;
    HMENU holder = menu;
    size_t index = item;
    if (!byPosition && !FindByCommand(menu, item, &holder, &index)) return false;
    const Menu* record = FindMenu(holder);
    if (!record || index >= record->items.size()) return false;
    const MenuItem& found = record->items[index];
    const bool separator = (found.flags & MF_SEPARATOR) != 0;
    if (info->fMask & (MIIM_FTYPE | MIIM_TYPE)) info->fType = separator ? MFT_SEPARATOR : MFT_STRING;
    // Both grayed and disabled items report MFS_GRAYED.
    if (info->fMask & MIIM_STATE) info->fState = (found.flags & (MF_GRAYED | MF_DISABLED)) ? MFS_GRAYED : MFS_ENABLED;
    if (info->fMask & MIIM_ID) info->wID = static_cast<UINT>(found.id);
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = found.submenu;
    // MIIM_TYPE asks for text only from non-separators, while MIIM_STRING asks for it from any
    // item.
    const bool wantsText = (info->fMask & MIIM_STRING) || ((info->fMask & MIIM_TYPE) && !separator);
    if (wantsText) {
        const size_t length = found.text.size();
        if (info->dwTypeData && info->cch > 0) {
            // The copy is cut to cch - 1 characters plus a terminator, and cch then gets the full
            // length either way. Example: "Open" with cch 3 copies "Op" and sets cch to 4. A null
            // buffer therefore returns just the length.
            const size_t copied = std::min<size_t>(length, info->cch - 1);
            std::copy_n(found.text.data(), copied, info->dwTypeData);
            info->dwTypeData[copied] = u'\0';
        }
        info->cch = static_cast<UINT>(length);
    }
    return true;
}

int GetMenuItemCount(HMENU menu) {
    const Menu* record = FindMenu(menu);
    return record ? static_cast<int>(record->items.size()) : -1;
}

bool DestroyMenu(HMENU menu) {
    if (!FindMenu(menu)) return false;
    // If the menu is open, or holds an open menu, the levels from the first such one on are closed
    // before its records are freed.
    for (size_t i = 0; i < gOpen.levels.size(); ++i)
        if (Holds(menu, gOpen.levels[i].menu)) {
            CloseLevelsFrom(i);
            break;
        }
    DestroyMenuTree(menu, 0);
    return true;
}

bool OpenPopupMenu(HMENU menu, int32_t x, int32_t y, MenuPlacement placement, HWND owner) {
    // The owner must be an existing window. Any open chain is closed even when this menu fails to
    // open.
    if (!FindMenu(menu) || !IsWindow(owner)) return false;
    CloseOpenMenus();
    gOpen.owner = owner;
    gOpen.closeOnRelease = false;
    gOpen.pressedLevel = gOpen.pressedItem = -1;
    if (OpenMenuLevel(menu, POINT{x, y}, placement, false)) return true;
    // On failure the owner is cleared, so no half-opened chain is left behind.
    gOpen.owner = 0;
    return false;
}

void SetMenuOpener(HWND window) {
    // The opener is recorded only while something is open, and CloseLevelsFrom clears it when the
    // last level goes.
    if (!gOpen.levels.empty()) gOpen.opener = window;
}

void CloseOpenMenus() {
    if (gOpen.closing) return;
    gOpen.closing = true;
    // The capture is released only if the deepest level held it.
    const bool hadCapture = !gOpen.levels.empty() && GetCapture() == gOpen.levels.back().window;
    CloseLevelsFrom(0);
    if (hadCapture) ReleaseCapture();
    gOpen.closing = false;
}

HWND OpenMenuWindow(HMENU menu) {
    for (const MenuLevel& level : gOpen.levels)
        if (level.menu == menu) return level.window;
    return 0;
}

bool OpenMenuItemRect(HMENU menu, UINT commandId, RECT* rect) {
    // Levels are searched deepest first, and a null menu searches every level. The rectangle is
    // returned in screen coordinates.
    for (auto level = gOpen.levels.rbegin(); level != gOpen.levels.rend(); ++level) {
        if (menu && level->menu != menu) continue;
        const Menu* record = FindMenu(level->menu);
        RECT windowRect{};
        if (!record || !GetWindowRect(level->window, &windowRect)) continue;
        for (size_t i = 0; i < record->items.size(); ++i) {
            if (record->items[i].id != commandId || (record->items[i].flags & MF_SEPARATOR)) continue;
            const RECT item = ItemRect(*record, i, windowRect.right - windowRect.left);
            *rect = RECT{windowRect.left + item.left, windowRect.top + item.top, windowRect.left + item.right,
                         windowRect.top + item.bottom};
            return true;
        }
    }
    return false;
}

SIZE MenuWindowSize(HMENU menu) {
    const Menu* record = FindMenu(menu);
    if (!record) return SIZE{0, 0};
    const HDC dc = CreateCompatibleDC(0);
    // This uses the same stock font PaintMenu selects, so the measured texts fit the painted
    // window.
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    int32_t widest = 0;
    int32_t height = 2 * kMenuFrame;
    bool anySubmenu = false;
    for (const MenuItem& item : record->items) {
        height += ItemHeight(item);
        anySubmenu = anySubmenu || item.submenu != 0;
        SIZE extent{0, 0};
        if (!item.text.empty() &&
            GetTextExtentPoint32W(dc, item.text.c_str(), static_cast<int>(item.text.size()), &extent))
            widest = std::max(widest, extent.cx);
    }
    DeleteDC(dc);
    // Room for an arrow is added once when any item has a submenu, and the width never goes below
    // kMenuMinimumWidth.
    const int32_t width = 2 * kMenuFrame + 2 * kMenuTextIndent + widest + (anySubmenu ? kMenuArrowRoom : 0);
    return SIZE{std::max(width, kMenuMinimumWidth), height};
}

void ForgetMenus() {
    // The open state is reset without destroying any menu windows.
    gOpen = OpenMenus{};
    gCharToTake = 0;
    std::vector<HMENU> handles;
    // The handles are copied out first, each is freed, and then clearing the map deletes every
    // record.
    for (const auto& entry : Menus()) handles.push_back(entry.first);
    for (HMENU handle : handles) FreeHandle(handle);
    Menus().clear();
}

}  // namespace qob::platform
