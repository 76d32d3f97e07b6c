// windows/game_link.cpp
// The game's state as forms see it, and the dirty-rectangle rule.

#include "windows/game_link.h"

#include <algorithm>

#include "platform/page_populate.h"

namespace qob {

// "No game" at start; ResetGameLink restores these same values.
uintptr_t GameWindow = 0;
ViewOffsetPoint ViewOffset = {0, 0};
void* HoveredSprite = nullptr;
int32_t GameState = 0;
int32_t SavedGameState = 0;
// Starts in mode 0 with no rectangles.
QOB_LARGE_ZEROED DirtyRectList GameDirtyRects = {};

void* (*FindSpriteAtPoint)(int32_t x, int32_t y, int32_t mode) = nullptr;
bool (*DescribeSprite)(const void* sprite, SpriteView* view) = nullptr;
void (*RotatePointForDisplay)(platform::POINT* point) = nullptr;
void (*ResumeGameWindow)(uintptr_t gameWindow) = nullptr;
void (*PauseSoundOutput)() = nullptr;
void (*ResumeSoundOutput)() = nullptr;

namespace {

// The comparisons are strict, so rectangles that only touch do not meet. Example: a.right 10 and
// b.left 10 gives false.
bool Meet(const platform::RECT& a, const platform::RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The smallest rectangle holding both.
platform::RECT Widen(const platform::RECT& a, const platform::RECT& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace

void AddDirtyRect(DirtyRectList& list, const platform::RECT& rect) {
    // Mode 0, and any mode but 1 or 2, adds nothing.
    if (list.mode != 1 && list.mode != 2) return;
    // Example: with screen (0,0,240,320), the rectangle (-5,10,20,30) becomes (0,10,20,30).
    platform::RECT clipped = {std::max(rect.left, list.screen.left), std::max(rect.top, list.screen.top),
                              std::min(rect.right, list.screen.right), std::min(rect.bottom, list.screen.bottom)};
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) return;
    if (list.mode == 2) {
        // The first mark is taken as it is and later ones widen it. count stays 1.
        list.rects[0] = list.count == 0 ? clipped : Widen(list.rects[0], clipped);
        list.count = 1;
        return;
    }
    // The widened rectangle is not checked again against the others, so held rectangles may
    // overlap.
    for (int32_t i = 0; i < list.count; ++i)
        if (Meet(list.rects[i], clipped)) {
            list.rects[i] = Widen(list.rects[i], clipped);
            return;
        }
    if (list.count < kMaxDirtyRects) {
        list.rects[list.count++] = clipped;
        return;
    }
    // A full list takes the rectangle into its last one rather than losing a
    // changed area that would then never be redrawn.
    list.rects[kMaxDirtyRects - 1] = Widen(list.rects[kMaxDirtyRects - 1], clipped);
}

namespace {
int32_t gMainLoop = 0;
uint32_t gRunTimeLimit = 0xFFFFFFFFu;
int32_t gFrameRateHistoryCount = 0;
int32_t gAutoDrawMode = 0;
}  // namespace

// The loop words point at this layer's defaults and both loops are null until the engine
// registers.
GameLoopLink GameLoops = {&gMainLoop, &gRunTimeLimit, &gFrameRateHistoryCount, &gAutoDrawMode, nullptr, nullptr};

void ResetGameLink() {
    GameWindow = 0;
    ViewOffset = {0, 0};
    HoveredSprite = nullptr;
    GameState = 0;
    SavedGameState = 0;
    GameDirtyRects = {};
    FindSpriteAtPoint = nullptr;
    DescribeSprite = nullptr;
    RotatePointForDisplay = nullptr;
    ResumeGameWindow = nullptr;
    PauseSoundOutput = nullptr;
    ResumeSoundOutput = nullptr;
}

}  // namespace qob
