// tests/engine/sprites/sprite_test_support.h
// What the sprite tests share: an engine world reset before and after each
// test (no sprites, no draw list, a 240 x 320 screen at origin 0, no light),
// sprites placed by hand, and the list read back as creation orders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/sprites/draw_list.h"
#include "engine/sprites/render_passes.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_links.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/sprites/viewport.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "windows/game_link.h"

namespace qob::testing {

// Puts the sprites' world back to empty: every sprite deleted without its
// events, the draw list freed, flags, marks and world settings cleared.
inline void ResetSpriteWorld() {
    ClearSpritesNow(false);
    FreeDrawList();
    ResetSpriteLinks();
    LightDirty = SceneDirty = RebuildDrawList = 0;
    GameDirtyRects = {};
    HoveredSprite = nullptr;
    // Drawing or an event may leave the sprite it was at; cleared, it would dangle.
    CurrentSprite = nullptr;
    WorldOriginX = WorldOriginY = 0;
    AmbientLight = 0;
    IsoDisplay = 0;
    BackSprite = nullptr;
    BackSpriteDirty = 0;
    ScreenWidth = 240;
    ScreenHeight = 320;
    ScreenRect = {0, 0, 240, 320};
    SetViewportRect();
}

class SpriteWorldTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSpriteWorld(); }
    void TearDown() override { ResetSpriteWorld(); }
};

// A sprite of that size at (x, y), its rectangle computed.
inline Sprite* PlaceSprite(double x, double y, int32_t width = 10, int32_t height = 10) {
    Sprite* sprite = CreateSprite();
    sprite->x = x;
    sprite->y = y;
    sprite->width = width;
    sprite->height = height;
    RefreshSpriteRect(sprite);
    return sprite;
}

// The list from head to tail as creation orders, checking the links both ways.
inline std::vector<int32_t> ListOrders() {
    std::vector<int32_t> orders;
    const Sprite* previous = nullptr;
    for (const Sprite* s = SpriteListHead; s; s = s->older) {
        EXPECT_EQ(s->newer, previous) << "newer link of sprite " << s->creationOrder;
        orders.push_back(s->creationOrder);
        previous = s;
    }
    EXPECT_EQ(SpriteListTail, previous) << "tail";
    return orders;
}

// The draw list front to back as creation orders; every node's sprite names
// that node as its drawNode.
inline std::vector<int32_t> DrawOrders() {
    std::vector<int32_t> orders;
    for (const SpriteRefNode* node = DrawListHead; node; node = node->next) {
        EXPECT_EQ(node->sprite->drawNode, node) << "drawNode of sprite " << node->sprite->creationOrder;
        if (node->next) {
            EXPECT_EQ(node->next->previous, node);
        }
        orders.push_back(node->sprite->creationOrder);
    }
    return orders;
}

}  // namespace qob::testing
