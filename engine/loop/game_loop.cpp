// engine/loop/game_loop.cpp
// The game loops' passes, the paint pass and the presentation of a frame.
// The loops never sleep: a pass with nothing to do gives the interpreter
// lock up for a moment and yields the processor, and that is all.

#include "engine/loop/game_loop.h"

#include <sched.h>

#include <cstdio>
#include <span>

#include "display/canvas.h"
#include "display/display_canvas.h"
#include "display/drawing.h"
#include "display/key_map.h"
#include "engine/events/game_events.h"
#include "engine/fonts/vga_font.h"
#include "engine/geometry/geometry.h"
#include "engine/loop/process_step.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/render_passes.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "platform/clock.h"
#include "platform/polling_work.h"
#include "platform/window_manager.h"
#include "runtime/vm/interpreter_lock.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/vm.h"
#include "windows/game_link.h"
#include "windows/message_loop.h"

namespace qob {

void (*GamePresentObserver)(const Rect* rect) = nullptr;
PaintPassCalls PaintPassLinks = {[] {}};

namespace {

// The fps text's place: the bottom 18 rows, from the left edge.
constexpr int32_t kFpsTextRows = 18;
constexpr uint32_t kFpsFormatPeriodMs = 1000;
constexpr uint32_t kFpsScale = 16000;  // 1,000 ms x the 16 frames of the ring
constexpr uint16_t kFpsShadowColour = 1;

// --- the paint pass ---------------------------------------------------------------

int32_t FpsCellWidth() { return DefaultVgaFont ? DefaultVgaFont->cellWidth : 8; }

int32_t FpsTextLength() {
    int32_t length = 0;
    while (length < kFpsTextSize && FpsText[length] != 0) ++length;
    return length;
}

// Adds the value to a rate history; at 100 entries their average becomes
// entry 0 and the history goes on from entry 1.
void AppendHistory(int32_t (&history)[kHistorySize], int32_t& index, int32_t value, int32_t (*average)()) {
    if (index < 0 || index >= kHistorySize) index = 0;
    history[index++] = value;
    if (index < kHistorySize) return;
    history[0] = average();
    index = 1;
}

}  // namespace

void RefreshScene() {
    if (SceneDirty) {
        RefreshSpriteRects();
        UpdateDrawList();
    }
    if (LightDirty && AmbientLight != 0) UpdateSpriteLighting();
}

void MarkFpsText() {
    MarkDirtyRect(Rect{0, ScreenHeight - kFpsTextRows, FpsTextLength() * FpsCellWidth(), ScreenHeight});
}

// Once a second: the text from the fps value, StepMs and the delta factor,
// the rates into their histories, the text's rows marked for presenting.
void FormatFpsText(uint32_t now) {
    FpsTimer = now;
    char narrow[kFpsTextSize];
    const int written = std::snprintf(narrow, sizeof narrow, "%d/%d/%2.2f fps", static_cast<int32_t>(FpsValue),
                                      static_cast<int32_t>(StepMs), DeltaFactor);
    const int length = written < 0 ? 0 : written < kFpsTextSize ? written : kFpsTextSize - 1;
    for (int i = 0; i < length; ++i) FpsText[i] = static_cast<unsigned char>(narrow[i]);
    FpsText[length] = 0;
    if (FpsValue > 0 && FpsValue < kFpsScale) {
        AppendHistory(FpsHistory, FpsHistoryIndex, static_cast<int32_t>(FpsValue), ComputeAverageFps);
        AppendHistory(StepHistory, StepHistoryIndex, static_cast<int32_t>(StepMs), ComputeAveragePps);
    }
    MarkFpsText();
}

// The text with a shadow in colour 1, one pixel right and down.
void DrawFpsText() {
    if (!DefaultVgaFont || !DefaultVgaFont->data) return;
    const std::span<const uint16_t> text(reinterpret_cast<const uint16_t*>(FpsText),
                                         static_cast<size_t>(FpsTextLength()));
    const int32_t advance = DefaultVgaFont->cellWidth;
    DrawBuiltinFontText(GameCanvas, DefaultVgaFont->data, text, 0, 1, ScreenHeight - kFpsTextRows + 1,
                        kFpsShadowColour, advance);
    DrawBuiltinFontText(GameCanvas, DefaultVgaFont->data, text, 0, 0, ScreenHeight - kFpsTextRows,
                        static_cast<uint16_t>(FpsColour), advance);
}

// The frame's stamp goes into the ring; the fps value is 16,000 over the
// milliseconds of the last 16 frames. The slot about to be written holds the
// stamp of the frame 16 back, so it is read first; the first 16 frames have
// no such stamp and count a divisor of 1.
void StampFrame(uint32_t now) {
    uint32_t& slot = FrameStamps[FrameNumber & 15];
    uint32_t divisor = 1;
    if (FrameNumber > 15) {
        divisor = now - slot;
        if (divisor == 0) divisor = 1;
    }
    slot = now;
    FpsValue = kFpsScale / divisor;
    ++FrameNumber;
}

// Clears the screen and draws the back sprite, the sprites by dirty mode
// and the particles.
void DrawScene() {
    CanvasClear(GameCanvas, static_cast<uint16_t>(MapColour));
    if (BackSprite) DrawBackSprite();
    switch (GameDirtyRects.mode) {
    case 1: RenderDirtyRects(); break;
    case 2: RenderDirtyUnion(); break;
    default: RenderSprites(); break;
    }
    if (ParticlesDraw) PaintPassLinks.drawParticles();
}

namespace {

void Present(const Rect* rect) {
    if (GamePresentObserver) GamePresentObserver(rect);
    (void)CanvasUpdate(GameDisplay, rect);
}

Rect ToRect(const platform::RECT& rect) { return Rect{rect.left, rect.top, rect.right, rect.bottom}; }

}  // namespace

// Mode 0 the whole screen; mode 1 its first rectangle, then each rectangle in
// a scene of its own (the first again); mode 2 the union. An empty list
// presents the empty rectangle.
void PresentFrame() {
    static constexpr Rect kEmpty{0, 0, 0, 0};
    DirtyRectList& dirty = GameDirtyRects;
    if (dirty.mode != 1 && dirty.mode != 2) {
        Present(nullptr);
        return;
    }
    if (dirty.count <= 0) {
        Present(&kEmpty);
        return;
    }
    const Rect first = ToRect(dirty.rects[0]);
    Present(&first);
    if (dirty.mode == 1) {
        for (int32_t i = 0; i < dirty.count; ++i) {
            const Rect rect = ToRect(dirty.rects[i]);
            (void)CanvasBeginScene(GameDisplay);
            Present(&rect);
        }
    }
    dirty.count = 0;
}

bool PaintGameFrame(uint32_t now) {
    if (!GraphicsReady()) return true;
    RefreshScene();
    (void)CanvasBeginScene(GameDisplay);
    if (ShowFps && now - FpsTimer >= kFpsFormatPeriodMs) FormatFpsText(now);
    if (EngineDrawsFrame) DrawScene();
    if (PaintEventEnabled) {
        if (!DeliverGameStages(kPaintEvent, 0, 0)) return false;
        if (!GraphicsReady()) return true;
    }
    if (ShowFps) {
        DrawFpsText();
        StampFrame(now);
    }
    PresentFrame();
    return true;
}

namespace {

// --- the loop ---------------------------------------------------------------------

using StepFunction = bool (*)(int64_t counter, uint32_t now);

enum class Pump {
    None,      // no message: the pass goes on
    Taken,     // a message looked at and taken: the pass ends
    Waited,    // a message waited for and handled: the pass goes on
    EndLoop,
};

// The program running the loop must stop: it was told to end (killapp, a
// 0x8001 for it, a form's end) or its run is stopping.
bool ProgramMustEnd(const ProgramContext* program) {
    if (StopFlag) return true;
    return program && IsLiveContext(program) && (program->endPending || program == EndingContext);
}

// Hands the message to the window layer. A 0x8001 ends the loop when it names
// the game window as it was before the message ended anything (ending the
// game's program shuts graphics down, which clears GameWindow), or when it
// ends the game's program; the window layer ends a context whose code runs
// only when its outermost run returns, and then this loop's program is
// marked to end.
bool HandleMessage(const platform::MSG& message, const ProgramContext* program) {
    const uintptr_t gameWindow = GameWindow;
    const ProgramContext* gameProgram = GameOwnerContext;
    DispatchAppMessage(message);
    if (message.message == kEndApplicationMessage) {
        if (gameWindow != 0 && message.hwnd == gameWindow) return false;
        if (gameProgram && reinterpret_cast<const ProgramContext*>(message.lParam) == gameProgram) return false;
    }
    return !ProgramMustEnd(program);
}

// One message: with GameState 0 one is taken when there is one; otherwise
// the pass waits for one.
Pump PumpGameMessage(const ProgramContext* program) {
    platform::MSG message{};
    if (GameState == 0) {
        if (!platform::PeekMessageW(&message, 0, 0, 0, platform::PM_REMOVE)) return Pump::None;
        return HandleMessage(message, program) ? Pump::Taken : Pump::EndLoop;
    }
    const int got = platform::GetMessageW(&message, 0, 0, 0);
    // Nothing can arrive any more: the idle policy has closed what it could
    // (or fails); waiting on would wait for ever.
    if (got < 0) return Pump::EndLoop;
    if (got == 0) return Pump::Waited;  // WM_QUIT ends no game
    return HandleMessage(message, program) ? Pump::Waited : Pump::EndLoop;
}

// A suspended game shows its last frame again.
void PresentSuspendedFrame() {
    if (!GraphicsReady()) return;
    (void)CanvasBeginScene(GameDisplay);
    (void)CanvasUpdate(GameDisplay, nullptr);
}

class LoopRun {
public:
    explicit LoopRun(StepFunction step)
        : step(step), program(CurrentContext ? CurrentContext : GameEventContext()), limit(RunTimeLimit) {
        LoopRunning = 1;
        LoopStartMs = GetMilliseconds();
        startMs = LoopStartMs;
        TakeStepPeriod();
        LastFrameCounter = 0;
        platform::BeginPollingWork();
    }
    ~LoopRun() {
        platform::EndPollingWork();
        LoopRunning = 0;
    }
    LoopRun(const LoopRun&) = delete;
    LoopRun& operator=(const LoopRun&) = delete;

    void Run() {
        for (;;) {
            bool worked = false;
            if (!Pass(worked)) return;
            // Script threads get the interpreter between passes; an idle
            // pass also lets other processes run, without sleeping.
            InterpreterUnlockScope unlocked;
            if (!worked) sched_yield();
        }
    }

private:
    // One pass; false when the loop ends. worked tells whether it did
    // anything beyond looking at the clock.
    bool Pass(bool& worked) {
        const uint32_t now = GetMilliseconds();
        const int64_t counter = platform::QueryPerformanceCounter();
        // A counter that went back (wrapped or reset) restarts both periods
        // from here instead of stalling until it catches up.
        if (counter < previousCounter) LastFrameCounter = LastStepCounter = counter;
        previousCounter = counter;
        if (limit != kNoRunTimeLimit && now - startMs >= limit) return false;
        // The loop ends with its window, however that went: destroywindow
        // on the game window also clears GameWindow, so the window last seen
        // is what is asked after. After g_shut the window stays and the loop
        // goes on pumping.
        if (GameWindow != 0) watchedWindow = GameWindow;
        if (watchedWindow != 0 && !platform::IsWindow(watchedWindow)) return false;
        // Told to end meanwhile, by a message of an earlier pass or by a
        // script thread while this one had let go of the interpreter.
        if (ProgramMustEnd(program)) return false;
        switch (PumpGameMessage(program)) {
        case Pump::EndLoop: return false;
        case Pump::Taken: worked = true; return true;
        case Pump::Waited: worked = true; break;
        case Pump::None: break;
        }
        if (GameState != 0 && GameState != 3) {
            if (GameWindow != 0) PresentSuspendedFrame();
            return true;
        }
        if (GameWindow == 0 || !GraphicsReady()) return true;
        if (counter - LastFrameCounter >= FramePeriod + FrameExtra) {
            LastFrameCounter = counter;
            if (AutoDrawMode != 0) {
                worked = true;
                if (!PaintGameFrame(now)) return true;
            }
        }
        if (counter - LastStepCounter < LoopStepPeriod.ticks) return true;
        worked = true;
        (void)step(counter, now);
        return true;
    }

    StepFunction step;
    const ProgramContext* program;
    // The limit and start this loop was entered with: a g_init or another
    // loop run from one of its events sets the globals anew, and must neither
    // lift this loop's limit nor move its start.
    const uint32_t limit;
    uint32_t startMs = 0;
    int64_t previousCounter = 0;
    uintptr_t watchedWindow = 0;  // the game window of the latest pass that had one
};

}  // namespace

void RunGameLoop() { LoopRun(ProcessGameStep).Run(); }

void RunGameLoop2() { LoopRun(ProcessGameStep2).Run(); }

}  // namespace qob
