// runtime/memory/pool.cpp
// Chained-block pools over the low-memory allocator (instruction nodes are
// addresses programs can see), with an address index for PoolFree.

#include "runtime/memory/pool.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/huge_pages.h"
#include "platform/memory.h"
#include "runtime/memory/source_places.h"

namespace qob {

// Live blocks by the address of their memory.
struct PoolIndex {
    std::map<uintptr_t, PoolBlock*> blocks;
};

uint32_t LastPoolRequest = 0;

namespace {

constexpr uint32_t kPoolAlignment = 8;
constexpr uint32_t kPoolHeaderSize = 8;

// Only the bytes handed out so far count; a freed block (null memory) holds nothing.
bool BlockHolds(const PoolBlock* block, uintptr_t address) {
    if (!block || !block->memory) return false;
    const auto start = reinterpret_cast<uintptr_t>(block->memory);
    return address >= start && address < start + block->used;
}

// The current block and the two blocks of the last frees are tried first. Otherwise upper_bound
// finds the first block starting after the address, so the block just before it is the only one
// that can hold it. A block found this way becomes the newest recent one.
PoolBlock* FindPoolBlock(Pool* pool, const void* pointer) {
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    if (BlockHolds(pool->current, address)) return pool->current;
    for (PoolBlock* recent : pool->recentlyFreedIn)
        if (BlockHolds(recent, address)) return recent;
    auto& blocks = pool->index->blocks;
    auto it = blocks.upper_bound(address);
    if (it == blocks.begin()) return nullptr;
    --it;
    PoolBlock* block = it->second;
    if (address >= it->first + block->used) return nullptr;
    pool->recentlyFreedIn[1] = pool->recentlyFreedIn[0];
    pool->recentlyFreedIn[0] = block;
    return block;
}

// Whether the next block of the pool, asked to hold room bytes, is a large one.
bool NextBlockIsLarge(const Pool* pool, uint64_t room) {
    // Example: with a 64 KiB block size, a pool that has made less than 512 KiB turns large only
    // when the expected or asked room reaches 576 KiB. Pools whose block size is already
    // kLargePoolBlock or more never do.
    const bool largeProgram = pool->madeBytes >= kLargePoolAfter ||
                              std::max(pool->expectedBytes, room) >= kLargePoolAfter + pool->blockSize;
    return largeProgram && kLargePoolBlock > pool->blockSize;
}

// The size of a large block that holds room bytes (up to kLargestPoolRoom).
uint32_t LargeBlockSize(uint64_t room) {
    constexpr uint64_t kHugeMask = platform::kHugePageSize - 1;
    // The room is rounded up to whole huge pages and capped at kLargestPoolRoom, so the result
    // fits 32 bits. A room of 0 gives kLargePoolBlock.
    const uint64_t wanted = std::min((room + kHugeMask) & ~kHugeMask, kLargestPoolRoom);
    return static_cast<uint32_t>(std::max<uint64_t>(kLargePoolBlock, wanted));
}

// A large block is taken a huge page longer than it needs, and starts on the
// first huge-page boundary inside: the bytes before it are never touched.
PoolRoomAhead MakeLargeBlockMemory(uint32_t size) {
    // The extra huge page leaves size bytes after rounding up to a boundary, which skips at most
    // one huge page less a byte.
    void* allocation = platform::AllocateZeroedBlock(size + platform::kHugePageSize);
    if (!allocation) return {};
    constexpr uintptr_t kMask = platform::kHugePageSize - 1;
    auto* memory = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(allocation) + kMask) & ~kMask);
    platform::AdviseHugePages(memory, size);
    return {allocation, memory, size};
}

PoolBlock* InstallPoolBlock(Pool* pool, const PoolRoomAhead& made) {
    // madeBytes counts the usable size, not the longer allocation. The index is keyed by memory,
    // because FindPoolBlock compares addresses against memory.
    pool->madeBytes += made.size;
    auto* block = new PoolBlock{made.memory, 0, 0, pool->current, made.size, made.allocation};
    pool->current = block;
    pool->index->blocks.emplace(reinterpret_cast<uintptr_t>(made.memory), block);
    return block;
}

// Out of line: the per-allocation path then saves no registers. A block
// asked to hold room bytes is at least that long.
[[gnu::noinline]] PoolBlock* AddPoolBlock(Pool* pool, uint64_t room = 0) {
    if (NextBlockIsLarge(pool, room)) {
        const PoolRoomAhead made = MakeLargeBlockMemory(LargeBlockSize(room));
        return made.allocation ? InstallPoolBlock(pool, made) : nullptr;
    }
    void* allocation = platform::AllocateZeroedBlock(pool->blockSize);
    if (!allocation) return nullptr;
    return InstallPoolBlock(pool, {allocation, static_cast<uint8_t*>(allocation), pool->blockSize});
}

}  // namespace

Pool* CreatePool(uint32_t blockSize) {
    return new Pool{nullptr, blockSize, new PoolIndex, {nullptr, nullptr}, 0, 0};
}

void* PoolAlloc(Pool* pool, uint32_t flags, uint32_t size) {
    // Sizes are computed in 64 bits so a size near UINT32_MAX cannot wrap. Example: 13 rounds to
    // 16, or 24 with a header. LastPoolRequest is set even when the request fails.
    const uint64_t rounded = (static_cast<uint64_t>(size) + kPoolAlignment - 1) & ~uint64_t{kPoolAlignment - 1};
    const uint64_t total = rounded + ((flags & kPoolLengthHeader) ? kPoolHeaderSize : 0);
    LastPoolRequest = static_cast<uint32_t>(total);
    if (total > pool->blockSize) return nullptr;
    PoolBlock* block = pool->current;
    // A new block is made when there is none, the current one was freed, or it lacks room; the old
    // block's leftover bytes are never handed out.
    if (!block || !block->memory || block->size - block->used < total) [[unlikely]] {
        block = AddPoolBlock(pool);
        if (!block) return nullptr;
    }
    uint8_t* allocation = block->memory + block->used;
    block->used += static_cast<uint32_t>(total);
    block->count += 1;
    // kPoolZeroFill asks for nothing more: a block is zeroed when it is made
    // and its bytes are handed out once, never again after a free.
    if (flags & kPoolLengthHeader) {
        const auto stored = static_cast<uint32_t>(total);
        // The total goes in the header's last 4 bytes, right before the returned pointer, which
        // stays 8-aligned.
        std::memcpy(allocation + kPoolHeaderSize - sizeof stored, &stored, sizeof stored);
        return allocation + kPoolHeaderSize;
    }
    return allocation;
}

void PoolFree(Pool* pool, void* pointer, uint32_t /*flags*/) {
    if (!pool || !pointer) return;
    PoolBlock* block = FindPoolBlock(pool, pointer);
    // A block whose count is already zero is left alone. When the last allocation goes, the memory
    // is freed but the descriptor stays chained, so BlockHolds and PoolAlloc see null memory.
    if (!block || block->count == 0) return;
    if (--block->count > 0) return;
    pool->index->blocks.erase(reinterpret_cast<uintptr_t>(block->memory));
    platform::FreeBlock(block->allocation);
    block->memory = nullptr;
}

char* PoolStrDup(Pool* pool, const char* text) {
    const size_t length = std::strlen(text) + 1;
    // Checked before the cast, so a huge length cannot wrap to a small uint32_t.
    if (length > pool->blockSize) return nullptr;
    auto* copy = static_cast<char*>(PoolAlloc(pool, kPoolZeroFill, static_cast<uint32_t>(length)));
    if (copy) std::memcpy(copy, text, length);
    return copy;
}

void ExpectPoolBytes(Pool* pool, uint64_t bytes) { pool->expectedBytes = bytes; }

PoolRoom PreparePoolRoom(Pool* pool, uint64_t bytes) {
    PoolBlock* block = pool->current;
    // Nothing is handed out here. Later PoolAlloc calls fill this room as long as each fits.
    if (!block || !block->memory || block->size - block->used < bytes) block = AddPoolBlock(pool, bytes);
    if (!block) return {};
    return {block->memory + block->used, block->size - block->used};
}

PoolRoomAhead MakePoolRoomAhead(uint64_t bytes) { return MakeLargeBlockMemory(LargeBlockSize(bytes)); }

void FreePoolRoomAhead(PoolRoomAhead& room) {
    if (room.allocation) platform::FreeBlock(room.allocation);
    room = {};
}

PoolRoom PreparePoolRoom(Pool* pool, uint64_t bytes, PoolRoomAhead& ahead) {
    PoolBlock* block = pool->current;
    if (!block || !block->memory || block->size - block->used < bytes) {
        // The room made ahead is used only when the pool would make a large block anyway and it
        // holds the bytes, up to the cap. Emptying ahead means the caller's FreePoolRoomAhead then
        // frees nothing.
        if (ahead.allocation && NextBlockIsLarge(pool, bytes) && ahead.size >= std::min(bytes, kLargestPoolRoom)) {
            block = InstallPoolBlock(pool, ahead);
            ahead = {};
        } else {
            block = AddPoolBlock(pool, bytes);
        }
    }
    if (!block) return {};
    return {block->memory + block->used, block->size - block->used};
}

void DropUnusedPoolRoom(Pool* pool, PoolBlock* older) {
    PoolBlock* block = pool->current;
    // Only a block made right after older with nothing handed out is dropped.
    if (!block || block == older || block->previous != older || block->used != 0 || block->count != 0) return;
    pool->index->blocks.erase(reinterpret_cast<uintptr_t>(block->memory));
    if (block->memory) platform::FreeBlock(block->allocation);
    // madeBytes is lowered so the dropped room does not count toward the large-program threshold,
    // and recentlyFreedIn is cleared so it does not point at the deleted descriptor.
    pool->madeBytes -= block->size;
    for (PoolBlock*& freedIn : pool->recentlyFreedIn)
        if (freedIn == block) freedIn = nullptr;
    pool->current = older;
    delete block;
}

void FreeNodeList(Pool* pool) {
    if (!pool) return;
    // Places are forgotten first, because ForgetSourcePlacesOf walks this block chain and reads
    // each block's memory and used.
    ForgetSourcePlacesOf(pool);
    PoolBlock* block = pool->current;
    while (block) {
        PoolBlock* previous = block->previous;
        if (block->memory) platform::FreeBlock(block->allocation);
        delete block;
        block = previous;
    }
    delete pool->index;
    delete pool;
}

}  // namespace qob
