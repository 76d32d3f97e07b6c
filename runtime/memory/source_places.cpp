// runtime/memory/source_places.cpp
// The source places of allocations, grouped by the 4 KiB stretch of memory
// each lies in: a directory maps a stretch to its group of 64 slots, and a
// slot is found by the address's offset in the stretch (linear probing
// within the group, deletion by shifting back). A pool hands out nodes
// front to back, so the places of neighbouring nodes lie side by side.

#include "runtime/memory/source_places.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/huge_pages.h"
#include "runtime/memory/pool.h"

namespace qob {

namespace source_places_internal {
RecentGroup Recent;
size_t PlaceCount = 0;
}  // namespace source_places_internal

namespace {

using namespace source_places_internal;

static_assert(sizeof(PlaceSlot) == 8);
constexpr size_t kStretches = size_t{1} << (32 - kStretchShift);  // of the low 4 GiB
// Groups come from slabs: small ones first (a small program's few groups),
// then huge pages, as a large program fills them all at once.
constexpr size_t kSmallSlabBytes = size_t{64} << 10;
constexpr size_t kSmallSlabs = 4;

struct Slab {
    void* memory;
    size_t length;
    bool huge;
};

struct PlaceTable {
    uint32_t* directory = nullptr;    // group number + 1 of each stretch; 0: none. Mapped on first use.
    std::vector<PlaceGroup*> groups;  // by number
    std::vector<uint32_t> freeGroups;
    std::vector<Slab> slabs;
    uint8_t* slabNext = nullptr;  // room left in the last slab
    uint8_t* slabEnd = nullptr;
    std::vector<const char*> files{nullptr};  // the distinct files, index 0 standing for none
};

PlaceTable gTable;
// Faulting in the room ExpectManySourcePlaces made, or null.
platform::BackgroundPrefault* gSlabsAhead = nullptr;
// The room for groups ExpectManySourcePlaces makes at the most.
constexpr uint64_t kMostRoomAhead = uint64_t{64} << 20;

uint32_t TagOf(uint32_t address) { return (address & ((1u << kStretchShift) - 1)) >> 3; }

bool FitsAddress(const void* address) {
    const auto value = reinterpret_cast<uintptr_t>(address);
    return value != 0 && value <= UINT32_MAX;
}

uint32_t Low(const void* address) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)); }

// The group of the stretch holding address, or null.
PlaceGroup* FindGroup(uint32_t address) {
    if ((address >> kStretchShift) == Recent.stretch) return Recent.group;
    if (!gTable.directory) return nullptr;
    const uint32_t entry = gTable.directory[address >> kStretchShift];
    return entry ? gTable.groups[entry - 1] : nullptr;
}

// Zeroed memory for one more group, from the last slab or a new one.
PlaceGroup* CarveGroup() {
    if (static_cast<size_t>(gTable.slabEnd - gTable.slabNext) < sizeof(PlaceGroup)) {
        const bool huge = gTable.slabs.size() >= kSmallSlabs;
        const size_t length = huge ? platform::kHugePageSize : kSmallSlabBytes;
        void* memory = huge ? platform::MapHugePageStretch(length)
                            : mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (!memory || memory == MAP_FAILED) return nullptr;
        gTable.slabs.push_back({memory, length, huge});
        gTable.slabNext = static_cast<uint8_t*>(memory);
        gTable.slabEnd = gTable.slabNext + length;
    }
    auto* group = reinterpret_cast<PlaceGroup*>(gTable.slabNext);
    gTable.slabNext += sizeof(PlaceGroup);
    return group;
}

// The group of the stretch, made when it has none; null when no memory is left.
PlaceGroup* RequireGroup(uint32_t address) {
    if (!gTable.directory) {
        // Virtual room for the whole directory; only its touched pages cost memory.
        void* map = mmap(nullptr, kStretches * sizeof(uint32_t), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map == MAP_FAILED) return nullptr;
        gTable.directory = static_cast<uint32_t*>(map);
    }
    uint32_t& entry = gTable.directory[address >> kStretchShift];
    if (entry) return gTable.groups[entry - 1];
    uint32_t number;
    if (!gTable.freeGroups.empty()) {
        number = gTable.freeGroups.back();
        gTable.freeGroups.pop_back();
        // Given up with places in it, when a pool went: cleared only now.
        std::memset(static_cast<void*>(gTable.groups[number]), 0, sizeof(PlaceGroup));
    } else {
        PlaceGroup* group = CarveGroup();
        if (!group) return nullptr;
        number = static_cast<uint32_t>(gTable.groups.size());
        gTable.groups.push_back(group);
    }
    entry = number + 1;
    return gTable.groups[number];
}

PlaceSlot* FindSlot(PlaceGroup* group, uint32_t tag) {
    for (uint32_t i = HomeSlot(tag), probes = 0; probes < kGroupSlots; i = (i + 1) % kGroupSlots, ++probes) {
        PlaceSlot& slot = group->slots[i];
        if (slot.key == 0) return nullptr;
        if (SlotTag(slot) == tag) return &slot;
        if (group->displaced == 0) return nullptr;  // (no place is past its first choice)
    }
    return nullptr;
}

// Empties the slot, shifting back the places after it whose home lies
// before it, so that each stays reachable from its home.
void Erase(PlaceGroup* group, PlaceSlot* slot) {
    auto hole = static_cast<uint32_t>(slot - group->slots);
    // While every place is in its first choice, no search passes through this slot.
    if (group->displaced == 0) [[likely]] {
        slot->key = 0;
        --group->used;
        --PlaceCount;
        return;
    }
    for (uint32_t j = (hole + 1) % kGroupSlots; group->slots[j].key != 0 && j != hole; j = (j + 1) % kGroupSlots) {
        const uint32_t home = HomeSlot(SlotTag(group->slots[j]));
        // The place stays when its home lies cyclically in (hole, j].
        const bool stays = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (stays) continue;
        group->slots[hole] = group->slots[j];
        hole = j;
    }
    group->slots[hole].key = 0;
    if (--group->used == 0) group->displaced = 0;
    --PlaceCount;
}

// The index of the file, added when new; 0 when there is no room for it.
uint16_t FileIndex(const char* file) {
    if (!file) return 0;
    auto& files = gTable.files;
    const auto found = std::find(files.begin() + 1, files.end(), file);
    if (found != files.end()) return static_cast<uint16_t>(found - files.begin());
    if (files.size() > kMostFiles) return 0;
    files.push_back(file);
    return static_cast<uint16_t>(files.size() - 1);
}

SourcePlace PlaceOf(const PlaceSlot& slot) {
    return {gTable.files[(slot.key >> kTagBits) - 1u], slot.line, slot.column};
}

// Puts the place into the stretch's group (replacing one of the same
// address when search is set), and makes that group the recent one.
bool Keep(const void* address, const char* file, int32_t line, uint16_t column, bool search) {
    if (!FitsAddress(address)) return false;
    const uint32_t low = Low(address);
    PlaceGroup* group;
    uint16_t fileIndex;
    if ((low >> kStretchShift) == Recent.stretch && file == Recent.file) {
        group = Recent.group;
        fileIndex = Recent.fileIndex;
    } else {
        // The same file in another stretch needs no look-up of its index.
        fileIndex = file == Recent.file && Recent.group ? Recent.fileIndex : FileIndex(file);
        if (file && fileIndex == 0) return false;
        group = RequireGroup(low);
        if (!group) return false;
        Recent = {low >> kStretchShift, group, file, fileIndex};
    }
    const uint32_t tag = TagOf(low);
    const uint16_t key = SlotKey(tag, fileIndex);
    if (search)
        if (PlaceSlot* slot = FindSlot(group, tag)) {
            *slot = {line, column, key};
            return true;
        }
    if (group->used == kGroupSlots) return false;  // not a pool's stretch of nodes
    uint32_t i = HomeSlot(tag);
    if (group->slots[i].key != 0) {
        ++group->displaced;
        do i = (i + 1) % kGroupSlots;
        while (group->slots[i].key != 0);
    }
    group->slots[i] = {line, column, key};
    ++group->used;
    ++PlaceCount;
    return true;
}

void FreeTable() {
    EndSourcePlacesAhead();  // before its room goes
    for (const Slab& slab : gTable.slabs) {
        if (slab.huge) platform::UnmapHugePageStretch(slab.memory, slab.length);
        else munmap(slab.memory, slab.length);
    }
    gTable.slabs.clear();
    gTable.slabNext = gTable.slabEnd = nullptr;
    gTable.groups.clear();
    gTable.freeGroups.clear();
    if (gTable.directory) munmap(gTable.directory, kStretches * sizeof(uint32_t));
    gTable.directory = nullptr;
    gTable.files.assign(1, nullptr);
    PlaceCount = 0;
    Recent = {};
}

}  // namespace

namespace source_places_internal {

bool KeepNewPlaceElsewhere(const void* address, const char* file, int32_t line, uint16_t column) {
    return Keep(address, file, line, column, false);
}

}  // namespace source_places_internal

bool KeepSourcePlace(const void* address, const char* file, int32_t line, uint16_t column) {
    return Keep(address, file, line, column, true);
}

SourcePlace FindSourcePlace(const void* address) {
    if (PlaceCount == 0 || !FitsAddress(address)) return {};
    PlaceGroup* group = FindGroup(Low(address));
    const PlaceSlot* slot = group ? FindSlot(group, TagOf(Low(address))) : nullptr;
    return slot ? PlaceOf(*slot) : SourcePlace{};
}

SourcePlace TakeSourcePlace(const void* address) {
    if (PlaceCount == 0 || !FitsAddress(address)) return {};
    PlaceGroup* group = FindGroup(Low(address));
    PlaceSlot* slot = group ? FindSlot(group, TagOf(Low(address))) : nullptr;
    if (!slot) return {};
    const SourcePlace place = PlaceOf(*slot);
    Erase(group, slot);
    return place;
}

PlaceReplace ReplaceSourcePlace(const void* address, const char* file, int32_t line, uint16_t column) {
    if (PlaceCount == 0 || !FitsAddress(address)) return PlaceReplace::kNone;
    PlaceGroup* group = FindGroup(Low(address));
    PlaceSlot* slot = group ? FindSlot(group, TagOf(Low(address))) : nullptr;
    if (!slot || (slot->line == 0 && slot->column == 0 && (slot->key >> kTagBits) == 1)) return PlaceReplace::kNone;
    const uint16_t fileIndex = file == Recent.file && Recent.group ? Recent.fileIndex : FileIndex(file);
    if (file && fileIndex == 0) return PlaceReplace::kRefused;
    *slot = {line, column, SlotKey(SlotTag(*slot), fileIndex)};
    return PlaceReplace::kReplaced;
}

PlaceCopy CopySourcePlace(const void* from, const void* to) {
    if (PlaceCount == 0 || !FitsAddress(from)) return PlaceCopy::kNone;
    PlaceGroup* group = FindGroup(Low(from));
    const PlaceSlot* slot = group ? FindSlot(group, TagOf(Low(from))) : nullptr;
    if (!slot || (slot->line == 0 && slot->column == 0 && (slot->key >> kTagBits) == 1)) return PlaceCopy::kNone;
    if (!FitsAddress(to) || (Low(to) >> kStretchShift) != (Low(from) >> kStretchShift)) return PlaceCopy::kApart;
    const uint32_t tag = TagOf(Low(to));
    const PlaceSlot place = {slot->line, slot->column, static_cast<uint16_t>((slot->key & ~kTagMask) | tag)};
    if (PlaceSlot* own = FindSlot(group, tag)) {
        *own = place;
        return PlaceCopy::kCopied;
    }
    if (group->used == kGroupSlots) return PlaceCopy::kApart;  // no room: KeepSourcePlace says so too
    uint32_t i = HomeSlot(tag);
    if (group->slots[i].key != 0) {
        ++group->displaced;
        do i = (i + 1) % kGroupSlots;
        while (group->slots[i].key != 0);
    }
    group->slots[i] = place;
    ++group->used;
    ++PlaceCount;
    return PlaceCopy::kCopied;
}

void ForgetSourcePlace(const void* address) {
    if (PlaceCount == 0 || !FitsAddress(address)) return;
    PlaceGroup* group = FindGroup(Low(address));
    if (PlaceSlot* slot = group ? FindSlot(group, TagOf(Low(address))) : nullptr) Erase(group, slot);
}

void ForgetSourcePlacesOf(const Pool* pool) {
    if (PlaceCount == 0 || !pool) return;
    for (const PoolBlock* block = pool->current; block; block = block->previous) {
        if (!block->memory || block->used == 0) continue;
        const auto start = reinterpret_cast<uintptr_t>(block->memory);
        const uintptr_t end = start + block->used;
        if (end - 1 > UINT32_MAX) continue;
        for (uintptr_t stretch = start >> kStretchShift; stretch <= (end - 1) >> kStretchShift; ++stretch) {
            uint32_t& entry = gTable.directory[stretch];
            if (!entry) continue;
            PlaceGroup& group = *gTable.groups[entry - 1];
            const uintptr_t base = stretch << kStretchShift;
            if (base >= start && base + (uintptr_t{1} << kStretchShift) <= end) {
                // The usual stretch, inside the block: all its places go,
                // and the group is cleared when it is taken again.
                PlaceCount -= group.used;
            } else {
                // A stretch at the block's edges may hold places of other memory.
                // (Found first, forgotten after: each erase may move the others.)
                uintptr_t inBlock[kGroupSlots];
                uint32_t found = 0;
                for (const PlaceSlot& slot : group.slots) {
                    const uintptr_t address = base + uintptr_t{SlotTag(slot)} * 8;
                    if (slot.key != 0 && address >= start && address < end) inBlock[found++] = address;
                }
                for (uint32_t i = 0; i < found; ++i) ForgetSourcePlace(reinterpret_cast<const void*>(inBlock[i]));
                if (group.used != 0) continue;
            }
            if (Recent.group == &group) Recent = {};
            gTable.freeGroups.push_back(entry - 1);
            entry = 0;
        }
    }
    if (PlaceCount == 0) FreeTable();
}

size_t SourcePlaceCount() { return PlaceCount; }

platform::MemoryStretch ExpectManySourcePlaces(uint64_t nodeBytes) {
    if (gSlabsAhead || !platform::CanRunHelpers()) return {};
    // A group for each 4 KiB stretch of nodes.
    const uint64_t bytes = std::min(((nodeBytes >> kStretchShift) + 1) * sizeof(PlaceGroup), kMostRoomAhead);
    const size_t length = (bytes + platform::kHugePageSize - 1) & ~(platform::kHugePageSize - 1);
    void* memory = platform::MapHugePageStretch(length);
    if (!memory) return {};
    auto* helper = new platform::BackgroundPrefault(memory, length);
    if (!helper->Running()) {
        delete helper;
        platform::UnmapHugePageStretch(memory, length);
        return {};
    }
    helper->Allow(bytes);
    gSlabsAhead = helper;
    // The last slab's rest, if any, is left as it is: the next groups come
    // from the room.
    gTable.slabs.push_back({memory, length, true});
    gTable.slabNext = static_cast<uint8_t*>(memory);
    gTable.slabEnd = gTable.slabNext + length;
    return {memory, static_cast<size_t>(bytes)};
}

void EndSourcePlacesAhead() {
    if (!gSlabsAhead) return;
    gSlabsAhead->Release();
    delete gSlabsAhead;
    gSlabsAhead = nullptr;
}

}  // namespace qob
