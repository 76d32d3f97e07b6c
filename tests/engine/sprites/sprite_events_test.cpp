// tests/engine/sprites/sprite_events_test.cpp
// Sprite procedures at creation and deletion: events that delete sprites
// again while a deletion or a clear runs, sprites made meanwhile, the end of
// the context that made a sprite, and event records bound to a sprite.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_images.h"
#include "runtime/vm/program_context.h"
#include "sprite_test_support.h"
#include "windows/event_table.h"
#include "windows/script_windows_support.h"

namespace qob {
namespace {

// greedy: on deletion, marks every sprite and flushes: the sprite itself
// (being deleted), the walk's next one, all of them. breeder: makes a new
// sprite on deletion. plain: prints what it hears.
constexpr const char* kSpriteProcedures = R"(
FORCELINK FUNC greedy(s$, m$, x$, y$)
  IF (m$ == 2)
    showmessage("deleted ", s$);
    delsprites("");
    flushsprites();
  END;
  RETURN(1);
END;
FORCELINK FUNC breeder(s$, m$, x$, y$)
  IF (m$ == 2) newsprite(0); END;
  RETURN(1);
END;
FORCELINK FUNC plain(s$, m$, x$, y$)
  showmessage("event ", m$, " ", x$, " ", y$);
  RETURN(1);
END;
)";

class SpriteEventsTest : public testing::ScriptWindowsTest {
protected:
    void SetUp() override {
        ScriptWindowsTest::SetUp();
        testing::ResetSpriteWorld();
        application = Load(kSpriteProcedures);
    }
    void TearDown() override {
        testing::ResetSpriteWorld();
        ScriptWindowsTest::TearDown();
    }
    Sprite* SpriteWith(const char* procedure) {
        Sprite* sprite = CreateSprite();
        sprite->owner = application;
        sprite->procedure = Procedure(application, procedure);
        return sprite;
    }
    // The handles printed as "deleted <handle>" lines.
    std::multiset<std::string> DeletedHandles() {
        std::multiset<std::string> handles;
        std::istringstream lines(Output());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("deleted ", 0) == 0) handles.insert(line.substr(8));
        return handles;
    }
    static std::string Handle(const Sprite* s) { return std::to_string(SpriteHandle(s)); }

    ProgramContext* application = nullptr;
};

TEST_F(SpriteEventsTest, ADeletionEventThatDeletesEverySpriteAgainEndsWithEachDeletedOnce) {
    Sprite* sprites[3] = {SpriteWith("greedy"), SpriteWith("greedy"), SpriteWith("greedy")};
    const std::multiset<std::string> expected = {Handle(sprites[0]), Handle(sprites[1]), Handle(sprites[2])};
    DeleteSprite(sprites[1]);
    EXPECT_EQ(DeletedHandles(), expected);
    EXPECT_EQ(testing::ListOrders(), std::vector<int32_t>{});
}

TEST_F(SpriteEventsTest, ClearingWhileDeletionEventsDeleteTheWalksNextSpriteDeletesEachOnce) {
    Sprite* sprites[4];
    for (Sprite*& s : sprites) s = SpriteWith("greedy");
    std::multiset<std::string> expected;
    for (const Sprite* s : sprites) expected.insert(Handle(s));
    ClearSprites();
    EXPECT_EQ(DeletedHandles(), expected);
    EXPECT_EQ(SpriteListHead, nullptr);
    EXPECT_EQ(SpriteListTail, nullptr);
}

TEST_F(SpriteEventsTest, SpritesMadeByDeletionEventsDuringAClearStayListed) {
    for (int i = 0; i < 3; ++i) SpriteWith("breeder");
    ClearSprites();
    // The three made by the events, nothing of the old ones.
    const std::vector<int32_t> orders = testing::ListOrders();
    ASSERT_EQ(orders.size(), 3u);
    for (const Sprite* s = SpriteListHead; s; s = s->older) EXPECT_EQ(s->procedure, nullptr);
}

TEST_F(SpriteEventsTest, ClearingWithoutScriptCallsRunsNoDeletionEvent) {
    SpriteWith("plain");
    ClearSpritesNow(false);
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(SpriteListHead, nullptr);
}

TEST_F(SpriteEventsTest, NewspriteRunsTheCreationEventAndDeletionTheDeletionEvent) {
    Sprite* sprite = NewSprite(Procedure(application, "plain"));
    EXPECT_EQ(Output(), "event 1 0 0\n");
    EXPECT_EQ(sprite->width, 1);
    EXPECT_EQ(sprite->height, 1);
    DeleteSprite(sprite);
    EXPECT_EQ(Output(), "event 2 0 0\n");
}

TEST_F(SpriteEventsTest, EventRecordsBoundToTheSpriteGoWithIt) {
    Sprite* sprite = CreateSprite();
    Sprite* other = CreateSprite();
    Instruction* procedure = Procedure(application, "plain");
    (void)AddEventRecord(application, static_cast<WindowHandle>(SpriteHandle(sprite)), 1025, 0, procedure);
    (void)AddEventRecord(application, static_cast<WindowHandle>(SpriteHandle(other)), 1025, 0, procedure);
    DeleteSprite(sprite);
    int records = 0;
    for (const EventRecord* r = EventTable; r; r = r->next) {
        EXPECT_EQ(r->window, static_cast<WindowHandle>(SpriteHandle(other)));
        ++records;
    }
    EXPECT_EQ(records, 1);
}

// A sprite made by a program that has ended no longer runs that program's
// procedure: its deletion runs nothing.
TEST_F(SpriteEventsTest, TheEndOfTheContextThatMadeASpriteTakesItsProcedureAway) {
    ProgramContext* child = Load(kSpriteProcedures);
    Sprite* orphan = CreateSprite();
    orphan->owner = child;
    orphan->procedure = Procedure(child, "plain");
    Sprite* kept = SpriteWith("plain");
    EndProgramContext(child);
    CurrentContext = application;
    EXPECT_EQ(orphan->procedure, nullptr);
    EXPECT_EQ(orphan->owner, GameOwnerContext);
    EXPECT_NE(kept->procedure, nullptr);
    Output();
    DeleteSprite(orphan);
    EXPECT_EQ(Output(), "");
    DeleteSprite(kept);
    EXPECT_EQ(Output(), "event 2 0 0\n");
}

}  // namespace
}  // namespace qob
