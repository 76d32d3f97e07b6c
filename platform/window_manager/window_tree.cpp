// platform/window_manager/window_tree.cpp
// Classes and windows: creation, the tree and the z-order, destruction,
// showing, moving, enabling, focus, activation, capture and window words.

#include <algorithm>
#include <cstring>

#include "platform/controls/system_classes.h"
#include "platform/memory.h"
#include "platform/shell.h"
#include "platform/window_manager/internal.h"

namespace qob::platform {
namespace wm {

State& S() {
    static State* state = new State;  // outlives every static that might destroy a window
    return *state;
}

Window* Find(HWND handle) {
    if (handle == 0) return nullptr;
    // Handle 0 is never looked up. The HandleKind check keeps a handle of another kind from being
    // taken as a window.
    return static_cast<Window*>(HandleObject(handle, HandleKind::Window));
}

// A WS_CHILD window without a parent counts as top-level, such as a child left without its parent
// when SendNcDestroyAndRelease cleared its parent pointer.
bool IsTopLevel(const Window* window) { return (window->style & WS_CHILD) == 0 || !window->parent; }

Window* TopLevelOf(Window* window) {
    while (window && !IsTopLevel(window)) window = window->parent;
    return window;
}

RECT ScreenRect(const Window* window) {
    RECT rect = window->rect;
    if (IsTopLevel(window)) return rect;
    // A child's rect is relative to its parent's client corner, so this recurses up to the
    // top-level window.
    const POINT origin = ClientOriginOnScreen(window->parent);
    return RECT{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y};
}

RECT ClientRectInWindow(const Window* window) {
    const int32_t width = window->rect.right - window->rect.left;
    const int32_t height = window->rect.bottom - window->rect.top;
    const int32_t border = BorderOf(window);
    const int32_t top = border + CaptionHeight(window);
    const int32_t right = width - border - VerticalBarWidth(window, width - 2 * border);
    const int32_t bottom = height - border - HorizontalBarHeight(window, height - border - top);
    // The client area is in the window's own coordinates, inside the border and below the caption.
    // The scroll bars come off the right and bottom. The max calls keep the rectangle from turning
    // inside out when the bars and caption fill the window: a 10-high window with caption and
    // border taking more gets top == bottom.
    return RECT{border, top, std::max(border, right), std::max(top, bottom)};
}

POINT ClientOriginOnScreen(const Window* window) {
    const RECT rect = ScreenRect(window);
    const RECT client = ClientRectInWindow(window);
    return POINT{rect.left + client.left, rect.top + client.top};
}

// The window and every ancestor up to its top-level window must carry WS_VISIBLE. Owners do not
// count.
bool IsShown(const Window* window) {
    for (const Window* w = window; w; w = IsTopLevel(w) ? nullptr : w->parent)
        if (!(w->style & WS_VISIBLE)) return false;
    return true;
}

bool RectIsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Every empty result becomes all zeros, so callers can compare sizes without caring where the
    // empty rectangle lay.
    if (RectIsEmpty(r)) r = RECT{0, 0, 0, 0};
    return r;
}

RECT Union(const RECT& a, const RECT& b) {
    if (RectIsEmpty(a)) return b;
    if (RectIsEmpty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Left and top are inside; right and bottom are not.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

char16_t* LowMemoryText(const std::u16string& text) {
    // The copy is NUL-terminated in an AllocateBlock block, which the caller returns with
    // FreeBlock. It is null if the block could not be had.
    auto* copy = static_cast<char16_t*>(AllocateBlock((text.size() + 1) * sizeof(char16_t)));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    copy[text.size()] = 0;
    return copy;
}

LRESULT CallProcedure(Window* window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window->procedure) return 0;
    // sendDepth counts calls in progress. A window released during one of them is only marked dead
    // and kept in the graveyard, then deleted here when the outermost call returns, so a procedure
    // never runs on freed memory.
    ++window->sendDepth;
    const LRESULT result = window->procedure(window->handle, message, wParam, lParam);
    if (--window->sendDepth == 0 && window->dead) {
        std::erase(S().graveyard, window);
        delete window;
    }
    return result;
}

}  // namespace wm


using namespace wm;

namespace {

std::u16string Fold(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return folded;
}

std::u16string_view View(const char16_t* text) {
    // A null pointer gives an empty view.
    if (!text) return {};
    size_t length = 0;
    while (text[length]) ++length;
    return {text, length};
}

WindowClass* FindRegisteredClass(const std::u16string& folded) {
    for (auto& c : S().classes)
        if (c->folded == folded) return c.get();
    return nullptr;
}

// A name not found may be a system class not registered yet (at the start,
// or after ResetWindowManager): those are registered on the first miss.
WindowClass* FindClass(std::u16string_view name) {
    const std::u16string folded = Fold(name);
    if (WindowClass* found = FindRegisteredClass(folded)) return found;
    static bool registeringSystemClasses = false;
    // RegisterClassW itself calls FindClass, so while the system classes are being registered a
    // miss returns null instead of starting registration again.
    if (registeringSystemClasses) return nullptr;
    registeringSystemClasses = true;
    RegisterSystemClasses();
    registeringSystemClasses = false;
    return FindRegisteredClass(folded);
}

// Negative sizes become 0, and sizes above 32767 become 32767.
int32_t ClampSize(int32_t size) { return std::clamp(size, 0, 32767); }

RECT WorkArea() {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

std::vector<Window*>& SiblingsOf(Window* window) {
    // Top-level windows are siblings in the screen-wide list; children are siblings in their
    // parent's list. Index 0 is the front in both.
    return IsTopLevel(window) ? S().topLevels : window->parent->children;
}

// Where a top-level window may go in the z-order: topmost windows above the
// others, the desktop always at the bottom.
bool IsDesktop(const Window* window) { return window->handle == GetDesktopWindow() && window->handle != 0; }

// Puts the window into its sibling list at the place insertAfter names.
void PlaceAmongSiblings(Window* window, HWND insertAfter) {
    std::vector<Window*>& siblings = SiblingsOf(window);
    // The window is taken out first, so placing it again moves it and never lists it twice.
    std::erase(siblings, window);
    const bool topLevel = IsTopLevel(window);
    auto firstNonTopmost = [&] {
        auto it = siblings.begin();
        while (it != siblings.end() && ((*it)->exStyle & WS_EX_TOPMOST)) ++it;
        return it;
    };
    auto aboveDesktop = [&] {
        auto it = siblings.end();
        if (topLevel && !siblings.empty() && IsDesktop(siblings.back())) --it;
        return it;
    };
    if (topLevel && IsDesktop(window)) {
        siblings.push_back(window);
        return;
    }
    if (insertAfter == HWND_TOPMOST) window->exStyle |= WS_EX_TOPMOST;
    if (insertAfter == HWND_NOTOPMOST) window->exStyle &= ~WS_EX_TOPMOST;
    // These three go to the front of the window's band. A top-level window that is not topmost
    // goes just behind the last topmost window; a topmost one, or a child, goes to index 0.
    if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        siblings.insert(topLevel && !(window->exStyle & WS_EX_TOPMOST) ? firstNonTopmost() : siblings.begin(),
                        window);
        return;
    }
    if (insertAfter == HWND_BOTTOM) {
        // The back of the list, but still in front of the desktop if the desktop is last.
        siblings.insert(aboveDesktop(), window);
        return;
    }
    Window* after = Find(insertAfter);
    auto it = after ? std::find(siblings.begin(), siblings.end(), after) : siblings.end();
    // An unknown insertAfter, or one not among these siblings, is treated like HWND_TOP, except
    // that a topmost top-level window is not moved ahead of other topmost windows.
    if (it == siblings.end()) {
        siblings.insert(topLevel ? firstNonTopmost() : siblings.begin(), window);
        return;
    }
    ++it;
    // Inserting after the last window places the window in front of the desktop, not behind it.
    // Inserting after the desktop itself does the same.
    if (topLevel && it == siblings.end() && !siblings.empty() && IsDesktop(siblings.back())) --it;
    if (topLevel && after && IsDesktop(after)) it = aboveDesktop();
    siblings.insert(it, window);
}

// An owned top-level window stays in front of its owner, as a form's menu
// bar and dialogs stay in front of the form however it is raised: each one
// found behind its owner goes to just in front of it (its own owned windows
// follow on the next rounds).
void KeepOwnedInFront(std::vector<Window*>& topLevels) {
    // Each pass looks only at windows in front of each owned one. Finding its owner there means
    // the owned window is behind it, so it moves to the owner's index, pushing the owner back one.
    // For example, [A, B owned by A] becomes [B, A]. The pass count is bounded by the list size
    // plus one.
    for (size_t rounds = 0; rounds <= topLevels.size(); ++rounds) {
        bool moved = false;
        for (size_t i = 0; i < topLevels.size(); ++i) {
            Window* owned = topLevels[i];
            if (!owned->owner) continue;
            const auto front = topLevels.begin();
            const auto ownerAt = std::find(front, front + static_cast<std::ptrdiff_t>(i), owned->owner);
            if (ownerAt == front + static_cast<std::ptrdiff_t>(i)) continue;
            const auto ownerIndex = ownerAt - front;
            topLevels.erase(front + static_cast<std::ptrdiff_t>(i));
            topLevels.insert(topLevels.begin() + ownerIndex, owned);
            moved = true;
        }
        if (!moved) return;
    }
}

void PlaceInZOrder(Window* window, HWND insertAfter) {
    PlaceAmongSiblings(window, insertAfter);
    if (IsTopLevel(window)) KeepOwnedInFront(S().topLevels);
}

// A top-level window remembers which of its windows had the focus when the
// focus leaves it: a dialog gives it back when it is activated again.
void SendFocusChange(HWND from, HWND to) {
    // The new focus is stored before any message, so both procedures see it. lastFocus is recorded
    // only when the focus leaves the top-level window altogether.
    S().focus = to;
    if (Window* old = Find(from))
        if (Window* top = TopLevelOf(old); top && TopLevelOf(Find(to)) != top) top->lastFocus = from;
    if (Window* old = Find(from)) CallProcedure(old, WM_KILLFOCUS, to, 0);
    if (S().focus != to) return;  // the procedure moved the focus on
    if (Window* now = Find(to)) CallProcedure(now, WM_SETFOCUS, from, 0);
}

bool IsInside(const Window* window, const Window* ancestor) {
    // The window counts as inside itself. The walk stops at the top-level window and does not
    // follow owners.
    for (const Window* w = window; w; w = IsTopLevel(w) ? nullptr : w->parent)
        if (w == ancestor) return true;
    return false;
}

// Whether the window can become the active one.
bool CanActivate(const Window* window) {
    return window && !window->destroying && IsTopLevel(window) && (window->style & WS_VISIBLE) &&
           !(window->style & WS_DISABLED) && !IsDesktop(window) && !window->shellWindow && window->procedure;
}

void ReleaseWindow(Window* window) {
    // The handle is freed and the window unbound at once. The object itself waits in the graveyard
    // while a procedure call on it is still running.
    window->dead = true;
    FreeHandle(window->handle);
    UnbindWindow(window->handle);
    if (window->windowClass) --window->windowClass->windowCount;
    --S().liveWindows;
    DropSurface(window);
    if (window->sendDepth > 0) S().graveyard.push_back(window);
    else delete window;
}

void SendDestroy(Window* window) {
    // WM_DESTROY goes to the parent before its children. The children are copied, so procedures
    // that create or destroy children during the message do not disturb the walk.
    CallProcedure(window, WM_DESTROY, 0, 0);
    const std::vector<Window*> children = window->children;
    for (Window* child : children)
        if (!child->dead) SendDestroy(child);
}

void SendNcDestroyAndRelease(Window* window) {
    // WM_NCDESTROY goes children first, each released before its parent hears its own.
    const std::vector<Window*> children = window->children;
    for (Window* child : children)
        if (!child->dead) SendNcDestroyAndRelease(child);
    // The window's timers are dropped so none fires for a released handle.
    std::erase_if(S().timers, [window](const Timer& t) { return t.window == window->handle; });
    // The class no longer counts the window: a procedure may unregister it
    // while the window hears its last message.
    if (window->windowClass) --window->windowClass->windowCount;
    window->windowClass = nullptr;
    CallProcedure(window, WM_NCDESTROY, 0, 0);
    // A window already released during its WM_NCDESTROY is not unlinked and released a second
    // time.
    if (window->dead) return;
    if (window->parent && !IsTopLevel(window)) std::erase(window->parent->children, window);
    else std::erase(S().topLevels, window);
    // Any child still listed loses its parent pointer, and pop-ups lose this owner, so no pointer
    // to the released window remains.
    for (Window* child : window->children) child->parent = nullptr;
    window->children.clear();
    for (Window* top : S().topLevels)
        if (top->owner == window) top->owner = nullptr;
    ReleaseWindow(window);
}

void Reposition(Window* window, const RECT& rect) {
    // Visibility is taken before the move, so a shown window that moves marks the screen for
    // recomposition. A top-level window's surface follows its new rect.
    const bool shown = IsShown(window);
    window->rect = rect;
    if (IsTopLevel(window)) UpdateSurface(window);
    if (shown) MarkScreenDirty();
}

}  // namespace

namespace wm {

void Activate(Window* window, WPARAM how) {
    State& s = S();
    const HWND old = s.active;
    if (old == window->handle) return;
    // The new active window is stored before any message. If the old window's WM_ACTIVATE handler
    // activates another window or destroys this one, this window's own WM_ACTIVATE is skipped.
    // Each message's lParam names the other window.
    s.active = window->handle;
    RefreshTaskBar();
    if (Window* previous = Find(old)) CallProcedure(previous, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(window->handle));
    if (s.active != window->handle || window->dead) return;
    CallProcedure(window, WM_ACTIVATE, how, static_cast<LPARAM>(old));
}

void ActivateNext(Window* leaving) {
    State& s = S();
    Window* next = nullptr;
    // The leaving window's owner is preferred. After it comes the front-most window that can be
    // activated and is not topmost.
    if (leaving && leaving->owner && CanActivate(leaving->owner)) next = leaving->owner;
    for (size_t i = 0; !next && i < s.topLevels.size(); ++i)
        if (s.topLevels[i] != leaving && CanActivate(s.topLevels[i]) && !(s.topLevels[i]->exStyle & WS_EX_TOPMOST))
            next = s.topLevels[i];
    if (next) {
        Activate(next, WA_ACTIVE);
        return;
    }
    // With no window to activate, nothing is active and the focus is dropped too.
    const HWND old = s.active;
    s.active = 0;
    RefreshTaskBar();
    if (Window* previous = Find(old); previous && !previous->destroying)
        CallProcedure(previous, WM_ACTIVATE, WA_INACTIVE, 0);
    if (s.focus) SendFocusChange(s.focus, 0);
}

}  // namespace wm

// --- classes ---------------------------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW* windowClass) {
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
    const std::u16string_view name = View(windowClass->lpszClassName);
    // Names are compared with ASCII case folded, so "Button" and "BUTTON" cannot both be
    // registered.
    if (name.empty() || FindClass(name)) return 0;
    auto record = std::make_unique<WindowClass>();
    record->name = std::u16string(name);
    record->folded = Fold(name);
    record->info = *windowClass;
    // The stored name pointer is repointed at the record's own copy, so the caller's string need
    // not outlive the call. The menu name is not kept.
    record->info.lpszClassName = record->name.c_str();
    record->info.lpszMenuName = nullptr;
    S().classes.push_back(std::move(record));
    return static_cast<ATOM>(0xC000 + S().classes.size() % 0x3FFF);
}

bool UnregisterClassW(const char16_t* className, HINSTANCE) {
    WindowClass* record = className ? FindClass(View(className)) : nullptr;
    // A class is refused while any window of it is still counted. SendNcDestroyAndRelease stops
    // counting a window before its last message.
    if (!record || record->windowCount > 0) return false;
    std::erase_if(S().classes, [record](const auto& c) { return c.get() == record; });
    return true;
}

bool GetClassInfoW(HINSTANCE, const char16_t* className, WNDCLASSW* out) {
    WindowClass* record = className ? FindClass(View(className)) : nullptr;
    if (!record || !out) return false;
    *out = record->info;
    return true;
}

int GetClassNameW(HWND handle, char16_t* buffer, int count) {
    Window* window = Find(handle);
    if (!window || !buffer || count <= 0 || !window->windowClass) return 0;
    const std::u16string& name = window->windowClass->name;
    // The copy is cut to count - 1 characters plus a terminator. The answer is the number copied:
    // count 4 with "BUTTON" gives "BUT" and 3.
    const int length = std::min(static_cast<int>(name.size()), count - 1);
    std::copy_n(name.data(), length, buffer);
    buffer[length] = 0;
    return length;
}

// --- creation and destruction -----------------------------------------------------------

HWND CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* title, uint32_t style,
                     int32_t x, int32_t y, int32_t width, int32_t height, HWND parentHandle, HMENU menuOrId,
                     HINSTANCE instance, void* createParams) {
    WindowClass* windowClass = className ? FindClass(View(className)) : nullptr;
    if (!windowClass) return 0;
    Window* parent = Find(parentHandle);
    // A child needs a live parent that is not being destroyed.
    if ((style & WS_CHILD) && !parent) return 0;
    if (parent && parent->destroying) return 0;
    const RECT work = WorkArea();
    // CW_USEDEFAULT for x also replaces y. A child then gets (0, 0), a top-level window the work
    // area's corner.
    if (x == CW_USEDEFAULT) {
        x = (style & WS_CHILD) ? 0 : work.left;
        y = (style & WS_CHILD) ? 0 : work.top;
    }
    // CW_USEDEFAULT for width also replaces height with the work area's size, for children as
    // well.
    if (width == CW_USEDEFAULT) {
        width = work.right - work.left;
        height = work.bottom - work.top;
    }
    width = ClampSize(width);
    height = ClampSize(height);

    auto* window = new Window;
    window->handle = NewHandle(HandleKind::Window, window);
    if (window->handle == 0) {
        delete window;
        return 0;
    }
    window->windowClass = windowClass;
    ++windowClass->windowCount;
    ++S().liveWindows;
    window->text = std::u16string(View(title));
    // WS_VISIBLE is held back so the window appears only through ShowWindow, after WM_CREATE,
    // WM_SIZE and WM_MOVE.
    window->style = style & ~WS_VISIBLE;
    window->exStyle = exStyle;
    // Right and bottom stop at INT32_MAX instead of overflowing when x or y is near the top of the
    // range.
    window->rect = RECT{x, y, static_cast<int32_t>(std::min<int64_t>(int64_t{x} + width, INT32_MAX)),
                        static_cast<int32_t>(std::min<int64_t>(int64_t{y} + height, INT32_MAX))};
    window->procedure = windowClass->info.lpfnWndProc;
    window->extraBytes.assign(static_cast<size_t>(std::max(0, windowClass->info.cbWndExtra)), 0);
    window->thread = GetCurrentThreadId();
    if (style & WS_CHILD) {
        window->parent = parent;
        window->id = menuOrId;
        // A new child goes to the front of its parent's children.
        parent->children.insert(parent->children.begin(), window);
    } else {
        // The owner is always a top-level window, even when the parent given is a child.
        window->owner = parent ? TopLevelOf(parent) : nullptr;
        PlaceInZOrder(window, HWND_TOP);
        UpdateSurface(window);
    }
    BindWindowToThread(window->handle);
    const HWND handle = window->handle;

    // Each field is packed into 32 bits, with the name and class in low-memory copies. If the
    // structure cannot be had, WM_CREATE gets a null lParam.
    CREATESTRUCTW* create = static_cast<CREATESTRUCTW*>(AllocateZeroedBlock(sizeof(CREATESTRUCTW)));
    char16_t* nameCopy = LowMemoryText(window->text);
    char16_t* classCopy = LowMemoryText(windowClass->name);
    if (create) {
        *create = CREATESTRUCTW{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(createParams)),
                                static_cast<uint32_t>(instance),
                                static_cast<uint32_t>(menuOrId),
                                static_cast<uint32_t>(parentHandle),
                                height,
                                width,
                                y,
                                x,
                                static_cast<int32_t>(style),
                                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(nameCopy)),
                                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(classCopy)),
                                exStyle};
    }
    const LRESULT created = CallProcedure(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(create));
    FreeBlock(create);
    FreeBlock(nameCopy);
    FreeBlock(classCopy);
    // The procedure may have destroyed the window during WM_CREATE; the same check follows each
    // later message.
    if (!IsWindow(handle)) return 0;
    // An answer of -1 refuses creation: the window is destroyed and no handle is returned.
    if (created == -1) {
        DestroyWindow(handle);
        return 0;
    }
    const RECT client = ClientRectInWindow(window);
    // The client size goes in the low and high words of lParam, each cut to 16 bits.
    CallProcedure(window, WM_SIZE, SIZE_RESTORED,
                  static_cast<LPARAM>((client.right - client.left) & 0xFFFF) |
                      (static_cast<LPARAM>((client.bottom - client.top) & 0xFFFF) << 16));
    if (!IsWindow(handle)) return 0;
    CallProcedure(window, WM_MOVE, 0,
                  static_cast<LPARAM>(static_cast<uint16_t>(window->rect.left)) |
                      (static_cast<LPARAM>(static_cast<uint16_t>(window->rect.top)) << 16));
    if (!IsWindow(handle)) return 0;
    if (style & WS_DISABLED) window->style |= WS_DISABLED;
    if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
    return IsWindow(handle) ? handle : 0;
}

bool DestroyWindow(HWND handle) {
    Window* window = Find(handle);
    // The destroying flag stops nested calls for the same window, such as one made from its own
    // WM_DESTROY.
    if (!window || window->destroying) return false;
    State& s = S();
    window->destroying = true;
    if (window->style & WS_VISIBLE) {
        const bool shown = IsShown(window);
        window->style &= ~WS_VISIBLE;
        MarkScreenDirty();
        // Hiding comes first, so whatever the window covered repaints.
        if (shown) InvalidateUncovered(window, window->rect);
    }
    // Owned pop-ups go first, each through its own destruction.
    std::vector<HWND> owned;
    for (Window* top : s.topLevels)
        if (top->owner == window) owned.push_back(top->handle);
    for (HWND popup : owned) DestroyWindow(popup);

    // Active-window membership is checked before any message, since WM_DESTROY handlers may move
    // the activation.
    const bool hadActive = [&] {
        Window* active = Find(s.active);
        return active && IsInside(active, window);
    }();
    SendDestroy(window);
    // The parent and owner are read before release, because the window may be deleted by the end
    // of SendNcDestroyAndRelease.
    Window* parent = IsTopLevel(window) ? nullptr : window->parent;
    Window* owner = window->owner;
    const bool focusInside = [&] {
        Window* focus = Find(s.focus);
        return focus && IsInside(focus, window);
    }();
    const bool captureInside = [&] {
        Window* capture = Find(s.capture);
        return capture && IsInside(capture, window);
    }();
    SendNcDestroyAndRelease(window);

    // The windows left take over what the destroyed ones had.
    if (captureInside || (s.capture && !Find(s.capture))) s.capture = 0;
    if (hadActive || (s.active && !Find(s.active))) {
        s.active = 0;
        // The new active window is the owner if it can be activated, else the front-most
        // activatable window that is not topmost. Activate may then restore a focus.
        Window* next = owner && CanActivate(owner) ? owner : nullptr;
        for (size_t i = 0; !next && i < s.topLevels.size(); ++i)
            if (CanActivate(s.topLevels[i]) && !(s.topLevels[i]->exStyle & WS_EX_TOPMOST)) next = s.topLevels[i];
        s.focus = 0;
        if (next) Activate(next, WA_ACTIVE);
        RefreshTaskBar();
    } else if (focusInside || (s.focus && !Find(s.focus))) {
        s.focus = 0;
        // A destroyed child that held the focus hands it to its parent, if the parent survives.
        if (parent && !parent->destroying && Find(parent->handle)) SendFocusChange(0, parent->handle);
    }
    return true;
}

bool IsWindow(HWND handle) { return Find(handle) != nullptr; }

bool IsWindowVisible(HWND handle) {
    Window* window = Find(handle);
    return window && IsShown(window);
}

bool IsWindowEnabled(HWND handle) {
    Window* window = Find(handle);
    return window && !(window->style & WS_DISABLED);
}

bool IsChild(HWND parentHandle, HWND handle) {
    Window* parent = Find(parentHandle);
    Window* window = Find(handle);
    // A window is not its own child, and owned pop-ups are not children.
    return parent && window && window != parent && IsInside(window, parent);
}

bool SetWindowOwner(HWND handle, HWND ownerHandle) {
    Window* window = Find(handle);
    Window* owner = Find(ownerHandle);
    if (owner) owner = TopLevelOf(owner);
    if (!window || !owner || window == owner || (window->style & WS_CHILD)) return false;
    // Cycles are refused. Once A owns B, SetWindowOwner(A, B) finds A while walking B's owners and
    // returns false.
    for (const Window* w = owner; w; w = w->owner)
        if (w == window) return false;
    window->owner = owner;
    return true;
}

HWND GetParent(HWND handle) {
    Window* window = Find(handle);
    if (!window) return 0;
    // A child answers its parent; any other window answers its owner, or 0.
    if ((window->style & WS_CHILD) && window->parent) return window->parent->handle;
    return window->owner ? window->owner->handle : 0;
}

HWND GetWindow(HWND handle, UINT relation) {
    Window* window = Find(handle);
    if (!window) return 0;
    if (relation == GW_OWNER) return window->owner ? window->owner->handle : 0;
    if (relation == GW_CHILD) return window->children.empty() ? 0 : window->children.front()->handle;
    const std::vector<Window*>& siblings = SiblingsOf(window);
    auto it = std::find(siblings.begin(), siblings.end(), window);
    if (it == siblings.end()) return 0;
    // GW_HWNDNEXT is the sibling behind (toward the back of the list), GW_HWNDPREV the one in
    // front.
    if (relation == GW_HWNDNEXT) return it + 1 == siblings.end() ? 0 : (*(it + 1))->handle;
    if (relation == GW_HWNDPREV) return it == siblings.begin() ? 0 : (*(it - 1))->handle;
    return 0;
}

// --- showing, moving, enabling ------------------------------------------------------------

bool ShowWindow(HWND handle, int command) {
    Window* window = Find(handle);
    if (!window) return false;
    const bool wasVisible = (window->style & WS_VISIBLE) != 0;
    // SW_MINIMIZE hides. Every other command shows. The return is always the visibility before the
    // call.
    const bool show = command != SW_HIDE && command != SW_MINIMIZE;
    if (window->inShowWindow || show == wasVisible || window->destroying) {
        // Already so, or nested in its own WM_SHOWWINDOW: only activation of
        // a shown top-level window may still be asked for.
        if (show && wasVisible && !window->inShowWindow && IsTopLevel(window) && command != SW_SHOWNA &&
            command != SW_SHOWNOACTIVATE && CanActivate(window) && S().active != handle) {
            PlaceInZOrder(window, HWND_TOP);
            Activate(window, WA_ACTIVE);
        }
        return wasVisible;
    }
    window->inShowWindow = true;
    // WM_SHOWWINDOW comes before the style changes. inShowWindow makes a ShowWindow nested in it
    // return without acting.
    CallProcedure(window, WM_SHOWWINDOW, show ? 1 : 0, 0);
    window->inShowWindow = false;
    if (!IsWindow(handle)) return wasVisible;
    const bool wasShown = IsShown(window);
    if (show) window->style |= WS_VISIBLE;
    else window->style &= ~WS_VISIBLE;
    MarkScreenDirty();
    // Hiding repaints what the window covered; showing repaints the window itself.
    if (!show && wasShown) InvalidateUncovered(window, window->rect);
    if (show) {
        InvalidateRect(handle, nullptr, true);
        if (IsTopLevel(window) && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && CanActivate(window)) {
            PlaceInZOrder(window, HWND_TOP);
            Activate(window, WA_ACTIVE);
        }
    } else {
        State& s = S();
        if (Window* capture = Find(s.capture); capture && IsInside(capture, window)) s.capture = 0;
        // Hiding the active top-level window activates another. Hiding a child that holds the
        // focus hands the focus to its parent.
        if (IsTopLevel(window) && s.active == handle) ActivateNext(window);
        else if (Window* focus = Find(s.focus); focus && IsInside(focus, window) && !IsTopLevel(window))
            SendFocusChange(s.focus, window->parent ? window->parent->handle : 0);
    }
    return wasVisible;
}

bool SetWindowPos(HWND handle, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height, UINT flags) {
    Window* window = Find(handle);
    if (!window) return false;
    RECT rect = window->rect;
    if (!(flags & SWP_NOMOVE)) {
        const int32_t w = rect.right - rect.left;
        const int32_t h = rect.bottom - rect.top;
        // A move keeps the size. A resize then measures from the possibly new left and top, with
        // the size clamped and the edges capped at INT32_MAX.
        rect = RECT{x, y, x + w, y + h};
    }
    if (!(flags & SWP_NOSIZE)) {
        rect.right = static_cast<int32_t>(std::min<int64_t>(int64_t{rect.left} + ClampSize(width), INT32_MAX));
        rect.bottom = static_cast<int32_t>(std::min<int64_t>(int64_t{rect.top} + ClampSize(height), INT32_MAX));
    }
    const RECT old = window->rect;
    const bool shownBefore = IsShown(window);
    Reposition(window, rect);
    // A child moved or sized leaves its old place to its parent and draws
    // itself at the new one (a top-level window's surface follows it).
    const bool changed = old.left != rect.left || old.top != rect.top || old.right != rect.right ||
                         old.bottom != rect.bottom;
    // Only children are repainted here. A top-level window's surface, recomposed onto the screen,
    // covers its move.
    if (changed && shownBefore && !(flags & SWP_NOREDRAW) && !IsTopLevel(window)) {
        InvalidateUncovered(window, old);
        InvalidateRect(handle, nullptr, true);
    }
    if (!(flags & SWP_NOZORDER)) {
        PlaceInZOrder(window, insertAfter);
        if (IsShown(window)) MarkScreenDirty();
        // Siblings that overlap it paint again in their new order.
        if (IsShown(window) && !(flags & SWP_NOREDRAW)) InvalidateUncovered(window, window->rect);
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(handle, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(handle, SW_HIDE);
    if (!IsWindow(handle)) return true;
    // Any resize without SWP_NOREDRAW repaints the whole window.
    if (!(flags & SWP_NOREDRAW) && !(flags & SWP_NOSIZE)) InvalidateRect(handle, nullptr, true);
    // WINDOWPOS travels in a low-memory block. If none can be had, WM_WINDOWPOSCHANGED is not
    // sent, though the call still succeeds.
    auto* position = static_cast<WINDOWPOS*>(AllocateZeroedBlock(sizeof(WINDOWPOS)));
    if (!position) return true;
    *position = WINDOWPOS{static_cast<uint32_t>(handle),
                          (flags & SWP_NOZORDER) ? 0u : static_cast<uint32_t>(insertAfter),
                          window->rect.left,
                          window->rect.top,
                          window->rect.right - window->rect.left,
                          window->rect.bottom - window->rect.top,
                          flags};
    CallProcedure(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(position));
    FreeBlock(position);
    return true;
}

bool MoveWindow(HWND handle, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) {
    return SetWindowPos(handle, 0, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

bool BringWindowToTop(HWND handle) {
    Window* window = Find(handle);
    if (!window) return false;
    PlaceInZOrder(window, HWND_TOP);
    MarkScreenDirty();
    // Raising a child changes only its order among its siblings. A top-level window is also
    // activated when it can be.
    if (IsTopLevel(window) && CanActivate(window)) Activate(window, WA_ACTIVE);
    return true;
}

bool GetWindowRect(HWND handle, RECT* rect) {
    Window* window = Find(handle);
    if (!window || !rect) return false;
    *rect = ScreenRect(window);
    return true;
}

bool GetClientRect(HWND handle, RECT* rect) {
    Window* window = Find(handle);
    if (!window || !rect) return false;
    const RECT client = ClientRectInWindow(window);
    *rect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
    return true;
}

bool ClientToScreen(HWND handle, POINT* point) {
    Window* window = Find(handle);
    if (!window || !point) return false;
    const POINT origin = ClientOriginOnScreen(window);
    point->x += origin.x;
    point->y += origin.y;
    return true;
}

bool ScreenToClient(HWND handle, POINT* point) {
    Window* window = Find(handle);
    if (!window || !point) return false;
    const POINT origin = ClientOriginOnScreen(window);
    point->x -= origin.x;
    point->y -= origin.y;
    return true;
}

bool EnableWindow(HWND handle, bool enable) {
    Window* window = Find(handle);
    if (!window) return false;
    const bool wasDisabled = (window->style & WS_DISABLED) != 0;
    // No change sends no WM_ENABLE. The return is whether the window was disabled before the call.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable) window->style &= ~WS_DISABLED;
    else window->style |= WS_DISABLED;
    State& s = S();
    if (!enable) {
        // Disabling takes the focus and the capture away from the window and everything inside it.
        if (Window* focus = Find(s.focus); focus && IsInside(focus, window)) SendFocusChange(s.focus, 0);
        if (Window* capture = Find(s.capture); capture && IsInside(capture, window)) s.capture = 0;
    }
    if (IsWindow(handle)) CallProcedure(window, WM_ENABLE, enable ? 1 : 0, 0);
    return wasDisabled;
}

// --- focus, activation, capture --------------------------------------------------------------

HWND SetFocus(HWND handle) {
    State& s = S();
    const HWND old = s.focus;
    // SetFocus(0) drops the focus and returns the old holder.
    if (handle == 0) {
        if (old) SendFocusChange(old, 0);
        return old;
    }
    Window* window = Find(handle);
    // A disabled or dying window is refused with 0, not with the old focus.
    if (!window || (window->style & WS_DISABLED) || window->destroying) return 0;
    if (old == handle) return old;
    Window* top = TopLevelOf(window);
    if (top && s.active != top->handle && CanActivate(top)) {
        Activate(top, WA_ACTIVE);
        // Activation may already have given this window the focus, for example through a dialog
        // restoring lastFocus. If so, or if the window died, nothing more is sent.
        if (!IsWindow(handle) || s.focus == handle) return old;
    }
    SendFocusChange(s.focus, handle);
    return old;
}

HWND GetFocus() { return S().focus; }

HWND SetActiveWindow(HWND handle) {
    const HWND old = S().active;
    Window* window = Find(handle);
    if (!window) return 0;
    Window* top = TopLevelOf(window);
    if (!CanActivate(top)) return 0;
    PlaceInZOrder(top, HWND_TOP);
    Activate(top, WA_ACTIVE);
    return old;
}

HWND GetActiveWindow() { return S().active; }

// Also true when the window was already active, since SetActiveWindow returns the old active
// handle, which may be 0.
bool SetForegroundWindow(HWND handle) { return SetActiveWindow(handle) != 0 || S().active == handle; }

HWND GetForegroundWindow() { return S().active; }

HWND SetCapture(HWND handle) {
    State& s = S();
    const HWND old = s.capture;
    Window* window = Find(handle);
    // An unknown handle leaves the capture as it was. The previous holder hears WM_CAPTURECHANGED
    // naming the new one.
    if (!window) return old;
    s.capture = handle;
    if (old && old != handle)
        if (Window* previous = Find(old)) CallProcedure(previous, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(handle));
    return old;
}

bool ReleaseCapture() {
    State& s = S();
    const HWND old = s.capture;
    s.capture = 0;
    // Succeeds even when nothing had the capture.
    if (Window* previous = Find(old)) CallProcedure(previous, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND GetCapture() { return S().capture; }

// --- texts and words -----------------------------------------------------------------------

// The text and the buffer that these two send travel in low-memory blocks:
// a procedure may hand the message's words to code that keeps only 32 bits.
bool SetWindowTextW(HWND handle, const char16_t* text) {
    if (!IsWindow(handle)) return false;
    char16_t* copy = LowMemoryText(std::u16string(View(text ? text : u"")));
    if (!copy) return false;
    const bool set = SendMessageW(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy)) != 0;
    FreeBlock(copy);
    return set;
}

// The caller's buffer gets what the window wrote into the low one, as if it
// had written there; the answer is the window's, kept within count - 1.
int GetWindowTextW(HWND handle, char16_t* buffer, int count) {
    if (!buffer || count <= 0) return 0;
    buffer[0] = 0;
    auto* low = static_cast<char16_t*>(AllocateZeroedBlock(static_cast<size_t>(count) * sizeof(char16_t)));
    if (!low) return 0;
    // The window writes into a zeroed low block of the same length, and all count characters are
    // copied back. The answer is clamped: count 5 with a window answering 10 gives 4.
    const LRESULT answered = SendMessageW(handle, WM_GETTEXT, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(low));
    std::copy_n(low, count, buffer);
    FreeBlock(low);
    return static_cast<int>(std::clamp<LRESULT>(answered, 0, count - 1));
}

int GetWindowTextLengthW(HWND handle) { return static_cast<int>(SendMessageW(handle, WM_GETTEXTLENGTH, 0, 0)); }

std::u16string WindowTitle(HWND handle) {
    Window* window = Find(handle);
    return window ? window->text : std::u16string();
}

intptr_t GetWindowLongPtrW(HWND handle, int index) {
    Window* window = Find(handle);
    if (!window) return 0;
    switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<intptr_t>(window->procedure);
    case GWL_USERDATA: return window->userData;
    case GWL_STYLE: return static_cast<intptr_t>(window->style);
    case GWL_EXSTYLE: return static_cast<intptr_t>(window->exStyle);
    case GWL_ID: return static_cast<intptr_t>(window->id);
    default: break;
    }
    // Other indices address the class's extra bytes, and the whole intptr_t must fit. With 8 extra
    // bytes and 8-byte words, index 0 reads and index 4 gives 0.
    if (index < 0 || static_cast<size_t>(index) + sizeof(intptr_t) > window->extraBytes.size()) return 0;
    intptr_t value = 0;
    std::memcpy(&value, window->extraBytes.data() + index, sizeof value);
    return value;
}

intptr_t SetWindowLongPtrW(HWND handle, int index, intptr_t value) {
    Window* window = Find(handle);
    if (!window) return 0;
    // The old value is read first so it can be returned. A null procedure is ignored, and an
    // out-of-range index writes nothing and returns 0.
    const intptr_t old = GetWindowLongPtrW(handle, index);
    switch (index) {
    case GWL_WNDPROC:
        if (value) window->procedure = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWL_USERDATA: window->userData = value; return old;
    case GWL_STYLE:
        window->style = static_cast<uint32_t>(value);
        // A style change only marks the screen dirty; it sends no message and asks for no repaint.
        MarkScreenDirty();
        return old;
    case GWL_EXSTYLE: window->exStyle = static_cast<uint32_t>(value); return old;
    case GWL_ID: window->id = static_cast<uintptr_t>(value); return old;
    default: break;
    }
    if (index < 0 || static_cast<size_t>(index) + sizeof(intptr_t) > window->extraBytes.size()) return 0;
    std::memcpy(window->extraBytes.data() + index, &value, sizeof value);
    return old;
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!procedure) return 0;
    Window* window = Find(handle);
    // An unknown handle is still passed to the procedure, without depth counting. A known window
    // gets the same deferred deletion as CallProcedure.
    if (!window) return procedure(handle, message, wParam, lParam);
    ++window->sendDepth;
    const LRESULT result = procedure(handle, message, wParam, lParam);
    if (--window->sendDepth == 0 && window->dead) {
        std::erase(S().graveyard, window);
        delete window;
    }
    return result;
}

HWND FindWindowW(const char16_t* className, const char16_t* title) {
    const std::u16string folded = className ? Fold(View(className)) : std::u16string();
    // Only top-level windows are searched, front to back, and the first match wins. A null class
    // or title matches any; the title compares exactly, case included.
    for (Window* window : S().topLevels) {
        if (className && (!window->windowClass || window->windowClass->folded != folded)) continue;
        if (title && window->text != View(title)) continue;
        return window->handle;
    }
    return 0;
}

void EnumWindows(bool (*visit)(HWND window, void* user), void* user) {
    std::vector<HWND> handles;
    for (Window* window : S().topLevels) handles.push_back(window->handle);
    // The handles are copied first, so a visitor may create or destroy windows. Destroyed ones are
    // skipped, and a false answer stops the walk.
    for (HWND handle : handles)
        if (IsWindow(handle) && !visit(handle, user)) return;
}

int LiveWindowCount() { return S().liveWindows; }

}  // namespace qob::platform
