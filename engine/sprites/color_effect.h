// engine/sprites/color_effect.h
// The engine's colour effect: the one pixel function through which a blit
// keys, tints, shades, greys, inverts, smooths or dithers what it draws.
#pragma once

#include <cstdint>

#include "display/pixel_operator.h"

namespace qob {

// Configured by BlitSurface for one blit at a time and cleared after it. The
// smoothing averages and the dither toggle carry from pixel to pixel in the
// order the operator visits them, so drawing stays on the GUI thread.
class ColorEffect final : public PixelFunction {
public:
    // The colour for source s written over destination d (both RGB565).
    uint16_t Apply(uint16_t source, uint16_t destination) override;

    // Everything off: both tints -1, levels, key, switches 0, not enabled;
    // the smoothing averages and the dither toggle 0.
    void Reset();

    uint32_t tint1Colour = 0xFFFFFFFF;  // RGB565 of the first tint; 0xFFFFFFFF: off
    uint32_t tint2Colour = 0xFFFFFFFF;  // RGB565 of the second tint; 0xFFFFFFFF: off
    int32_t tint1Level = 0;             // 0..255
    int32_t tint2Level = 0;             // 0..255
    uint32_t smooth = 0;                // non-zero: running-average smoothing
    uint32_t invert = 0;                // non-zero: inversion
    uint32_t greyscale = 0;             // non-zero: greyscale
    uint32_t dither = 0;                // non-zero: every second pixel keeps the destination
    int32_t keyColour = -1;             // 0..65535: source pixels of this value keep the destination; negative: none
    uint8_t enabled = 0;                // 0: source pixels pass unchanged
    // 0..251: the effect's colour is blended over the destination at this
    // level, as the blit's alpha would have been had the effect not taken
    // the canvas's operator; negative: written as it is.
    int32_t blendLevel = -1;

    // Running state of the smoothing (5-, 6- and 5-bit channel averages) and
    // of the dither (0: the next visited pixel keeps the destination).
    int32_t averageRed = 0;
    int32_t averageGreen = 0;
    int32_t averageBlue = 0;
    int32_t ditherToggle = 0;
};

// The process-wide colour effect.
[[nodiscard]] ColorEffect& SharedColorEffect();

}  // namespace qob
