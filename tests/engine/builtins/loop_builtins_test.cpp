// tests/engine/builtins/loop_builtins_test.cpp
// explode (pieces, their order, places and pixels, and the inputs that make
// none), g_drawlist (records by id, sprites and pixels, items that are no
// record), getkeylist (the copy the variable owns) and processsprites; the
// pieces of explode and the records of g_drawlist also on the whole screen,
// read back through the window and compared with a picture built by hand.

#include "engine/builtins/loop_builtins.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/canvas.h"
#include "display/display_canvas.h"
#include "display/display_test_support.h"
#include "display/drawing.h"
#include "display/pixel_buffer.h"
#include "display/pixel_surface.h"
#include "engine/loop/game_loop.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_images.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/startup/graphics_startup.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "platform/gdi.h"
#include "platform/window_manager.h"
#include "runtime/memory/value_blocks.h"
#include "runtime/values/list_values.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/vm.h"
#include "windows/event_calls.h"
#include "../loop/game_loop_support.h"

namespace qob {
namespace {

// keys: a structure given the key list twice, then a plain number.
constexpr const char* kLoopBuiltinProcedures = R"(
FORCELINK FUNC keys(w$, m$, a$, b$)
  GLOBAL(k$, n$);
  struct(k$, "a", -8, "b", -8);
  getkeylist(k$);
  getkeylist(k$);
  t$ = "";
  FOR (i$, 0, 15)
    t$ = t$ + " " + peek(addr(k$) + 2 * i$, -2);
  END;
  showmessage("keys", t$);
  n$ = 5;
  getkeylist(n$);
  showmessage("plain ", n$);
  RETURN(1);
END;
FORCELINK FUNC process(w$, m$, refresh$, light$)
  processsprites(refresh$, light$);
  RETURN(1);
END;
)";

constexpr uint16_t kKey = 0xF81F;

class LoopBuiltinsTest : public testing::GameLoopTest {
protected:
    void SetUp() override {
        GameLoopTest::SetUp();
        application = Load(kLoopBuiltinProcedures);
        StartGame(nullptr, 10, 0);
        list = RequireVariable(LocalVariableList, "PIECES$");
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        ReleaseVariable(CurrentContext, list, false, false);
        GameLoopTest::TearDown();
    }

    // A sprite at (x, y) showing a width x height picture whose pixel (x, y)
    // is Pattern(x, y), with the colour key kKey.
    static uint16_t Pattern(int32_t x, int32_t y) { return static_cast<uint16_t>(x * 131 + y * 7 + 1); }
    Sprite* PictureSprite(double x, double y, int32_t width, int32_t height) {
        PixelSurface* surface = NewSurface(width, height);
        EXPECT_NE(surface, nullptr);
        for (int32_t py = 0; py < height; ++py)
            for (int32_t px = 0; px < width; ++px) *PixelAt(*surface->buffer, px, py) = Pattern(px, py);
        surface->colorKey = kKey;
        Sprite* sprite = CreateSprite();
        SetSpriteSurface(sprite, surface, 1, 0);
        sprite->ownsImage = 1;
        sprite->x = x;
        sprite->y = y;
        RefreshSpriteRect(sprite);
        return sprite;
    }
    std::vector<double> Items() {
        std::vector<double> items;
        if (!list->currentNode) return items;
        for (ListNode* node = ListFirst(list->currentNode); node; node = node->next) items.push_back(node->value);
        return items;
    }
    void AddNumber(double value) {
        list->flags |= kVarList;
        ListNode* node = ListAppend(list->currentNode);
        list->currentNode = node;
        FillNewNumberItem(list, value);
    }
    // An item holding a block of the words (or of size bytes, the words first).
    void AddRecord(std::vector<int32_t> words, size_t size = 20) {
        list->flags |= kVarList;
        auto* block = static_cast<char*>(AllocateValueBlock(size));
        std::memcpy(block, words.data(), std::min(size, words.size() * 4));
        ListNode* node = ListAppend(list->currentNode);
        list->currentNode = node;
        FillNewListItem(list, block, 0.0, kVarOwnsData);
    }

    // The composed screen (the game covers it, the task bar hidden), its
    // channels cut to 5-6-5 bits.
    static testing::Picture Screen() {
        (void)platform::ComposeScreen();
        const platform::Surface32& screen = platform::ScreenSurface();
        testing::Picture shown(screen.width, screen.height);
        for (int32_t y = 0; y < screen.height; ++y)
            for (int32_t x = 0; x < screen.width; ++x)
                shown.At(x, y) = platform::PixelTo565(screen.pixels[size_t(y) * size_t(screen.stride) + size_t(x)]);
        return shown;
    }

    VariableRecord* list = nullptr;
};

// A 64 x 32 picture at (100, 50) cut by each row's counts: pieces column by
// column, each column top to bottom, hidden, owning a copy of their piece,
// at the piece's place; the first item current.
TEST_F(LoopBuiltinsTest, ExplodeCutsThePictureColumnByColumn) {
    struct Case {
        int32_t across, down;
        int32_t pieceWidth, pieceHeight;
    };
    const Case cases[] = {{4, 2, 16, 16}, {1, 1, 64, 32}, {3, 1, 21, 32}, {64, 32, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.across) + " x " + std::to_string(c.down));
        Sprite* source = PictureSprite(100, 50, 64, 32);
        AddNumber(99);  // emptied first
        const int32_t made = ExplodeSprite(source, c.across, c.down, list);
        ASSERT_EQ(made, c.across * c.down);
        const std::vector<double> items = Items();
        ASSERT_EQ(items.size(), size_t(made));
        EXPECT_EQ(list->value, items[0]) << "the first item is current";
        size_t index = 0;
        for (int32_t column = 0; column < c.across; ++column)
            for (int32_t row = 0; row < c.down; ++row, ++index) {
                const Sprite* piece = SpriteFromHandle(static_cast<int32_t>(items[index]));
                ASSERT_TRUE(IsLiveSprite(piece));
                EXPECT_EQ(piece->visible, 0);
                EXPECT_EQ(piece->ownsImage, 1);
                EXPECT_EQ(piece->x, 100 + column * c.pieceWidth);
                EXPECT_EQ(piece->y, 50 + row * c.pieceHeight);
                EXPECT_EQ(piece->width, c.pieceWidth);
                EXPECT_EQ(piece->height, c.pieceHeight);
                EXPECT_EQ(piece->frameRects[0], (Rect{0, 0, c.pieceWidth, c.pieceHeight}));
                ASSERT_NE(piece->image, source->image);
                EXPECT_EQ(piece->image->colorKey, kKey);
                const PixelBuffer& pixels = *piece->image->buffer;
                ASSERT_EQ(pixels.width, c.pieceWidth);
                ASSERT_EQ(pixels.height, c.pieceHeight);
                bool same = true;
                for (int32_t y = 0; y < c.pieceHeight; ++y)
                    for (int32_t x = 0; x < c.pieceWidth; ++x)
                        same = same && *PixelAt(pixels, x, y) ==
                                           Pattern(column * c.pieceWidth + x, row * c.pieceHeight + y);
                EXPECT_TRUE(same) << "piece " << column << ", " << row;
            }
        EXPECT_EQ(SceneDirty, 1);
        EXPECT_EQ(LightDirty, 1);
        EXPECT_EQ(RebuildDrawList, 1);
        ClearSpritesNow(false);
    }
}

// No pieces, the list emptied, for counts below 1, a sprite without a
// picture, pieces smaller than a pixel, and graphics off.
TEST_F(LoopBuiltinsTest, ExplodeMakesNothingFromWhatCannotBeCut) {
    struct Case {
        const char* what;
        bool picture;
        int32_t across, down;
        bool graphicsOff;
    };
    const Case cases[] = {
        {"across 0", true, 0, 2, false},      {"down 0", true, 2, 0, false},
        {"negative", true, -4, 2, false},     {"no picture", false, 2, 2, false},
        {"wider than the picture", true, 65, 1, false}, {"taller than the picture", true, 1, 33, false},
        {"graphics off", true, 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sprite* source = c.picture ? PictureSprite(0, 0, 64, 32) : CreateSprite();
        AddNumber(99);
        if (c.graphicsOff) EnterGraphicsOff();  // the sprites stay
        EXPECT_EQ(ExplodeSprite(source, c.across, c.down, list), 0);
        EXPECT_EQ(Items(), std::vector<double>{});
        EXPECT_NE(list->flags & kVarList, 0u);
        ClearSpritesNow(false);
    }
    EXPECT_EQ(ExplodeSprite(nullptr, 2, 2, list), 0);
}

// The pieces shown by a frame of the loop, each moved from its place by 3
// pixels per column and 2 per row, the source hidden: on the screen the
// picture falls apart along the cuts, the map colour between the pieces.
TEST_F(LoopBuiltinsTest, ExplodedPiecesShowThePictureOnTheScreen) {
    struct Case {
        int32_t across, down;
    };
    const Case cases[] = {{4, 2}, {3, 1}, {8, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.across) + " x " + std::to_string(c.down));
        Sprite* source = PictureSprite(100, 50, 64, 32);
        source->visible = 0;
        ASSERT_EQ(ExplodeSprite(source, c.across, c.down, list), c.across * c.down);
        const int32_t pieceWidth = 64 / c.across;
        const int32_t pieceHeight = 32 / c.down;
        const std::vector<double> items = Items();
        testing::Picture expected(240, 320, 0x1234);
        size_t index = 0;
        for (int32_t column = 0; column < c.across; ++column)
            for (int32_t row = 0; row < c.down; ++row, ++index) {
                Sprite* piece = SpriteFromHandle(static_cast<int32_t>(items[index]));
                ASSERT_TRUE(IsLiveSprite(piece));
                piece->visible = 1;
                piece->x += column * 3;
                piece->y += row * 2;
                RefreshSpriteRect(piece);
                UpdateNeedsFullDraw(piece);
                for (int32_t y = 0; y < pieceHeight; ++y)
                    for (int32_t x = 0; x < pieceWidth; ++x)
                        expected.Set(100 + column * (pieceWidth + 3) + x, 50 + row * (pieceHeight + 2) + y,
                                     Pattern(column * pieceWidth + x, row * pieceHeight + y));
            }
        MapColour = 0x1234;
        SceneDirty = 1;
        RebuildDrawList = 1;
        RunTimeLimit = 1;
        framesPresented = 0;
        RunGameLoop();
        ASSERT_EQ(framesPresented, 1);
        EXPECT_TRUE(testing::SamePicture(Screen(), expected));
        ClearSpritesNow(false);
    }
}

// The records of each id drawn in a scene over a cleared canvas and
// presented: the whole screen shows just their pixels and the sprite's box.
TEST_F(LoopBuiltinsTest, DrawListRecordsShowOnTheScreen) {
    Sprite* box = CreateSprite();
    box->width = 3;
    box->height = 2;
    box->colour = 0x001F;
    RefreshSpriteRect(box);
    UpdateNeedsFullDraw(box);
    AddRecord({0, 7, 5, 6, 0x1111});
    AddRecord({0, 8, 239, 319, 0x2222});
    AddRecord({SpriteHandle(box), 7, 20, 30, 0});
    AddRecord({0, 7, 40, 40, 0x3333}, 16);  // too short: not a record
    AddNumber(12345);
    struct Case {
        int32_t id;
        std::vector<std::pair<Rect, uint16_t>> shown;
    };
    const Rect boxAt{20, 30, 23, 32};
    const Case cases[] = {
        {0, {{Rect{5, 6, 6, 7}, 0x1111}, {Rect{239, 319, 240, 320}, 0x2222}, {boxAt, 0x001F}}},
        {7, {{Rect{5, 6, 6, 7}, 0x1111}, {boxAt, 0x001F}}},
        {8, {{Rect{239, 319, 240, 320}, 0x2222}}},
        {9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_NE(CanvasBeginScene(GameDisplay), nullptr);
        CanvasClear(GameCanvas, 0);
        DrawRecordList(list, c.id);
        (void)CanvasUpdate(GameDisplay, nullptr);
        testing::Picture expected(240, 320, 0);
        for (const auto& [r, colour] : c.shown)
            for (int32_t y = r.top; y < r.bottom; ++y)
                for (int32_t x = r.left; x < r.right; ++x) expected.At(x, y) = colour;
        EXPECT_TRUE(testing::SamePicture(Screen(), expected));
    }
}

// Records drawn in a scene: id 0 every record, another id only its own; a
// sprite record draws the sprite at its (x, y), a record without a sprite
// sets one pixel; a block shorter than a record and a plain number are
// passed over (reading them would go past their end).
TEST_F(LoopBuiltinsTest, DrawListDrawsTheRecordsOfAnId) {
    Sprite* box = CreateSprite();
    box->width = 3;
    box->height = 2;
    box->colour = 0x001F;
    RefreshSpriteRect(box);
    UpdateNeedsFullDraw(box);
    AddRecord({0, 7, 5, 6, 0x1111});
    AddRecord({0, 8, 9, 9, 0x2222});
    AddRecord({SpriteHandle(box), 7, 20, 30, 0});
    AddRecord({0, 7, 40, 40, 0x3333}, 16);  // too short: not a record
    AddNumber(12345);
    AddRecord({0, 7, 41, 41, 0x4444, 77}, 24);  // longer: the first five words count
    struct Case {
        int32_t id;
        std::vector<std::pair<Point, uint16_t>> pixels;
    };
    const Case cases[] = {
        {0,
         {{{5, 6}, 0x1111},
          {{9, 9}, 0x2222},
          {{20, 30}, 0x001F},
          {{22, 31}, 0x001F},
          {{23, 31}, 0},
          {{40, 40}, 0},
          {{41, 41}, 0x4444}}},
        {7, {{{5, 6}, 0x1111}, {{9, 9}, 0}, {{20, 30}, 0x001F}, {{40, 40}, 0}, {{41, 41}, 0x4444}}},
        {8, {{{5, 6}, 0}, {{9, 9}, 0x2222}, {{20, 30}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_NE(CanvasBeginScene(GameDisplay), nullptr);
        CanvasClear(GameCanvas, 0);
        DrawRecordList(list, c.id);
        for (const auto& [at, colour] : c.pixels)
            EXPECT_EQ(GetPixel565(GameCanvas, at.x, at.y), colour) << at.x << ", " << at.y;
        (void)CanvasUpdate(GameDisplay, nullptr);
    }
}

// The structure gets its own 32-byte copy of the key map each time (the
// previous one freed), owned by it; a plain number is left alone.
TEST_F(LoopBuiltinsTest, GetKeyListGivesAStructureItsOwnCopy) {
    for (int32_t i = 0; i < 16; ++i) DeviceKeyMap[i] = static_cast<uint16_t>(0x70 + i);
    (void)Lines();
    EXPECT_EQ(RunWindowEventProcedure(application, Procedure(application, "keys"), 0, 0, 0, 0), 1);
    (void)Lines();
    const int64_t blocksBefore = LiveValueBlocks();
    EXPECT_EQ(RunWindowEventProcedure(application, Procedure(application, "keys"), 0, 0, 0, 0), 1);
    std::string expected = "keys";
    for (int32_t i = 0; i < 16; ++i) expected += " " + std::to_string(0x70 + i);
    EXPECT_EQ(Lines(), (std::vector<std::string>{expected, "plain 5"}));
    const VariableRecord* keys = FindNamedItem(application->globalHead, "K$");
    ASSERT_NE(keys, nullptr);
    EXPECT_NE(keys->flags & kVarOwnsData, 0u);
    EXPECT_EQ(keys->flags & kVarHandedOver, 0u);
    EXPECT_NE(keys->flags & kVarStructure, 0u);
    EXPECT_EQ(LiveValueBlocks(), blocksBefore) << "a second run holds no more: each copy replaced frees the last";
}

// processsprites: refresh lists the sprites as a frame would and asks for
// the draw list to be rebuilt; light runs the light pass and asks for it
// again; (0, 0) does nothing.
TEST_F(LoopBuiltinsTest, ProcessSpritesRefreshesAndLightsAsAsked) {
    struct Case {
        int32_t refresh, light;
        bool listed;
        uint8_t rebuild, lightDirty;
    };
    const Case cases[] = {{0, 0, false, 0, 0}, {1, 0, true, 1, 0}, {0, 1, false, 0, 1}, {1, 1, true, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.refresh) + ", " + std::to_string(c.light));
        ClearSpritesNow(false);
        FreeDrawList();
        Sprite* sprite = CreateSprite();
        sprite->width = sprite->height = 4;
        RefreshSpriteRect(sprite);
        SceneDirty = 1;
        RebuildDrawList = 0;
        LightDirty = 0;
        EXPECT_EQ(RunWindowEventProcedure(application, Procedure(application, "process"), 0, 0, c.refresh, c.light),
                  1);
        EXPECT_EQ(sprite->drawNode != nullptr, c.listed);
        EXPECT_EQ(RebuildDrawList, c.rebuild);
        EXPECT_EQ(LightDirty, c.lightDirty);
    }
}

}  // namespace
}  // namespace qob
