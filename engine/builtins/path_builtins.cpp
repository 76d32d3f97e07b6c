// engine/builtins/path_builtins.cpp
// Thin handlers over the path records: pop, call, push.
#include "engine/builtins/path_builtins.h"

#include <cstdint>
#include <string>

#include "builtins/operators/operator_values.h"
#include "engine/builtins/builtin_arguments.h"
#include "engine/paths/path_finding.h"
#include "engine/sprites/sprite.h"
#include "runtime/vm/value_stack.h"

namespace qob {
namespace {

// Takes the popped address as a PathRecord directly, with no handle lookup.
PathRecord* PopPath() { return static_cast<PathRecord*>(PopAddress()); }

// Groups the four trailing arguments that newpath and setpath share.
struct PathAim {
    int32_t targetX, targetY, step;
    std::string options;
};

// Pops last-first: options text, step, target y, then target x. The caller pops the sprite or path
// after this returns.
PathAim PopAim() {
    PathAim aim;
    aim.options = PopTextString();
    aim.step = PopIntegerNumber();
    aim.targetY = PopIntegerNumber();
    aim.targetX = PopIntegerNumber();
    return aim;
}

}  // namespace

void Builtin_newpath() {
    const PathAim aim = PopAim();
    Sprite* sprite = PopSprite();
    PushAddress(NewPath(sprite, aim.targetX, aim.targetY, aim.step, aim.options));
}

void Builtin_setpath() {
    const PathAim aim = PopAim();
    (void)SetPath(PopPath(), aim.targetX, aim.targetY, aim.step, aim.options);
}

void Builtin_delpath() { (void)DeletePath(PopPath()); }

void Builtin_clearpaths() { ClearPaths(); }

// The count grows in the loop's step, once per record walked from PathListHead along next, so it
// equals the number of handles appended.
void Builtin_paths() {
    VariableRecord* list = PopOutputVariable();
    int32_t count = 0;
    StartHandleList(list);
    for (const PathRecord* record = PathListHead; record; record = record->next, ++count)
        AppendHandleItem(list, record);
    FinishHandleList(list, true);
    PushNumber(count);
}

void Builtin_renderpaths() { RenderPaths(); }

}  // namespace qob
