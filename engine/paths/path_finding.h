// engine/paths/path_finding.h
// Sprites walking to a target over a grid of fixed steps around the sprites
// they collide with: the path records, the best-first search and the pass
// of the process step that moves every walker by one node.
#pragma once

#include <cstdint>
#include <string_view>

#include "display/rect.h"

namespace qob {

struct Sprite;

// One grid point of a search. After a goal the closed nodes form the path,
// chained through link in the order they were closed.
struct PathNode {
    int32_t x, y;
    int32_t g;                 // cost from the start; every expansion copies its parent's, so 0
    float h;                   // heuristic
    float f;                   // g + h
    PathNode* children[8];     // the neighbours found, from the first free slot
    PathNode* link;            // on the path: the next node to walk to
    PathNode* next;            // in the closed list: the node closed before this one
};

// A sprite's walk; programs hold the record's address as its handle, so it
// comes from low memory.
struct PathRecord {
    Sprite* sprite;
    int32_t startX, startY;    // the sprite's position when the last search began
    int32_t targetX, targetY;
    int32_t step;              // grid step in pixels and the stop tolerance
    char* options;             // owned text of direction words (" n ", " se ", ...)
    PathNode* currentNode;     // next node to walk to; null: the next step searches
    PathRecord* next;
};

// Oldest first; a new record goes at the end.
extern PathRecord* PathListHead;

// A search gives up, as when nothing more can be reached, once it has made
// this many nodes; it also never looks at points outside the rectangle
// covering the start, the target and BorderRect grown by one step.
constexpr int32_t kMaxPathSearchNodes = 20000;

// The search's estimate for the point (nx, ny), start (sx, sy), target
// (tx, ty) and weight w: |dx| + |dy| plus 0.0002 x the cross product with the
// start-target line, which prefers points near that line. Single precision,
// the sum in double.
[[nodiscard]] float PathHeuristic(int32_t nx, int32_t ny, int32_t sx, int32_t sy, int32_t tx, int32_t ty, float w);

// The record moving the sprite, or null.
[[nodiscard]] PathRecord* FindPathOfSprite(const Sprite* sprite);
[[nodiscard]] bool IsListedPath(const PathRecord* record);

// newpath: the sprite's record (a new one at the end of the list when it has
// none) aimed at the target with that step and options; its remaining nodes
// are kept. Null for a sprite that is not in the sprite list, or when memory
// runs out.
PathRecord* NewPath(Sprite* sprite, int32_t targetX, int32_t targetY, int32_t step, std::string_view options);

// setpath: re-aims a listed record and drops its nodes, so that the next step
// searches again. An address that is not a listed record (a walk that ended
// frees its record) is left untouched: false.
bool SetPath(PathRecord* record, int32_t targetX, int32_t targetY, int32_t step, std::string_view options);

// Unlinks a listed record and frees it with its nodes and options; false,
// touching nothing, for an address not in the list.
bool DeletePath(PathRecord* record);
void ClearPaths();
// Deletes the record of a sprite that goes.
void DeletePathOfSprite(Sprite* sprite);
// g_init: the list starts empty; the old records stay as they are, since
// programs may still hold their handles.
void ForgetPaths();

// Plans the record's walk from its sprite's position: true when a goal was
// reached (currentNode is then the start node), false with no path.
bool FindPath(PathRecord* record);

// Whether a walker standing on the rectangle meets a sprite of its collide
// list; weight receives the sum of the path weights there (1.0 when none).
[[nodiscard]] bool PathBlockedAt(const Sprite& walker, const Rect& rect, float* weight);

// The pass of the process step: searches for records without nodes, moves
// the others' sprites to their next node, deletes walks that ended.
void WalkPaths();

// renderpaths: each walk drawn as lines from its sprite to the nodes left.
void RenderPaths();

// Points the step's path pass and sprite deletion at these.
void InstallPathLinks();

}  // namespace qob
