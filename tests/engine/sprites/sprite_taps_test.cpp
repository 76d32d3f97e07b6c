// tests/engine/sprites/sprite_taps_test.cpp
// A tap on a game form reaches the procedure of the sprite under the pen,
// found by the engine's point hit test in the draw list.

#include <gtest/gtest.h>

#include "engine/sprites/bit_mask.h"
#include "engine/sprites/hit_tests.h"
#include "engine/sprites/sprite.h"
#include "platform/input.h"
#include "runtime/vm/value_stack.h"
#include "sprite_test_support.h"
#include "windows/forms.h"
#include "windows/game_link.h"
#include "windows/script_windows_support.h"

namespace qob {
namespace {

using testing::Address;

constexpr const char* kSpriteTapProcedures = R"(
FORCELINK FUNC onform(w$, m$, x$, y$) RETURN(1); END;
FORCELINK FUNC front(s$, m$, x$, y$)
  IF (m$ == 513) showmessage("front ", x$, " ", y$); END;
  RETURN(0);
END;
FORCELINK FUNC back(s$, m$, x$, y$)
  IF (m$ == 513) showmessage("back ", x$, " ", y$); END;
  RETURN(0);
END;
)";

class SpriteTapsTest : public testing::ScriptWindowsTest {
protected:
    void SetUp() override {
        ScriptWindowsTest::SetUp();
        testing::ResetSpriteWorld();
        FillSpriteWindowCalls();
    }
    void TearDown() override {
        testing::ResetSpriteWorld();
        ScriptWindowsTest::TearDown();
    }
    platform::HWND NewGameForm(Instruction* procedure) {
        PushValue("Game", 0, nullptr);
        PushValue("SpriteTapForm", 0, nullptr);
        PushNumber(Address(procedure));
        Builtin_newform();
        return static_cast<platform::HWND>(PopNumber());
    }
};

// The back sprite covers game x 110..170 and y 10..70, and the front sprite covers x 130..150 and
// y 20..40, so both lie under the two taps below.
TEST_F(SpriteTapsTest, ATapReachesTheTopmostSpriteUnderThePenAndPassesItsHoles) {
    ProgramContext* application = Load(kSpriteTapProcedures);
    // The form's procedure returns 1 for every message it receives.
    GameWindow = NewGameForm(Procedure(application, "onform"));
    // With the view shifted 100 pixels, client x 40 is game x 140, and client x 35 is game x 135.
    ViewOffset = {100, 0};
    SetViewportRect();
    Sprite* back = testing::PlaceSprite(110, 10, 60, 60);
    back->owner = application;
    back->procedure = Procedure(application, "back");
    Sprite* front = testing::PlaceSprite(130, 20, 20, 20);
    front->owner = application;
    front->procedure = Procedure(application, "front");
    // Option bit 20 with the frame mask set below is what the test expects to make the hit test
    // look at front's pixels, not only its rectangle.
    front->options = SpriteOptionBit(20);
    BitMask* mask = CreateBitMask(20, 20);
    // 0xFFFFF sets the low 20 bits, so every one of the 20 rows is solid across its 20 pixels.
    for (int32_t y = 0; y < 20; ++y) mask->bits[y] = 0xFFFFF;
    mask->bits[5] &= ~(1u << 5);  // a hole at (5, 5)
    ASSERT_TRUE(ReserveSpriteFrames(front, 1));
    front->frameMasks[0] = mask;
    // Without the rebuild flag, UpdateDrawList would leave the list empty, and the hit test walks
    // that list.
    RebuildDrawList = 1;
    UpdateDrawList();
    // Reading the output here drops anything printed so far, so the expectations below see only
    // what the taps print.
    Output();
    platform::InjectTap(40, 26 + 30);  // client (40, 30): game (140, 30)
    Pump();
    // The coordinates the procedure receives are relative to the sprite's corner: 140 - 130 = 10
    // and 30 - 20 = 10.
    EXPECT_EQ(Output(), "front 10 10\n");
    EXPECT_EQ(HoveredSprite, front);
    // Relative to front this is (135 - 130, 25 - 20) = (5, 5), the cleared mask bit, so the tap
    // falls through to back.
    platform::InjectTap(35, 26 + 25);  // game (135, 25): the hole
    Pump();
    // 135 - 110 = 25 and 25 - 10 = 15, measured from back's corner.
    EXPECT_EQ(Output(), "back 25 15\n");
    EXPECT_EQ(HoveredSprite, back);
    // Deleting the hovered sprite must clear HoveredSprite, or the next pointer event would reach
    // a freed record.
    DeleteSprite(back);
    EXPECT_EQ(HoveredSprite, nullptr);
}

}  // namespace
}  // namespace qob
