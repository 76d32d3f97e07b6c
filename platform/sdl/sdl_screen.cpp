// platform/sdl/sdl_screen.cpp
// The SDL2 screen window. SDL is loaded when the window opens, not linked
// (linking would load its libraries at every start of every program).
#include "platform/sdl/sdl_screen.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/environment.h"
#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/message_queue.h"
#include "platform/sdl/sdl_input.h"
#include "platform/sdl/sdl_library.h"
#include "platform/window_manager.h"

#ifdef QOB_WITH_SDL2
#include <SDL.h>
#include <dlfcn.h>

#include <type_traits>
#endif

namespace qob::platform {

// Accepts only a text that is wholly a decimal number from 1 to 8. "3" gives 3, while "3x", "0",
// "9", " 2", "+2" and an empty text give nothing.
std::optional<int> ParseScale(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for int fails with result_out_of_range, so it is rejected rather than
    // wrapped.
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 8) return std::nullopt;
    return value;
}

#ifdef QOB_WITH_SDL2

// Letters and digits are their own virtual keys; the keypad's digits and
// operators have keys of their own, its Enter is Enter. Both shift, control
// and alt keys give the one generic key of each.
uint32_t VirtualKeyOfSdlKeycode(int32_t keycode) {
    const SDL_Keycode key = keycode;
    // SDLK_a to SDLK_z run consecutively, so SDLK_q gives 'A' + 16, which is 'Q'.
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint32_t>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint32_t>('0' + (key - SDLK_0));
    // F1 to F12 map in order onto 0x70 to 0x7B; for example, F5 gives 0x70 + 4 = 0x74.
    if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<uint32_t>(0x70 + (key - SDLK_F1));
    // Keypad 1 to 9 give 0x61 to 0x69; keypad 0 is a separate case below.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return static_cast<uint32_t>(0x61 + (key - SDLK_KP_1));
    switch (key) {
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 0x0D;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return 0x10;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return 0x11;
    case SDLK_LALT:
    case SDLK_RALT:
    // AltGr and SDL's mode key count as Alt, as the input translator's modifiers do.
    case SDLK_MODE: return 0x12;
    case SDLK_PAUSE: return 0x13;
    case SDLK_CAPSLOCK: return 0x14;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    case SDLK_KP_0: return 0x60;
    case SDLK_KP_MULTIPLY: return 0x6A;
    case SDLK_KP_PLUS: return 0x6B;
    case SDLK_KP_MINUS: return 0x6D;
    case SDLK_KP_PERIOD: return 0x6E;
    case SDLK_KP_DIVIDE: return 0x6F;
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_BACKQUOTE: return 0xC0;
    case SDLK_LEFTBRACKET: return 0xDB;
    case SDLK_BACKSLASH: return 0xDC;
    case SDLK_RIGHTBRACKET: return 0xDD;
    case SDLK_QUOTE: return 0xDE;
    // Any other key, such as F13, gives 0, and the input translator queues no key for 0.
    default: return 0;
    }
}

namespace {

// The shortest gap between two shown frames in Present, and the longest Wait while a frame is
// pending.
constexpr uint32_t kRefreshMs = 16;

// The SDL calls the window uses, looked up in the loaded library once.
struct SdlVideoCalls {
    decltype(&SDL_Init) init = nullptr;
    decltype(&SDL_Quit) quit = nullptr;
    decltype(&SDL_GetError) getError = nullptr;
    decltype(&SDL_CreateWindow) createWindow = nullptr;
    decltype(&SDL_DestroyWindow) destroyWindow = nullptr;
    decltype(&SDL_CreateRenderer) createRenderer = nullptr;
    decltype(&SDL_DestroyRenderer) destroyRenderer = nullptr;
    decltype(&SDL_CreateTexture) createTexture = nullptr;
    decltype(&SDL_DestroyTexture) destroyTexture = nullptr;
    decltype(&SDL_UpdateTexture) updateTexture = nullptr;
    decltype(&SDL_RenderClear) renderClear = nullptr;
    decltype(&SDL_RenderCopy) renderCopy = nullptr;
    decltype(&SDL_RenderPresent) renderPresent = nullptr;
    decltype(&SDL_PollEvent) pollEvent = nullptr;
    decltype(&SDL_WaitEventTimeout) waitEventTimeout = nullptr;
    decltype(&SDL_PushEvent) pushEvent = nullptr;
    decltype(&SDL_RegisterEvents) registerEvents = nullptr;
    decltype(&SDL_StartTextInput) startTextInput = nullptr;
    decltype(&SDL_GetCurrentVideoDriver) currentVideoDriver = nullptr;
    // Optional: without them the pointer never changes.
    decltype(&SDL_CreateSystemCursor) createSystemCursor = nullptr;
    decltype(&SDL_SetCursor) setCursor = nullptr;
};

// Runs the lookup on the first call only and keeps its result. A missing library or required call
// gives null for every later call too, without retrying.
const SdlVideoCalls* LoadSdlVideo() {
    static const SdlVideoCalls* loaded = []() -> const SdlVideoCalls* {
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        // The hint is set before any subsystem starts, since SDL_Init runs only after this
        // returns.
        KeepProcessSignals(library);
        static SdlVideoCalls calls;
        auto find = [library](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
            return slot != nullptr;
        };
        // The && chain stops at the first missing call and leaves later slots null, which is
        // harmless because the whole set is then rejected.
        const bool found =
            find(calls.init, "SDL_Init") && find(calls.quit, "SDL_Quit") && find(calls.getError, "SDL_GetError") &&
            find(calls.createWindow, "SDL_CreateWindow") && find(calls.destroyWindow, "SDL_DestroyWindow") &&
            find(calls.createRenderer, "SDL_CreateRenderer") && find(calls.destroyRenderer, "SDL_DestroyRenderer") &&
            find(calls.createTexture, "SDL_CreateTexture") && find(calls.destroyTexture, "SDL_DestroyTexture") &&
            find(calls.updateTexture, "SDL_UpdateTexture") && find(calls.renderClear, "SDL_RenderClear") &&
            find(calls.renderCopy, "SDL_RenderCopy") && find(calls.renderPresent, "SDL_RenderPresent") &&
            find(calls.pollEvent, "SDL_PollEvent") && find(calls.waitEventTimeout, "SDL_WaitEventTimeout") &&
            find(calls.pushEvent, "SDL_PushEvent") && find(calls.registerEvents, "SDL_RegisterEvents") &&
            find(calls.startTextInput, "SDL_StartTextInput") &&
            find(calls.currentVideoDriver, "SDL_GetCurrentVideoDriver");
        // These are looked up whatever the required calls gave, and a missing one is no failure,
        // since ShowCursorKind checks both before use.
        find(calls.createSystemCursor, "SDL_CreateSystemCursor");
        find(calls.setCursor, "SDL_SetCursor");
        return found ? &calls : nullptr;
    }();
    return loaded;
}

// Shows the composed screen surface through a streaming texture stretched over a window scaled by
// a whole factor, and feeds SDL's events to the input translator. A composed change marks a frame
// pending; Present shows it at most once per kRefreshMs, while PresentNow shows it at once.
class SdlScreen final : public ScreenPresenter {
public:
    // The translator gets the same scale, so window mouse positions divide back to screen pixels.
    explicit SdlScreen(int scale) : scale(scale), input(scale) {}

    // On failure the objects made so far stay in the members, so the caller must run Close, as
    // StartSdlScreen does.
    bool Open(const SdlVideoCalls* calls) {
        sdl = calls;
        const SIZE size = ScreenSize();
        // The window is the screen size times scale: a 240x320 screen at scale 2 opens at 480x640,
        // while the texture stays at screen size.
        window = sdl->createWindow("QOB", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, size.cx * scale,
                                   size.cy * scale, 0);
        if (!window) return false;
        renderer = sdl->createRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
        // Falls back to a renderer without vsync when the vsync one cannot be made.
        if (!renderer) renderer = sdl->createRenderer(window, -1, 0);
        if (!renderer) return false;
        // A failed texture is reported only through Open's result, after the event type and text
        // input below are set up.
        texture = sdl->createTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, size.cx, size.cy);
        // A user event type of SDL's own, used by Wake to end a Wait.
        wakeEvent = sdl->registerEvents(1);
        // Characters come as the user's layout types them (shifted, AltGr,
        // accents), not from the keys.
        sdl->startTextInput();
        return texture != nullptr;
    }

    // Frees in reverse order of creation and nulls each member, so it is right after a partial
    // Open or when run twice.
    void Close() {
        if (texture) sdl->destroyTexture(texture);
        if (renderer) sdl->destroyRenderer(renderer);
        if (window) sdl->destroyWindow(window);
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
    }

    // With lastPresent at 100 and now at 110, the frame stays pending. A later Present, reached
    // soon because Wait is shortened, shows it.
    void Present() override {
        if (ComposeScreen()) pending = true;
        if (!pending) return;
        const uint32_t now = GetTickCount();
        // Unsigned subtraction keeps the gap right across the tick counter's wraparound. A first
        // frame, or one after a window event, skips the throttle.
        if (presentedOnce && now - lastPresent < kRefreshMs) return;
        Show(now);
    }

    // Skips the throttle, but still shows nothing when no change is pending.
    void PresentNow() override {
        if (ComposeScreen()) pending = true;
        if (pending) Show(GetTickCount());
    }

    // While a frame is pending, the sleep is capped at kRefreshMs so the caller's next Present
    // comes soon enough to show it. Events queued behind the first are then drained too.
    void Wait(uint32_t timeoutMs) override {
        if (pending) timeoutMs = std::min(timeoutMs, kRefreshMs);
        SDL_Event event;
        // SDL takes an int, so a timeout such as 0xFFFFFFFF is clamped to 0x7FFFFFFF instead of
        // turning negative.
        if (sdl->waitEventTimeout(&event, static_cast<int>(std::min<uint32_t>(timeoutMs, 0x7FFFFFFF))))
            Handle(event);
        Poll();
    }

    void Poll() override {
        SDL_Event event;
        while (sdl->pollEvent(&event)) Handle(event);
    }

    // The pushed event passes through Handle with no effect; it only ends a blocking Wait.
    void Wake() override {
        SDL_Event event{};
        event.type = wakeEvent;
        sdl->pushEvent(&event);
    }

private:
    // The texture pitch is stride times 4 bytes per 32-bit pixel; RenderCopy with null rectangles
    // stretches the texture over the whole window.
    void Show(uint32_t now) {
        const Surface32& screen = ScreenSurface();
        sdl->updateTexture(texture, nullptr, screen.pixels, screen.stride * 4);
        sdl->renderClear(renderer);
        sdl->renderCopy(renderer, texture, nullptr, nullptr);
        sdl->renderPresent(renderer);
        // Written after presenting, so the file holds the frame just shown.
        WriteFrameOnRequest(screen);
        lastPresent = now;
        presentedOnce = true;
        pending = false;
    }

    // Input joins the device input in order, every event of it: the message
    // pump turns it into messages one at a time.
    void Handle(const SDL_Event& event) {
        // Mouse, key and text events end here; only events the translator rejects reach the
        // switch.
        if (input.Translate(event)) return;
        switch (event.type) {
        case SDL_QUIT:
            SetIdlePolicy(IdlePolicy::Close);
            CloseVisibleWindows();
            break;
        // Any window event may have spoiled the shown image, so the next Present redraws at once,
        // ignoring the throttle.
        case SDL_WINDOWEVENT:
            pending = true;
            presentedOnce = false;
            break;
        default:
            break;
        }
    }

    // QOB_SCREEN_FRAME names a PNG file that receives each frame presented.
    static void WriteFrameOnRequest(const Surface32& screen) {
        // Read on every frame, so the variable can be set without reopening. An empty value writes
        // nothing, and a failed save is ignored.
        const char* path = std::getenv("QOB_SCREEN_FRAME");
        if (path && *path) (void)SaveSurfacePng(screen, path);
    }

    const SdlVideoCalls* sdl = nullptr;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    uint32_t wakeEvent = 0;
    int scale = 1;
    SdlInputTranslator input;
    // The tick of the last Show, used only once presentedOnce is set.
    uint32_t lastPresent = 0;
    bool presentedOnce = false;
    // Starts true, so the first Present shows a frame even when nothing was composed.
    bool pending = true;
};

// The one open screen, created by StartSdlScreen and deleted by StopSdlScreen; null tells
// WakeScreen that there is nothing to wake.
SdlScreen* gScreen = nullptr;

// SDL that cannot reach the display (a server not answering, or gone) goes
// on to drivers that show nothing anywhere: its windows there are no one's
// to see, and the program would wait for a user who cannot reach it.
bool ShowsWindows(const char* driver) {
    // A null driver name means no video driver, so no windows either.
    if (!driver) return false;
    for (const char* hidden : {"offscreen", "dummy", "evdev"})
        if (std::strcmp(driver, hidden) == 0) return false;
    return true;
}

// The hook run on posted messages; it does nothing once the screen is stopped.
void WakeScreen() {
    if (gScreen) gScreen->Wake();
}

int ScaleFromEnvironment() {
    const char* value = std::getenv("QOB_SCALE");
    // An unset or empty QOB_SCALE gives 1 silently; an invalid value such as "10" gives 1 with a
    // warning.
    if (!value || !*value) return 1;
    if (const std::optional<int> scale = ParseScale(value)) return *scale;
    std::fprintf(stderr, "QOB_SCALE: \"%s\" is not a whole number from 1 to 8; the scale is 1\n", value);
    return 1;
}

// The window's pointer follows the wait cursor of the window layer.
void ShowCursorKind(bool wait) {
    const SdlVideoCalls* sdl = LoadSdlVideo();
    if (!sdl || !sdl->createSystemCursor || !sdl->setCursor) return;
    // One SDL cursor per kind, made on first need and kept for the process.
    static SDL_Cursor* arrow = nullptr;
    static SDL_Cursor* waiting = nullptr;
    // A reference to the static for the wanted kind, so that the creation below fills it.
    SDL_Cursor*& cursor = wait ? waiting : arrow;
    // A failed creation leaves the static null, so the next call tries again.
    if (!cursor) cursor = sdl->createSystemCursor(wait ? SDL_SYSTEM_CURSOR_WAIT : SDL_SYSTEM_CURSOR_ARROW);
    if (cursor) sdl->setCursor(cursor);
}

}  // namespace

// Returns true only when a screen window is open. QOB_HEADLESS, or a missing or empty DISPLAY,
// turns it down before SDL is loaded, and a second call with a screen already open returns true at
// once.
bool StartSdlScreen() {
    const bool headless = SwitchFromEnvironment("QOB_HEADLESS", false);
    const char* display = std::getenv("DISPLAY");
    if (headless || !display || !*display) return false;
    if (gScreen) return true;
    const SdlVideoCalls* sdl = LoadSdlVideo();
    if (!sdl) {
        std::fprintf(stderr, "qob: no screen window (the SDL2 library cannot be loaded); running headless\n");
        return false;
    }
    // From here each failure prints one line with its reason; once init has succeeded, every
    // failing path quits SDL again.
    if (sdl->init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "qob: no screen window (%s); running headless\n", sdl->getError());
        return false;
    }
    // The driver is known only after init, so this check must follow it.
    if (!ShowsWindows(sdl->currentVideoDriver())) {
        std::fprintf(stderr, "qob: no screen window (the display \"%s\" cannot be reached); running headless\n",
                     display);
        sdl->quit();
        return false;
    }
    auto* screen = new SdlScreen(ScaleFromEnvironment());
    if (!screen->Open(sdl)) {
        std::fprintf(stderr, "qob: no screen window (%s); running headless\n", sdl->getError());
        screen->Close();
        delete screen;
        sdl->quit();
        return false;
    }
    gScreen = screen;
    // Hooks are installed only once the screen is complete. The wait cursor, if already shown by
    // the window layer, is applied by hand.
    SetScreenPresenter(screen);
    SetPostWakeHook(WakeScreen);
    SetCursorListener(ShowCursorKind);
    if (IsWaitCursor(GetCursor())) ShowCursorKind(true);
    return true;
}

void StopSdlScreen() {
    if (!gScreen) return;
    // Hooks are removed before the screen is deleted, so nothing reaches it while or after it is
    // freed.
    SetPostWakeHook(nullptr);
    SetCursorListener(nullptr);
    SetScreenPresenter(nullptr);
    gScreen->Close();
    delete gScreen;
    gScreen = nullptr;
    // LoadSdlVideo returns the kept calls, so nothing is loaded here.
    if (const SdlVideoCalls* sdl = LoadSdlVideo()) sdl->quit();
}

#else

uint32_t VirtualKeyOfSdlKeycode(int32_t) { return 0; }

// Without SDL2, the same checks decide whether to warn: a headless run, or one with no display,
// stays silent.
bool StartSdlScreen() {
    const bool headless = SwitchFromEnvironment("QOB_HEADLESS", false);
    const char* display = std::getenv("DISPLAY");
    if (headless || !display || !*display) return false;
    std::fprintf(stderr, "qob: no screen window (built without SDL2); running headless\n");
    return false;
}

void StopSdlScreen() {}

#endif

}  // namespace qob::platform
