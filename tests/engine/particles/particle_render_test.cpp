// tests/engine/particles/particle_render_test.cpp
// Particles drawn into a small framed target and compared pixel by pixel
// with the sprite's frame copied, blended or turned at each particle's place
// less the origin; particles of other groups or without a sprite are not
// drawn; and the paint pass and the step reach particles through their links.

#include <gtest/gtest.h>

#include "display/blend.h"
#include "display/canvas.h"
#include "display/display_test_support.h"
#include "engine/loop/game_loop.h"
#include "engine/loop/process_step.h"
#include "engine/particles/particle.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_images.h"
#include "../sprites/sprite_test_support.h"

namespace qob {
namespace {

using testing::FramedTarget;
using testing::Picture;
using testing::SamePicture;
using testing::SourcePicture;
using testing::TestCanvas;

constexpr int32_t kWidth = 40;
constexpr int32_t kHeight = 30;
constexpr uint16_t kParticleBackground = 0x8421;
constexpr int32_t kFrameW = 6;
constexpr int32_t kFrameH = 5;

class ParticleRenderTest : public testing::SpriteWorldTest {
protected:
    void SetUp() override {
        SpriteWorldTest::SetUp();
        ScreenWidth = kWidth;
        ScreenHeight = kHeight;
        ScreenRect = {0, 0, kWidth, kHeight};
        SetViewportRect();
        GameCanvas = canvas;
        PixelSurface* surface = NewSurface(strip.width, strip.height);
        for (int32_t y = 0; y < strip.height; ++y)
            for (int32_t x = 0; x < strip.width; ++x) *PixelAt(*surface->buffer, x, y) = strip.At(x, y);
        sprite = CreateSprite();
        SetSpriteSurface(sprite, surface, 2, 0);
        sprite->ownsImage = 1;
        sprite->x = 100;  // the sprite itself is never drawn here
        RefreshSpriteRect(sprite);
    }
    void TearDown() override {
        ShutdownParticles(false);
        GameCanvas = nullptr;
        SpriteWorldTest::TearDown();
    }
    Particle* Make(int32_t group, double x, double y, int32_t frame = 0, int32_t alpha = -1) {
        Particle* p = CreateParticle(group, sprite, x, y, 0, 0, 0, 0, 10, 0, -1, 0, 0);
        p->x = x;  // creation truncates; drawing truncates again
        p->y = y;
        p->index = frame;
        p->alpha = alpha;
        return p;
    }
    // Frame f of the strip written at (x, y) through the pixel rule.
    template <typename Rule>
    void Put(int32_t frame, int32_t x, int32_t y, Rule rule) {
        for (int32_t j = 0; j < kFrameH; ++j)
            for (int32_t i = 0; i < kFrameW; ++i) {
                if (x + i < 0 || y + j < 0 || x + i >= kWidth || y + j >= kHeight) continue;
                expected.Set(x + i, y + j, rule(strip.At(frame * kFrameW + i, j), expected.At(x + i, y + j), i, j));
            }
    }
    void Copy(int32_t frame, int32_t x, int32_t y) {
        Put(frame, x, y, [](uint16_t s, uint16_t, int32_t, int32_t) { return s; });
    }

    Picture strip = SourcePicture(2 * kFrameW, kFrameH, 5);
    Sprite* sprite = nullptr;
    FramedTarget target{kWidth, kHeight, kParticleBackground};
    TestCanvas canvas{&target.surface};
    Picture expected{kWidth, kHeight, kParticleBackground};
};

TEST_F(ParticleRenderTest, EachParticleShowsItsFrameAtItsPlaceLessTheOrigin) {
    Make(1, 3.9, 4.2, 0);
    Make(1, 20, 10, 1);
    Make(2, 30.5, 22, 1);
    Make(1, -2, 27, 0);  // cut by the screen's edges
    WorldOriginX = 1.5;
    WorldOriginY = -1;
    RenderParticles(0);
    Copy(0, 2, 5);
    Copy(1, 19, 11);
    Copy(1, 29, 23);
    Copy(0, -3, 28);
    EXPECT_TRUE(SamePicture(target.Pixels(), expected));
    EXPECT_TRUE(target.FrameIntact());
}

TEST_F(ParticleRenderTest, OnlyTheGroupAskedForIsDrawnAndNeverAParticleWithoutASprite) {
    Make(1, 2, 2, 0);
    Make(2, 12, 2, 1);
    Particle* ghost = Make(1, 22, 2, 0);
    ghost->sprite = nullptr;
    Particle* missing = Make(1, 22, 12, 7);  // a frame the sprite lacks
    (void)missing;
    RenderParticles(1);
    Copy(0, 2, 2);
    EXPECT_TRUE(SamePicture(target.Pixels(), expected));
}

TEST_F(ParticleRenderTest, AlphaBlendsTheFrameOverWhatIsThere) {
    Make(1, 4, 4, 0, 128);
    Make(1, 20, 4, 1, 64);
    RenderParticles(0);
    Put(0, 4, 4, [](uint16_t s, uint16_t d, int32_t, int32_t) { return Blend(s, d, 128); });
    Put(1, 20, 4, [](uint16_t s, uint16_t d, int32_t, int32_t) { return Blend(s, d, 64); });
    EXPECT_TRUE(SamePicture(target.Pixels(), expected));
}

// A half turn shows the frame upside down and mirrored in its own box.
TEST_F(ParticleRenderTest, AHalfTurnShowsTheFrameTurnedInItsBox) {
    Particle* p = Make(1, 10, 10, 1);
    p->angle = 180;
    RenderParticles(0);
    Put(1, 10, 10, [this](uint16_t, uint16_t, int32_t i, int32_t j) {
        return strip.At(kFrameW + (kFrameW - 1 - i), kFrameH - 1 - j);
    });
    EXPECT_TRUE(SamePicture(target.Pixels(), expected));
}

TEST_F(ParticleRenderTest, ThePaintPassAndTheStepReachParticlesThroughTheirLinks) {
    ResetProcessStepLinks();
    PaintPassCalls savedPaint = PaintPassLinks;
    InstallParticleLinks();
    Particle* p = Make(1, 5, 5, 1);
    p->velX = 3;
    ProcessStepLinks.moveParticles();
    EXPECT_EQ(p->x, 8);
    EXPECT_EQ(p->index, 0);  // animation speed 0: a frame a step, past the last back to the first
    PaintPassLinks.drawParticles();
    Copy(0, 8, 5);
    EXPECT_TRUE(SamePicture(target.Pixels(), expected));
    // The sprite's deletion takes its particles.
    DeleteSprite(sprite);
    sprite = nullptr;
    EXPECT_EQ(CountParticles(0), 0);
    ResetProcessStepLinks();
    PaintPassLinks = savedPaint;
}

}  // namespace
}  // namespace qob
