// tests/engine/builtins/handle_checks_test.cpp
// Sprite, surface and font built-ins given numbers that name no live record
// of their kind (0, -1, a number naming nothing, a deleted sprite, a freed
// surface, a font freed twice, a record of another kind, a stale number
// after its record was freed and another made): each does nothing, pushes
// its "none" result and touches no memory (the sanitizer build checks the
// last); the live records of the game stay as they were.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "display/display_canvas.h"
#include "display/pixel_buffer.h"
#include "display/pixel_surface.h"
#include "engine/builtins/font_builtins.h"
#include "engine/builtins/frame_drawing_builtins.h"
#include "engine/builtins/sprite_builtins.h"
#include "engine/builtins/sprite_property_builtins.h"
#include "engine/builtins/sprite_query_builtins.h"
#include "engine/builtins/surface_builtins.h"
#include "engine/fonts/gdi_font.h"
#include "engine/fonts/vga_font_loading.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_images.h"
#include "engine/state/graphics_state.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/value_stack.h"
#include "../loop/game_loop_support.h"

namespace qob {
namespace {

using Handler = void (*)();

// Turns a record pointer into the handle number a built-in takes. It keeps the pointer's low 32
// bits as an unsigned value and makes a double of them, so a record at address 0x1000 gives
// 4096.0.
double Number(const void* record) { return static_cast<double>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record))); }

// Each kind is a separate bit, so BadHandle::badFor can hold a set of kinds and a test checks
// membership with &. For example, kSprite | kSurface (3) & kGdiFont (4) is 0, so that pairing is
// skipped.
enum Kind : unsigned { kSprite = 1, kSurface = 2, kGdiFont = 4, kVgaFont = 8 };

// A built-in called with a handle: the arguments that follow it, and what
// it pushes for none (nothing, or one number).
struct Sample {
    const char* name;
    Kind kind;
    // The built-in reads every argument from the value stack of CurrentContext, so a test pushes
    // them before the call.
    Handler handler;
    std::vector<double> after;  // arguments after the handle
    // True when the built-in leaves one number on the stack even for a bad handle. The test then
    // pops that number and compares it with none.
    bool pushes;
    // The value expected for a bad handle: -1 for the colour mask queries, 0 for every other
    // sample.
    double none;
    bool textFirst = false;     // the font text built-ins take a text after the handle
};

// Built once as a function-local static, so every test and every loop iteration shares the same
// sample list.
const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = {
        {"spritex", kSprite, Builtin_spritex, {}, true, 0},
        {"spritewidth", kSprite, Builtin_spritewidth, {}, true, 0},
        {"setspritex", kSprite, Builtin_setspritex, {1234.5}, false, 0},
        {"movesprite", kSprite, Builtin_movesprite, {5, 6}, false, 0},
        {"issprite", kSprite, Builtin_issprite, {}, true, 0},
        {"spriteparent", kSprite, Builtin_spriteparent, {}, true, 0},
        {"spritecolormask", kSprite, Builtin_spritecolormask, {}, true, -1},
        {"spriteoptions", kSprite, Builtin_spriteoptions, {}, true, 0},
        {"spriteangle", kSprite, Builtin_spriteangle, {}, true, 0},
        {"setspriteangle", kSprite, Builtin_setspriteangle, {45}, false, 0},
        {"showsprite", kSprite, Builtin_showsprite, {0}, false, 0},
        {"setspritetimer", kSprite, Builtin_setspritetimer, {1, 100, 7}, false, 0},
        {"spritesurface", kSprite, Builtin_spritesurface, {}, true, 0},
        {"clonesprite", kSprite, Builtin_clonesprite, {}, true, 0},
        {"delsprite", kSprite, Builtin_delsprite, {}, false, 0},
        {"rendersprite", kSprite, Builtin_rendersprite, {}, false, 0},
        {"offsetsprite", kSprite, Builtin_offsetsprite, {3, 4}, false, 0},
        {"setspritetint", kSprite, Builtin_setspritetint, {0xF800}, false, 0},
        {"surfacewidth", kSurface, Builtin_surfacewidth, {}, true, 0},
        {"colormask", kSurface, Builtin_colormask, {}, true, -1},
        {"setcolormask", kSurface, Builtin_setcolormask, {0x1234}, false, 0},
        {"clonesurface", kSurface, Builtin_clonesurface, {}, true, 0},
        {"drawsurface", kSurface, Builtin_drawsurface, {0, 2, 3, 0, 0}, false, 0},
        {"resizesurface", kSurface, Builtin_resizesurface, {8, 8}, true, 0},
        {"g_fontheight", kGdiFont, Builtin_g_fontheight, {}, true, 0},
        {"g_textwidth", kGdiFont, Builtin_g_textwidth, {}, true, 0, true},
        {"g_drawtext", kGdiFont, Builtin_g_drawtext, {4, 5}, false, 0, true},
        {"g_freevgafont", kVgaFont, Builtin_g_freevgafont, {}, false, 0},
        {"g_textout", kVgaFont, Builtin_g_textout, {0, 10, 10, 0xFFFF}, false, 0, true},
    };
    return samples;
}

// Starts a small game with one live record of each kind. Every bad handle must leave these records
// unchanged.
class HandleChecksTest : public testing::GameLoopTest {
protected:
    void SetUp() override {
        GameLoopTest::SetUp();
        // A program with one trivial function is enough to load an application and start the game.
        application = Load("FUNC nothing()\n  RETURN(0);\nEND;\n");
        StartGame(nullptr, 10, 0);
        // An ASSERT in SetUp stops the test before any records are made if graphics did not come
        // up.
        ASSERT_TRUE(GraphicsReady());
        liveSprite = NewSprite(nullptr);
        // A distinctive x, so a built-in that writes to the wrong sprite shows up as a changed
        // liveX in Snapshot.
        liveSprite->x = 12;
        liveSurface = NewSurface(16, 16);
        // A distinctive colour key, so a setcolormask that reaches the live surface changes
        // surfaceKey.
        liveSurface->colorKey = 7;
        liveFont = LoadGdiFont(u"DejaVu Sans", 10, 0xFFFFFF, 0, 0xFF00FF);
        liveVgaFont = LoadVgaFontFromBlock(nullptr, 8, 16);
        ASSERT_NE(liveSurface, nullptr);
        ASSERT_NE(liveFont, nullptr);
        ASSERT_NE(liveVgaFont, nullptr);
    }
    void TearDown() override {
        FreeSurface(liveSurface);
        FreeGdiFont(liveFont);
        FreeVgaFont(liveVgaFont);
        GameLoopTest::TearDown();
    }

    // The bad numbers, each with the kinds it names nothing of.
    struct BadHandle {
        std::string name;
        double number;
        unsigned badFor;
    };
    // Must run after SetUp, because four of the entries are numbers of the live records. Each call
    // also makes and frees its own sprites, surface and font, so every call yields fresh freed
    // numbers.
    std::vector<BadHandle> BadHandles() {
        std::vector<BadHandle> bad;
        const unsigned all = kSprite | kSurface | kGdiFont | kVgaFont;
        // 0 is the default raw font, so it is none only for the others.
        bad.push_back({"zero", 0, kSprite | kSurface | kGdiFont});
        bad.push_back({"minus one", -1, all});
        bad.push_back({"a number naming nothing", 12345, all});
        Sprite* deleted = NewSprite(nullptr);
        const double deletedNumber = Number(deleted);
        // The number is taken before the delete, so it is the number of a record that no longer
        // exists.
        DeleteSprite(deleted);
        bad.push_back({"a deleted sprite", deletedNumber, all});
        // A stale number: its sprite freed, another made after it.
        Sprite* old = NewSprite(nullptr);
        const double oldNumber = Number(old);
        DeleteSprite(old);
        Sprite* newer = NewSprite(nullptr);
        // If the allocator handed the old address to the new sprite, the stale number would name a
        // live sprite and this entry would not be a bad handle. The sprite `newer` stays live and
        // is counted in Snapshot's sprites.
        EXPECT_NE(Number(newer), oldNumber) << "a freed sprite's number was given to the next sprite";
        bad.push_back({"a stale sprite number after another was made", oldNumber, all});
        PixelSurface* freed = NewSurface(4, 4);
        const double freedNumber = Number(freed);
        FreeSurface(freed);
        bad.push_back({"a freed surface", freedNumber, all});
        GdiFont* font = LoadGdiFont(u"DejaVu Sans", 8, 0, 0, 0xFF00FF);
        const double fontNumber = Number(font);
        // The font is freed through the built-in itself, each time in a new argument frame. The
        // second call is already a bad-handle case for g_freefont.
        for (int twice = 0; twice < 2; ++twice) {
            EXPECT_TRUE(OpenArgumentFrame(CurrentContext));
            PushNumber(fontNumber);
            Builtin_g_freefont();
        }
        bad.push_back({"a font freed twice", fontNumber, all});
        // Each of these live numbers is bad for every kind except the one it really is, so badFor
        // leaves that kind out.
        bad.push_back({"a surface given as a sprite or font", Number(liveSurface), kSprite | kGdiFont | kVgaFont});
        bad.push_back({"a sprite given as a surface or font", Number(liveSprite), kSurface | kGdiFont | kVgaFont});
        bad.push_back({"a raw font given as a gdi font", Number(liveVgaFont), kGdiFont | kSprite | kSurface});
        bad.push_back({"a gdi font given as a raw font", Number(liveFont), kVgaFont | kSprite | kSurface});
        return bad;
    }

    // The game's live records, as they must stay.
    struct State {
        size_t sprites;
        double liveX;
        int32_t surfaceWidth;
        int32_t surfaceKey;
        int32_t fontHeight;
        std::vector<uint16_t> back;
        PixelSurface* target;
        // The defaulted == compares every field, including every back-buffer pixel, so a single
        // changed pixel fails the comparison.
        bool operator==(const State&) const = default;
    };
    State Snapshot() const {
        (void)CanvasBeginScene(GameDisplay);
        std::vector<uint16_t> pixels;
        if (const PixelBuffer* back = BackBufferSurface->buffer)
            for (int32_t y = 0; y < back->height; ++y)
                for (int32_t x = 0; x < back->width; ++x) pixels.push_back(*PixelAt(*back, x, y));
        // An empty pixel list would mean no back buffer was read, and the comparison would then
        // prove nothing about drawing.
        EXPECT_FALSE(pixels.empty());
        // -1 marks a live surface without a buffer, so a built-in that drops the live surface's
        // buffer shows up as a changed width.
        const int32_t surfaceWidth = liveSurface->buffer ? liveSurface->buffer->width : -1;
        return {CountSpriteRecords(), liveSprite->x, surfaceWidth, liveSurface->colorKey, liveFont->height,
                std::move(pixels),    GameCanvas->target};
    }

    Sprite* liveSprite = nullptr;
    PixelSurface* liveSurface = nullptr;
    GdiFont* liveFont = nullptr;
    VgaFont* liveVgaFont = nullptr;
};

// Tries each bad handle with each sample whose kind is in its badFor. For example, zero with
// g_freevgafont is skipped, because 0 names the default raw font.
TEST_F(HandleChecksTest, ABadHandleMakesEveryBuiltInANoOpWithItsNoneResult) {
    const std::vector<BadHandle> bad = BadHandles();
    for (const BadHandle& handle : bad)
        for (const Sample& sample : Samples()) {
            if (!(handle.badFor & sample.kind)) continue;
            const std::string label = std::string(sample.name) + " with " + handle.name;
            const State before = Snapshot();
            // The depth is taken before the pushes. After the call it must be exactly depth, or
            // depth + 1 for a built-in that pushes, which shows the handler took all of its
            // arguments.
            const int32_t depth = CountStackEntries(CurrentContext->stackTop);
            PushNumber(handle.number);
            // The order handle, then text, then the remaining arguments is the order in which the
            // text built-ins take them.
            if (sample.textFirst) PushValue("abc", 0, nullptr);
            for (double argument : sample.after) PushNumber(argument);
            sample.handler();
            // An ASSERT, so a wrong depth stops the test before PopNumber reads a value that does
            // not belong to this call.
            ASSERT_EQ(CountStackEntries(CurrentContext->stackTop), depth + (sample.pushes ? 1 : 0)) << label;
            if (sample.pushes) {
                EXPECT_EQ(PopNumber(), sample.none) << label;
            }
            EXPECT_TRUE(Snapshot() == before) << label << " changed the game's live records";
            EXPECT_TRUE(IsLiveSprite(liveSprite)) << label;
        }
}

// The same numbers given to the built-ins that free: nothing is freed twice
// and the live records stay.
TEST_F(HandleChecksTest, FreeingABadHandleFreesNothing) {
    const std::vector<BadHandle> bad = BadHandles();
    for (const BadHandle& handle : bad) {
        const State before = Snapshot();
        // Each freeing built-in is called only for handles bad for its kind. A live record's own
        // number is never passed to its own free.
        if (handle.badFor & kSurface) {
            // freesurface and g_freefont get an argument frame opened first. g_freevgafont and
            // delsprite take the pushed number as it is.
            ASSERT_TRUE(OpenArgumentFrame(CurrentContext));
            PushNumber(handle.number);
            Builtin_freesurface();
        }
        if (handle.badFor & kGdiFont) {
            ASSERT_TRUE(OpenArgumentFrame(CurrentContext));
            PushNumber(handle.number);
            Builtin_g_freefont();
        }
        if (handle.badFor & kVgaFont) {
            PushNumber(handle.number);
            Builtin_g_freevgafont();
        }
        if (handle.badFor & kSprite) {
            PushNumber(handle.number);
            Builtin_delsprite();
            EXPECT_EQ(FlushSprites(), 0) << handle.name;
        }
        EXPECT_TRUE(Snapshot() == before) << handle.name;
        EXPECT_TRUE(IsLiveSurface(liveSurface)) << handle.name;
        EXPECT_TRUE(IsLiveGdiFont(liveFont)) << handle.name;
        EXPECT_TRUE(IsLiveVgaFont(liveVgaFont)) << handle.name;
    }
    // BUFFER% is a surface built-ins take, and freeing it is refused.
    ASSERT_TRUE(OpenArgumentFrame(CurrentContext));
    // BUFFER% is the back buffer's number. The refused free leaves it live, so the following
    // surfacewidth still reports ScreenWidth.
    PushNumber(Number(BackBufferSurface));
    Builtin_freesurface();
    PushNumber(Number(BackBufferSurface));
    Builtin_surfacewidth();
    EXPECT_EQ(PopNumber(), ScreenWidth);
}

// A freed record's number stays refused while later records are made: none
// of the next sprites, surfaces or fonts is given it.
TEST_F(HandleChecksTest, AFreedRecordsNumberIsNotGivenToTheNextRecordsOfItsKind) {
    // Many later allocations give the allocator many chances to reuse a freed address. Any reuse
    // fails one of the checks in the loop.
    constexpr int kLater = 200;
    Sprite* sprite = NewSprite(nullptr);
    const void* spriteAddress = sprite;
    DeleteSprite(sprite);
    PixelSurface* surface = NewSurface(4, 4);
    const void* surfaceAddress = surface;
    FreeSurface(surface);
    VgaFont* font = LoadVgaFontFromBlock(nullptr, 8, 16);
    const void* fontAddress = font;
    FreeVgaFont(font);
    std::vector<PixelSurface*> surfaces;
    std::vector<VgaFont*> fonts;
    for (int i = 0; i < kLater; ++i) {
        // The sprites made here are not kept; only their addresses are compared with the freed
        // sprite's.
        EXPECT_NE(static_cast<const void*>(NewSprite(nullptr)), spriteAddress) << i;
        surfaces.push_back(NewSurface(4, 4));
        EXPECT_NE(static_cast<const void*>(surfaces.back()), surfaceAddress) << i;
        fonts.push_back(LoadVgaFontFromBlock(nullptr, 8, 16));
        EXPECT_NE(static_cast<const void*>(fonts.back()), fontAddress) << i;
    }
    // After all the later records have been made, the deleted sprite's number still resolves to no
    // sprite.
    EXPECT_EQ(SpriteFromHandle(static_cast<int32_t>(Number(spriteAddress))), nullptr);
    // The later surfaces and fonts are freed so they do not stay live after the test.
    for (PixelSurface* s : surfaces) FreeSurface(s);
    for (VgaFont* f : fonts) FreeVgaFont(f);
}

}  // namespace
}  // namespace qob
