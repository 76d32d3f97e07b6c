// engine/loop/game_loop.h
// The game loops: each pass pumps one message, then paints when the frame
// period has passed and runs a process step when the step period has
// passed; and the paint pass with the fps text and the presentation of the
// frame by dirty-rectangle mode.
#pragma once

#include <cstdint>

#include "display/rect.h"

namespace qob {

// g_mainloop and g_mainloop2 (also run by the driver): they return when the
// run-time limit is reached, the game window is no window any more, a
// 0x8001 message ends the game's program or this loop's own, or a blocking
// wait gives up because nothing can arrive any more.
void RunGameLoop();
void RunGameLoop2();

// One paint pass at the pass's millisecond reading: refreshes rectangles,
// draw list and light, draws the frame, delivers the paint event, draws the
// fps text and presents. False when the paint event shut graphics down or
// started them again (the pass then stopped, touching nothing it held).
// Nothing while graphics are off.
bool PaintGameFrame(uint32_t now);

// The paint pass's parts, which the frame built-ins run one by one too.
// FormatFpsText: the fps text from the fps value, StepMs and the delta
// factor, the rates into their histories (fps in 1..15,999), the text's rows
// marked; FpsTimer := now. MarkFpsText: marks those rows alone.
// DrawFpsText: the text with its shadow. StampFrame: the frame's stamp into
// the ring and the fps value from the stamp 16 frames back; counts the
// frame. DrawScene: clear, back sprite, sprites by dirty mode, particles.
// PresentFrame: presents by the dirty mode and empties the list.
// RefreshScene: the rectangles, draw list and light the scripts' last changes
// call for (the process steps run it too).
void RefreshScene();
void FormatFpsText(uint32_t now);
void MarkFpsText();
void DrawFpsText();
void StampFrame(uint32_t now);
void DrawScene();
void PresentFrame();

// What engine parts built over the sprites draw in a frame, after the
// sprites while particles are drawn: nothing until the particles fill it in.
struct PaintPassCalls {
    void (*drawParticles)();
};
extern PaintPassCalls PaintPassLinks;

// Told of every rectangle the paint pass hands to CanvasUpdate, in order
// (null: the whole screen); null: nobody listens.
extern void (*GamePresentObserver)(const Rect* rect);

}  // namespace qob
