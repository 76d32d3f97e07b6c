// tests/engine/sprites/sprite_test.cpp
// The sprite record's defaults, the list through creations and deletions,
// what deletion lets go of, and the deferral of deletions during a pass.

#include "engine/sprites/sprite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/sprites/bit_mask.h"
#include "engine/sprites/sprite_refs.h"
#include "platform/memory.h"
#include "sprite_test_support.h"

namespace qob {
namespace {

using testing::ListOrders;
using testing::PlaceSprite;

// SpriteWorldTest resets the sprite world before and after each test, so creation orders start at
// 1 in every test.
class SpriteListTest : public testing::SpriteWorldTest {};

TEST_F(SpriteListTest, ANewSpriteHasTheRecordDefaults) {
    Sprite* s = CreateSprite();
    // Each field carries its name, so a failing row says which default is wrong.
    struct Field {
        const char* name;
        int64_t value;
        int64_t expected;
    };
    const Field fields[] = {
        {"alpha", s->alpha, -1},          {"effectColour", s->effectColour, -1}, {"light", s->light, -1},
        {"frameLoop", s->frameLoop, -1},  {"aiSpeed", s->aiSpeed, -1},           {"effectiveLight", s->effectiveLight, -1},
        {"frameCount", s->frameCount, 1}, {"visible", s->visible, 1},            {"colour", s->colour, 0xFFFF},
        {"gridRange[2]", s->gridRange[2], -1}, {"gridRange[3]", s->gridRange[3], -1}, {"active", s->active, 1},
        {"blocking", s->blocking, 1},     {"frame", s->frame, 0},                {"zOrder", s->zOrder, 0},
        {"lightRadius", s->lightRadius, 0}, {"deletePending", s->deletePending, 0}, {"userData", s->userData, 0},
    };
    for (const Field& f : fields) EXPECT_EQ(f.value, f.expected) << f.name;
    EXPECT_EQ(s->pathWeight, 0.0);
    EXPECT_EQ(s->image, nullptr);
    EXPECT_EQ(s->options, 0u);
    // Handles are addresses that survive a 32-bit number.
    EXPECT_LT(reinterpret_cast<uintptr_t>(s), platform::kLowMemoryLimit);
    // A handle maps back to the same record.
    EXPECT_EQ(SpriteFromHandle(SpriteHandle(s)), s);
}

// Each new sprite becomes the head, the creation order counts up from 1, and the first sprite
// stays the tail.
TEST_F(SpriteListTest, CreationPutsEachSpriteAtTheHeadWithTheNextOrder) {
    EXPECT_EQ(ListOrders(), std::vector<int32_t>{});
    Sprite* first = CreateSprite();
    EXPECT_EQ(first->creationOrder, 1);
    EXPECT_EQ(SpriteListHead, first);
    EXPECT_EQ(SpriteListTail, first);
    ASSERT_NE(CreateSprite(), nullptr);
    ASSERT_NE(CreateSprite(), nullptr);
    // ListOrders walks from head to tail and also checks each newer link and the tail.
    EXPECT_EQ(ListOrders(), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(SpriteListTail, first);
}

TEST_F(SpriteListTest, DeletionsKeepHeadTailAndLinks) {
    struct Case {
        const char* name;
        std::vector<int> deleted;  // creation orders, in deletion order
        std::vector<int32_t> left;
        // The rows show the next order as one more than the head's order, and 1 on an empty list:
        // deleting 4 gives 4, while deleting 1 or 2 gives 5.
        int32_t nextOrder;         // of a sprite made afterwards
    };
    const Case cases[] = {
        {"head", {4}, {3, 2, 1}, 4},
        {"tail", {1}, {4, 3, 2}, 5},
        {"middle", {2}, {4, 3, 1}, 5},
        {"every one", {2, 4, 1, 3}, {}, 1},
        {"head twice", {4, 3}, {2, 1}, 3},
        {"tail then head", {1, 4}, {3, 2}, 4},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty world, so the four sprites get orders 1 to 4.
        testing::ResetSpriteWorld();
        // Indexed by creation order; slot 0 is unused.
        Sprite* sprites[5] = {};
        for (int i = 1; i <= 4; ++i) sprites[i] = CreateSprite();
        for (int order : c.deleted) DeleteSprite(sprites[order]);
        EXPECT_EQ(ListOrders(), c.left) << c.name;
        EXPECT_EQ(CreateSprite()->creationOrder, c.nextOrder) << c.name;
    }
}

TEST_F(SpriteListTest, ChildrenOfADeletedParentSurviveWithoutParent) {
    // Three children are tied to one parent in two ways: two are attached and then loosened, and
    // one is attached after the loosening.
    Sprite* parent = PlaceSprite(0, 0);
    Sprite* child = PlaceSprite(5, 5);
    AttachChild(parent, child, 5, 5);
    Sprite* loose = PlaceSprite(6, 6);
    AttachChild(parent, loose, 6, 6);
    LoosenChildren(parent);  // clearspritechildren: the parent stays theirs
    Sprite* listed = PlaceSprite(7, 7);
    AttachChild(parent, listed, 7, 7);
    DeleteSprite(parent);
    for (const Sprite* s : {loose, listed}) EXPECT_EQ(s->parent, nullptr);
    // Only the parent, order 1, leaves the list; its children stay listed.
    EXPECT_EQ(ListOrders(), (std::vector<int32_t>{4, 3, 2}));
    EXPECT_EQ(child->parent, nullptr);
}

// A deleted child leaves its parent's children list: the parent's next
// rectangle update would otherwise move the freed child.
TEST_F(SpriteListTest, ADeletedChildLeavesItsParentsChildrenList) {
    Sprite* parent = PlaceSprite(0, 0);
    Sprite* keep = PlaceSprite(1, 1);
    Sprite* child = PlaceSprite(5, 5);
    for (Sprite* s : {keep, child}) AttachChild(parent, s, 0, 0);
    DeleteSprite(child);
    ASSERT_NE(parent->children, nullptr);
    EXPECT_EQ(parent->children->sprite, keep);
    EXPECT_EQ(parent->children->next, nullptr);
    // keep was attached at offset (0, 0), so moving the parent to x 50 should bring keep to x 50.
    parent->x = 50;
    RefreshSpriteRect(parent);  // moves the children that remain
    EXPECT_EQ(keep->x, 50.0);
}

// Another sprite's set of the sprites it collides with is compared by
// address: a deleted partner left in it would pass for a later sprite made
// at the same address.
TEST_F(SpriteListTest, ADeletedSpriteLeavesTheCollisionSetsOfOthers) {
    Sprite* a = PlaceSprite(0, 0);
    Sprite* b = PlaceSprite(1, 1);
    Sprite* c = PlaceSprite(2, 2);
    // Inserting after the last node keeps a's set in order: b, then c.
    for (Sprite* partner : {b, c}) AddCollidingSprite(a, partner, LastSpriteRef(a->collidingSet));
    // A null position puts b at the head of c's set, which then holds only b.
    AddCollidingSprite(c, b, nullptr);
    DeleteSprite(b);
    ASSERT_NE(a->collidingSet, nullptr);
    EXPECT_EQ(a->collidingSet->sprite, c);
    EXPECT_EQ(a->collidingSet->next, nullptr);
    // b was c's only partner, so c's set is emptied.
    EXPECT_EQ(c->collidingSet, nullptr);
}

// The deleted sprite as back sprite would be drawn after it was freed.
TEST_F(SpriteListTest, DeletingTheBackSpriteClearsItAndAsksForARedraw) {
    Sprite* back = CreateSprite();
    Sprite* other = CreateSprite();
    BackSprite = back;
    DeleteSprite(other);
    EXPECT_EQ(BackSprite, back);
    // Deleting a sprite that is not the back sprite leaves the back sprite and its dirty flag
    // alone.
    EXPECT_EQ(BackSpriteDirty, 0);
    DeleteSprite(back);
    EXPECT_EQ(BackSprite, nullptr);
    EXPECT_EQ(BackSpriteDirty, 1);
}

// What deletion asks of the parts built over sprites: grid, particles, path.
std::vector<std::pair<char, Sprite*>> gLinkCalls;

TEST_F(SpriteListTest, DeletionReachesTheGridTheParticlesAndThePath) {
    gLinkCalls.clear();
    // The grid hook puts the range back to the default unlisted values, as the real removal would.
    SpriteLinks.removeFromGrid = [](Sprite* s) {
        gLinkCalls.push_back({'g', s});
        s->gridRange[0] = s->gridRange[1] = 0;
        s->gridRange[2] = s->gridRange[3] = -1;
    };
    SpriteLinks.deleteParticlesOf = [](Sprite* s) { gLinkCalls.push_back({'p', s}); };
    SpriteLinks.deletePathOf = [](Sprite* s) { gLinkCalls.push_back({'w', s}); };
    Sprite* gridded = CreateSprite();
    // Non-negative gridRange[2] and [3] mark the sprite as being in the grid; the default is -1.
    gridded->gridRange[2] = gridded->gridRange[3] = 3;
    Sprite* plain = CreateSprite();
    DeleteSprite(gridded);
    DeleteSprite(plain);
    const std::vector<std::pair<char, Sprite*>> expected = {
        {'p', gridded}, {'g', gridded}, {'w', gridded}, {'p', plain}, {'w', plain}};
    EXPECT_EQ(gLinkCalls, expected);
}

TEST_F(SpriteListTest, DeletionReleasesOnlyTheSurfacesTheSpriteOwns) {
    struct Case {
        const char* name;
        uint64_t options;
        int32_t ownsImage, ownsAlpha;
        bool imageFreed, alphaFreed;
    };
    // The image is freed when ownsImage is set or option bit 2 is set, and the alpha surface when
    // ownsAlpha is set or option bit 26 is set.
    const Case cases[] = {
        {"owns nothing", 0, 0, 0, false, false},
        {"ownsImage", 0, 1, 0, true, false},
        {"option 2", SpriteOptionBit(2), 0, 0, true, false},
        {"ownsAlpha", 0, 0, 1, false, true},
        {"option 26", SpriteOptionBit(26), 0, 0, false, true},
        {"both flags", 0, 1, 1, true, true},
    };
    for (const Case& c : cases) {
        Sprite* s = CreateSprite();
        PixelSurface* image = NewSurface(4, 4);
        PixelSurface* alpha = NewSurface(4, 4);
        s->image = image;
        s->alphaSurface = alpha;
        s->options = c.options;
        s->ownsImage = c.ownsImage;
        s->ownsAlpha = c.ownsAlpha;
        DeleteSprite(s);
        EXPECT_EQ(!IsLiveSurface(image), c.imageFreed) << c.name;
        EXPECT_EQ(!IsLiveSurface(alpha), c.alphaFreed) << c.name;
        // Frees whatever survived, so no case leaks a surface into the next.
        for (PixelSurface* surface : {image, alpha})
            if (IsLiveSurface(surface)) {
                FreeSurface(surface);
            }
    }
}

TEST_F(SpriteListTest, DeletionFreesMasksTimersTextsAndLists) {
    Sprite* s = CreateSprite();
    // 301 slots, so that index 300 is valid.
    ASSERT_TRUE(ReserveSpriteFrames(s, 301));
    s->frameCount = 2;
    s->frameMasks[0] = CreateBitMask(8, 8);
    s->frameMasks[1] = CreateBitMask(8, 8);
    // The mask at slot 300 is checked below to be freed along with the others.
    s->frameMasks[300] = CreateBitMask(8, 8);  // beyond frameCount, left by a count changed later
    s->timers[0] = static_cast<SpriteTimer*>(platform::AllocateZeroedBlock(sizeof(SpriteTimer)));
    s->timerCount = 1;
    s->idText = static_cast<char*>(platform::AllocateZeroedBlock(4));
    s->collideText = static_cast<char*>(platform::AllocateZeroedBlock(4));
    s->collideHashes = static_cast<CollideHashNode*>(platform::AllocateZeroedBlock(sizeof(CollideHashNode)));
    // Adding s to its own set fills both collidingSet and collidedBy, so both lists are among the
    // blocks checked.
    AddCollidingSprite(s, s, nullptr);
    const void* blocks[] = {s->frameMasks[0], s->frameMasks[300], s->timers[0], s->idText,         s->collideText,
                            s->collideHashes, s->collidingSet,  s->collidedBy, s->frameRects};
    DeleteSprite(s);
    for (const void* block : blocks) EXPECT_FALSE(platform::IsLiveBlock(block));
    // After deletion the record itself is no longer recognised as a sprite.
    EXPECT_FALSE(IsSpriteRecord(s));
}

TEST_F(SpriteListTest, DeletionForgetsTheSpriteUnderTheStylusAndItsDrawNode) {
    Sprite* kept = PlaceSprite(0, 0);
    Sprite* gone = PlaceSprite(20, 0);
    // The draw list is built so that gone has a draw node for the deletion to unlink.
    RebuildDrawList = 1;
    UpdateDrawList();
    HoveredSprite = gone;
    DeleteSprite(gone);
    EXPECT_EQ(HoveredSprite, nullptr);
    EXPECT_EQ(testing::DrawOrders(), std::vector<int32_t>{kept->creationOrder});
    // With one node left, head and tail must be the same node.
    EXPECT_EQ(DrawListTail, DrawListHead);
}

TEST_F(SpriteListTest, WhileDeferredDeletionsOnlyMarkAndFlushingWaitsForTheEnd) {
    // The hook only marks the sprite as out of the grid, so the test can see that the grid is left
    // at once.
    SpriteLinks.removeFromGrid = [](Sprite* s) { s->gridRange[2] = s->gridRange[3] = -1; };
    Sprite* a = CreateSprite();
    Sprite* b = CreateSprite();
    b->gridRange[2] = b->gridRange[3] = 7;
    {
        // While this object is alive, deletions only mark sprites; leaving the scope ends the
        // deferral.
        SpriteDeletionDeferral deferral;
        EXPECT_TRUE(SpriteDeletionsDeferred());
        DeleteSprite(b);
        EXPECT_EQ(ListOrders(), (std::vector<int32_t>{2, 1}));
        EXPECT_EQ(b->deletePending, 1);
        EXPECT_EQ(b->gridRange[3], -1);  // out of the grid at once
        EXPECT_FALSE(IsLiveSprite(b));
        EXPECT_TRUE(IsLiveSprite(a));
        // A flush during deferral returns the count of marked sprites but unlinks none.
        EXPECT_EQ(FlushSprites(), 1);  // counted, not deleted
        ClearSprites();                // marks every sprite
        EXPECT_EQ(a->deletePending, 1);
        EXPECT_EQ(ListOrders(), (std::vector<int32_t>{2, 1}));
    }
    EXPECT_FALSE(SpriteDeletionsDeferred());
    // After the deferral, the same flush deletes both marked sprites and returns 2.
    EXPECT_EQ(FlushSprites(), 2);
    EXPECT_EQ(ListOrders(), std::vector<int32_t>{});
}

TEST_F(SpriteListTest, FlushDeletesMarkedSpritesOnlyAndCountsThem) {
    Sprite* sprites[6];
    for (Sprite*& s : sprites) s = CreateSprite();
    // Indices 0, 2 and 5 are orders 1, 3 and 6, which leaves 5, 4 and 2 listed.
    for (int i : {0, 2, 5}) MarkSpriteDeleted(sprites[i]);
    EXPECT_EQ(FlushSprites(), 3);
    EXPECT_EQ(ListOrders(), (std::vector<int32_t>{5, 4, 2}));
    // A second flush finds nothing marked and returns 0.
    EXPECT_EQ(FlushSprites(), 0);
}

TEST_F(SpriteListTest, IsLiveSpriteKnowsOnlyListedUnmarkedSprites) {
    Sprite* s = CreateSprite();
    int32_t local = 0;
    EXPECT_TRUE(IsLiveSprite(s));
    // An address that is not a listed sprite record, or null, is refused.
    EXPECT_FALSE(IsLiveSprite(&local));
    EXPECT_FALSE(IsLiveSprite(nullptr));
    MarkSpriteDeleted(s);
    EXPECT_FALSE(IsLiveSprite(s));
}

// FreeSpriteMasks clears the whole capacity, not just frameCount slots: frameCount is 1 here, yet
// slot 511 must be freed too.
TEST_F(SpriteListTest, FreeSpriteMasksFreesEverySlot) {
    Sprite* s = CreateSprite();
    s->frameCount = 1;
    ASSERT_TRUE(ReserveSpriteFrames(s, kMaxSpriteFrames));
    s->frameMasks[0] = CreateBitMask(40, 3);
    s->frameMasks[511] = CreateBitMask(1, 1);
    FreeSpriteMasks(s);
    // Every slot must be set back to null, not only freed.
    EXPECT_TRUE(std::all_of(s->frameMasks, s->frameMasks + s->frameCapacity, [](BitMask* m) { return !m; }));
}

}  // namespace
}  // namespace qob
