// tests/engine/sprites/color_effect_test.cpp
// The colour effect's rule pixel by pixel, with values worked out by hand
// from the channel arithmetic: key, tints, greyscale, inversion, smoothing
// and dither, alone and together.
#include "engine/sprites/color_effect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qob {
namespace {

constexpr uint32_t kOff = 0xFFFFFFFF;

struct Settings {
    uint32_t tint1Colour = kOff;
    int32_t tint1Level = 0;
    uint32_t tint2Colour = kOff;
    int32_t tint2Level = 0;
    bool greyscale = false;
    bool invert = false;
    bool smooth = false;
    bool dither = false;
    int32_t key = -1;
    bool enabled = true;
};

ColorEffect Configured(const Settings& s) {
    ColorEffect effect;
    effect.tint1Colour = s.tint1Colour;
    effect.tint1Level = s.tint1Level;
    effect.tint2Colour = s.tint2Colour;
    effect.tint2Level = s.tint2Level;
    effect.greyscale = s.greyscale;
    effect.invert = s.invert;
    effect.smooth = s.smooth;
    effect.dither = s.dither;
    effect.keyColour = s.key;
    effect.enabled = s.enabled;
    return effect;
}

struct SingleCase {
    const char* name;
    Settings settings;
    uint16_t source;
    uint16_t destination;
    uint16_t expected;
};

// Tints: the level shifted right 3 gives the distance moved in 32nds, in the
// spread form with unsigned wrap-around, so a channel moving down may lose
// one more step through the borrow from the gap above it.
const SingleCase kSingleCases[] = {
    {"disabled passes the source", {.tint1Colour = 0xFFFF, .tint1Level = 255, .enabled = false}, 0x1234, 0x5678, 0x1234},
    {"enabled with nothing on keeps the destination", {}, 0x1234, 0x5678, 0x5678},
    // 31/32 of the way from black to white: red 30, green 61, blue 30.
    {"black toward white at 255", {.tint1Colour = 0xFFFF, .tint1Level = 255}, 0x0000, 0x5678, 0xF7BE},
    // 16/32: red 15, green 31, blue 15.
    {"black toward white at 128", {.tint1Colour = 0xFFFF, .tint1Level = 128}, 0x0000, 0x5678, 0x7BEF},
    // 31 - 15.5 floors to 15, 63 - 31.5 to 31.
    {"white toward black at 128", {.tint1Colour = 0x0000, .tint1Level = 128}, 0xFFFF, 0x5678, 0x7BEF},
    // 8/32: red and blue 31 - 7.75 -> 23, green 63 - 15.75 -> 47.
    {"white toward black at 64", {.tint1Colour = 0x0000, .tint1Level = 64}, 0xFFFF, 0x5678, 0xBDF7},
    // Every channel falls by 31/32 and borrows: red 0, green 1, blue 0.
    {"white toward black at 255", {.tint1Colour = 0x0000, .tint1Level = 255}, 0xFFFF, 0x5678, 0x0020},
    // Red 2 -> 2 + (31 - 2) x 25 / 32 = 24; green 17 falls by 17 x 25 / 32
    // to 3 (borrowing); blue 20 falls to 4.
    {"toward red at 200", {.tint1Colour = 0xF800, .tint1Level = 200}, 0x1234, 0x5678, 0xC064},
    // A level below 8 moves nothing, but the tint's result is the output.
    {"level 7 leaves the colour", {.tint1Colour = 0xFFFF, .tint1Level = 7}, 0x1234, 0x5678, 0x1234},
    {"second tint alone", {.tint2Colour = 0x0000, .tint2Level = 128}, 0xFFFF, 0x5678, 0x7BEF},
    // First toward magenta at 100 (weight 12) gives 0x5CEB, then halfway to
    // black: red 11 -> 5, green 39 -> 19, blue 11 -> 5.
    {"both tints in turn",
     {.tint1Colour = 0xF81F, .tint1Level = 100, .tint2Colour = 0x0000, .tint2Level = 128}, 0x07E0, 0x5678, 0x2A65},
    // (red + top 5 bits of green + blue) / 3 in all three channels.
    {"greyscale of red", {.greyscale = true}, 0xF800, 0x5678, 0x528A},
    {"greyscale of green", {.greyscale = true}, 0x07E0, 0x5678, 0x528A},
    {"greyscale of white keeps green's low bit clear", {.greyscale = true}, 0xFFFF, 0x5678, 0xFFDF},
    {"greyscale after a tint", {.tint1Colour = 0xFFFF, .tint1Level = 255, .greyscale = true}, 0x0000, 0x5678,
     0xF79E},
    // Channels widened to 8 bits, then 255 - v: black to white, white to black.
    {"inverted black", {.invert = true}, 0x0000, 0x5678, 0xFFFF},
    {"inverted white", {.invert = true}, 0xFFFF, 0x5678, 0x0000},
    {"inverted red", {.invert = true}, 0xF800, 0x5678, 0x07FF},
    {"inverted green", {.invert = true}, 0x07E0, 0x5678, 0xF81F},
    {"inverted blue", {.invert = true}, 0x001F, 0x5678, 0xFFE0},
    // Red 16 -> 128 -> 127 -> 15; green 32 -> 128 -> 127 -> 31; blue 16 -> 15.
    {"inverted middle grey", {.invert = true}, 0x8410, 0x5678, 0x7BEF},
    {"inverted 0x1234", {.invert = true}, 0x1234, 0x5678, 0xEDCB},
    {"key with every effect on",
     {.tint1Colour = 0xFFFF, .tint1Level = 255, .tint2Colour = 0, .tint2Level = 255, .greyscale = true,
      .invert = true, .smooth = true, .dither = true, .key = 0x1234},
     0x1234, 0x5678, 0x5678},
    {"key of a disabled effect", {.key = 0x1234, .enabled = false}, 0x1234, 0x5678, 0x5678},
    {"a pixel other than the key", {.invert = true, .key = 0x1234}, 0x0000, 0x5678, 0xFFFF},
    // Without a key (negative) no colour is transparent, white included.
    {"no key: white is tinted", {.tint1Colour = 0x0000, .tint1Level = 128, .key = -1}, 0xFFFF, 0x5678, 0x7BEF},
    {"no key: black is inverted", {.invert = true, .key = -1}, 0x0000, 0x5678, 0xFFFF},
};

TEST(ColorEffectTest, SinglePixels) {
    for (const SingleCase& c : kSingleCases) {
        ColorEffect effect = Configured(c.settings);
        EXPECT_EQ(effect.Apply(c.source, c.destination), c.expected) << c.name;
    }
}

struct RowCase {
    const char* name;
    Settings settings;
    std::vector<uint16_t> sources;
    std::vector<uint16_t> destinations;
    std::vector<uint16_t> expected;
};

// Smoothing keeps three running averages: each becomes
// trunc(channel x 0.4 + average x 0.6), from 0 at the start of a row.
// Over white: red and blue 12, 19, 23; green 25, 40, 49.
const RowCase kRowCases[] = {
    {"smoothing along a row of white", {.smooth = true}, {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0},
     {0x632C, 0x9D13, 0xBE37}},
    // Back down over black: 23 x 0.6 = 13.8 -> 13, 49 x 0.6 = 29.4 -> 29.
    {"smoothing falls back over black", {.smooth = true}, {0xFFFF, 0xFFFF, 0xFFFF, 0x0000}, {0, 0, 0, 0},
     {0x632C, 0x9D13, 0xBE37, 0x6BAD}},
    // Smoothing follows the inverted colour: black inverts to white.
    {"smoothing after inversion", {.invert = true, .smooth = true}, {0x0000, 0x0000}, {0x1111, 0x2222},
     {0x632C, 0x9D13}},
    // The first visited pixel keeps the destination, the next takes the
    // effect's colour, and so on.
    {"dither alone alternates destination and source", {.dither = true}, {0x1111, 0x2222, 0x3333, 0x4444},
     {0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD}, {0xAAAA, 0x2222, 0xCCCC, 0x4444}},
    {"dither with inversion", {.invert = true, .dither = true}, {0x0000, 0x0000, 0xFFFF, 0xFFFF},
     {0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD}, {0xAAAA, 0xFFFF, 0xCCCC, 0x0000}},
    // On the pixels dither draws, the running colour is used, not the
    // smoothing output; the averages still move on every pixel.
    {"dither drops the smoothing output", {.smooth = true, .dither = true}, {0xFFFF, 0xFFFF, 0xFFFF},
     {0xAAAA, 0xBBBB, 0xCCCC}, {0xAAAA, 0xFFFF, 0xCCCC}},
    // A keyed pixel leaves the toggle as it is: the next pixel keeps the
    // destination again.
    {"a keyed pixel does not turn the dither", {.dither = true, .key = 0x0001}, {0x1111, 0x0001, 0x2222, 0x3333},
     {0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD}, {0xAAAA, 0xBBBB, 0x2222, 0xDDDD}},
};

TEST(ColorEffectTest, RunsOfPixelsCarryTheAveragesAndTheToggle) {
    for (const RowCase& c : kRowCases) {
        ColorEffect effect = Configured(c.settings);
        std::vector<uint16_t> actual;
        for (size_t i = 0; i < c.sources.size(); ++i) actual.push_back(effect.Apply(c.sources[i], c.destinations[i]));
        EXPECT_EQ(actual, c.expected) << c.name;
    }
}

TEST(ColorEffectTest, ResetSwitchesEverythingOff) {
    ColorEffect effect = Configured({.tint1Colour = 0xFFFF, .tint1Level = 255, .tint2Colour = 0, .tint2Level = 9,
                                     .greyscale = true, .invert = true, .smooth = true, .dither = true, .key = 5});
    (void)effect.Apply(0x1234, 0);
    effect.Reset();
    EXPECT_EQ(effect.tint1Colour, kOff);
    EXPECT_EQ(effect.tint2Colour, kOff);
    EXPECT_EQ(effect.tint1Level, 0);
    EXPECT_EQ(effect.tint2Level, 0);
    EXPECT_EQ(effect.smooth | effect.invert | effect.greyscale | effect.dither, 0u);
    EXPECT_LT(effect.keyColour, 0);
    EXPECT_EQ(effect.enabled, 0);
    EXPECT_EQ(effect.averageRed | effect.averageGreen | effect.averageBlue | effect.ditherToggle, 0);
    // Switched off, it passes sources through, the former key included.
    EXPECT_EQ(effect.Apply(0x0005, 0x7777), 0x0005);
}

}  // namespace
}  // namespace qob
