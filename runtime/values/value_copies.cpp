// runtime/values/value_copies.cpp
// Copies of one variable's value into another by kind (structures, arrays,
// matrices, lists, plain values), and storage handed over to a variable.
#include "runtime/values/objects.h"

#include "platform/memory.h"
#include "runtime/memory/allocation_tracking.h"
#include "runtime/memory/memory_links.h"
#include "runtime/memory/out_of_memory.h"
#include "runtime/memory/value_blocks.h"
#include "runtime/values/list_values.h"
#include "runtime/values/matrix_values.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/program_context.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qob {

// When nonzero, AssignValue no longer copies a list source as a whole list. It treats the source
// by the value of its current element, like any other variable.
uint8_t NoListCopy = 0;

namespace {

// A variable acts as a list only when it has a current node, carries kVarList and is not a
// reference. A reference stands for another record, so it is never stored back as a list element.
bool IsListVariable(const VariableRecord* v) {
    return v->currentNode && (v->flags & kVarList) && !v->reference;
}

// Called at the end of most assignments so that a list variable's new value also lands in its
// current node. Without it, the node would keep the old value, and the next load would bring that
// old value back.
void StoreBackIfList(VariableRecord* v) {
    if (IsListVariable(v))
        StoreListElement(v);
}

// Walks the reference chain starting at source, counting source itself, and tells whether target
// lies on it. The walk ends only because SetReference never lets a chain close into a loop.
bool ReachesVariable(VariableRecord* source, const VariableRecord* target) {
    for (VariableRecord* v = source; v; v = v->reference)
        if (v == target)
            return true;
    return false;
}

// Example: B already references A. Making A reference B would give A→B→A. ReachesVariable(B, A) is
// true, so A is left unchanged and the call does nothing, without any error.
void SetReference(VariableRecord* target, VariableRecord* source) {
    // A reference that would lead back to the target would never end.
    if (!ReachesVariable(source, target))
        target->reference = source;
}

// The element count times the element size, with a count of 0 treated as 1 so that a single value
// still gets one element. With 8-byte elements, 10 elements give 80 bytes and a count of 0 gives
// 8.
size_t StorageBytes(const VariableRecord* v) {
    return static_cast<size_t>(std::max<uint32_t>(v->elementCount, 1)) *
           static_cast<size_t>(ElementSize(v->type));
}

// "T$" + member "S.M$" -> "T.M$".
std::string QualifiedMemberName(const VariableRecord* structure, const VariableRecord* member) {
    // Drops the last character of the structure's name, then appends the member's name from its
    // first dot onward. A member name with no dot adds only "." instead. A null name counts as
    // empty.
    std::string name(structure->name ? structure->name : "");
    if (!name.empty())
        name.pop_back();
    const char* dot = member->name ? std::strchr(member->name, '.') : nullptr;
    name += dot ? dot : ".";
    return name;
}

// Builds the target's member records after the source's definitions.
void RebuildMembers(VariableRecord* target, VariableRecord* source, bool reference) {
    // The target's old member definitions are freed first. Then each source definition becomes a
    // new member variable, named after the target and created in the target's owner, with its
    // layout, accessors and dimensions copied. A definition with no member, or whose variable
    // cannot be created, is skipped. Nested structures recurse with the same reference mode.
    // RebaseStructMembers runs once, after every definition has been added.
    FreeMemberDefinitions(CurrentContext, target);
    for (MemberDefinition* d = source->members; d; d = d->next) {
        VariableRecord* from = d->member;
        if (!from)
            continue;
        std::string name = QualifiedMemberName(target, from);
        VariableRecord* member = CreateVariable(target->owner, name.c_str(), true);
        if (!member)
            continue;
        member->type = d->type;
        member->offset = d->offset;
        member->elementCount = d->elementCount;
        member->getter = from->getter;
        member->setter = from->setter;
        std::memcpy(member->dimensions, from->dimensions, sizeof member->dimensions);
        member->dimensionCount = from->dimensionCount;
        member->arrayOrder = from->arrayOrder;
        member->parent = target;
        // Of the source member's flags, only the structure flag is carried over. Everything else
        // keeps whatever CreateVariable gave the new member.
        member->flags |= from->flags & kVarStructure;
        if (reference)
            SetReference(member, from);
        if (from->flags & kVarStructure)
            RebuildMembers(member, from, reference);
        AddMemberDefinition(target, member);
    }
    RebaseStructMembers(target);
}

}  // namespace

// Gives the target node its own copies of the source's array and structure extensions and, where
// the source owns it, its own data. An allocation failure is reported, and the node is left with
// whatever had been copied up to that point.
void CopyNodeValue(ListNode* target, const ListNode* source) {
    target->value = source->value;
    target->flags = source->flags;
    target->type = source->type;
    if (source->arrayExtension) {
        target->arrayExtension = static_cast<ListArrayExtension*>(AllocateValueBlock(sizeof(ListArrayExtension)));
        if (!target->arrayExtension)
            ReportOutOfMemory("list item");
        if (target->arrayExtension) {
            std::memcpy(target->arrayExtension, source->arrayExtension, sizeof(ListArrayExtension));
            target->arrayExtension->tracker = nullptr;
            // A copy may outlive the variable a by-reference element stands
            // for: it keeps the element's own value instead.
            target->arrayExtension->reference = nullptr;
        }
    }
    if (const ListStructExtension* s = source->structExtension) {
        auto* e = static_cast<ListStructExtension*>(AllocateValueBlock(sizeof(ListStructExtension)));
        target->structExtension = e;
        if (!e)
            ReportOutOfMemory("list item");
        if (e) {
            e->parent = s->parent;
            e->offset = s->offset;
            MemberDefinition* previous = nullptr;
            for (const MemberDefinition* d = s->members; d; d = d->next) {
                auto* copy = static_cast<MemberDefinition*>(AllocateValueBlock(sizeof(MemberDefinition)));
                if (!copy) {
                    ReportOutOfMemory("list item");
                    break;
                }
                *copy = *d;
                // The member pointer is copied as it stands, so the copy still names the source's
                // member records. BindNodeMembers is what repoints them when it is called.
                copy->next = nullptr;
                copy->previous = previous;
                if (previous)
                    previous->next = copy;
                else
                    e->members = copy;
                previous = copy;
            }
        }
    }
    // Data the source does not own, or no data at all, is shared by pointer rather than
    // duplicated.
    if (!source->data || !(source->flags & kVarOwnsData)) {
        target->data = source->data;
    } else if (source->flags & kVarMatrix) {
        // The matrix copy needs a structure extension to hold its links. If that allocation fails,
        // links is null and the cells are copied without them.
        if (!target->structExtension)
            target->structExtension =
                static_cast<ListStructExtension*>(AllocateValueBlock(sizeof(ListStructExtension)));
        MemoryLink** links = target->structExtension ? &target->structExtension->links : nullptr;
        target->data = reinterpret_cast<char*>(
            CopyMatrixCells(reinterpret_cast<const MatrixCell*>(source->data), links));
    } else {
        target->data = CopyValueBlockOrText(source->data, source->flags & kVarWideText);
        if (!target->data)
            ReportOutOfMemory("list item");
        RegisterValueBlock(target->data);
        // The extension was just built field by field, so its link chain is emptied here.
        // CopyNodeMemoryLinks then fills it for the new data.
        if (target->structExtension)
            target->structExtension->links = nullptr;
        CopyNodeMemoryLinks(target, source);
    }
    StampListNode(target);
}

// For each member definition in the node's structure extension that is not already parented to the
// list, this creates a variable under the list's qualified name. It copies the layout, sets or
// clears kVarPublic by makePublic, and repoints the definition to the new variable. A null node,
// or a node without an extension, does nothing.
void BindNodeMembers(VariableRecord* list, ListNode* node, bool makePublic) {
    ListStructExtension* extension = node ? node->structExtension : nullptr;
    if (!extension)
        return;
    for (MemberDefinition* d = extension->members; d; d = d->next) {
        if (!d->member || d->member->parent == list)
            continue;
        std::string name = QualifiedMemberName(list, d->member);
        VariableRecord* member = CreateVariable(list->owner, name.c_str(), true);
        if (!member)
            continue;
        member->type = d->type;
        member->offset = d->offset;
        member->elementCount = d->elementCount;
        member->parent = list;
        member->flags = (member->flags & ~kVarPublic) | (makePublic ? kVarPublic : 0);
        d->member = member;
    }
}

// Three routes. A shallow copy with keep makes the target, and each member, a reference. A deep
// copy gets new storage. A shallow copy without keep points at the source bytes. A caller-given
// sourceData other than source->data marks a single element of a structure array.
void AssignStructureValue(VariableRecord* target, VariableRecord* source, int mode, int keep,
                          const char* sourceData) {
    if (target == source)
        return;
    ProgramContext* context = CurrentContext;
    if (!sourceData)
        sourceData = source->data;
    bool element = sourceData != source->data;
    if (mode != kCopyDeep && keep) {
        SetReference(target, source);
        RebuildMembers(target, source, true);
        return;
    }
    if (!keep)
        ClearVariable(context, target, true, false);
    target->type = source->type;
    std::memcpy(target->dimensions, source->dimensions, sizeof target->dimensions);
    // One element of a structure array is copied as a single structure.
    target->elementCount = element ? 0 : source->elementCount;
    target->dimensionCount = element ? 0 : source->dimensionCount;
    if (mode == kCopyDeep) {
        // Counted after the element count was reset above. Example: for one element of a 5 ×
        // 24-byte structure array, the count is 0, so 24 bytes are copied from sourceData. The
        // whole array gives 120.
        size_t bytes = StorageBytes(target);
        char* storage = static_cast<char*>(AllocateValueBlock(bytes));
        if (!storage) {
            ReportOutOfMemory("structure");
            return;
        }
        RegisterValueBlock(storage);
        if (sourceData)
            std::memcpy(storage, sourceData, bytes);
        target->data = storage;
        target->flags |= kVarOwnsData | kVarStructure | (source->flags & kVarStructShared);
        // The links for the copied range come from the source's link holder and go into the
        // target's own chain, against the new storage.
        CopyLinkChain(MemoryLinkHolder(source)->links, sourceData, &target->links, target->data, bytes);
    } else {
        target->data = const_cast<char*>(sourceData);
        // The target does not own these bytes. Its link owner is the source's holder, so texts
        // inside the shared bytes stay tied to the source.
        target->flags = (target->flags & ~kVarOwnsData) | kVarHandedOver | kVarStructure;
        target->linkOwner = MemoryLinkHolder(source);
    }
    RebuildMembers(target, source, false);
    StoreBackIfList(target);
}

// Points target at one element inside the source's storage without copying it. If the target
// already shares from the same link holder and has members, only the data pointer moves and the
// members are rebased. Otherwise the target is released and its members are rebuilt from the
// source.
void ShareStructureElement(VariableRecord* target, VariableRecord* source, char* element) {
    if (target == source)
        return;
    VariableRecord* holder = MemoryLinkHolder(source);
    const uint32_t shared = kVarStructure | kVarHandedOver;
    if ((target->flags & shared) == shared && target->linkOwner == holder && target->members) {
        target->data = element;
        RebaseStructMembers(target);
        return;
    }
    ReleaseVariable(CurrentContext, target, false, false);
    target->type = source->type;
    target->data = element;
    target->flags |= shared;
    // Texts in the element's fields belong to the source's links.
    target->linkOwner = holder;
    RebuildMembers(target, source, false);
}

// Follows the same routes as AssignStructureValue, but with no per-member records. The shape,
// accessors and order are always copied from the source before the storage is decided.
void AssignArrayValue(VariableRecord* target, VariableRecord* source, int mode, int keep) {
    if (target == source)
        return;
    if (mode != kCopyDeep && keep) {
        SetReference(target, source);
        StoreBackIfList(target);
        return;
    }
    if (!keep)
        ClearVariable(CurrentContext, target, true, false);
    target->type = source->type;
    target->elementCount = source->elementCount;
    std::memcpy(target->dimensions, source->dimensions, sizeof target->dimensions);
    target->dimensionCount = source->dimensionCount;
    target->getter = source->getter;
    target->setter = source->setter;
    target->arrayOrder = source->arrayOrder;
    if (mode == kCopyDeep) {
        size_t bytes = StorageBytes(source);
        char* storage = static_cast<char*>(AllocateValueBlock(bytes));
        if (!storage) {
            ReportOutOfMemory("array");
            return;
        }
        RegisterValueBlock(storage);
        if (source->data)
            std::memcpy(storage, source->data, bytes);
        target->data = storage;
        target->flags |= kVarOwnsData;
        CopyLinkChain(MemoryLinkHolder(source)->links, source->data, &target->links, storage, bytes);
    } else {
        target->data = source->data;
        target->flags = (target->flags & ~kVarOwnsData) | kVarHandedOver;
        target->linkOwner = MemoryLinkHolder(source);
    }
    StoreBackIfList(target);
}

// Unlike the other assigners, the target is cleared here before the reference test. Without keep,
// even a shallow mode falls through to SetMatrixValue, using the given matrix or, when that is
// null, the source's data.
void AssignMatrixValue(VariableRecord* target, VariableRecord* source, int mode, int keep, const char* matrix) {
    if (target == source)
        return;
    if (!keep)
        ClearVariable(CurrentContext, target, true, false);
    if (mode != kCopyDeep && keep) {
        SetReference(target, source);
        return;
    }
    SetMatrixValue(target, reinterpret_cast<const MatrixCell*>(matrix ? matrix : source->data));
}

// A shallow mode makes the target a reference and references each structure element's members
// under the target's names. A deep mode rebuilds the target as a new list of copied nodes,
// starting at start (or the first node when start is -1) and taking at most count nodes (all of
// them when count is negative).
void CopyVariable(VariableRecord* target, VariableRecord* source, int mode, int keep, int64_t start,
                  int64_t count) {
    if (target == source)
        return;
    ProgramContext* context = CurrentContext;
    if (mode != kCopyDeep) {
        SetReference(target, source);
        // The members of structure elements are reached through the target's
        // qualified names too.
        for (ListNode* n = ListFirst(source->currentNode); n; n = n->next) {
            if (!n->structExtension)
                continue;
            for (MemberDefinition* d = n->structExtension->members; d; d = d->next) {
                if (!d->member)
                    continue;
                std::string name = QualifiedMemberName(target, d->member);
                if (VariableRecord* member = CreateVariable(target->owner, name.c_str(), true))
                    SetReference(member, d->member);
            }
        }
        return;
    }
    if (!keep)
        ReleaseVariable(context, target, false, false);
    else
        ClearVariable(context, target, false, false);
    target->flags |= kVarList;
    ListNode* first = ListFirst(source->currentNode);
    ListNode* from = start == -1 ? first : ListNodeAt(first, start);
    // Example: start 5 on a 3-node list satisfies 5 >= 3, so from is null. The loop then copies
    // nothing and the target ends up with no current node.
    if (start != -1 && start >= static_cast<int64_t>(ListCount(first)))
        from = nullptr;
    ListNode* last = nullptr;
    ListNode* current = nullptr;
    ListNode* head = nullptr;
    for (int64_t copied = 0; from && (count < 0 || copied < count); from = from->next, ++copied) {
        // A failed append stops the copy, keeping the nodes made so far.
        ListNode* node = ListAppend(last);
        if (!node)
            break;
        CopyNodeValue(node, from);
        // The copy's members are reached through the target's names; left on
        // the source's records, loading the copy would move those onto it.
        BindNodeMembers(target, node, (target->flags & kVarPublic) != 0);
        if (!head)
            head = node;
        if (from == source->currentNode)
            current = node;
        last = node;
    }
    // The target's current element follows the source's current node if that node was copied;
    // otherwise it falls back to the first copy.
    target->currentNode = current ? current : head;
    target->stamp = 0;
    LoadListElement(target);
}

// Sends each kind of source to its own assigner. Null arguments or a self-assignment do nothing. A
// structure is tested before an array, so an array of structures goes to AssignStructureValue.
void AssignValue(VariableRecord* target, VariableRecord* source, void* fieldAddress, int mode, int keep) {
    if (!target || !source || target == source)
        return;
    ProgramContext* context = CurrentContext;
    // With the list copy switched off a list counts by its current element.
    const bool wholeList = (source->flags & kVarList) && !NoListCopy;
    // A deep copy of a dataless, unaddressed, non-list source is just its number, so only value is
    // copied.
    if (!source->data && mode == kCopyDeep && !fieldAddress && !wholeList) {
        if (!keep)
            ReleaseVariable(context, target, true, false);
        target->value = source->value;
        StoreBackIfList(target);
        return;
    }
    if (!fieldAddress) {
        if (wholeList) {
            CopyVariable(target, source, mode, keep, -1, -1);
            return;
        } else if (source->flags & kVarStructure) {
            AssignStructureValue(target, source, mode, keep, source->data);
            return;
        } else if (source->elementCount == 0 && (source->flags & kVarMatrix)) {
            AssignMatrixValue(target, source, mode, keep, source->data);
            return;
        } else if (source->elementCount == 0 && (source->flags & kVarObject)) {
            CopyObjectInstance(target, source, mode, keep);
            return;
        } else if (source->elementCount) {
            AssignArrayValue(target, source, mode, keep);
            return;
        }
    } else if ((source->flags & kVarStructure) && source->elementCount) {
        AssignStructureValue(target, source, mode, keep, static_cast<const char*>(fieldAddress));
        return;
    }
    // Plain values in a shallow mode become a reference to the source.
    if (mode != kCopyDeep) {
        SetReference(target, source);
        return;
    }
    if (!keep)
        ReleaseVariable(context, target, true, false);
    char* text = nullptr;
    double value = 0;
    GetVariableValue(source, &text, &value, fieldAddress);
    // The text's length comes from its platform block size, and is 0 when the source has no text.
    int64_t size = text ? platform::GetBlockSize(text) : 0;
    SetVariableValue(target, text, value, nullptr, size);
    // SetVariableValue receives only text and number, so the object and wide-text flags are
    // carried over here.
    target->flags |= source->flags & (kVarObject | kVarWideText);
}

namespace {

// The shared part of the three hand-over routines.
void HandOver(VariableRecord* variable, void* block, int64_t size, bool copy, bool matrix, bool structure) {
    // Handing a variable its own data again does nothing. This check runs before any clearing, so
    // it prevents freeing the very block being handed over.
    if (block == variable->data)
        return;
    ProgramContext* context = CurrentContext;
    // A size of -1 means the block is adopted as it stands, even when a copy was asked for.
    if (copy && size != -1) {
        ClearVariable(context, variable, true, structure);
        char* data;
        if (matrix) {
            // Registered by the copy itself, with every block it holds.
            data = reinterpret_cast<char*>(CopyMatrixCells(static_cast<const MatrixCell*>(block), &variable->links));
        } else {
            // A positive size copies exactly that many bytes. Otherwise CopyValueBlockOrText works
            // out the length from the block itself.
            data = size > 0 ? CopyValueBlock(block, static_cast<size_t>(size))
                            : CopyValueBlockOrText(block, false);
            if (!data && block)
                ReportOutOfMemory(structure ? "structure" : "text");
            RegisterValueBlock(data);
        }
        variable->data = data;
        // The copy was made here, so the variable frees it.
        variable->flags |= kVarOwnsData | (matrix ? kVarMatrix : 0) | (structure ? kVarStructure : 0);
    } else {
        ClearVariable(context, variable, true, true);
        // An array or matrix keeps the block: a call depth that tracked it
        // as a temporary must not free it under the variable.
        if (!structure)
            ForgetTrackedObject(context, block);
        variable->data = static_cast<char*>(block);
        variable->flags = (variable->flags & ~kVarOwnsData) | kVarHandedOver | (matrix ? kVarMatrix : 0);
    }
    // New data moves every member's address, so the structure's members are rebased onto it.
    if (structure)
        RebaseStructMembers(variable);
    StoreBackIfList(variable);
}

}  // namespace

// Hands a block to a variable as structure storage.
void SetVariablePointer(VariableRecord* variable, void* block, int64_t size, bool copy) {
    HandOver(variable, block, size, copy, false, true);
}

// Hands a block to a variable as plain, non-matrix data.
void SetVariableString(VariableRecord* variable, void* block, int64_t size, bool copy) {
    HandOver(variable, block, size, copy, false, false);
}

// Hands a block to a variable as matrix cells. A copy duplicates the cells together with the
// blocks they hold.
void SetVariableMatrix(VariableRecord* variable, void* block, int64_t size, bool copy) {
    HandOver(variable, block, size, copy, true, false);
}

// The test compares the integer after converting it to a double. So two integers above 2^53 that
// round to the same double count as unchanged, and the list store-back is skipped. Any actual
// change also clears the owns-data flag.
void SetVariableNumberIfChanged(VariableRecord* variable, int64_t integer) {
    if (variable->value == static_cast<double>(integer))
        return;
    variable->value = static_cast<double>(integer);
    variable->flags &= ~kVarOwnsData;
    StoreBackIfList(variable);
}

}  // namespace qob
