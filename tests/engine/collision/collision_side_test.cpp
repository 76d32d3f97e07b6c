// tests/engine/collision/collision_side_test.cpp
// Every row of the side table, the angle boundaries, the other sprite's
// angle, and the positions written for sprite and area hits.

#include "engine/collision/collision_side.h"

#include <gtest/gtest.h>

#include "collision_support.h"

namespace qob {
namespace {

// Setting this option makes the side depend only on motion along CollisionMotionAxis: 1 compares
// prevX with x, 2 compares prevY with y, and the other coordinate is ignored.
constexpr uint64_t kSidesByMove = uint64_t{1} << 60;
// This option makes the angle between the centres decide the side, even when the previous position
// would decide it otherwise.
constexpr uint64_t kSidePixelExact = uint64_t{1} << 20;

class CollisionSideTest : public testing::SpriteWorldTest {
protected:
    // CollisionMotionAxis is global, so it is reset here to keep one case's axis from changing
    // later tests.
    void TearDown() override {
        CollisionMotionAxis = 0;
        SpriteWorldTest::TearDown();
    }
    // a: 10 x 10 at (x, y), having been at (prevX, prevY); b: 20 x 20 at (30, 30).
    static Sprite* Mover(double x, double y, double prevX, double prevY, uint64_t options) {
        Sprite* a = testing::PlaceSprite(x, y, 10, 10);
        a->prevX = prevX;
        a->prevY = prevY;
        // The option word is replaced, not combined, so each case starts from exactly the options
        // it names.
        a->options = options;
        return a;
    }
};

TEST_F(CollisionSideTest, EveryRowOfTheSideTable) {
    Sprite* b = testing::PlaceSprite(30, 30, 20, 20);
    struct Case {
        const char* row;
        uint64_t options;
        uint8_t axis;
        double x, y, prevX, prevY;
        int32_t mover, other;
    };
    // Codes come in pairs: 1 and 16 for a mover from above or below, 256 and 4096 for one from the
    // left or right. A move of under a pixel, such as 25.1 to 25.9, counts as still and gives 0 to
    // both.
    const Case kCases[] = {
        {"by motion, across, moving left", kSidesByMove, 1, 25, 25, 28, 0, 256, 4096},
        {"by motion, across, moving right", kSidesByMove, 1, 25, 25, 21, 90, 4096, 256},
        {"by motion, across, still", kSidesByMove, 1, 25.9, 25, 25.1, 0, 0, 0},
        {"by motion, down, moving down", kSidesByMove, 2, 25, 25, 90, 21, 1, 16},
        {"by motion, down, moving up", kSidesByMove, 2, 25, 25, 0, 27, 16, 1},
        {"by motion, down, still", kSidesByMove, 2, 25, 25.7, 0, 25.2, 0, 0},
        {"overlapping rows before, moving right", 0, 0, 25, 35, 21, 35, 256, 4096},
        {"overlapping rows before, moving left", 0, 0, 45, 35, 49, 35, 4096, 256},
        {"overlapping rows before, still", 0, 0, 25, 35, 25.5, 35, 0, 0},
        {"above before", 0, 0, 35, 25, 35, 10, 1, 16},
        {"ending on the top edge before", 0, 0, 35, 25, 35, 20, 1, 16},
        {"below before", 0, 0, 35, 45, 35, 50, 16, 1},
        {"pixel-exact, by angle: above (270 degrees)", kSidePixelExact, 0, 35, 25, 0, 0, 16, 1},
    };
    for (const Case& c : kCases) {
        Sprite* a = Mover(c.x, c.y, c.prevX, c.prevY, c.options);
        CollisionMotionAxis = c.axis;
        // Only the side codes are checked here, so the contact point (1, 2) and the empty area
        // rectangle play no part.
        const CollisionReports r = ComputeCollisionSide(*a, b, 1, 2, 0, 0);
        EXPECT_EQ(r.mover.side, c.mover) << c.row;
        EXPECT_EQ(r.other.side, c.other) << c.row;
    }
}

TEST_F(CollisionSideTest, AngleBoundaries) {
    struct Case {
        int32_t theta;
        SideCodes codes;
        int32_t otherAngle;
    };
    // The bands are 0 to 44 and 316 to 359 for {256, 4096}, 45 to 135 for {1, 16}, 136 to 224 for
    // {4096, 256}, and 225 to 315 for {16, 1}. The other's angle adds 180 up to 180 and subtracts
    // it above, so 180 gives 360 and 181 gives 1, never 0.
    const Case kCases[] = {
        {0, {256, 4096}, 180},   {44, {256, 4096}, 224},  {45, {1, 16}, 225},    {135, {1, 16}, 315},
        {136, {4096, 256}, 316}, {180, {4096, 256}, 360}, {181, {4096, 256}, 1}, {200, {4096, 256}, 20},
        {224, {4096, 256}, 44},  {225, {16, 1}, 45},      {315, {16, 1}, 135},   {316, {256, 4096}, 136},
        {359, {256, 4096}, 179},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(SideCodesByAngle(c.theta), c.codes) << c.theta;
        EXPECT_EQ(OtherSideAngle(c.theta), c.otherAngle) << c.theta;
    }
}

TEST_F(CollisionSideTest, AnglesRunFromTheOthersCentreToTheMovers) {
    // Screen y grows downward, so a mover below the other's centre lies at 90 degrees.
    Sprite* b = testing::PlaceSprite(30, 30, 20, 20);  // centre (40, 40)
    struct Case {
        double x, y;  // a's top-left; its centre is 5 further
        int32_t theta;
        SideCodes codes;
    };
    const Case kCases[] = {
        {55, 35, 0, {256, 4096}},    // to the right
        {35, 55, 90, {1, 16}},       // below
        {15, 35, 180, {4096, 256}},  // to the left
        {35, 15, 270, {16, 1}},      // above
    };
    for (const Case& c : kCases) {
        // Previous position equals current, so only the pixel-exact angle can produce a side.
        Sprite* a = Mover(c.x, c.y, c.x, c.y, kSidePixelExact);
        const CollisionReports r = ComputeCollisionSide(*a, b, 0, 0, 0, 0);
        EXPECT_EQ(r.mover.angle, c.theta);
        EXPECT_EQ(r.other.angle, OtherSideAngle(c.theta));
        EXPECT_EQ((SideCodes{r.mover.side, r.other.side}), c.codes) << c.theta;
    }
}

TEST_F(CollisionSideTest, PositionsOfSpriteAndAreaHits) {
    Sprite* a = Mover(25, 27, 25, 20, 0);   // hitRect (25, 27, 35, 37)
    Sprite* b = testing::PlaceSprite(30, 30, 20, 20);
    // The mover keeps the contact point as given. The other gets it plus the mover's right and
    // bottom edges minus b's left and top.
    CollisionReports r = ComputeCollisionSide(*a, b, 3, 4, 0, 0);
    EXPECT_EQ(r.mover.x, 3);
    EXPECT_EQ(r.mover.y, 4);
    EXPECT_EQ(r.other.x, 3 + 5);  // |35 - 30|
    EXPECT_EQ(r.other.y, 4 + 7);  // |37 - 30|
    // An area (30, 30, 51, 45): centre (30 + 10, 30 + 7).
    r = ComputeCollisionSide(*a, nullptr, 30, 30, 51, 45);
    EXPECT_EQ(r.mover.x, 40);
    EXPECT_EQ(r.mover.y, 37);
    EXPECT_EQ(r.other.x, 5 - 30 + 40);
    EXPECT_EQ(r.other.y, 7 - 30 + 37);
    EXPECT_EQ(r.mover.side, 1);  // above the area before the step
}

TEST_F(CollisionSideTest, NothingForASpriteMarkedForDeletion) {
    Sprite* a = Mover(25, 27, 25, 20, 0);
    Sprite* b = testing::PlaceSprite(30, 30, 20, 20);
    // CollisionSide writes its result to the global LastCollisionReports rather than returning it.
    CollisionSide(a, b, 1, 1, 0, 0);
    EXPECT_EQ(LastCollisionReports.mover.side, 1);
    b->deletePending = 1;
    // The first call left side 1, so the zeros read afterwards show the report was cleared, not
    // just left as it was.
    CollisionSide(a, b, 1, 1, 0, 0);
    EXPECT_EQ(LastCollisionReports.mover.side, 0);
    EXPECT_EQ(LastCollisionReports.other.x, 0);
}

}  // namespace
}  // namespace qob
