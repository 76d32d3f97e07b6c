// tests/windows/game_link_test.cpp
// The dirty-rectangle rule shared by the game engine and the form window
// procedure: per mode, cut to the screen, merged, appended, full.

#include "windows/game_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qob {
namespace {

using platform::RECT;

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::vector<RECT> Held(const DirtyRectList& list) { return {list.rects, list.rects + list.count}; }

DirtyRectList ListOfMode(int32_t mode) {
    DirtyRectList list{};
    list.mode = mode;
    list.screen = {0, 0, 240, 320};
    return list;
}

TEST(DirtyRectListTest, EachModeKeepsWhatItsRuleSays) {
    struct Case {
        const char* name;
        int32_t mode;
        std::vector<RECT> marks;
        std::vector<RECT> held;
    };
    const Case cases[] = {
        {"mode 0 records nothing", 0, {{0, 0, 10, 10}}, {}},
        {"mode 1 appends apart", 1, {{0, 0, 10, 10}, {20, 0, 30, 10}}, {{0, 0, 10, 10}, {20, 0, 30, 10}}},
        {"mode 1 merges into the first it meets", 1,
         {{0, 0, 10, 10}, {20, 0, 30, 10}, {5, 5, 25, 8}},
         {{0, 0, 25, 10}, {20, 0, 30, 10}}},
        {"mode 1 touching edges do not meet", 1, {{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 10, 10}, {10, 0, 20, 10}}},
        {"mode 2 keeps the union", 2, {{0, 0, 10, 10}, {100, 200, 110, 210}}, {{0, 0, 110, 210}}},
        {"marks are cut to the screen", 1, {{-5, -5, 5, 400}}, {{0, 0, 5, 320}}},
        {"marks off the screen change nothing", 1, {{240, 0, 260, 10}, {-20, -20, 0, 0}, {0, 320, 5, 330}}, {}},
        {"off-screen marks leave the union alone", 2, {{10, 10, 20, 20}, {300, 300, 400, 400}}, {{10, 10, 20, 20}}},
        {"empty marks are dropped", 1, {{5, 5, 5, 9}, {9, 9, 3, 12}}, {}},
    };
    for (const Case& c : cases) {
        DirtyRectList list = ListOfMode(c.mode);
        for (const RECT& mark : c.marks) AddDirtyRect(list, mark);
        const std::vector<RECT> held = Held(list);
        ASSERT_EQ(held.size(), c.held.size()) << c.name;
        for (size_t i = 0; i < held.size(); ++i) EXPECT_TRUE(Same(held[i], c.held[i])) << c.name << " #" << i;
    }
}

// The list never holds more than 1,023 rectangles, and an area marked once
// it is full is still redrawn: it joins the last rectangle.
TEST(DirtyRectListTest, AFullListWidensItsLastRectangleInsteadOfLosingTheMark) {
    auto list = std::make_unique<DirtyRectList>(ListOfMode(1));
    list->screen = {0, 0, 4096, 4096};
    for (int32_t i = 0; i < kMaxDirtyRects; ++i) {
        const int32_t x = (i % 64) * 4, y = (i / 64) * 4;
        AddDirtyRect(*list, {x, y, x + 2, y + 2});
    }
    ASSERT_EQ(list->count, 1023);
    const RECT last = list->rects[1022];
    AddDirtyRect(*list, {1000, 1000, 1010, 1010});
    EXPECT_EQ(list->count, 1023);
    EXPECT_TRUE(Same(list->rects[1022], RECT{last.left, last.top, 1010, 1010}));
    // A mark meeting an earlier rectangle still merges there.
    AddDirtyRect(*list, {1, 1, 3, 3});
    EXPECT_TRUE(Same(list->rects[0], RECT{0, 0, 3, 3}));
    EXPECT_EQ(list->count, 1023);
}

}  // namespace
}  // namespace qob
