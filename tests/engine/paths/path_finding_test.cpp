// tests/engine/paths/path_finding_test.cpp
// Path finding on hand-placed sprites: the estimate, searches that reach the
// goal, give up or are bounded, the pass moving walkers node by node, walls
// of colliding sprites (node order worked out by hand), records re-aimed,
// deleted with their sprite or after their walk, and the list of records.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "display/display_test_support.h"
#include "engine/loop/process_step.h"
#include "engine/paths/path_finding.h"
#include "engine/sprites/draw_list.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "windows/game_link.h"
#include "../collision/collision_support.h"

namespace qob {
namespace {

using PathPoint = std::pair<int32_t, int32_t>;

class PathTest : public testing::CollisionWorldTest {
protected:
    void SetUp() override {
        CollisionWorldTest::SetUp();
        ResetProcessStepLinks();
        InstallPathLinks();
        savedBorder_ = BorderRect;
        BorderRect = {0, 0, 100, 100};
    }
    void TearDown() override {
        ClearPaths();
        BorderRect = savedBorder_;
        ResetProcessStepLinks();
        CollisionWorldTest::TearDown();
    }

    // A 10 x 10 walker at (x, y) that collides with walls.
    static Sprite* Walker(double x, double y) { return testing::GridSprite(x, y, 10, 10, "walker", "wall"); }
    static Sprite* Wall(double x, double y) { return testing::GridSprite(x, y, 10, 10, "wall"); }

    static std::vector<PathPoint> Nodes(const PathRecord* record) {
        std::vector<PathPoint> nodes;
        for (const PathNode* n = record->currentNode; n; n = n->link) nodes.emplace_back(n->x, n->y);
        return nodes;
    }

    // Runs the pass until the record is gone (at most limit passes), giving
    // the sprite's place after each pass that moved it.
    static std::vector<PathPoint> WalkToEnd(PathRecord* record, Sprite* sprite, int limit = 100) {
        std::vector<PathPoint> places;
        for (int i = 0; i < limit && IsListedPath(record); ++i) {
            const bool searching = record->currentNode == nullptr;
            WalkPaths();
            if (!searching) places.emplace_back(static_cast<int32_t>(sprite->x), static_cast<int32_t>(sprite->y));
        }
        return places;
    }

    Rect savedBorder_{};
};

TEST(PathHeuristicTest, DistanceWithATieBreakTowardTheStartTargetLine) {
    struct Case {
        int32_t nx, ny, sx, sy, tx, ty;
        float w, expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 40, 0, 1.0f, 40.0f},       // on the line: plain distance
        {10, 10, 0, 0, 40, 0, 1.0f, 40.08f},    // cross 400 adds 0.08
        {10, -10, 0, 0, 40, 0, 1.0f, 40.08f},   // the same off the other side
        {5, 3, 0, 0, 10, 0, 1.0f, 8.006f},
        {5, 3, 0, 0, 10, 0, 2.0f, 16.012f},     // the weight scales all of it
        {40, 0, 0, 0, 40, 0, 1.0f, 0.0f},
        {-7, 9, 3, -4, -7, 9, 0.5f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(PathHeuristic(c.nx, c.ny, c.sx, c.sy, c.tx, c.ty, c.w), c.expected)
            << c.nx << "," << c.ny << " w " << c.w;
}

TEST(PathHeuristicTest, CoordinatesFarApartDoNotOverflow) {
    const float h = PathHeuristic(INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN, 1.0f);
    EXPECT_TRUE(std::isfinite(h));
    EXPECT_GT(h, 4.0e9f);
}

TEST_F(PathTest, StraightWalkMovesOneNodeAStepAndEndsTheRecord) {
    Sprite* walker = Walker(0, 0);
    PathRecord* record = NewPath(walker, 30, 0, 10, " e ");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(PathListHead, record);
    WalkPaths();  // the search; nothing moves
    EXPECT_EQ(Nodes(record), (std::vector<PathPoint>{{0, 0}, {10, 0}, {20, 0}, {30, 0}}));
    EXPECT_EQ(walker->x, 0.0);
    EXPECT_EQ(WalkToEnd(record, walker), (std::vector<PathPoint>{{0, 0}, {10, 0}, {20, 0}, {30, 0}}));
    EXPECT_EQ(PathListHead, nullptr);
    EXPECT_EQ(walker->screenRect, (Rect{30, 0, 40, 10}));
}

TEST_F(PathTest, TargetWithinTheToleranceIsTheStart) {
    Sprite* walker = Walker(3.7, 2.2);
    PathRecord* record = NewPath(walker, 12, 11, 10, " e ");
    ASSERT_TRUE(FindPath(record));
    EXPECT_EQ(Nodes(record), (std::vector<PathPoint>{{3, 2}}));
    WalkPaths();
    EXPECT_EQ(PathListHead, nullptr);
    EXPECT_EQ(walker->x, 3.0);  // put on the node, its position truncated
    EXPECT_EQ(walker->y, 2.0);
}

TEST_F(PathTest, DirectionWordsNeedASpaceOnEachSide) {
    struct Case {
        const char* options;
        bool reaches;
    };
    const Case cases[] = {
        {" e ", true},   {"e", false},        {" east ", false}, {" n e s ", true},
        {"", false},     {" se ", false},     {" ne  se ", true},
    };
    for (const Case& c : cases) {
        Sprite* walker = Walker(0, 0);
        PathRecord* record = NewPath(walker, 40, 0, 10, c.options);
        EXPECT_EQ(FindPath(record), c.reaches) << "'" << c.options << "'";
        DeleteSpriteNow(walker);
    }
}

TEST_F(PathTest, MissingDirectionLeavesTheRecordSearchingEveryStep) {
    Sprite* walker = Walker(50, 0);
    PathRecord* record = NewPath(walker, 0, 0, 10, " e ");
    for (int i = 0; i < 3; ++i) {
        WalkPaths();
        EXPECT_TRUE(IsListedPath(record));
        EXPECT_EQ(record->currentNode, nullptr);
        EXPECT_EQ(walker->x, 50.0);
    }
}

// The walker from (0, 0) to (40, 0), with n, e, s and w, meets a wall of
// three sprites at x 20, y -10 .. 20, and a sprite of a class it does not
// collide with. The estimate is |x - 40| + 1.008 |y|; the field runs from
// -10 to 110 both ways (start, target and border, grown by one step). The
// order the search closes the nodes, worked out by hand:
//   (0,0) 40: opens (10,0) 30, (-10,0) 50, (0,10) and (0,-10) 50.08
//   (10,0) 30: (20,0) walled; opens (10,10), (10,-10) 40.08
//   (10,10): (20,10) walled; opens (10,20) 50.16
//   (10,-10): (10,-20) outside the field, (20,-10) walled
//   (-10,0) 50: opens (-10,-10), (-10,10) 60.08; (-20,0) outside
//   (0,10) 50.08 (the newer of the two): opens (0,20) 60.16
//   (0,-10) 50.08
//   (10,20) 50.16: opens (20,20) 40.16, (10,30) 60.24
//   (20,20): opens (30,20) 30.16, (20,30) 50.24
//   (30,20): opens (30,10) 20.08, (40,20) 20.16, (30,30) 40.24
//   (30,10): opens (30,0) 10, (40,10) 10.08
//   (30,0): opens (30,-10) 20.08, (40,0) 0
//   (40,0): within 10 of the target: the goal.
// The walk is every closed node in that order, dead ends included.
TEST_F(PathTest, WalkAroundAWallFollowsTheClosedNodes) {
    Sprite* walker = Walker(0, 0);
    Wall(20, -10);
    Wall(20, 0);
    Wall(20, 10);
    testing::GridSprite(10, 0, 10, 10, "decor");
    PathRecord* record = NewPath(walker, 40, 0, 10, " n e s w ");
    const std::vector<PathPoint> expected = {{0, 0},   {10, 0},  {10, 10}, {10, -10}, {-10, 0}, {0, 10}, {0, -10},
                                         {10, 20}, {20, 20}, {30, 20}, {30, 10},  {30, 0},  {40, 0}};
    ASSERT_TRUE(FindPath(record));
    EXPECT_EQ(Nodes(record), expected);
    EXPECT_EQ(WalkToEnd(record, walker), expected);
    EXPECT_EQ(PathListHead, nullptr);
}

TEST_F(PathTest, ColliderOnTheNextNodeClearsThePathAndTheNextStepPlansAgain) {
    Sprite* walker = Walker(0, 0);
    PathRecord* record = NewPath(walker, 40, 0, 10, " e ");
    WalkPaths();  // search
    WalkPaths();  // onto (0, 0)
    WalkPaths();  // onto (10, 0)
    ASSERT_EQ(walker->x, 10.0);
    Sprite* wall = Wall(20, 0);
    WalkPaths();
    EXPECT_EQ(record->currentNode, nullptr);
    EXPECT_EQ(walker->x, 10.0);
    WalkPaths();  // searches from (10, 0): the wall is in the way
    EXPECT_EQ(record->startX, 10);
    EXPECT_EQ(record->currentNode, nullptr);
    DeleteSpriteNow(wall);
    WalkPaths();
    EXPECT_EQ(Nodes(record), (std::vector<PathPoint>{{10, 0}, {20, 0}, {30, 0}, {40, 0}}));
}

TEST_F(PathTest, SpritesOfOtherClassesAndWalkersWithoutCollideListsPassThrough) {
    Sprite* plain = testing::GridSprite(0, 0, 10, 10, "walker");
    Wall(20, 0);
    PathRecord* record = NewPath(plain, 40, 0, 10, " e ");
    EXPECT_TRUE(FindPath(record));
    float weight = 0.0f;
    EXPECT_FALSE(PathBlockedAt(*plain, Rect{20, 0, 30, 10}, &weight));
    EXPECT_EQ(weight, 1.0f);
}

TEST_F(PathTest, IsometricDisplayRaisesSceneDirtyOnEveryMove) {
    IsoDisplay = 1;
    Sprite* walker = Walker(0, 0);
    (void)NewPath(walker, 20, 0, 10, " e ");
    WalkPaths();
    WalkPaths();
    SceneDirty = 0;
    WalkPaths();
    EXPECT_EQ(walker->x, 10.0);
    EXPECT_EQ(SceneDirty, 1);
}

TEST_F(PathTest, SecondNewPathForASpriteKeepsTheRecordAndItsNodes) {
    Sprite* walker = Walker(0, 0);
    PathRecord* first = NewPath(walker, 30, 0, 10, " e ");
    WalkPaths();
    PathRecord* second = NewPath(walker, 90, 50, 5, " s ");
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->targetX, 90);
    EXPECT_EQ(second->step, 5);
    EXPECT_STREQ(second->options, " s ");
    EXPECT_EQ(Nodes(second).size(), 4u);
    EXPECT_EQ(second->next, nullptr);
}

TEST_F(PathTest, NewRecordsGoAtTheEndAndClearPathsEmptiesTheList) {
    PathRecord* a = NewPath(Walker(0, 0), 30, 0, 10, " e ");
    PathRecord* b = NewPath(Walker(0, 50), 30, 50, 10, " e ");
    PathRecord* c = NewPath(Walker(0, 80), 30, 80, 10, " e ");
    EXPECT_EQ(PathListHead, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_TRUE(DeletePath(b));
    EXPECT_EQ(a->next, c);
    EXPECT_FALSE(DeletePath(b));  // no longer listed: nothing happens
    WalkPaths();
    ClearPaths();
    EXPECT_EQ(PathListHead, nullptr);
}

TEST_F(PathTest, NoRecordForASpriteThatIsNotListed) {
    Sprite stray{};
    EXPECT_EQ(NewPath(nullptr, 10, 10, 10, " e "), nullptr);
    EXPECT_EQ(NewPath(&stray, 10, 10, 10, " e "), nullptr);
    EXPECT_EQ(PathListHead, nullptr);
}

TEST_F(PathTest, DeletingTheSpriteDeletesItsRecord) {
    Sprite* walker = Walker(0, 0);
    Sprite* other = Walker(0, 50);
    PathRecord* record = NewPath(walker, 30, 0, 10, " e ");
    PathRecord* kept = NewPath(other, 30, 50, 10, " e ");
    WalkPaths();
    DeleteSpriteNow(walker);
    EXPECT_FALSE(IsListedPath(record));
    EXPECT_EQ(PathListHead, kept);
    WalkPaths();  // must not touch the freed sprite
    EXPECT_EQ(other->x, 0.0);
}

TEST_F(PathTest, SetPathOnAWalkThatEndedChangesNothing) {
    Sprite* walker = Walker(0, 0);
    PathRecord* record = NewPath(walker, 10, 0, 10, " e ");
    (void)WalkToEnd(record, walker);
    ASSERT_EQ(PathListHead, nullptr);
    EXPECT_FALSE(SetPath(record, 50, 50, 10, " s "));  // the record was freed: not written
    EXPECT_EQ(PathListHead, nullptr);
}

TEST_F(PathTest, SetPathReaimsAndDropsTheNodes) {
    Sprite* walker = Walker(0, 0);
    PathRecord* record = NewPath(walker, 30, 0, 10, " e ");
    WalkPaths();
    ASSERT_NE(record->currentNode, nullptr);
    EXPECT_TRUE(SetPath(record, 0, 30, 10, " s "));
    EXPECT_EQ(record->currentNode, nullptr);
    WalkPaths();
    EXPECT_EQ(Nodes(record), (std::vector<PathPoint>{{0, 0}, {0, 10}, {0, 20}, {0, 30}}));
}

// Targets that cannot be reached end the search: walled in with the field's
// edge near (it ends the search), or on a fine grid or a field of 10^8
// points (the node limit ends it).
TEST_F(PathTest, UnreachableTargetsEndTheSearch) {
    struct Case {
        int32_t step, borderSize;
        const char* name;
    };
    const Case cases[] = {{10, 100, "field edge"}, {1, 100, "fine grid"}, {10, 100000, "wide field"}};
    for (const Case& c : cases) {
        BorderRect = {0, 0, c.borderSize, c.borderSize};
        Sprite* walker = Walker(0, 0);
        // A closed ring of walls around (200, 200).
        std::vector<Sprite*> walls;
        for (int32_t i = -2; i <= 2; ++i) {
            walls.push_back(Wall(180 + i * 10, 160));
            walls.push_back(Wall(180 + i * 10, 200));
            walls.push_back(Wall(160, 180 + i * 10));
            walls.push_back(Wall(200, 180 + i * 10));
        }
        PathRecord* record = NewPath(walker, 180, 180, c.step, " nw n ne e se s sw w ");
        EXPECT_FALSE(FindPath(record)) << c.name;
        EXPECT_EQ(record->currentNode, nullptr) << c.name;
        DeleteSpriteNow(walker);
        for (Sprite* wall : walls) DeleteSpriteNow(wall);
    }
}

TEST_F(PathTest, StepsOfZeroAndBelowNeverReachAndNeverHang) {
    for (int32_t step : {0, -10, INT32_MIN}) {
        Sprite* walker = Walker(0, 0);
        PathRecord* record = NewPath(walker, 30, 30, step, " nw n ne e se s sw w ");
        EXPECT_FALSE(FindPath(record)) << step;
        DeleteSpriteNow(walker);
    }
}

TEST_F(PathTest, WalkerFarOutsideTheBorderStillReachesANearTarget) {
    Sprite* walker = Walker(5000, 5000);
    PathRecord* record = NewPath(walker, 5030, 5000, 10, " e ");
    EXPECT_TRUE(FindPath(record));
    EXPECT_EQ(Nodes(record).back(), (PathPoint{5030, 5000}));
}

// renderpaths draws each walk in white: from its sprite to the next node,
// then node to node; nothing while graphics are off, nothing for a walk
// without nodes, and no dirty rectangle.
TEST_F(PathTest, RenderPathsDrawsTheNodesLeft) {
    constexpr int32_t kWidth = 40, kHeight = 20;
    constexpr uint16_t kBackground = 0x1234, kWhite = 0xFFFF;
    qob::testing::FramedTarget target(kWidth, kHeight, kBackground);
    qob::testing::TestCanvas canvas{&target.surface};
    Sprite* walker = Walker(2, 3);
    PathRecord* record = NewPath(walker, 32, 3, 10, " e ");
    (void)NewPath(Walker(2, 12), 90, 90, 10, "");  // never finds a way: no nodes
    WalkPaths();
    ASSERT_EQ(Nodes(record).size(), 4u);
    GameCanvas = canvas;
    RenderPaths();  // no display: graphics are off
    EXPECT_EQ(target.Pixels(), qob::testing::Picture(kWidth, kHeight, kBackground));
    GameDisplay = canvas;
    GameDirtyRects.count = 0;
    RenderPaths();
    GameDisplay = nullptr;
    GameCanvas = nullptr;
    const qob::testing::Picture drawn = target.Pixels();
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            if (y == 3 && x >= 2 && x < 32) {
                EXPECT_EQ(drawn.At(x, y), kWhite) << x;
            } else if (y != 3 || x > 32 || x < 2) {
                EXPECT_EQ(drawn.At(x, y), kBackground) << x << "," << y;
            }
        }
    EXPECT_TRUE(target.FrameIntact());
    EXPECT_EQ(GameDirtyRects.count, 0);
}

}  // namespace
}  // namespace qob
