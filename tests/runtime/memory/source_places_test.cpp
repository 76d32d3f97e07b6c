// tests/runtime/memory/source_places_test.cpp
// The table of source places kept apart from their allocations.

#include "runtime/memory/source_places.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include "platform/huge_pages.h"
#include "runtime/memory/pool.h"

namespace qob {
namespace {

const void* At(uintptr_t address) { return reinterpret_cast<const void*>(address); }

// Addresses as a pool hands out nodes: 72 bytes apart.
uintptr_t NodeAddress(size_t i) { return 0x10000000u + 72u * i; }

void ExpectPlace(const void* address, const char* file, int32_t line, uint16_t column) {
    const SourcePlace place = FindSourcePlace(address);
    EXPECT_EQ(place.file, file) << address;
    EXPECT_EQ(place.line, line) << address;
    EXPECT_EQ(place.column, column) << address;
}

TEST(SourcePlaces, KeepFindReplaceTakeAndForget) {
    static const char* const kFiles[] = {"a.qob", "lib\\b.qob"};
    const size_t before = SourcePlaceCount();
    struct Case { uintptr_t address; const char* file; int32_t line; uint16_t column; };
    const Case kCases[] = {
        {0x1000, kFiles[0], 1, 1}, {0x1048, kFiles[1], 70000, 65535}, {0x1090, nullptr, 0, 3},
        {0x7FFFFFF8, kFiles[0], -1, 0}, {0xFFFFFFF8, kFiles[1], 5, 6},
    };
    for (const Case& c : kCases) ASSERT_TRUE(KeepSourcePlace(At(c.address), c.file, c.line, c.column)) << c.address;
    EXPECT_EQ(SourcePlaceCount(), before + std::size(kCases));
    for (const Case& c : kCases) ExpectPlace(At(c.address), c.file, c.line, c.column);
    ExpectPlace(At(0x1008), nullptr, 0, 0);  // between two kept addresses

    // Keeping again replaces, without a second entry.
    ASSERT_TRUE(KeepSourcePlace(At(0x1000), kFiles[1], 9, 8));
    EXPECT_EQ(SourcePlaceCount(), before + std::size(kCases));
    ExpectPlace(At(0x1000), kFiles[1], 9, 8);

    const SourcePlace taken = TakeSourcePlace(At(0x1048));
    EXPECT_EQ(taken.file, kFiles[1]);
    EXPECT_EQ(taken.line, 70000);
    EXPECT_EQ(taken.column, 65535);
    ExpectPlace(At(0x1048), nullptr, 0, 0);
    EXPECT_EQ(TakeSourcePlace(At(0x1048)).line, 0) << "taken once only";
    for (const Case& c : kCases) ForgetSourcePlace(At(c.address));
    EXPECT_EQ(SourcePlaceCount(), before);
}

TEST(SourcePlaces, CopyGivesThePlaceWithinAStretchAndDefersOtherwise) {
    static const char* const kFile = "copy.qob";
    const size_t before = SourcePlaceCount();
    // A place kept for 0x2000 (and, in some cases, one of its own for to).
    struct Case {
        const char* what;
        uintptr_t from;
        uintptr_t to;
        bool toHasPlace;
        PlaceCopy expected;
    };
    const Case kCases[] = {
        {"next node, no place of its own", 0x2048, 0x2090, false, PlaceCopy::kCopied},
        {"next node, own place replaced", 0x2048, 0x2090, true, PlaceCopy::kCopied},
        {"same home slot, probed past", 0x2048, 0x2050, false, PlaceCopy::kCopied},
        {"other stretch", 0x2048, 0x3000, false, PlaceCopy::kApart},
        {"to above 4 GiB", 0x2048, uintptr_t{0x100000000} + 0x48, false, PlaceCopy::kApart},
        {"from without a place", 0x2100, 0x2090, true, PlaceCopy::kNone},
    };
    for (const Case& c : kCases) {
        ASSERT_TRUE(KeepSourcePlace(At(0x2048), kFile, 12, 34)) << c.what;
        if (c.toHasPlace) {
            ASSERT_TRUE(KeepSourcePlace(At(c.to), nullptr, 5, 6)) << c.what;
        }
        EXPECT_EQ(CopySourcePlace(At(c.from), At(c.to)), c.expected) << c.what;
        if (c.expected == PlaceCopy::kCopied) ExpectPlace(At(c.to), kFile, 12, 34);
        else if (c.toHasPlace) ExpectPlace(At(c.to), nullptr, 5, 6);
        else ExpectPlace(At(c.to), nullptr, 0, 0);
        ExpectPlace(At(0x2048), kFile, 12, 34);  // from keeps its own
        ForgetSourcePlace(At(0x2048));
        ForgetSourcePlace(At(c.to));
        EXPECT_EQ(SourcePlaceCount(), before) << c.what;
    }

    // An all-zero place is as none: to keeps its own.
    ASSERT_TRUE(KeepSourcePlace(At(0x2048), nullptr, 0, 0));
    ASSERT_TRUE(KeepSourcePlace(At(0x2090), kFile, 7, 8));
    EXPECT_EQ(CopySourcePlace(At(0x2048), At(0x2090)), PlaceCopy::kNone);
    ExpectPlace(At(0x2090), kFile, 7, 8);
    ForgetSourcePlace(At(0x2048));
    ForgetSourcePlace(At(0x2090));

    // A full group has no room for to: the copy defers, changing nothing.
    for (uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(KeepSourcePlace(At(0x4000 + 64u * i), kFile, int32_t(i), 1));
    EXPECT_EQ(CopySourcePlace(At(0x4000), At(0x4008)), PlaceCopy::kApart);
    ExpectPlace(At(0x4008), nullptr, 0, 0);
    for (uint32_t i = 0; i < 64; ++i) ForgetSourcePlace(At(0x4000 + 64u * i));
    EXPECT_EQ(SourcePlaceCount(), before);
}

TEST(SourcePlaces, ReplaceChangesOnlyAPlaceAlreadyKept) {
    static const char* const kFiles[] = {"old.qob", "new.qob"};
    const size_t before = SourcePlaceCount();
    struct Case {
        const char* what;
        bool hasPlace;
        SourcePlace old;
        SourcePlace replacement;
        PlaceReplace expected;
    };
    const Case kCases[] = {
        {"no place kept", false, {}, {kFiles[1], 3, 4}, PlaceReplace::kNone},
        {"an all-zero place is as none", true, {nullptr, 0, 0}, {kFiles[1], 3, 4}, PlaceReplace::kNone},
        {"another file", true, {kFiles[0], 1, 2}, {kFiles[1], 3, 4}, PlaceReplace::kReplaced},
        {"the same file", true, {kFiles[0], 1, 2}, {kFiles[0], 9, 65535}, PlaceReplace::kReplaced},
        {"to no file", true, {kFiles[0], 1, 2}, {nullptr, 0, 5}, PlaceReplace::kReplaced},
    };
    for (const Case& c : kCases) {
        const void* node = At(0x5048);
        if (c.hasPlace) {
            ASSERT_TRUE(KeepSourcePlace(node, c.old.file, c.old.line, c.old.column)) << c.what;
        }
        ASSERT_TRUE(KeepSourcePlace(At(0x5090), kFiles[0], 77, 7)) << c.what;  // a neighbour, untouched
        const SourcePlace& r = c.replacement;
        EXPECT_EQ(ReplaceSourcePlace(node, r.file, r.line, r.column), c.expected) << c.what;
        if (c.expected == PlaceReplace::kReplaced) ExpectPlace(node, r.file, r.line, r.column);
        else ExpectPlace(node, c.old.file, c.old.line, c.old.column);
        ExpectPlace(At(0x5090), kFiles[0], 77, 7);
        ForgetSourcePlace(node);
        ForgetSourcePlace(At(0x5090));
        EXPECT_EQ(SourcePlaceCount(), before) << c.what;
    }
}

TEST(SourcePlaces, AddressesAbove4GiBAndNullAreRefused) {
    const size_t before = SourcePlaceCount();
    static const char* const file = "a.qob";
    EXPECT_FALSE(KeepSourcePlace(At(uintptr_t{1} << 32), file, 1, 1));
    EXPECT_FALSE(KeepNewSourcePlace(At(uintptr_t{0x123456789}), file, 1, 1));
    EXPECT_FALSE(KeepSourcePlace(nullptr, file, 1, 1));
    EXPECT_FALSE(KeepNewSourcePlace(nullptr, file, 1, 1));
    ExpectPlace(At(uintptr_t{1} << 32), nullptr, 0, 0);
    EXPECT_EQ(SourcePlaceCount(), before);
}

// In a fresh process, since the table's files stay taken for the process's
// life once the last index is given out (a later test's new file would be
// refused): files past the most are refused and the others still kept. The
// exit status is 0 when all holds; what does not is said on standard error.
int CheckFilesBeyondTheMost() {
    auto fail = [](const char* what, size_t i) {
        std::fprintf(stderr, "%s (file %zu)\n", what, i);
        return 1;
    };
    using source_places_internal::kMostFiles;
    static char names[kMostFiles + 2][24];
    // Each address in a stretch of its own, so that every keep looks its file up.
    auto address = [](size_t i) { return At(0x20000000u + 4096u * i); };
    for (size_t i = 0; i < std::size(names); ++i) {
        std::snprintf(names[i], sizeof names[i], "f%zu", i);
        const bool kept = KeepSourcePlace(address(i), names[i], static_cast<int32_t>(i + 1), 1);
        if (kept != (i < kMostFiles)) return fail(kept ? "a file past the most was kept" : "a file was refused", i);
    }
    for (size_t i = 0; i < std::size(names); ++i) {
        const SourcePlace place = FindSourcePlace(address(i));
        const bool kept = i < kMostFiles;
        if (place.file != (kept ? names[i] : nullptr) || place.line != (kept ? static_cast<int32_t>(i + 1) : 0))
            return fail("a place reads wrong", i);
    }
    if (!KeepSourcePlace(address(kMostFiles), nullptr, 7, 7)) return fail("no file needs no index", kMostFiles);
    if (FindSourcePlace(address(kMostFiles)).line != 7) return fail("a place without a file was lost", kMostFiles);
    if (ReplaceSourcePlace(address(kMostFiles), names[kMostFiles + 1], 8, 8) != PlaceReplace::kRefused)
        return fail("a replace with a file past the most was not refused", kMostFiles + 1);
    const SourcePlace left = FindSourcePlace(address(kMostFiles));
    if (left.file != nullptr || left.line != 7 || left.column != 7) return fail("a refused replace changed the place", kMostFiles);
    for (size_t i = 0; i < std::size(names); ++i) ForgetSourcePlace(address(i));
    if (SourcePlaceCount() != 0) return fail("places are left", 0);
    return 0;
}

TEST(SourcePlacesDeathTest, FilesBeyondTheMostAreRefusedAndTheOthersStillKept) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(CheckFilesBeyondTheMost()), ::testing::ExitedWithCode(0), "^$");
}

// Many places, through growth of the table, then forgotten in a random order:
// each one left must stay reachable after the shifts of every erase before it.
TEST(SourcePlaces, EveryPlaceStaysFoundThroughGrowthAndErases) {
    const size_t before = SourcePlaceCount();
    constexpr size_t kCount = 20000;
    static const char* const file = "grow.qob";
    for (size_t i = 0; i < kCount; ++i)
        ASSERT_TRUE(KeepNewSourcePlace(At(NodeAddress(i)), file, static_cast<int32_t>(i + 1), static_cast<uint16_t>(i)));
    for (size_t i = 0; i < kCount; i += 997) ExpectPlace(At(NodeAddress(i)), file, static_cast<int32_t>(i + 1), static_cast<uint16_t>(i));
    std::vector<size_t> order(kCount);
    for (size_t i = 0; i < kCount; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    std::vector<bool> gone(kCount);
    for (size_t k = 0; k < kCount; ++k) {
        ForgetSourcePlace(At(NodeAddress(order[k])));
        gone[order[k]] = true;
        if (k % 4000 != 0) continue;
        for (size_t i = 0; i < kCount; ++i) {
            const SourcePlace place = FindSourcePlace(At(NodeAddress(i)));
            ASSERT_EQ(place.line, gone[i] ? 0 : static_cast<int32_t>(i + 1)) << "after " << k << " erases, node " << i;
        }
    }
    EXPECT_EQ(SourcePlaceCount(), before);
}

TEST(SourcePlaces, FreeingAPoolForgetsItsPlacesOnly) {
    static const char* const kFreedFile = "f.qob";
    static const char* const kKeptFile = "k.qob";
    Pool* freed = CreatePool(4096);
    Pool* kept = CreatePool(4096);
    std::vector<void*> freedNodes, keptNodes;
    for (int i = 0; i < 200; ++i) {  // several blocks of each pool
        freedNodes.push_back(PoolAllocZeroed(freed, 72));
        keptNodes.push_back(PoolAllocZeroed(kept, 72));
        ASSERT_TRUE(KeepSourcePlace(freedNodes.back(), kFreedFile, i + 1, 1));
        ASSERT_TRUE(KeepSourcePlace(keptNodes.back(), kKeptFile, i + 1, 2));
    }
    const size_t withBoth = SourcePlaceCount();
    FreeNodeList(freed);
    EXPECT_EQ(SourcePlaceCount(), withBoth - freedNodes.size());
    for (int i = 0; i < 200; ++i) ExpectPlace(keptNodes[static_cast<size_t>(i)], kKeptFile, i + 1, 2);
    FreeNodeList(kept);
    EXPECT_EQ(SourcePlaceCount(), withBoth - freedNodes.size() - keptNodes.size());
}

// In a fresh process (the table must be empty to be given back): the room
// made ahead for a large job's groups is faulted in by its helper, holds
// the places kept next, and goes with the table when the last pool with
// places is freed, wherever its helper is then; a later job makes room
// again. The exit status is 0 when all holds; what does not is said on
// standard error.
int CheckRoomAheadForPlaces() {
    auto fail = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        return 1;
    };
    constexpr uint64_t kNodeBytes = uint64_t{32} << 20;
    using source_places_internal::PlaceGroup;
    const size_t kRoom = ((kNodeBytes >> source_places_internal::kStretchShift) + 1) * sizeof(PlaceGroup);
    for (int round = 0; round < 6; ++round) {
        const platform::MemoryStretch room = ExpectManySourcePlaces(kNodeBytes);
        if (room.length != kRoom) return fail("the room is not as large as the nodes need");
        if (ExpectManySourcePlaces(kNodeBytes).length != 0) return fail("a second room was made beside the first");
        if (round == 0) {
            // Left alone, the helper faults the room's whole pages in.
            std::vector<unsigned char> pages(room.length / 4096);
            for (int wait = 0; wait < 20000; ++wait) {
                if (mincore(room.start, pages.size() * 4096, pages.data()) != 0) return fail("mincore failed");
                if (std::all_of(pages.begin(), pages.end(), [](unsigned char page) { return page & 1; })) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!std::all_of(pages.begin(), pages.end(), [](unsigned char page) { return page & 1; }))
                return fail("the room was not faulted in");
        }
        // Nodes over many stretches, a place each.
        Pool* pool = CreatePool(1 << 20);
        std::vector<void*> nodes;
        for (int i = 0; i < 3000; ++i) nodes.push_back(PoolAllocZeroed(pool, 1024));
        for (size_t i = 0; i < nodes.size(); ++i)
            if (!KeepSourcePlace(nodes[i], "room.qob", static_cast<int32_t>(i + 1), 3))
                return fail("a place was refused");
        for (size_t i = 0; i < nodes.size(); i += 97)
            if (FindSourcePlace(nodes[i]).line != static_cast<int32_t>(i + 1)) return fail("a place was lost");
        std::this_thread::sleep_for(std::chrono::microseconds(round * 400));
        FreeNodeList(pool);  // the last places: the table and its room go
        if (SourcePlaceCount() != 0) return fail("places are left");
    }
    return 0;
}

TEST(SourcePlacesDeathTest, TheRoomMadeAheadHoldsTheGroupsAndGoesWithTheTable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!platform::CanRunHelpers()) GTEST_SKIP() << "no helper thread on this system";
    EXPECT_EXIT(std::_Exit(CheckRoomAheadForPlaces()), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace qob
