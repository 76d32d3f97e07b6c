// tests/host/compile_memory_ahead_test.cpp
// A large compile's memory faulted in ahead: the estimates' bounds, nothing
// done for a small source, and the room of the nodes handed to the pool.

#include "host/compile_memory_ahead.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/huge_pages.h"
#include "platform/memory.h"
#include "runtime/memory/pool.h"

namespace qob {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

TEST(EstimateCompileMemory, NothingBelowALargeSourceAndBoundedAbove) {
    constexpr auto kLarge = static_cast<uint64_t>(kLargeSourceBytes);
    const struct {
        uint64_t sourceBytes;
        CompileMemoryEstimate expected;
    } kCases[] = {
        {0, {0, 0, 0, 0}},
        {kLarge - 1, {0, 0, 0, 0}},
        {kLarge, {21 * kLarge, 3 * kLarge, 17 * kLarge, 20 * kLarge}},
        {900 << 10, {21 * (900 << 10), 3 * (900 << 10), 17 * (900 << 10), 20 * (900 << 10)}},
        {64 * kMiB, {256 * kMiB, 64 * kMiB, kLargestPoolRoom, kLargestPoolRoom}},
        {UINT64_MAX / 64, {256 * kMiB, 64 * kMiB, kLargestPoolRoom, kLargestPoolRoom}},
    };
    for (const auto& c : kCases) {
        const CompileMemoryEstimate estimate = EstimateCompileMemory(c.sourceBytes);
        EXPECT_EQ(estimate.cHeapBytes, c.expected.cHeapBytes) << c.sourceBytes;
        EXPECT_EQ(estimate.blockPageBytes, c.expected.blockPageBytes) << c.sourceBytes;
        EXPECT_EQ(estimate.nodeBytes, c.expected.nodeBytes) << c.sourceBytes;
        EXPECT_EQ(estimate.nodeRoomBytes, c.expected.nodeRoomBytes) << c.sourceBytes;
    }
}

int Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return 1;
}

bool Empty(platform::MemoryStretch stretch) { return stretch.start == nullptr && stretch.length == 0; }

// In a fresh process: a small source starts nothing and leaves the pages of
// small blocks as they are (a later announcement still maps its room).
int CheckSmallSourceStartsNothing() {
    CompileMemoryAhead ahead;
    ahead.Start(kLargeSourceBytes - 1);
    if (!Empty(ahead.CHeapCovered()) || !Empty(ahead.BlockPagesCovered()) || !Empty(ahead.NodeRoomCovered()))
        return Fail("a small source started a helper");
    Pool* pool = CreatePool(0x80000);
    ahead.GiveNodeRoom(pool);
    if (pool->current != nullptr) return Fail("a small source gave the pool room");
    FreeNodeList(pool);
    ahead.Release();
    if (platform::ExpectManyBlocks().length == 0) return Fail("a small source took the pages of many blocks");
    return 0;
}

TEST(CompileMemoryAheadDeathTest, ASmallSourceStartsNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(CheckSmallSourceStartsNothing()), ::testing::ExitedWithCode(0), "^$");
}

// In a fresh process: for a large source the helpers cover the pages of
// small blocks (which the next blocks take) and the nodes' room (which the
// program's pool takes: its first node is the room's first byte), no
// further than the estimates; once released, the pool's memory is the
// owner's to fill and give back at once.
int CheckLargeSourceRoom() {
    platform::PrepareCHeap();
    constexpr uint64_t kSource = 1 << 20;
    CompileMemoryAhead ahead;
    ahead.Start(kSource);
    const CompileMemoryEstimate& estimate = ahead.Estimate();
    const platform::MemoryStretch pages = ahead.BlockPagesCovered();
    const platform::MemoryStretch nodes = ahead.NodeRoomCovered();
    if (pages.length != 4 * kMiB) return Fail("the pages of small blocks are not as estimated");
    if (nodes.length != estimate.nodeBytes) return Fail("the nodes' room is not as estimated");
#if !defined(__SANITIZE_ADDRESS__)
    const size_t heap = ahead.CHeapCovered().length;  // from the top's first whole page
    if (heap > estimate.cHeapBytes || heap + 2 * 4096 <= estimate.cHeapBytes)
        return Fail("the C heap's stretch is not as estimated");
#endif
    void* block = platform::AllocateBlock(5000);
    if (reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(pages.start) >= pages.length)
        return Fail("the next small block is not in the pages faulted in");
    platform::FreeBlock(block);
    Pool* pool = CreatePool(0x80000);
    ExpectPoolBytes(pool, estimate.nodeBytes);
    ahead.GiveNodeRoom(pool);
    auto* first = static_cast<uint8_t*>(PoolAlloc(pool, kPoolZeroFill, 64));
    if (first != nodes.start) return Fail("the pool's first node is not at the room's start");
    if (pool->current->size < estimate.nodeRoomBytes) return Fail("the pool's room is smaller than estimated");
    ahead.PopulateFromNowOn();
    ahead.Release();
    if (!Empty(ahead.NodeRoomCovered()) || !Empty(ahead.CHeapCovered())) return Fail("a helper is left after release");
    // The room is the pool's: filled, and given back at once with the pool.
    std::memset(first, 0x5A, estimate.nodeBytes);
    FreeNodeList(pool);
    return 0;
}

TEST(CompileMemoryAheadDeathTest, ALargeSourcesPoolTakesTheRoomFaultedIn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!platform::CanRunHelpers() || !platform::HelpersRunBeside()) GTEST_SKIP() << "no helper beside the compile here";
    EXPECT_EXIT(std::_Exit(CheckLargeSourceRoom()), ::testing::ExitedWithCode(0), "^$");
}

// In a fresh process: a compile that ends early (a compile error, no
// context) releases the helpers with the nodes' room not taken; the room is
// given back at once, wherever the helper was, and nothing faults. Later
// compiles start their helpers again.
int CheckRoomNotTakenIsGivenBack() {
    platform::PrepareCHeap();
    for (int delayMicroseconds : {0, 300, 3000}) {
        for (int round = 0; round < 4; ++round) {
            CompileMemoryAhead ahead;
            ahead.Start(kLargeSourceBytes + round * 100000);
            if (Empty(ahead.NodeRoomCovered())) return Fail("no helper for the nodes' room");
            std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds * round / 2));
            ahead.Release();
            if (!Empty(ahead.NodeRoomCovered())) return Fail("a helper is left after release");
        }
    }
    return 0;
}

TEST(CompileMemoryAheadDeathTest, RoomNotTakenIsGivenBackWhereverTheHelperIs) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!platform::CanRunHelpers() || !platform::HelpersRunBeside()) GTEST_SKIP() << "no helper beside the compile here";
    EXPECT_EXIT(std::_Exit(CheckRoomNotTakenIsGivenBack()), ::testing::ExitedWithCode(0), "^$");
}

// In a fresh process bound to one processor: a large source starts no
// helper (it could only take turns with the compile), but its small blocks
// still come from huge pages, as a large compile's always do.
int CheckOneProcessorStartsNoHelper() {
    platform::PrepareCHeap();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return Fail("the process could not be bound to one processor");
    if (platform::HelpersRunBeside()) return Fail("one processor was taken for more");
    CompileMemoryAhead ahead;
    ahead.Start(1 << 20);
    if (ahead.Estimate().nodeBytes == 0) return Fail("a large source was not estimated");
    if (!Empty(ahead.CHeapCovered()) || !Empty(ahead.BlockPagesCovered()) || !Empty(ahead.NodeRoomCovered()) ||
        !Empty(ahead.SourcePlacesCovered()))
        return Fail("a helper was started on one processor");
    if (platform::ExpectManyBlocks().length != 0) return Fail("the pages of small blocks are not in huge pages");
    Pool* pool = CreatePool(0x80000);
    ahead.GiveNodeRoom(pool);
    if (pool->current != nullptr) return Fail("the pool was given room no helper faults in");
    FreeNodeList(pool);
    ahead.Release();
    return 0;
}

TEST(CompileMemoryAheadDeathTest, OneProcessorStartsNoHelper) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(CheckOneProcessorStartsNoHelper()), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace qob
