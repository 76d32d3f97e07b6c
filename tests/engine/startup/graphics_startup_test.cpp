// tests/engine/startup/graphics_startup_test.cpp
// Graphics start-up and shut-down on the desktop device's display, headless:
// the logical screen and timing that g_init sets, what a start finds and
// frees, the one "graphics off" state after a display that cannot be made,
// resolution changes that fall back to the previous display, and shut-downs
// with and without script calls.

#include "engine/startup/graphics_startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/display_canvas.h"
#include "display/display_window.h"
#include "display/drawing.h"
#include "display/key_map.h"
#include "engine/engine_registrations.h"
#include "engine/engine_state.h"
#include "engine/fonts/vga_font.h"
#include "engine/sprites/sprite.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "native/asm_runtime.h"
#include "platform/clock.h"
#include "platform/display_device.h"
#include "platform/gdi.h"
#include "platform/handles.h"
#include "platform/memory.h"
#include "platform/shell.h"
#include "platform/window_manager.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/program_context.h"
#include "windows/event_calls.h"
#include "windows/game_link.h"
#include "windows/script_windows_support.h"
#include "windows/window_records.h"

namespace qob {
namespace {

constexpr const char* kStartupProcedures = R"(
FORCELINK FUNC game(s$, m$, x$, y$)
  RETURN(1);
END;
FORCELINK FUNC makeborder(a$, b$, c$, d$)
  GLOBAL(BORDER$);
  BORDER$ = 5;
  RETURN(1);
END;
FORCELINK FUNC loud(s$, m$, x$, y$)
  IF (m$ == 2) showmessage("deleted"); END;
  RETURN(1);
END;
)";

// The test clock stands at 1000 s: 1,000,000 ms, a counter of 1e12 ns.
constexpr uint64_t kStartNs = 1'000'000'000'000;

platform::LRESULT StartupPlainProcedure(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) {
    return platform::DefWindowProcW(window, message, wParam, lParam);
}

double Variable(const char* name) {
    char* text = nullptr;
    double value = 0;
    GetVariableByName(name, &text, &value, nullptr);
    return value;
}

double AddressOf(const void* pointer) {
    return static_cast<double>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)));
}

// Display window services that, after letting gPasses questions through,
// report the next gRefusals windows as gone.
int gPasses = 0;
int gRefusals = 0;
DisplayWindowServices gPlainServices;

class GraphicsStartupTest : public testing::ScriptWindowsTest {
protected:
    void SetUp() override {
        ScriptWindowsTest::SetUp();
        platform::SetTestClock(kStartNs);
        ResetDisplayStatics();
        platform::SelectDisplayDevice(platform::DesktopDisplayProfile());
        FillEngineRuntimeHooks();
        platform::WNDCLASSW windowClass;
        windowClass.lpfnWndProc = &StartupPlainProcedure;
        windowClass.lpszClassName = u"QobGame";
        ASSERT_NE(platform::RegisterClassW(&windowClass), 0);
        platform::StartShell();
        application = Load(kStartupProcedures);
        ASSERT_NE(application, nullptr);
        window = MakeWindow();
        gPlainServices = GetDisplayWindowServices();
        gPasses = 0;
        gRefusals = 0;
    }
    void TearDown() override {
        ShutdownGraphics(false);
        GameOwnerContext = nullptr;
        GameInitContext = nullptr;
        SetDisplayWindowServices(gPlainServices);
        ResetAsmHooks();
        ScriptWindowsTest::TearDown();
        ResetDisplayStatics();
        platform::ForgetShell();
    }

    static platform::HWND MakeWindow() {
        return platform::CreateWindowExW(0, u"QobGame", u"game", platform::WS_POPUP | platform::WS_VISIBLE, 10, 20,
                                         100, 100, 0, 0, 0, nullptr);
    }

    void Start(platform::HWND target, int32_t width = 240, int32_t height = 320, int32_t orientation = 0,
               int32_t stepMs = 5, int32_t fps = 60, Instruction* procedure = nullptr) {
        StartGraphics(target, procedure, width, height, orientation, stepMs, fps);
    }

    // Writes the project's font into the runtime root.
    void InstallFont(size_t bytes = 4096) {
        std::ifstream source(std::string(QOB_TEST_SOURCE_DIR) + "/../engine/fonts/Vgarom.fnt", std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
        ASSERT_EQ(data.size(), 4096u);
        std::ofstream(root.Path() + "/Vgarom.fnt", std::ios::binary).write(data.data(), std::streamsize(bytes));
    }

    static platform::RECT WindowRect(platform::HWND target) {
        platform::RECT rect{};
        EXPECT_TRUE(platform::GetWindowRect(target, &rect));
        return rect;
    }

    // The window's pixel as RGB565.
    static uint16_t WindowPixel(platform::HWND target, int32_t x, int32_t y) {
        const platform::HDC dc = platform::GetDC(target);
        const platform::Surface32* surface = platform::GetDCSurface(dc);
        const uint16_t pixel = platform::PixelTo565(surface->pixels[size_t(y) * size_t(surface->stride) + size_t(x)]);
        platform::ReleaseDC(target, dc);
        return pixel;
    }

    static void FillWindow(platform::HWND target, uint32_t pixel) {
        const platform::HDC dc = platform::GetDC(target);
        // The surface the window's pixels are kept in, written directly.
        auto* surface = const_cast<platform::Surface32*>(platform::GetDCSurface(dc));
        for (int32_t y = 0; y < surface->height; ++y)
            for (int32_t x = 0; x < surface->width; ++x) surface->pixels[size_t(y) * size_t(surface->stride) + size_t(x)] = pixel;
        platform::ReleaseDC(target, dc);
    }

    static void ExpectGraphicsOff() {
        EXPECT_EQ(GraphicsStarted, 0);
        EXPECT_EQ(GameCanvas, nullptr);
        EXPECT_EQ(GameDisplay, nullptr);
        EXPECT_EQ(BackBufferSurface, nullptr);
        EXPECT_EQ(Variable("BUFFER%"), 0.0);
        EXPECT_FALSE(Engine.graphicsInitialised());
        uint32_t colour = 0;
        EXPECT_FALSE(AsmHooks.setPixel(0, 0, 1)) << "generated code must fault, not draw";
        EXPECT_FALSE(AsmHooks.getPixel(0, 0, colour));
        EXPECT_FALSE(AsmHooks.beginScene(colour));
        EXPECT_FALSE(AsmHooks.update());
    }

    ProgramContext* application = nullptr;
    platform::HWND window = 0;
};

// The window keeps the size given; orientations 1 and 3 turn the logical
// screen, its rectangles and the back buffer.
TEST_F(GraphicsStartupTest, TheLogicalScreenIsTurnedForOrientationsOneAndThree) {
    struct Case {
        int32_t orientation, screenWidth, screenHeight;
    };
    for (const Case c : {Case{0, 240, 320}, Case{1, 320, 240}, Case{2, 240, 320}, Case{3, 320, 240}}) {
        SCOPED_TRACE(c.orientation);
        Start(window, 240, 320, c.orientation);
        ASSERT_EQ(GraphicsStarted, 1);
        const platform::RECT rect = WindowRect(window);
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.top, 0);
        EXPECT_EQ(rect.right - rect.left, 240);
        EXPECT_EQ(rect.bottom - rect.top, 320);
        EXPECT_EQ(ScreenWidth, c.screenWidth);
        EXPECT_EQ(ScreenHeight, c.screenHeight);
        EXPECT_EQ(ScreenRect, (Rect{0, 0, c.screenWidth, c.screenHeight}));
        EXPECT_EQ(BorderRect, ScreenRect);
        EXPECT_EQ(GameDirtyRects.screen.right, c.screenWidth);
        EXPECT_EQ(GameDirtyRects.screen.bottom, c.screenHeight);
        ASSERT_NE(BackBufferSurface, nullptr);
        ASSERT_EQ(CanvasBeginScene(GameDisplay), BackBufferSurface);
        ASSERT_NE(BackBufferSurface->buffer, nullptr);
        EXPECT_EQ(BackBufferSurface->buffer->width, c.screenWidth);
        EXPECT_EQ(BackBufferSurface->buffer->height, c.screenHeight);
        EXPECT_EQ(GameCanvas->target, BackBufferSurface);
        EXPECT_EQ(Variable("BUFFER%"), AddressOf(BackBufferSurface));
        ShutdownGraphics();
    }
}

// The hardware keys are read for the orientation in use: turned screens
// turn the direction keys.
TEST_F(GraphicsStartupTest, TheKeyMapFollowsTheOrientation) {
    uint16_t upright[kKeyMapSize];
    Start(window, 240, 320, 0);
    std::copy(std::begin(DeviceKeyMap), std::end(DeviceKeyMap), upright);
    EXPECT_NE(upright[0], 0);
    Start(window, 240, 320, 1);
    uint16_t turned[kKeyMapSize];
    ASSERT_EQ(GetDeviceKeyMap(turned, 1), 1);
    EXPECT_TRUE(std::equal(std::begin(turned), std::end(turned), std::begin(DeviceKeyMap)));
    EXPECT_FALSE(std::equal(std::begin(upright), std::end(upright), std::begin(DeviceKeyMap)));
}

// The step and frame periods in counter ticks (ns), LIMITPPS%, and the
// stamps: milliseconds in the ms words, the counter in the counter words.
TEST_F(GraphicsStartupTest, GInitSetsThePeriodsAndStampsOnTheClock) {
    struct Case {
        int32_t stepMs, fps;
        int64_t stepPeriod, framePeriod;
    };
    const Case cases[] = {
        {5, 60, 5'000'000, 16'666'666},
        {10, 60, 10'000'000, 16'666'666},
        {5, 0, 5'000'000, 0},  // a frame on every pass
        {20, 30, 20'000'000, 33'333'333},
        {1, 7, 1'000'000, 142'857'142},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stepMs) + " ms, " + std::to_string(c.fps) + " fps");
        Start(window, 240, 320, 0, c.stepMs, c.fps);
        EXPECT_EQ(TicksPerMs, 1'000'000);
        EXPECT_EQ(StepPeriod, c.stepPeriod);
        EXPECT_EQ(FramePeriod, c.framePeriod);
        EXPECT_EQ(Variable("LIMITPPS%"), c.stepMs);
        EXPECT_EQ(Variable("DELTALIMIT%"), 10.0);
        EXPECT_EQ(StepEventTime, 1'000'000u);
        EXPECT_EQ(LastFrameMs, 1'000'000u);
        EXPECT_EQ(LastStepCounter, static_cast<int64_t>(kStartNs));
        EXPECT_EQ(LastFrameCounter, static_cast<int64_t>(kStartNs));
        EXPECT_EQ(RunTimeLimit, kNoRunTimeLimit);
        ShutdownGraphics();
    }
}

// With a game procedure the program draws its frames (mode 2); without one
// the engine draws them (mode 1). A number that is no procedure is none.
TEST_F(GraphicsStartupTest, TheGameProcedureChoosesWhoDrawsTheFrame) {
    Instruction* game = Procedure(application, "game");
    Start(window, 240, 320, 0, 5, 60, game);
    EXPECT_EQ(GameProcedure, game);
    EXPECT_EQ(AutoDrawMode, 2);
    EXPECT_EQ(EngineDrawsFrame, 0);
    EXPECT_EQ(PaintEventEnabled, 1);
    Start(window);
    EXPECT_EQ(GameProcedure, nullptr);
    EXPECT_EQ(AutoDrawMode, 1);
    EXPECT_EQ(EngineDrawsFrame, 1);
}

// g_init resets what the last game left: world settings, the loop's words.
TEST_F(GraphicsStartupTest, GInitResetsTheWorld) {
    Start(window);
    WorldGravity = 2.5;
    WorldFriction = 0.5;
    WorldOriginX = 30;
    MapColour = 0x1234;
    GameState = 3;
    MainLoopChoice = 1;
    FrameExtra = 77;
    GameDirtyRects.mode = 2;
    StepEventPeriod = 100;
    Start(window);
    EXPECT_EQ(WorldGravity, 0.0);
    EXPECT_EQ(WorldFriction, 0.0);
    EXPECT_EQ(WorldOriginX, 0.0);
    EXPECT_EQ(MapColour, 0);
    EXPECT_EQ(GameState, 0);
    EXPECT_EQ(MainLoopChoice, 0);
    EXPECT_EQ(FrameExtra, 0);
    EXPECT_EQ(GameDirtyRects.mode, 0);
    EXPECT_EQ(StepEventPeriod, -1);
}

// The screen is cleared and shown at start-up, and the drawing canvas draws
// into what the window shows.
TEST_F(GraphicsStartupTest, TheDrawingCanvasReachesTheWindow) {
    (void)platform::MoveWindow(window, 0, 0, 240, 320, false);
    FillWindow(window, 0xFFFFFFFF);
    ASSERT_EQ(WindowPixel(window, 5, 7), 0xFFFF);
    Start(window);
    EXPECT_EQ(WindowPixel(window, 5, 7), 0);
    EXPECT_EQ(WindowPixel(window, 239, 319), 0);
    ASSERT_NE(CanvasBeginScene(GameDisplay), nullptr);
    SetPixel565(GameCanvas, 5, 7, 0xF81F);
    ASSERT_EQ(CanvasUpdate(GameDisplay, nullptr), 1);
    EXPECT_EQ(WindowPixel(window, 5, 7), 0xF81F);
}

// The window's record: its context owns the game, its menu bar is hidden.
// Either way the context that called g_init is recorded for events.
TEST_F(GraphicsStartupTest, TheOwnerIsTheContextHoldingTheWindow) {
    const platform::HWND menuBar = MakeWindow();
    ASSERT_NE(AddWindowRecord(application, window, nullptr, menuBar, nullptr), nullptr);
    Start(window);
    EXPECT_EQ(GameOwnerContext, application);
    EXPECT_EQ(GameInitContext, application);
    EXPECT_FALSE(platform::IsWindowVisible(menuBar));
    EXPECT_TRUE(platform::IsWindowVisible(window));
    EXPECT_EQ(platform::GetForegroundWindow(), window);

    const platform::HWND stray = MakeWindow();
    Start(stray);
    EXPECT_EQ(GameOwnerContext, nullptr) << "no context holds the window";
    EXPECT_EQ(GameInitContext, application);
    EXPECT_TRUE(Engine.started());
}

// The owner's end shuts graphics down; the end of the context that only
// called g_init leaves them on, but events no longer fall back on it.
TEST_F(GraphicsStartupTest, TheEndOfAContextReleasesWhatItHeld) {
    ASSERT_NE(AddWindowRecord(application, window, nullptr, 0, nullptr), nullptr);
    Start(window);
    EndProgramContext(application);
    EXPECT_EQ(GameWindow, 0u);
    EXPECT_EQ(GraphicsStarted, 0);
    EXPECT_EQ(GameOwnerContext, nullptr);
    EXPECT_EQ(GameInitContext, nullptr);

    ProgramContext* caller = Load(kStartupProcedures);
    const platform::HWND stray = MakeWindow();
    Start(stray);
    EndProgramContext(caller);
    EXPECT_EQ(GameWindow, stray);
    EXPECT_EQ(GraphicsStarted, 1);
    EXPECT_EQ(GameInitContext, nullptr);
    EXPECT_FALSE(Engine.started());
}

// A program's global BORDER$ is the engine's border record.
TEST_F(GraphicsStartupTest, BorderIsTheEnginesBorderRecord) {
    (void)RunWindowEventProcedure(application, Procedure(application, "makeborder"), 0, 0, 0, 0);
    VariableRecord* border = FindNamedItem(application->globalHead, "BORDER$");
    ASSERT_NE(border, nullptr);
    Start(window, 240, 320, 1);
    EXPECT_EQ(static_cast<void*>(border->data), static_cast<void*>(&BorderRect));
    EXPECT_EQ(BorderRect, (Rect{0, 0, 320, 240}));
    EXPECT_EQ(platform::GetBlockSize(&BorderRect), sizeof(Rect)) << "a block programs can reach by address";
}

// The task bar is hidden while the game runs and shown again after it.
TEST_F(GraphicsStartupTest, TheTaskBarIsHiddenWhileTheGameRuns) {
    const platform::HWND taskBar = platform::TaskBarWindow();
    ASSERT_NE(taskBar, 0u);
    ASSERT_TRUE(platform::IsWindowVisible(taskBar));
    Start(window);
    EXPECT_FALSE(platform::IsWindowVisible(taskBar));
    ShutdownGraphics();
    EXPECT_TRUE(platform::IsWindowVisible(taskBar));
}

// On a device with the shell library, the game calls its ordinal 21 with
// the window and 2, then hides the task bar, before the display opens.
TEST_F(GraphicsStartupTest, TheShellIsAskedBeforeTheDisplayOpens) {
    auto profile = platform::DesktopDisplayProfile();
    profile.libraries.push_back("aygshell.dll");
    ResetDisplayStatics();
    platform::SelectDisplayDevice(profile);
    platform::ClearDisplayDeviceCalls();
    Start(window);
    ASSERT_EQ(GraphicsStarted, 1);
    const std::vector<std::string>& calls = platform::DisplayDeviceCalls();
    ASSERT_GE(calls.size(), 2u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "aygshell#21(%#llx, 2)", static_cast<unsigned long long>(window));
    EXPECT_EQ(calls[0], expected);
    std::snprintf(expected, sizeof expected, "SHFullScreen(%#llx, 0x2a)", static_cast<unsigned long long>(window));
    EXPECT_EQ(calls[1], expected);
    ShutdownGraphics();
    std::snprintf(expected, sizeof expected, "SHFullScreen(%#llx, 0x15)", static_cast<unsigned long long>(window));
    EXPECT_EQ(calls.back(), expected) << "the task bar comes back";
}

// Games started, changed in size and shut down over and over: the device's
// call log (it takes a few lines each time) stays within its bound, and the
// low memory mapped and the window layer's handle entries (a new display
// makes a few handles) stay where the first rounds left them.
TEST_F(GraphicsStartupTest, RoundsOfGamesLeaveMemoryWhereItWas) {
    auto profile = platform::DesktopDisplayProfile();
    profile.libraries.push_back("aygshell.dll");
    ResetDisplayStatics();
    platform::SelectDisplayDevice(profile);
    auto round = [this] {
        Start(window);
        ChangeGameResolution(-1, -1, -1);
        ShutdownGraphics();
    };
    for (int i = 0; i < 20; ++i) round();
    const size_t linesPerRound = platform::DisplayDeviceCalls().size() / 20;
    ASSERT_GE(linesPerRound, 4u);
    const size_t mapped = platform::LowMemoryMapped();
    const size_t handleBytes = platform::HandleTableBytesHeld();
    const size_t rounds = platform::kMaxDisplayDeviceCalls / linesPerRound + 20;
    for (size_t i = 0; i < rounds; ++i) round();
    EXPECT_LE(platform::DisplayDeviceCalls().size(), platform::kMaxDisplayDeviceCalls);
    EXPECT_EQ(platform::LowMemoryMapped(), mapped);
    EXPECT_LE(platform::HandleTableBytesHeld(), handleBytes + 2 * static_cast<size_t>(sysconf(_SC_PAGESIZE)));
}

// A display that cannot be made (a handle that is no window, window 0, a
// device without a screen) leaves graphics off; g_init still finishes.
TEST_F(GraphicsStartupTest, AFailedStartLeavesGraphicsOff) {
    struct Case {
        const char* name;
        bool startFirst;  // a working game runs before the failing g_init
        bool noScreen;    // the device gives no screen device context
        uintptr_t target; // 0: the test's window
    };
    const Case cases[] = {
        {"no window", false, false, 0x4242},
        {"window 0", false, false, 1},
        {"no screen", false, true, 0},
        {"no window after a game", true, false, 0x4242},
    };
    InstallFont();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.startFirst) {
            Start(window);
            ASSERT_EQ(GraphicsStarted, 1);
        }
        const uint32_t epoch = GraphicsEpoch;
        if (c.noScreen) {
            auto profile = platform::DesktopDisplayProfile();
            profile.screenDc = false;
            ResetDisplayStatics();
            platform::SelectDisplayDevice(profile);
        }
        const uintptr_t target = c.target == 0 ? window : c.target == 1 ? 0 : c.target;
        EXPECT_EQ(InitGraphics(target, nullptr, 240, 320, 0), 0);
        Start(target, 240, 320, 0, 12, 30);
        ExpectGraphicsOff();
        EXPECT_NE(GraphicsEpoch, epoch);
        EXPECT_EQ(Variable("LIMITPPS%"), 12.0) << "g_init goes on with its own steps";
        EXPECT_EQ(StepPeriod, 12'000'000);
        EXPECT_EQ(FramePeriod, 33'333'333);
        ASSERT_NE(DefaultVgaFont, nullptr);
        EXPECT_NE(DefaultVgaFont->data, nullptr);
        ShutdownGraphics();
        ResetDisplayStatics();
        platform::SelectDisplayDevice(platform::DesktopDisplayProfile());
    }
}

// A second g_init: sprites made before are deleted with the game that made
// them, and the old drawing canvas and the old font go.
TEST_F(GraphicsStartupTest, ASecondStartDeletesSpritesAndFreesCanvasAndFont) {
    InstallFont();
    Start(window);
    Sprite* orphan = CreateSprite();
    orphan->x = 12;
    const Canvas* oldCanvas = GameCanvas;
    const VgaFont* oldFont = DefaultVgaFont;
    const uint8_t* oldGlyphs = DefaultVgaFont->data;
    const uint32_t epoch = GraphicsEpoch;
    Start(window);
    EXPECT_NE(GraphicsEpoch, epoch);
    EXPECT_EQ(SpriteListHead, nullptr);
    EXPECT_FALSE(IsSpriteRecord(orphan)) << "the old game's sprite is deleted, its number refused";
    // Freed: gone, or reused for one of the new records.
    const auto freed = [](const void* old) {
        return !platform::IsLiveBlock(old) || old == GameCanvas || old == DefaultVgaFont ||
               old == DefaultVgaFont->data || old == GameDisplay;
    };
    EXPECT_TRUE(freed(oldCanvas));
    EXPECT_TRUE(freed(oldFont));
    EXPECT_TRUE(freed(oldGlyphs));
    ASSERT_NE(GameCanvas, nullptr);
}

// The font: the file beside the executable, 256 glyphs of 16 bytes in code
// page 437 order; a missing or short file leaves no glyphs.
TEST_F(GraphicsStartupTest, TheDefaultFontIsReadFromTheRuntimeRoot) {
    struct Case {
        size_t bytes;  // 0: no file
        bool glyphs;
    };
    for (const Case c : {Case{4096, true}, Case{0, false}, Case{4000, false}}) {
        SCOPED_TRACE(c.bytes);
        std::remove((root.Path() + "/Vgarom.fnt").c_str());
        if (c.bytes) InstallFont(c.bytes);
        Start(window);
        ASSERT_NE(DefaultVgaFont, nullptr);
        EXPECT_EQ(DefaultVgaFont->cellWidth, 8);
        EXPECT_EQ(DefaultVgaFont->cellHeight, 16);
        EXPECT_EQ(DefaultVgaFont->data != nullptr, c.glyphs);
        if (DefaultVgaFont->data) {
            // "A": rows 2..11 hold its strokes, rows 0, 1 and 12..15 are blank.
            const uint8_t* a = DefaultVgaFont->data + 'A' * kVgaGlyphBytes;
            EXPECT_EQ(a[0] | a[1] | a[12] | a[13] | a[14] | a[15], 0);
            EXPECT_NE(a[7], 0);
            // The full block (0xDB) is all set, code 0 all clear.
            for (int32_t row = 0; row < 16; ++row) {
                EXPECT_EQ(DefaultVgaFont->data[0xDB * kVgaGlyphBytes + row], 0xFF);
                EXPECT_EQ(DefaultVgaFont->data[row], 0);
            }
        }
    }
}

// g_changeresolution keeps the game and replaces the display; -1 keeps the
// size given to g_init, so a turned screen keeps its turn.
TEST_F(GraphicsStartupTest, AResolutionChangeReplacesOnlyTheDisplay) {
    struct Case {
        int32_t width, height, orientation;
        int32_t windowWidth, windowHeight, screenWidth, screenHeight;
    };
    const Case cases[] = {
        {-1, -1, -1, 240, 320, 320, 240},
        {-1, -1, 0, 240, 320, 240, 320},
        {200, 100, -1, 200, 100, 100, 200},
        {320, 240, 0, 320, 240, 320, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.height) + " " + std::to_string(c.orientation));
        Start(window, 240, 320, 1);
        Sprite* kept = CreateSprite();
        GameProcedure = Procedure(application, "game");
        BackSpriteDirty = 0;
        const uint32_t epoch = GraphicsEpoch;
        ChangeGameResolution(c.width, c.height, c.orientation);
        EXPECT_EQ(GraphicsStarted, 1);
        const platform::RECT rect = WindowRect(window);
        EXPECT_EQ(rect.right - rect.left, c.windowWidth);
        EXPECT_EQ(rect.bottom - rect.top, c.windowHeight);
        EXPECT_EQ(ScreenWidth, c.screenWidth);
        EXPECT_EQ(ScreenHeight, c.screenHeight);
        EXPECT_EQ(ScreenRect, (Rect{0, 0, c.screenWidth, c.screenHeight}));
        EXPECT_EQ(BorderRect, ScreenRect);
        ASSERT_NE(GameCanvas, nullptr);
        EXPECT_EQ(GameCanvas->target, BackBufferSurface);
        EXPECT_EQ(Variable("BUFFER%"), AddressOf(BackBufferSurface));
        EXPECT_EQ(BackSpriteDirty, 1) << "the cached back sprite has the old size";
        EXPECT_NE(GraphicsEpoch, epoch);
        EXPECT_EQ(SpriteListHead, kept);
        EXPECT_EQ(GameProcedure, Procedure(application, "game"));
        ShutdownGraphics();
    }
}

bool RefuseSome(uintptr_t target) {
    if (gPasses > 0) --gPasses;
    else if (gRefusals > 0) {
        --gRefusals;
        return false;
    }
    return gPlainServices.isWindow(target);
}

// A new display that cannot be made: the previous one is made again and the
// game goes on at its size; when that fails too, graphics are off.
TEST_F(GraphicsStartupTest, AFailedResolutionChangeFallsBackToThePreviousDisplay) {
    Start(window, 240, 320, 0);
    DisplayWindowServices refusing = gPlainServices;
    refusing.isWindow = &RefuseSome;
    SetDisplayWindowServices(refusing);
    // The old display asks once as it lets the window go.
    gPasses = 1;
    gRefusals = 1;
    EXPECT_EQ(ChangeResolution(window, 320, 240, 0), 0);
    EXPECT_EQ(gRefusals, 0) << "the new display was asked for";
    EXPECT_EQ(GraphicsStarted, 1);
    ASSERT_NE(GameCanvas, nullptr);
    EXPECT_EQ(GameCanvas->target, BackBufferSurface);
    EXPECT_EQ(ScreenWidth, 240);
    EXPECT_EQ(ScreenHeight, 320);
    EXPECT_EQ(WindowRect(window).right, 240);
    ChangeGameResolution(320, 240, 0);
    EXPECT_EQ(ScreenWidth, 320) << "the next change works";

    // The window is gone: neither display can be made.
    SetDisplayWindowServices(gPlainServices);
    ASSERT_TRUE(platform::DestroyWindow(window));
    ChangeGameResolution(240, 320, 0);
    ExpectGraphicsOff();
    // Graphics that are off stay off.
    ChangeGameResolution(240, 320, 0);
    ExpectGraphicsOff();
}

// g_shut deletes every sprite with its deletion event; the shut-down of a
// runtime that has gone runs no procedure. Both leave graphics off, and a
// second shut-down finds nothing to do.
TEST_F(GraphicsStartupTest, ShutdownRunsSpriteEventsOnlyWithScriptCalls) {
    InstallFont();
    for (bool scriptCalls : {true, false}) {
        SCOPED_TRACE(scriptCalls);
        Start(window);
        Sprite* sprite = CreateSprite();
        sprite->owner = application;
        sprite->procedure = Procedure(application, "loud");
        (void)DeclareVariable("BITSPERPIXEL%", nullptr, 24.0, nullptr, 0);
        (void)DeclareVariable("FREQUENCY%", nullptr, 75.0, nullptr, 0);
        (void)Output();
        const uint32_t epoch = GraphicsEpoch;
        ShutdownGraphics(scriptCalls);
        EXPECT_EQ(Output(), scriptCalls ? "deleted\n" : "");
        EXPECT_EQ(SpriteListHead, nullptr);
        EXPECT_EQ(GameWindow, 0u);
        EXPECT_EQ(DefaultVgaFont, nullptr);
        EXPECT_EQ(GameProcedure, nullptr);
        EXPECT_NE(GraphicsEpoch, epoch);
        EXPECT_EQ(Variable("BITSPERPIXEL%"), scriptCalls ? 16.0 : 24.0);
        EXPECT_EQ(Variable("FREQUENCY%"), scriptCalls ? 60.0 : 75.0);
        if (scriptCalls) ExpectGraphicsOff();
        ShutdownGraphics(scriptCalls);
        EXPECT_EQ(GameWindow, 0u);
    }
}

// What generated code reaches: the pixels of the game's canvas and the
// display's scene, only while graphics are on.
TEST_F(GraphicsStartupTest, TheAssemblerRoutinesDrawOnTheGameCanvas) {
    Start(window);
    uint32_t surface = 0;
    EXPECT_TRUE(AsmHooks.beginScene(surface));
    EXPECT_EQ(surface, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(BackBufferSurface)));
    EXPECT_TRUE(AsmHooks.setPixel(3, 4, 0x07E0));
    uint32_t colour = 0;
    EXPECT_TRUE(AsmHooks.getPixel(3, 4, colour));
    EXPECT_EQ(colour, 0x07E0u);
    EXPECT_TRUE(AsmHooks.update());
    EXPECT_EQ(WindowPixel(window, 3, 4), 0x07E0);
    ShutdownGraphics();
    ExpectGraphicsOff();
}

// The display slot destroys only a canvas it replaces, and none it keeps.
TEST_F(GraphicsStartupTest, TheCanvasSlotDestroysOnlyWhatItReplaces) {
    PixelSurface* surface = NewSurface(4, 4);
    ASSERT_NE(surface, nullptr);
    Canvas* first = CreateSurfaceCanvas(surface);
    Canvas* second = CreateSurfaceCanvas(surface);
    Canvas* slot = nullptr;
    ResetCanvasPtr(slot, first);
    ResetCanvasPtr(slot, first);
    EXPECT_EQ(slot, first);
    EXPECT_TRUE(platform::IsLiveBlock(first));
    ResetCanvasPtr(slot, second);
    EXPECT_EQ(slot, second);
    EXPECT_FALSE(platform::IsLiveBlock(first));
    DeleteCanvasPtr(slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(platform::IsLiveBlock(second));
    DeleteCanvasPtr(slot);
    FreeSurface(surface);

    Rect record{};
    EXPECT_EQ(&SetRectFields(record, 1, 2, 3, 4), &record);
    EXPECT_EQ(record, (Rect{1, 2, 3, 4}));
}

// The loops' words the window layer reads are the engine's own.
TEST_F(GraphicsStartupTest, TheLoopWordsAreTheEngines) {
    Start(window);
    *GameLoops.mainLoop = 1;
    EXPECT_EQ(Engine.mainLoopChoice(), 1);
    *GameLoops.runTimeLimit = 1500;
    EXPECT_EQ(RunTimeLimit, 1500u);
    FpsHistoryIndex = 9;
    EXPECT_EQ(*GameLoops.frameRateHistoryCount, 9);
    EXPECT_EQ(*GameLoops.autoDrawMode, AutoDrawMode);
    LoopRunning = 1;
    EXPECT_TRUE(Engine.gameLoopRunning());
    LoopRunning = 0;
    EXPECT_EQ(Engine.mainWindow(), window);
}

// Focus: the form brings the game window back at the size given to g_init,
// not at the turned screen's size.
TEST_F(GraphicsStartupTest, ResumingKeepsTheWindowAtTheSizeGiven) {
    Start(window, 240, 320, 1);
    (void)platform::MoveWindow(window, 5, 5, 50, 50, false);
    ResumeGameWindow(GameWindow);
    const platform::RECT rect = WindowRect(window);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, 240);
    EXPECT_EQ(rect.bottom, 320);
    EXPECT_EQ(platform::GetForegroundWindow(), window);
    EXPECT_FALSE(platform::IsWindowVisible(platform::TaskBarWindow()));
}

}  // namespace
}  // namespace qob
