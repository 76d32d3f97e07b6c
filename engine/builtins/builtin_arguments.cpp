// engine/builtins/builtin_arguments.cpp
// Argument and result helpers of the engine's property and query built-ins.
#include "engine/builtins/builtin_arguments.h"

#include "builtins/operators/operator_values.h"
#include "engine/sprites/sprite.h"
#include "engine/state/graphics_state.h"
#include "runtime/memory/allocation_tracking.h"
#include "runtime/values/list_values.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/value_stack.h"
#include "windows/event_calls.h"

namespace qob {

Sprite* PopSprite() { return SpriteFromHandle(PopInteger()); }

// True when a live sprite was found or the number is 0, so the caller can tell an explicit none
// from a stale or foreign handle.
bool PopSpriteOrNone(Sprite*& sprite) {
    const int32_t handle = PopInteger();
    sprite = SpriteFromHandle(handle);
    return sprite || handle == 0;
}

// The number is narrowed to an unsigned 32-bit value before it is widened, so -1 becomes
// 0xFFFFFFFF rather than a sign-extended 64-bit address.
void* PopAddress() { return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(PopInteger()))); }

bool IsScriptSurface(const void* address) {
    // The back buffer is accepted by identity without the live lookup; null is rejected before
    // either test.
    return address && (address == BackBufferSurface || IsLiveSurface(address));
}

PixelSurface* PopSurface() {
    void* address = PopAddress();
    return IsScriptSurface(address) ? static_cast<PixelSurface*>(address) : nullptr;
}

bool PopSurfaceOrNone(PixelSurface*& surface) {
    void* address = PopAddress();
    surface = IsScriptSurface(address) ? static_cast<PixelSurface*>(address) : nullptr;
    return surface || !address;
}

void PushAddress(const void* address) {
    // Pushes the low 32 bits as a non-negative number, the inverse of PopAddress.
    PushNumber(static_cast<double>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address))));
}

Rect PopRectArguments() {
    // Arguments are pushed in order, so the last one, bottom, lies on top of the stack.
    Rect r{};
    r.bottom = PopIntegerNumber();
    r.right = PopIntegerNumber();
    r.top = PopIntegerNumber();
    r.left = PopIntegerNumber();
    return r;
}

const char* PopTextArgument() {
    // Only a non-null copy is tracked; a null result is returned as it is.
    char* text = StackEntryStringDup(PopStackEntry());
    if (text) TrackCallBlock(text);
    return text;
}

std::string PopTextString() {
    const char* text = StackEntryString(PopStackEntry());
    return text ? text : "";
}

Instruction* PopProcedure() {
    auto* start = reinterpret_cast<Instruction*>(static_cast<uintptr_t>(static_cast<uint32_t>(PopInteger())));
    return IsProcedureStartOf(CurrentContext, start) ? start : nullptr;
}

VariableRecord* PopOutputVariable() {
    StackEntry* cell = PopStackEntry();
    // The reference chain is followed to its end, so a write lands on the variable behind any
    // by-reference aliases.
    VariableRecord* variable = cell ? TargetVariable(*cell) : nullptr;
    while (variable && variable->reference) variable = variable->reference;
    return variable;
}

void TrackCallBlock(void* block) { TrackAllocation(CurrentContext, block, 0, kTrackedBlock); }

void StartHandleList(VariableRecord* list) {
    if (!list) return;
    // The old contents are released first, and clearing currentNode makes the first append start a
    // fresh chain.
    ReleaseVariable(CurrentContext, list, false, false);
    list->flags |= kVarList;
    list->currentNode = nullptr;
}

void AppendNumberItem(VariableRecord* list, double value) {
    if (!list) return;
    // Each node goes after the current one and becomes current, so items keep call order; a failed
    // append drops the value and leaves the list as it was.
    ListNode* node = ListAppend(list->currentNode);
    if (!node) return;
    list->currentNode = node;
    FillNewNumberItem(list, value);
}

void AppendHandleItem(VariableRecord* list, const void* handle) {
    AppendNumberItem(list, static_cast<double>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle))));
}

void FinishHandleList(VariableRecord* list, bool firstCurrent) {
    // A list that got no items has no current node and is not loaded; without firstCurrent the
    // last appended item stays current.
    if (!list || !list->currentNode) return;
    if (firstCurrent) list->currentNode = ListFirst(list->currentNode);
    LoadListElement(list);
}

}  // namespace qob
