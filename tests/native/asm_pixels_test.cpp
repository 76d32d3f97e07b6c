// tests/native/asm_pixels_test.cpp
// The pixel routines: while graphics are off the run stops with an access
// violation at the calling instruction; on the canvas g_init made, a
// setpixel loop in ARM code sets the same pixels as SetPixel565 called
// directly, beginscene gives the back buffer and update shows it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "asm_test_support.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/display_canvas.h"
#include "display/display_test_support.h"
#include "display/drawing.h"
#include "display/pixel_surface.h"
#include "engine/engine_registrations.h"
#include "engine/startup/graphics_startup.h"
#include "engine/state/graphics_state.h"
#include "native/arm_cpu.h"
#include "native/asm_runtime.h"
#include "platform/display_device.h"
#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/window_manager.h"
#include "runtime/values/variable_store.h"
#include "windows/game_link.h"

namespace qob::testing {
namespace {

constexpr int32_t kSide = 16;

platform::LRESULT PlainProcedure(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) {
    return platform::DefWindowProcW(window, message, wParam, lParam);
}

class AsmPixels : public AsmTest {
protected:
    void SetUp() override {
        AsmTest::SetUp();
        platform::ResetWindowManager();
        ResetDisplayStatics();
        platform::SelectDisplayDevice(platform::DesktopDisplayProfile());
        platform::WNDCLASSW windowClass;
        windowClass.lpfnWndProc = &PlainProcedure;
        windowClass.lpszClassName = u"QobGame";
        ASSERT_NE(platform::RegisterClassW(&windowClass), 0);
        window = platform::CreateWindowExW(0, u"QobGame", u"game", platform::WS_POPUP | platform::WS_VISIBLE, 0, 0,
                                           240, 320, 0, 0, 0, nullptr);
        ASSERT_NE(window, 0u);
    }
    void TearDown() override {
        ShutdownGraphics(false);
        ResetAsmHooks();
        ResetGameLink();
        ResetDisplayStatics();
        platform::ResetWindowManager();
        // The predefined words the start-up declared.
        if (ConstantList) {
            FreeVariableChain(nullptr, ConstantList, true);
            FreeVariableList(nullptr, ConstantList);
            ConstantList = nullptr;
        }
        AsmTest::TearDown();
    }
    ArmOutcome RunSource(const std::string& source) {
        const Assembled block = Assemble(source, 4096);
        EXPECT_EQ(block.errors, "") << source;
        MarkArmCodeBlock(block.result.base, 4096);
        const ArmOutcome outcome = RunAsmBlock(block.result.base);
        UnmarkArmCodeBlock(block.result.base);
        lastBase = block.result.base;
        return outcome;
    }
    uint16_t WindowPixel(int32_t x, int32_t y) const {
        const platform::HDC dc = platform::GetDC(window);
        const platform::Surface32* surface = platform::GetDCSurface(dc);
        const uint16_t pixel = platform::PixelTo565(surface->pixels[size_t(y) * size_t(surface->stride) + size_t(x)]);
        platform::ReleaseDC(window, dc);
        return pixel;
    }
    uint32_t lastBase = 0;
    platform::HWND window = 0;
};

// Without a canvas (no engine, graphics not yet started, graphics shut down)
// each routine is an access violation at its call.
TEST_F(AsmPixels, WithoutACanvasEachRoutineIsAnAccessViolationAtItsCall) {
    enum class State { NoEngine, BeforeStart, AfterShutdown };
    for (State state : {State::NoEngine, State::BeforeStart, State::AfterShutdown}) {
        SCOPED_TRACE(static_cast<int>(state));
        if (state != State::NoEngine) FillEngineRuntimeHooks();
        if (state == State::AfterShutdown) {
            ASSERT_EQ(InitGraphics(window, nullptr, 240, 320, 0), 1);
            ShutdownGraphics();
        }
        for (const char* source : {":main setpixel 1, 2, 3", ":main getpixel 1, 2", ":main beginscene", ":main update"}) {
            const ArmOutcome outcome = RunSource(source);
            EXPECT_EQ(outcome.stop, ArmStop::Fault) << source;
            EXPECT_EQ(outcome.fault, platform::FaultKind::AccessViolation) << source;
            // The load of pc from the pool: inside the statement's words.
            EXPECT_GT(outcome.address, lastBase + 44) << source;
            EXPECT_LT(outcome.address, lastBase + 200) << source;
            uint32_t word = 0;
            std::memcpy(&word, reinterpret_cast<const void*>(uintptr_t{outcome.address}), 4);
            EXPECT_EQ(word & 0xFFFFF000u, 0xE59BF000u) << source;
        }
        ResetAsmHooks();
    }
}

TEST_F(AsmPixels, ASetpixelLoopSetsWhatSetPixel565SetsOnTheGameCanvas) {
    FillEngineRuntimeHooks();
    ASSERT_EQ(InitGraphics(window, nullptr, 240, 320, 0), 1);
    // The back buffer holds pixels within a scene.
    ASSERT_NE(CanvasBeginScene(GameDisplay), nullptr);
    OwnedSurface reference(kSide, kSide);
    Canvas* direct = CreateSurfaceCanvas(reference.surface);
    ASSERT_NE(direct, nullptr);
    // A diagonal in red, a row in blue, and pixel (5, 5) copied to (0, 5).
    const ArmOutcome outcome = RunSource(
        ":main mov r0, 0 :diagonal setpixel r0, r0, 0xF800 add r0, 1 cmp r0, 16 jlt diagonal "
        "mov r0, 0 :row setpixel r0, 3, 0x001F add r0, 1 cmp r0, 16 jlt row "
        "getpixel 5, 5 setpixel 0, 5, r0");
    ASSERT_EQ(outcome.stop, ArmStop::Returned);
    CanvasClear(direct, 0);
    for (int32_t i = 0; i < kSide; ++i) SetPixel565(direct, i, i, 0xF800);
    for (int32_t i = 0; i < kSide; ++i) SetPixel565(direct, i, 3, 0x001F);
    SetPixel565(direct, 0, 5, GetPixel565(direct, 5, 5));
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            ASSERT_EQ(GetPixel565(GameCanvas, x, y), GetPixel565(direct, x, y)) << x << "," << y;
    DestroyCanvas(direct);
    platform::FreeBlock(direct);
}

// beginscene answers the back buffer (BUFFER%'s surface); update presents
// what was drawn into it.
TEST_F(AsmPixels, BeginsceneAndUpdateShowWhatWasDrawn) {
    FillEngineRuntimeHooks();
    ASSERT_EQ(InitGraphics(window, nullptr, 240, 320, 0), 1);
    auto* answer = static_cast<uint32_t*>(platform::AllocateZeroedBlock(4));
    ASSERT_NE(answer, nullptr);
    const std::string slot = std::to_string(reinterpret_cast<uintptr_t>(answer));
    const ArmOutcome outcome = RunSource(":main beginscene mov r1, " + slot +
                                         " mov [r1], r0 setpixel 7, 9, 0x07E0 setpixel 239, 319, 0xFFE0 update");
    ASSERT_EQ(outcome.stop, ArmStop::Returned);
    EXPECT_EQ(*answer, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(BackBufferSurface)));
    EXPECT_EQ(WindowPixel(7, 9), 0x07E0);
    EXPECT_EQ(WindowPixel(239, 319), 0xFFE0);
    EXPECT_EQ(WindowPixel(8, 9), 0);
    platform::FreeBlock(answer);
}

}  // namespace
}  // namespace qob::testing
