// tests/engine/builtins/font_builtins_test.cpp
// The font built-ins as scripts call them: handles entered in the memory
// register while tracking is on and removed when freed, g_freefont taking its
// font from an argument frame, and answers for text before graphics start.
#include "engine/builtins/font_builtins.h"

#include <gtest/gtest.h>

#include "engine/engine_state.h"
#include "engine/fonts/gdi_font.h"
#include "engine/fonts/vga_font.h"
#include "engine/fonts/vga_font_loading.h"
#include "platform/memory.h"
#include "runtime/memory/memory_blocks.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/value_stack.h"
#include "runtime/vm/vm.h"
#include "windows/script_windows_support.h"

namespace qob {
namespace {

// Calls the font built-ins directly on the value stack: arguments are pushed in order, the handler
// runs, and a handle comes back as a number that PopHandle turns into a pointer. SetUp loads a
// one-procedure program and points CurrentInstruction into it, turns memory tracking on and sets
// GdiFontGlyphCount; TearDown restores all three. Registered walks the memory register from the
// newest record to the oldest to tell whether a block is in it.
constexpr const char* kProcedures = "FORCELINK FUNC here() RETURN(1); END;\n";

bool Registered(const void* block) {
    for (MemoryBlockRecord* record = GetNewestMemoryBlock(); record; record = record->older)
        if (record->block == block) return true;
    return false;
}

// The number is cut to uint32_t before widening, so only handles whose addresses fit in 32 bits
// survive the round trip.
void* PopHandle() { return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(PopNumber()))); }

class FontBuiltinsTest : public testing::ScriptWindowsTest {
protected:
    void SetUp() override {
        ScriptWindowsTest::SetUp();
        application = Load(kProcedures);
        savedCount = GdiFontGlyphCount;
        GdiFontGlyphCount = 255;
        savedTracking = MemoryTracking;
        savedInstruction = CurrentInstruction;
        MemoryTracking = true;
        CurrentInstruction = Procedure(application, "here");
    }
    void TearDown() override {
        MemoryTracking = savedTracking;
        CurrentInstruction = savedInstruction;
        GdiFontGlyphCount = savedCount;
        ScriptWindowsTest::TearDown();
    }

    // Pushes the five g_loadfont arguments in order (face name, 10, 0xFFFFFF, 0, -1) and pops the
    // handle it leaves.
    void* LoadFont() {
        PushValue("DejaVu Sans Mono", 0, nullptr);
        PushNumber(10);
        PushNumber(0xFFFFFF);
        PushNumber(0);
        PushNumber(-1);
        Builtin_g_loadfont();
        return PopHandle();
    }

    ProgramContext* application = nullptr;
    int32_t savedCount = 0;
    bool savedTracking = false;
    Instruction* savedInstruction = nullptr;
};

TEST_F(FontBuiltinsTest, FontsAreRegisteredUntilFreedThroughTheArgumentFrame) {
    auto* font = static_cast<GdiFont*>(LoadFont());
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(Registered(font));
    EXPECT_EQ(font->strip->colorKey, 0xF81F);
    // g_freefont reads its font from the opened argument frame, so the extra number pushed after
    // the handle does not change which font is freed.
    ASSERT_TRUE(OpenArgumentFrame(CurrentContext));
    PushNumber(testing::Address(font));
    PushNumber(12345);  // a second argument is ignored
    Builtin_g_freefont();
    EXPECT_FALSE(Registered(font));
    EXPECT_FALSE(IsLiveGdiFont(font));
}

TEST_F(FontBuiltinsTest, TextIsMeasuredAndPlacedBeforeGraphicsStart) {
    void* font = LoadFont();
    ASSERT_NE(font, nullptr);
    PushNumber(testing::Address(font));
    Builtin_g_fontheight();
    const double height = PopNumber();
    EXPECT_GT(height, 0);
    PushNumber(testing::Address(font));
    PushValue("abcd", 0, nullptr);
    Builtin_g_textwidth();
    const double four = PopNumber();
    PushNumber(testing::Address(font));
    PushValue("ab", 0, nullptr);
    Builtin_g_textwidth();
    // The width grows with the character count: four characters measure twice two.
    EXPECT_EQ(four, 2 * PopNumber());
    PushNumber(testing::Address(font));
    PushValue("ab\ncd\nef", 0, nullptr);
    for (const double value : {5.0, 7.0, 100.0, -1.0, 1.0}) PushNumber(value);
    Builtin_g_drawtextex();
    EXPECT_EQ(PopNumber(), 7 + 2 * height);
    // A zero width or a zero height makes g_cachetext answer 0.
    for (const auto& [width, height2] : {std::pair{0, 5}, {5, 0}}) {
        PushNumber(testing::Address(font));
        PushValue("x", 0, nullptr);
        PushNumber(width);
        PushNumber(height2);
        Builtin_g_cachetext();
        EXPECT_EQ(PopNumber(), 0);
    }
    // Freed directly, since this test only checks answers, not the register.
    FreeGdiFont(static_cast<GdiFont*>(font));
}

TEST_F(FontBuiltinsTest, RawFontsFromFilesAreRegisteredWithTheirData) {
    // A font file that cannot be read still gives a registered handle, with null data, which
    // g_freevgafont removes from the register.
    PushValue("/tmp/qob_no_such_folder/none.fnt", 0, nullptr);
    PushNumber(8);
    PushNumber(16);
    Builtin_g_loadvgafont();
    auto* missing = static_cast<VgaFont*>(PopHandle());
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->data, nullptr);
    EXPECT_TRUE(Registered(missing));
    PushNumber(testing::Address(missing));
    Builtin_g_freevgafont();
    EXPECT_FALSE(Registered(missing));

    // The font takes a 4096-byte data block of its own rather than the 20-byte source, so the
    // source can be freed before the font.
    void* block = platform::AllocateZeroedBlock(20);
    PushNumber(testing::Address(block));
    PushNumber(7);
    PushNumber(14);
    Builtin_g_loadvgafontfrommem();
    auto* copied = static_cast<VgaFont*>(PopHandle());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->cellWidth, 7);
    EXPECT_EQ(copied->cellHeight, 14);
    EXPECT_EQ(platform::GetBlockSize(copied->data), 4096u);
    platform::FreeBlock(block);
    PushNumber(testing::Address(copied));
    Builtin_g_freevgafont();
    EXPECT_FALSE(IsLiveVgaFont(copied));
}

}  // namespace
}  // namespace qob
