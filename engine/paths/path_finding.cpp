// engine/paths/path_finding.cpp
// Path records, the best-first search over grid points and the path pass.
#include "engine/paths/path_finding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <queue>
#include <unordered_map>
#include <vector>

#include "display/drawing.h"
#include "engine/collision/collision_grid.h"
#include "engine/loop/process_step.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/hit_tests.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_links.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/sprites/viewport.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "platform/memory.h"
#include "runtime/values/number_rules.h"

namespace qob {

// Records stay in creation order because NewPath appends at the tail, and the path pass steps them
// in that order.
PathRecord* PathListHead = nullptr;

namespace {

// The direction words in the order the search tries them.
struct Direction {
    const char* word;
    int32_t dx, dy;
};
// The search tries only directions whose word, spaces included, occurs in the record's options. A
// word at the very start of the text without a leading space does not match. This order is also
// the order of each node's children and of node creation.
constexpr Direction kDirections[] = {
    {" nw ", -1, -1}, {" n ", 0, -1}, {" ne ", 1, -1}, {" e ", 1, 0},
    {" se ", 1, 1},   {" s ", 0, 1},  {" sw ", -1, 1}, {" w ", -1, 0},
};

// The grid bounds are clamped to these limits, so every point the search keeps fits in int32_t.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();


// The right and bottom edges are x + width and y + height, summed in 64 bits before conversion.
Rect RectAt(int64_t x, int64_t y, int64_t width, int64_t height) {
    return Rect{HoldToInt32(x), HoldToInt32(y), HoldToInt32(x + width), HoldToInt32(y + height)};
}

// Frees a walk's nodes from the given one along the path.
void FreeNodeChain(PathNode* node) {
    // This follows link, so it frees the given node and every node after it on the path, but none
    // before it.
    while (node) {
        PathNode* next = node->link;
        platform::FreeBlock(node);
        node = next;
    }
}

char* CopyOptions(std::string_view options) {
    auto* copy = static_cast<char*>(platform::AllocateBlock(options.size() + 1));
    // On allocation failure the record ends up with null options. Run reads that as empty text, so
    // no direction is enabled and the search cannot go past its start node.
    if (!copy) return nullptr;
    if (!options.empty()) std::memcpy(copy, options.data(), options.size());
    copy[options.size()] = '\0';
    return copy;
}

// The target, step and options of newpath and setpath.
void Aim(PathRecord* record, int32_t targetX, int32_t targetY, int32_t step, std::string_view options) {
    record->targetX = targetX;
    record->targetY = targetY;
    record->step = step;
    // The old options text is released before the new copy replaces it, so re-aiming does not keep
    // the previous text.
    platform::FreeBlock(record->options);
    record->options = CopyOptions(options);
}

bool SpriteIsListed(const Sprite* sprite) { return IsSpriteRecord(sprite); }

// Whether the sprite, found on a walker's way, blocks it.
bool BlocksWalker(const Sprite& walker, const Sprite& other) {
    // A sprite never blocks itself, and a sprite with a zero idHash never blocks.
    return &other != &walker && other.idHash != 0 && CollidesWithClass(walker, other.idHash);
}

// The obstacle test over the sprites the all-sprites walk of
// CollectSpritesInRect would take, oldest first.
template <typename Sprites>
bool BlockedAmong(const Sprite& walker, const Sprites& sprites, const Rect& rect, float* weight) {
    float sum = 0.0f;
    bool blocked = false;
    // The loop does not stop at the first blocker. Every sprite meeting the rectangle adds its
    // pathWeight. For example, weights 0.5 and 2 give 2.5. A sum of exactly zero becomes 1.0.
    for (const Sprite* other : sprites) {
        if (!RectsMeet(other->screenRect, rect)) continue;
        sum += static_cast<float>(other->pathWeight);
        if (BlocksWalker(walker, *other)) blocked = true;
    }
    *weight = sum != 0.0f ? sum : 1.0f;
    return blocked;
}

// The sprites that take hits, oldest first.
std::vector<const Sprite*> HitSprites() {
    std::vector<const Sprite*> sprites;
    // The walk starts at SpriteListTail and follows newer, which gives oldest first.
    for (const Sprite* other = SpriteListTail; other; other = other->newer)
        if (SpriteTakesHits(*other, false)) sprites.push_back(other);
    return sprites;
}

void AddChild(PathNode* parent, PathNode* child) {
    // The child goes into the first empty slot. A node is expanded once and has at most eight
    // enabled directions, so the eight slots are enough.
    for (PathNode*& slot : parent->children) {
        if (slot) continue;
        slot = child;
        return;
    }
}

// The open list as a queue: lowest f first and, among equal f, the newest
// first, the order a sorted list gets when each node goes before the first
// one whose f is not less than its own.
struct OpenEntry {
    float f;
    int64_t order;
    PathNode* node;
};
struct OpenAfter {
    bool operator()(const OpenEntry& a, const OpenEntry& b) const {
        // priority_queue puts on top the entry that no other entry should follow. So the lower f
        // comes out first, and among equal f the higher creation order, the newer node, comes out
        // first.
        if (a.f != b.f) return a.f > b.f;
        return a.order < b.order;
    }
};

// One run of FindPath.
class PathSearch {
public:
    // The record's sprite must be non-null for the whole search.
    explicit PathSearch(PathRecord& record) : record_(record), walker_(*record.sprite) {}

    bool Run();

private:
    [[nodiscard]] bool Inside(int64_t x, int64_t y) const {
        // The bounds are inclusive on all four sides.
        return x >= bounds_.left && x <= bounds_.right && y >= bounds_.top && y <= bounds_.bottom;
    }
    [[nodiscard]] bool IsGoal(const PathNode& node) const {
        // The point must lie strictly within step of the target on each axis. With step 8 and
        // targetX 100, x must be 93 to 107. A zero or negative step never reaches a goal.
        const int64_t step = record_.step;
        return record_.targetX - step < node.x && node.x < record_.targetX + step &&
               record_.targetY - step < node.y && node.y < record_.targetY + step;
    }
    static uint64_t Key(int32_t x, int32_t y) {
        // The key packs x into the high 32 bits and y into the low 32 bits, so each grid point has
        // one key.
        return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y);
    }
    PathNode* MakeNode(int32_t x, int32_t y, int32_t g, float w);
    bool Expand(PathNode* node);
    void Close(PathNode* node);
    void FreeOpen();

    struct Bounds {
        int64_t left, top, right, bottom;
    };

    PathRecord& record_;
    const Sprite& walker_;
    Bounds bounds_{};
    std::vector<const Direction*> enabled_;
    // No script runs during a search, so the sprites stay where they are:
    // those that can block the walker or weigh on a point are taken once.
    // The others add nothing to the test.
    std::vector<const Sprite*> obstacles_;
    std::priority_queue<OpenEntry, std::vector<OpenEntry>, OpenAfter> open_;
    std::unordered_map<uint64_t, PathNode*> known_;
    // This counts every node made, including the start node, and also serves as the queue
    // tie-breaker.
    int64_t made_ = 0;
    PathNode* oldestClosed_ = nullptr;
    PathNode* newestClosed_ = nullptr;
};

PathNode* PathSearch::MakeNode(int32_t x, int32_t y, int32_t g, float w) {
    // On allocation failure the function returns before anything is queued or registered, so no
    // half-made node is left behind.
    auto* node = static_cast<PathNode*>(platform::AllocateZeroedBlock(sizeof(PathNode)));
    if (!node) return nullptr;
    node->x = x;
    node->y = y;
    node->g = g;
    node->h = PathHeuristic(x, y, record_.startX, record_.startY, record_.targetX, record_.targetY, w);
    // g is always the parent's g, which is 0, so f equals h and the search orders nodes by the
    // heuristic alone.
    node->f = static_cast<float>(g) + node->h;
    open_.push(OpenEntry{node->f, made_++, node});
    known_.emplace(Key(x, y), node);
    return node;
}

void PathSearch::Close(PathNode* node) {
    // After this, link runs from each closed node to the one closed after it. Following link from
    // oldestClosed_ therefore visits every closed node in closing order, dead ends included.
    node->link = nullptr;
    node->next = newestClosed_;
    if (newestClosed_) newestClosed_->link = node;
    newestClosed_ = node;
    if (!oldestClosed_) oldestClosed_ = node;
}

// Tries every enabled direction from the node. False when the node limit
// ends the search.
bool PathSearch::Expand(PathNode* node) {
    // The candidate rectangle takes its size from the walker's current screen rectangle.
    const int64_t width = walker_.screenRect.right - walker_.screenRect.left;
    const int64_t height = walker_.screenRect.bottom - walker_.screenRect.top;
    for (const Direction* direction : enabled_) {
        // Coordinates are computed in 64 bits, so a large step cannot overflow before the bounds
        // test rejects the point.
        const int64_t nx = node->x + int64_t{direction->dx} * record_.step;
        const int64_t ny = node->y + int64_t{direction->dy} * record_.step;
        if (!Inside(nx, ny)) continue;
        float weight = 1.0f;
        // When weight is not blocked, it carries the summed path weights of the candidate spot.
        // That sum then scales the new node's heuristic.
        if (walker_.collideHashes && BlockedAmong(walker_, obstacles_, RectAt(nx, ny, width, height), &weight)) continue;
        const auto found = known_.find(Key(static_cast<int32_t>(nx), static_cast<int32_t>(ny)));
        // A point already made, whether open or closed, is only linked as a child. It is never
        // queued again, so each node is popped at most once.
        if (found != known_.end()) {
            AddChild(node, found->second);
            continue;
        }
        // The limit is checked only before making a new node. Points already known still get
        // linked after the limit is reached.
        if (made_ >= kMaxPathSearchNodes) return false;
        PathNode* child = MakeNode(static_cast<int32_t>(nx), static_cast<int32_t>(ny), node->g, weight);
        if (!child) return false;
        AddChild(node, child);
    }
    return true;
}

void PathSearch::FreeOpen() {
    // Open nodes are never closed, so they are never on the path and must be freed here. Closed
    // nodes stay for the path or for FreeNodeChain.
    for (; !open_.empty(); open_.pop()) platform::FreeBlock(open_.top().node);
}

bool PathSearch::Run() {
    const char* options = record_.options ? record_.options : "";
    for (const Direction& direction : kDirections)
        if (std::strstr(options, direction.word)) enabled_.push_back(&direction);
    // Only sprites that can block the walker, or that have a non-zero weight, can change the
    // test's result, so the others are left out. A walker without collide hashes skips the test
    // altogether.
    if (walker_.collideHashes)
        for (const Sprite* other : HitSprites())
            if (BlocksWalker(walker_, *other) || other->pathWeight != 0.0) obstacles_.push_back(other);
    const int64_t reach = std::llabs(int64_t{record_.step});
    const int64_t sx = record_.startX, sy = record_.startY, tx = record_.targetX, ty = record_.targetY;
    // For example, with start x 10, target x 300, BorderRect spanning 0 to 640 and step 16, the
    // bounds run from -16 to 656.
    bounds_.left = std::max(kInt32Min, std::min({sx, tx, int64_t{BorderRect.left}}) - reach);
    bounds_.top = std::max(kInt32Min, std::min({sy, ty, int64_t{BorderRect.top}}) - reach);
    bounds_.right = std::min(kInt32Max, std::max({sx, tx, int64_t{BorderRect.right}}) + reach);
    bounds_.bottom = std::min(kInt32Max, std::max({sy, ty, int64_t{BorderRect.bottom}}) + reach);

    if (!MakeNode(record_.startX, record_.startY, 0, 1.0f)) return false;
    PathNode* goal = nullptr;
    while (!open_.empty()) {
        PathNode* node = open_.top().node;
        open_.pop();
        Close(node);
        // The goal test comes after closing, so the goal is the newest closed node and the last
        // node of the walk. If the start is already within step of the target, the path is the
        // start node alone.
        if (IsGoal(*node)) {
            goal = node;
            break;
        }
        // If the node limit is hit or memory runs out, the search stops with no goal and
        // everything is freed, as when nothing can be reached.
        if (!Expand(node)) break;
    }
    FreeOpen();
    if (!goal) {
        FreeNodeChain(oldestClosed_);
        return false;
    }
    // The path begins at the start node, the sprite's own truncated position, so the first walk
    // step moves the sprite onto that point.
    record_.currentNode = oldestClosed_;
    return true;
}

// One record's share of the path pass.
void StepPath(PathRecord* record) {
    if (!record->currentNode) {
        (void)FindPath(record);
        return;
    }
    Sprite* sprite = record->sprite;
    PathNode* node = record->currentNode;
    float weight = 1.0f;
    // The blocking check uses the sprite's width and height, not its screen rectangle. If the next
    // node is now blocked, the rest of the walk is dropped and the next pass searches again from
    // where the sprite stands.
    if (PathBlockedAt(*sprite, RectAt(node->x, node->y, sprite->width, sprite->height), &weight)) {
        FreeNodeChain(node);
        record->currentNode = nullptr;
        return;
    }
    sprite->x = node->x;
    sprite->y = node->y;
    RefreshSpriteRect(sprite);
    if (IsoDisplay) SceneDirty = 1;
    record->currentNode = node->link;
    platform::FreeBlock(node);
    // Once the last node is walked, the record is freed. A program's handle to it then names no
    // listed record.
    if (!record->currentNode) (void)DeletePath(record);
}

}  // namespace

float PathHeuristic(int32_t nx, int32_t ny, int32_t sx, int32_t sy, int32_t tx, int32_t ty, float w) {
    const float dx = static_cast<float>(int64_t{nx} - tx);
    const float dy = static_cast<float>(int64_t{ny} - ty);
    // The cross product measures how far the point lies from the start–target line, and the
    // differences are taken in 64 bits. For example, start (0,0), target (100,0) and point (50,10)
    // give dx -50, dy 10 and cross 1000. The result is 1000 × 0.0002 + 10 + 50, which is 60.2,
    // times w.
    const float cross = static_cast<float>(int64_t{sy} - ty) * dx - static_cast<float>(int64_t{sx} - tx) * dy;
    const double sum = (std::fabs(static_cast<double>(cross)) * 0.0002 + std::fabs(static_cast<double>(dy))) +
                       std::fabs(static_cast<double>(dx));
    return static_cast<float>(sum * static_cast<double>(w));
}

PathRecord* FindPathOfSprite(const Sprite* sprite) {
    for (PathRecord* record = PathListHead; record; record = record->next)
        if (record->sprite == sprite) return record;
    return nullptr;
}

bool IsListedPath(const PathRecord* record) {
    if (!record) return false;
    for (const PathRecord* r = PathListHead; r; r = r->next)
        if (r == record) return true;
    return false;
}

PathRecord* NewPath(Sprite* sprite, int32_t targetX, int32_t targetY, int32_t step, std::string_view options) {
    // IsSpriteRecord decides whether the sprite counts as listed.
    if (!sprite || !SpriteIsListed(sprite)) return nullptr;
    PathRecord* record = FindPathOfSprite(sprite);
    if (!record) {
        record = static_cast<PathRecord*>(platform::AllocateZeroedBlock(sizeof(PathRecord)));
        if (!record) return nullptr;
        record->sprite = sprite;
        PathRecord** end = &PathListHead;
        while (*end) end = &(*end)->next;
        *end = record;
    }
    Aim(record, targetX, targetY, step, options);
    return record;
}

bool SetPath(PathRecord* record, int32_t targetX, int32_t targetY, int32_t step, std::string_view options) {
    // The check walks the list first, because a program may hand in the address of a record that
    // has already been freed.
    if (!IsListedPath(record)) return false;
    Aim(record, targetX, targetY, step, options);
    FreeNodeChain(record->currentNode);
    record->currentNode = nullptr;
    return true;
}

bool DeletePath(PathRecord* record) {
    if (!record) return false;
    // The loop keeps a pointer to the link that reaches the record, so a record anywhere in the
    // list, head included, can be unlinked.
    for (PathRecord** link = &PathListHead; *link; link = &(*link)->next) {
        if (*link != record) continue;
        *link = record->next;
        FreeNodeChain(record->currentNode);
        platform::FreeBlock(record->options);
        platform::FreeBlock(record);
        return true;
    }
    return false;
}

void ClearPaths() {
    while (PathListHead) (void)DeletePath(PathListHead);
}

void DeletePathOfSprite(Sprite* sprite) {
    if (PathRecord* record = FindPathOfSprite(sprite)) (void)DeletePath(record);
}

// The old records are neither freed nor unlinked from one another; only the head is dropped.
void ForgetPaths() { PathListHead = nullptr; }

bool FindPath(PathRecord* record) {
    FreeNodeChain(record->currentNode);
    record->currentNode = nullptr;
    // The start is the sprite's truncated position. The old nodes are freed first, so a failed
    // search leaves the record with none.
    record->startX = TruncateToInt32(record->sprite->x);
    record->startY = TruncateToInt32(record->sprite->y);
    PathSearch search(*record);
    return search.Run();
}

bool PathBlockedAt(const Sprite& walker, const Rect& rect, float* weight) {
    *weight = 1.0f;
    // A walker without collide hashes is never blocked, and its weight stays 1.0 even if weighted
    // sprites are there.
    if (!walker.collideHashes) return false;
    return BlockedAmong(walker, HitSprites(), rect, weight);
}

void WalkPaths() {
    for (PathRecord* record = PathListHead; record;) {
        // The next record is saved first, because StepPath may free the current one.
        PathRecord* next = record->next;
        StepPath(record);
        record = next;
    }
}

void RenderPaths() {
    if (!GraphicsReady()) return;
    constexpr uint16_t kWhite = 0xFFFF;
    for (const PathRecord* record = PathListHead; record; record = record->next) {
        const PathNode* node = record->currentNode;
        if (!node) continue;
        // The first line runs from the sprite to its next node, and each later line joins
        // consecutive nodes through link.
        DrawLine(GameCanvas, TruncateToInt32(record->sprite->x), TruncateToInt32(record->sprite->y), node->x,
                 node->y, kWhite);
        for (; node->link; node = node->link) DrawLine(GameCanvas, node->x, node->y, node->link->x, node->link->y, kWhite);
    }
}

void InstallPathLinks() {
    ProcessStepLinks.walkPaths = WalkPaths;
    SpriteLinks.deletePathOf = DeletePathOfSprite;
}

}  // namespace qob
