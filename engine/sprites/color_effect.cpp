// engine/sprites/color_effect.cpp
// The colour effect's per-pixel rule. Tints work on all three channels at
// once in the spread form (red and blue in the low half, green moved up to
// bits 21-26), so one multiplication moves every channel.
#include "engine/sprites/color_effect.h"

#include "display/blend.h"

namespace qob {
namespace {

constexpr uint32_t kSpreadMask = 0x07E0F81F;
constexpr uint32_t kTintOff = 0xFFFFFFFF;

uint32_t Spread(uint32_t pixel) { return (pixel | (pixel << 16)) & kSpreadMask; }

// c moved toward the colour by (level >> 3) / 32 of the distance. The
// difference is taken in unsigned 32-bit arithmetic with wrap-around: a
// channel that falls borrows from the gap above it, which the mask drops.
uint16_t Tint(uint16_t c, uint32_t colour, int32_t level) {
    const uint32_t s = Spread(c), t = Spread(colour);
    const uint32_t weight = static_cast<uint32_t>(level >> 3);
    const uint32_t r = (s + (((t - s) * weight) >> 5)) & kSpreadMask;
    return static_cast<uint16_t>(r | (r >> 16));
}

uint16_t Grey(uint16_t c) {
    const uint32_t g = ((c >> 11) + ((c >> 6) & 31) + (c & 31)) / 3;
    return static_cast<uint16_t>(g | (g << 6) | (g << 11));
}

// One channel widened to 8 bits, inverted in single precision as
// trunc((1 - v / 255) x 255). The widening makes white invert to black.
uint32_t InvertChannel(uint32_t wide) {
    return static_cast<uint32_t>((1.0f - static_cast<float>(wide) * 0.003921569f) * 255.0f);
}

uint16_t Invert(uint16_t c) {
    const uint32_t red = InvertChannel(((c >> 11) & 31) << 3);
    const uint32_t green = InvertChannel(((c >> 5) & 63) << 2);
    const uint32_t blue = InvertChannel((c & 31) << 3);
    return static_cast<uint16_t>(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3));
}

int32_t Smoothed(int32_t channel, int32_t average) {
    return static_cast<int32_t>(channel * 0.4 + average * 0.6);
}

}  // namespace

// c is the running pixel (starting at the source) and o the output (starting
// at the destination): tints, greyscale and inversion change both, smoothing
// only the output, so an enabled effect with nothing switched on keeps the
// destination.
uint16_t ColorEffect::Apply(uint16_t source, uint16_t destination) {
    if (keyColour >= 0 && source == static_cast<uint16_t>(keyColour)) return destination;
    if (enabled == 0) return source;
    uint16_t c = source, o = destination;
    if (tint1Colour != kTintOff) c = o = Tint(c, tint1Colour, tint1Level);
    if (tint2Colour != kTintOff) c = o = Tint(c, tint2Colour, tint2Level);
    if (greyscale != 0) c = o = Grey(c);
    if (invert != 0) c = o = Invert(c);
    if (smooth != 0) {
        averageRed = Smoothed((c >> 11) & 31, averageRed);
        averageGreen = Smoothed((c >> 5) & 63, averageGreen);
        averageBlue = Smoothed(c & 31, averageBlue);
        o = static_cast<uint16_t>(averageBlue | (averageGreen << 5) | (averageRed << 11));
    }
    if (dither != 0) {
        if (ditherToggle == 0) {
            ditherToggle = 1;
            return destination;
        }
        ditherToggle = 0;
        o = c;
    }
    return blendLevel >= 0 ? Blend(o, destination, blendLevel) : o;
}

void ColorEffect::Reset() { *this = ColorEffect(); }

ColorEffect& SharedColorEffect() {
    static constinit ColorEffect effect;
    return effect;
}

}  // namespace qob
