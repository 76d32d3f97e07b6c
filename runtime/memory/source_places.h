// runtime/memory/source_places.h
// Source places (file, line, column) of pool allocations kept apart from
// them: a compiled node that needs no side record for anything else keeps
// its place here, 8 bytes instead of a 96-byte side record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/huge_pages.h"

namespace qob {

struct Pool;

struct SourcePlace {
    const char* file = nullptr;  // interned file name, or null
    int32_t line = 0;
    uint16_t column = 0;
};

// Keeps (or replaces) the place of the allocation at address (of 8-byte
// alignment; at most 64 places in any 4 KiB). False, with nothing kept, when
// the address is not below 4 GiB, the file is one more than kMostFiles
// distinct ones, or no memory is left: the caller then keeps the place itself.
[[nodiscard]] bool KeepSourcePlace(const void* address, const char* file, int32_t line, uint16_t column);

// The table's parts that keeping a place inline needs.
namespace source_places_internal {

constexpr unsigned kStretchShift = 12;  // places are grouped by the 4 KiB stretch of memory they lie in
constexpr uint32_t kGroupSlots = 64;    // more than the allocations of 72 bytes or more in a stretch

constexpr uint32_t kTagBits = 9;  // the tag: the offset in the stretch / 8
constexpr uint32_t kTagMask = (1u << kTagBits) - 1;
constexpr uint32_t kMostFiles = (1u << (16 - kTagBits)) - 2;  // file indexes 1 to this; 0: no file

struct PlaceSlot {
    int32_t line;
    uint16_t column;
    uint16_t key;  // tag | (file index + 1) << kTagBits; 0: an empty slot
};

[[nodiscard]] constexpr uint16_t SlotKey(uint32_t tag, uint16_t fileIndex) {
    return static_cast<uint16_t>(tag | (fileIndex + 1u) << kTagBits);
}
[[nodiscard]] constexpr uint32_t SlotTag(const PlaceSlot& slot) { return slot.key & kTagMask; }

// A place's first choice of slot is its offset in the stretch / 64: places
// of allocations 64 bytes or more apart never compete for one.
struct PlaceGroup {
    PlaceSlot slots[kGroupSlots];
    uint32_t used;       // slots holding a place
    uint32_t displaced;  // places put past their first choice since the group was empty
};

[[nodiscard]] constexpr uint32_t HomeSlot(uint32_t tag) { return tag >> 3; }

// The group the last place went into, with its file: nodes are made one
// after the other, mostly in the same stretch and from the same file.
struct RecentGroup {
    uintptr_t stretch = UINTPTR_MAX;  // address >> kStretchShift; UINTPTR_MAX: none
    PlaceGroup* group = nullptr;
    const char* file = nullptr;
    uint16_t fileIndex = 0;
};

extern RecentGroup Recent;
extern size_t PlaceCount;

bool KeepNewPlaceElsewhere(const void* address, const char* file, int32_t line, uint16_t column);

}  // namespace source_places_internal

// KeepSourcePlace for an address known to have no place kept (an allocation
// just made, or whose place was forgotten when it was freed): no search, and
// inline while the address lies where the last place went.
[[nodiscard, gnu::always_inline]] inline bool KeepNewSourcePlace(const void* address, const char* file, int32_t line,
                                                                  uint16_t column) {
    using namespace source_places_internal;
    const auto value = reinterpret_cast<uintptr_t>(address);
    PlaceGroup* const group = Recent.group;
    if ((value >> kStretchShift) != Recent.stretch || file != Recent.file || group->used == kGroupSlots) [[unlikely]]
        return KeepNewPlaceElsewhere(address, file, line, column);
    const auto tag = static_cast<uint32_t>((value & ((uintptr_t{1} << kStretchShift) - 1)) >> 3);
    uint32_t i = HomeSlot(tag);
    if (group->slots[i].key != 0) [[unlikely]] {
        ++group->displaced;
        do i = (i + 1) % kGroupSlots;
        while (group->slots[i].key != 0);
    }
    group->slots[i] = {line, column, SlotKey(tag, Recent.fileIndex)};
    ++group->used;
    ++PlaceCount;
    return true;
}

// The place kept for address; all zero when none is.
[[nodiscard]] SourcePlace FindSourcePlace(const void* address);

// Answers the place kept for address and forgets it (all zero: none was kept).
[[nodiscard]] SourcePlace TakeSourcePlace(const void* address);

// What CopySourcePlace did.
enum class PlaceCopy : uint8_t {
    kNone,    // from has no place kept (or an all-zero one): nothing changed
    kCopied,  // to keeps from's place (replacing its own)
    kApart,   // to lies in another stretch of memory, or no room is left there: nothing changed
};

// Gives to the place kept for from, which keeps its own, without looking
// its file up again when the two lie in the same 4 KiB of memory.
[[nodiscard]] PlaceCopy CopySourcePlace(const void* from, const void* to);

// What ReplaceSourcePlace did.
enum class PlaceReplace : uint8_t {
    kNone,      // no place (or an all-zero one) is kept for the address: nothing changed
    kReplaced,  // the new place is kept instead of the old
    kRefused,   // the new place's file is one too many: the old place is still kept
};

// Replaces the place kept for address, only when one is.
[[nodiscard]] PlaceReplace ReplaceSourcePlace(const void* address, const char* file, int32_t line, uint16_t column);

// Forgets the place kept for address, if any.
void ForgetSourcePlace(const void* address);

// Forgets the places of every allocation in the pool's live blocks (the pool
// is about to be freed whole); gives the table's memory back when none are left.
void ForgetSourcePlacesOf(const Pool* pool);

// How many places are kept.
[[nodiscard]] size_t SourcePlaceCount();

// For a large job about to keep the places of about nodeBytes of nodes: the
// room their groups take is mapped now, in huge pages, and the next groups
// come from it, while a helper faults it in ahead of them (see
// platform::BackgroundPrefault) until EndSourcePlacesAhead, or until the
// table's memory is given back. Nothing happens when a helper is at work
// already or none can run. The answer is the stretch the helper was given;
// empty when none was started.
platform::MemoryStretch ExpectManySourcePlaces(uint64_t nodeBytes);
// The helper touches the room no more; it is not waited for to end.
void EndSourcePlacesAhead();

}  // namespace qob
