// tests/runtime/memory/pool_test.cpp
// Chained-block pools: sizes, block turnover and frees.

#include "runtime/memory/pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/huge_pages.h"
#include "platform/memory.h"

namespace qob {
namespace {

// The cases run in order in one 64-byte pool, so their blocks fill as they go. A request rounds up
// to a multiple of 8, and a length header adds 8 bytes first: 4 becomes 12 and then 16, and 57
// becomes 65 and then 72. LastPoolRequest holds that rounded total even when the request fails. A
// total above the block size never fits.
TEST(Pool, RequestsRoundToEightAndFitOnlyWithinABlock) {
    Pool* pool = CreatePool(64);
    struct Case { uint32_t flags, size, total; bool fits; };
    constexpr Case kCases[] = {
        {0, 1, 8, true}, {0, 8, 8, true}, {0, 9, 16, true}, {kPoolLengthHeader, 4, 16, true},
        {0, 64, 64, true}, {0, 65, 72, false}, {kPoolLengthHeader, 57, 72, false},
    };
    for (const Case& c : kCases) {
        // By the {0, 64} case the block has used 8 + 8 + 16 + 16 = 48 bytes, so the 64-byte
        // request succeeds only by opening a fresh block.
        void* p = PoolAlloc(pool, c.flags, c.size);
        EXPECT_EQ(LastPoolRequest, c.total) << c.size;
        EXPECT_EQ(p != nullptr, c.fits) << c.size;
        if (p) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << c.size;
        }
    }
    FreeNodeList(pool);
}

// A 10-byte request with a header needs 10 + 8 = 18 bytes, which rounds to 24. That total is
// stored in the 4 bytes just before the returned pointer.
TEST(Pool, LengthHeaderHoldsTheTotal) {
    Pool* pool = CreatePool(256);
    auto* p = static_cast<uint8_t*>(PoolAlloc(pool, kPoolLengthHeader | kPoolZeroFill, 10));
    ASSERT_NE(p, nullptr);
    uint32_t stored = 0;
    std::memcpy(&stored, p - 4, sizeof stored);
    EXPECT_EQ(stored, 24u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0);
    FreeNodeList(pool);
}

// After 8 bytes are used, only 56 bytes are left, so a 64-byte request needs a new block. The new
// block links back to the old one through previous.
TEST(Pool, FullBlockSizeFitsOnlyAFreshBlock) {
    Pool* pool = CreatePool(64);
    void* small = PoolAlloc(pool, 0, 8);
    void* whole = PoolAlloc(pool, 0, 64);
    ASSERT_NE(whole, nullptr);
    EXPECT_NE(pool->current->previous, nullptr) << "a new block was opened";
    PoolFree(pool, small);
    FreeNodeList(pool);
}

// Each block counts its live allocations and gives its memory back when the count reaches zero.
// The emptied descriptor stays linked, and later allocations open a new block instead of reusing
// it.
TEST(Pool, FreeingTheLastAllocationReleasesTheBlockAndItIsNotReused) {
    Pool* pool = CreatePool(64);
    void* a = PoolAlloc(pool, 0, 16);
    void* b = PoolAlloc(pool, 0, 16);
    PoolBlock* block = pool->current;
    uint8_t* memory = block->memory;
    PoolFree(pool, a);
    // b is still live, so the block keeps its memory.
    EXPECT_EQ(block->memory, memory);
    PoolFree(pool, b);
    EXPECT_EQ(block->memory, nullptr);
    // IsLiveBlock shows that the platform memory itself was released, not just that the pointer
    // was cleared.
    EXPECT_FALSE(platform::IsLiveBlock(memory));
    void* c = PoolAlloc(pool, 0, 16);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(pool->current, block);
    EXPECT_EQ(pool->current->previous, block) << "the released descriptor stays in the chain";
    FreeNodeList(pool);
}

// A pointer inside no block, and a null pointer, leave the count unchanged. Only a's own free
// brings it to zero and releases the memory.
TEST(Pool, FreeOfForeignPointerIsIgnored) {
    Pool* pool = CreatePool(64);
    void* a = PoolAlloc(pool, 0, 16);
    int local = 0;
    PoolFree(pool, &local);
    PoolFree(pool, nullptr);
    EXPECT_EQ(pool->current->count, 1u);
    PoolFree(pool, a, 0x1234);  // flags are accepted and ignored
    EXPECT_EQ(pool->current->memory, nullptr);
    FreeNodeList(pool);
}

// "hello" with its terminator needs 6 bytes, which rounds to 8 and fits a 16-byte block. The long
// text needs 26 bytes, which rounds to 32, so it can never fit.
TEST(Pool, StrDupCopiesWithTerminatorOrFailsWhenTooLong) {
    Pool* pool = CreatePool(16);
    char* copy = PoolStrDup(pool, "hello");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "hello");
    EXPECT_EQ(PoolStrDup(pool, "this text is far too long"), nullptr);
    FreeNodeList(pool);
}

// A 32-byte block holds two 16-byte allocations, so 40 of them span 20 blocks. Freeing the even
// ones and then the odd ones makes every free find its own block among the chain.
TEST(Pool, FreesAcrossManyBlocksFindTheirBlock) {
    Pool* pool = CreatePool(32);
    void* pointers[40];
    for (void*& p : pointers) p = PoolAlloc(pool, 0, 16);
    for (int i = 0; i < 40; i += 2) PoolFree(pool, pointers[i]);
    for (int i = 1; i < 40; i += 2) PoolFree(pool, pointers[i]);
    for (PoolBlock* block = pool->current; block; block = block->previous) {
        EXPECT_EQ(block->count, 0u);
        EXPECT_EQ(block->memory, nullptr);
    }
    FreeNodeList(pool);
}

TEST(Pool, ALargePoolTurnsToLargeBlocksOnHugePageBoundaries) {
    constexpr uint32_t kBlock = 64 * 1024;
    Pool* pool = CreatePool(kBlock);
    // Small blocks until the pool has made kLargePoolAfter bytes, then large ones.
    std::vector<void*> small;
    while (pool->madeBytes < kLargePoolAfter) small.push_back(PoolAlloc(pool, 0, kBlock));
    EXPECT_EQ(pool->current->size, kBlock);
    // A small block is used from its first byte, so its allocation and memory are the same
    // address.
    EXPECT_EQ(pool->current->allocation, pool->current->memory);
    // The small block is full with one kBlock allocation, so this 16 bytes opens the first large
    // block.
    void* first = PoolAlloc(pool, kPoolZeroFill, 16);
    void* second = PoolAlloc(pool, kPoolZeroFill, kBlock);
    PoolBlock* large = pool->current;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(large->size, kLargePoolBlock);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large->memory) % platform::kHugePageSize, 0u);
    // first takes offset 0, and second takes offset 16, because 16 is already a multiple of 8.
    EXPECT_EQ(first, large->memory) << "allocations start at the boundary";
    EXPECT_EQ(large->count, 2u);
    EXPECT_TRUE(platform::IsLiveBlock(large->allocation));
    // The whole large block is the pool's: an allocation fills its last byte.
    void* rest = PoolAlloc(pool, 0, kBlock);
    while (large->size - large->used >= kBlock) rest = PoolAlloc(pool, 0, kBlock);
    EXPECT_EQ(pool->current, large);
    // Writing the last byte of the final allocation shows the large block is usable right up to
    // its end.
    static_cast<uint8_t*>(rest)[kBlock - 1] = 1;
    const uint32_t count = large->count;
    uint8_t* bytes = large->memory;
    // The addresses are rebuilt from the layout: first at offset 0, then each kBlock allocation at
    // 16 + (i - 1) * kBlock. The count is read before the loop because each free lowers it.
    for (uint32_t i = 0; i < count; ++i) PoolFree(pool, i == 0 ? first : bytes + 16 + (i - 1) * size_t{kBlock});
    void* allocation = large->allocation;
    EXPECT_EQ(large->memory, nullptr) << "freed whole once its last allocation goes";
    EXPECT_FALSE(platform::IsLiveBlock(allocation));
    // The small blocks are freed too, so no platform memory is left outside the chain.
    for (void* p : small) PoolFree(pool, p);
    FreeNodeList(pool);
}

TEST(Pool, AnAnnouncedLargeProgramStartsWithALargeBlock) {
    constexpr uint32_t kBlock = 64 * 1024;
    struct Case { uint64_t expected; bool large; };
    // An announced total of exactly kLargePoolAfter still starts with a small block. One kBlock
    // more starts with a large block on a huge-page boundary.
    constexpr Case kCases[] = {{0, false}, {kLargePoolAfter, false}, {kLargePoolAfter + kBlock, true}};
    for (const Case& c : kCases) {
        Pool* pool = CreatePool(kBlock);
        ExpectPoolBytes(pool, c.expected);
        void* first = PoolAlloc(pool, kPoolZeroFill, 16);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(pool->current->size, c.large ? kLargePoolBlock : kBlock) << c.expected;
        EXPECT_EQ(first, pool->current->memory) << c.expected;
        if (c.large) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % platform::kHugePageSize, 0u);
        }
        FreeNodeList(pool);
    }
}

// Room prepared ahead is where the next allocations go: the current block
// when it has that room, else a new block that holds all of it (a large one,
// on a huge-page boundary, for a large program's room).
TEST(Pool, PreparedRoomIsWhereTheNextAllocationsGo) {
    constexpr uint32_t kBlock = 64 * 1024;
    struct Case { uint64_t room; bool newBlock; bool large; };
    // The first case fits the 64K - 16 bytes left in the first block. The second does not fit,
    // because the 16-byte allocation already took part of that room.
    constexpr Case kCases[] = {
        {64, false, false},                          // the first block has it
        {kBlock, true, false},                       // the first block's room is less by the allocation
        {uint64_t{kLargePoolBlock} + 1, true, true}, // more than a large block: one of the room's size
        {uint64_t{20} << 20, true, true},
    };
    for (const Case& c : kCases) {
        Pool* pool = CreatePool(kBlock);
        void* first = PoolAlloc(pool, kPoolZeroFill, 16);
        ASSERT_NE(first, nullptr);
        PoolBlock* before = pool->current;
        const PoolRoom room = PreparePoolRoom(pool, c.room);
        ASSERT_NE(room.start, nullptr) << c.room;
        EXPECT_GE(room.length, c.room) << c.room;
        EXPECT_EQ(pool->current != before, c.newBlock) << c.room;
        // The room always runs to the end of the current block.
        EXPECT_EQ(room.start + room.length, pool->current->memory + pool->current->size) << c.room;
        if (c.large) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(room.start) % platform::kHugePageSize, 0u) << c.room;
        }
        // The room is the pool's, zeroed, and handed out front to back.
        auto* next = static_cast<uint8_t*>(PoolAlloc(pool, kPoolZeroFill, 64));
        EXPECT_EQ(next, room.start) << c.room;
        // Writing the last byte checks that the room is mapped out to its end. Reading the byte
        // before it checks that the room came zeroed.
        room.start[room.length - 1] = 1;
        EXPECT_EQ(room.start[room.length - 2], 0) << c.room;
        FreeNodeList(pool);
    }
}

// Room made before the pool is the pool's next block when it is a large
// block the pool would make and holds the bytes asked for; else it stays
// where it was, untouched, and the pool makes its own as before.
TEST(Pool, RoomMadeAheadIsTakenWhenItIsTheBlockThePoolWouldMake) {
    constexpr uint32_t kBlock = 64 * 1024;
    constexpr uint64_t kRoom = uint64_t{20} << 20;
    struct Case {
        const char* what;
        uint32_t blockSize;
        uint64_t madeFor, asked;
        bool taken;
    };
    // A room made ahead is taken only when the pool would open a large block to hold the bytes
    // asked for. It is not taken when the current block already has the room, or when the room is
    // smaller than what is asked. The last case shows a pool whose blocks are already that large
    // does not take it either.
    constexpr Case kCases[] = {
        {"the room asked for", kBlock, kRoom, kRoom, true},
        {"less than it holds", kBlock, kRoom, kRoom / 2, true},
        {"more than it holds", kBlock, kLargePoolBlock, kRoom, false},
        {"a room the current block has", kBlock, kRoom, 64, false},
        {"a pool of blocks as large", kLargePoolBlock, kRoom, kLargePoolBlock, false},
    };
    for (const Case& c : kCases) {
        Pool* pool = CreatePool(c.blockSize);
        ASSERT_NE(PoolAlloc(pool, kPoolZeroFill, 16), nullptr);
        PoolRoomAhead ahead = MakePoolRoomAhead(c.madeFor);
        ASSERT_NE(ahead.allocation, nullptr) << c.what;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ahead.memory) % platform::kHugePageSize, 0u) << c.what;
        EXPECT_GE(ahead.size, c.madeFor) << c.what;
        // PreparePoolRoom changes ahead through its reference, so a copy is kept to compare
        // against afterwards.
        const PoolRoomAhead made = ahead;
        const PoolRoom room = PreparePoolRoom(pool, c.asked, ahead);
        ASSERT_NE(room.start, nullptr) << c.what;
        EXPECT_GE(room.length, c.asked) << c.what;
        EXPECT_EQ(room.start == made.memory, c.taken) << c.what;
        // Once the room is taken, the pool owns it, and ahead's allocation is set to null.
        EXPECT_EQ(ahead.allocation == nullptr, c.taken) << c.what;
        if (c.taken) {
            EXPECT_EQ(pool->current->memory, made.memory) << c.what;
            EXPECT_EQ(pool->current->size, made.size) << c.what;
        } else {
            EXPECT_EQ(ahead.memory, made.memory) << c.what;
        }
        // The next allocation comes from the room, zeroed.
        auto* next = static_cast<uint8_t*>(PoolAlloc(pool, kPoolZeroFill, 64));
        EXPECT_EQ(next, room.start) << c.what;
        EXPECT_EQ(next[63], 0) << c.what;
        // The untaken room is freed here. For a taken room, allocation is already null, and
        // FreePoolRoomAhead leaves it null in both cases.
        FreePoolRoomAhead(ahead);
        EXPECT_EQ(ahead.allocation, nullptr) << c.what;
        FreeNodeList(pool);
    }
}

}  // namespace
}  // namespace qob
