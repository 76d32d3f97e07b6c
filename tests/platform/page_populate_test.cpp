// tests/platform/page_populate_test.cpp
// Making pages present ahead of use: a stretch of the code, the small zero-filled
// data of static duration and the stack, each then read or written without a
// fault.

#include "platform/page_populate.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
#include <vector>

extern "C" char __executable_start[];
extern "C" char etext[];
extern "C" char __bss_start[];

namespace qob::platform {
namespace {

constexpr uintptr_t kPageBytes = 4096;

long MinorFaultCount() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Which of the pages of [from, from + length) are present.
std::vector<bool> PresentPages(uintptr_t from, size_t length) {
    std::vector<unsigned char> pages(length / kPageBytes);
    std::vector<bool> resident(pages.size());
    if (mincore(reinterpret_cast<void*>(from), length, pages.data()) == 0)
        for (size_t i = 0; i < pages.size(); ++i) resident[i] = pages[i] & 1;
    return resident;
}

// A stretch of whole pages in the middle of this executable's code, taken
// out of its mapping: a read of each then faults until it is mapped again.
struct CodeStretch {
    uintptr_t from = 0;
    uintptr_t to = 0;
};

CodeStretch UnmappedCodeStretch() {
    constexpr uintptr_t kStretchBytes = 64 * kPageBytes;
    const auto start = reinterpret_cast<uintptr_t>(__executable_start);
    const auto end = reinterpret_cast<uintptr_t>(etext);
    const uintptr_t from = (start + (end - start) / 2) & ~(kPageBytes - 1);
    if (end - start < 2 * kStretchBytes) return {};
    (void)madvise(reinterpret_cast<void*>(from), kStretchBytes, MADV_DONTNEED);
    return {from, from + kStretchBytes};
}

// The minor faults that reading one byte of every page of the stretch takes;
// the sanitizer would fault its own shadow of them in.
__attribute__((no_sanitize("address"))) long FaultsReading(CodeStretch stretch) {
    const long before = MinorFaultCount();
    for (uintptr_t p = stretch.from; p < stretch.to; p += kPageBytes) (void)*reinterpret_cast<const volatile char*>(p);
    return MinorFaultCount() - before;
}

TEST(PopulateCode, EveryPageTheRangeTouchesIsThenReadWithoutAFault) {
    const CodeStretch stretch = UnmappedCodeStretch();
    ASSERT_NE(stretch.from, 0u) << "this executable's code is too small";
    // Bounds inside the first and the last page still take those pages whole.
    PopulateCode(reinterpret_cast<const void*>(stretch.from + 100), reinterpret_cast<const void*>(stretch.to - 100));
    EXPECT_EQ(FaultsReading(stretch), 0);
}

TEST(PopulateCode, AnEmptyOrAbsentRangeMapsNothing) {
    // Without it the stretch faults: the test above would see a fault it
    // left.
    EXPECT_GT(FaultsReading(UnmappedCodeStretch()), 0);
    const CodeStretch stretch = UnmappedCodeStretch();
    PopulateCode(nullptr, reinterpret_cast<const void*>(stretch.to));
    PopulateCode(reinterpret_cast<const void*>(stretch.to), reinterpret_cast<const void*>(stretch.from));
    EXPECT_GT(FaultsReading(stretch), 0);
}

// Three pages of zeros among the executable's small zero-filled data.
alignas(kPageBytes) char gProbe[3 * kPageBytes];

TEST(PopulateSmallStaticData, PagesUpToTheLargeObjectsAreMadePresent) {
    const auto probe = reinterpret_cast<uintptr_t>(gProbe);
    const auto start = reinterpret_cast<uintptr_t>(__bss_start);
    if (probe < start || probe + sizeof gProbe - start > (1 << 20))
        GTEST_SKIP() << "the probe does not lie in the first MiB of the zero-filled data";
    ASSERT_EQ(madvise(gProbe, sizeof gProbe, MADV_DONTNEED), 0);
    for (bool present : PresentPages(probe, sizeof gProbe)) ASSERT_FALSE(present);
    PopulateSmallStaticData(gProbe + 2 * kPageBytes);
    const std::vector<bool> resident = PresentPages(probe, sizeof gProbe);
    EXPECT_TRUE(resident[0]);
    EXPECT_TRUE(resident[1]);
    EXPECT_TRUE(resident[2]);  // the page the large objects start in
    for (char byte : gProbe) ASSERT_EQ(byte, 0);
}

TEST(PopulateSmallStaticData, NothingHappensForAStartBeforeTheData) {
    ASSERT_EQ(madvise(gProbe, sizeof gProbe, MADV_DONTNEED), 0);
    PopulateSmallStaticData(__bss_start - kPageBytes);
    for (bool present : PresentPages(reinterpret_cast<uintptr_t>(gProbe), sizeof gProbe)) EXPECT_FALSE(present);
}

// The stack below this frame is given back, then made present again.
[[gnu::noinline]] std::vector<bool> StackBelowAfterPopulating(size_t bytes) {
    const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // A page of margin below the frame: the calls below use it.
    const uintptr_t to = (frame & ~(kPageBytes - 1)) - 2 * kPageBytes;
    const uintptr_t from = to - bytes + 2 * kPageBytes;
    (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    PopulateStackBelow(bytes);
    return PresentPages(from, to - from);
}

TEST(PopulateStackBelow, TheStackBelowTheCallerIsMadePresent) {
    const std::vector<bool> resident = StackBelowAfterPopulating(32 << 10);
    ASSERT_FALSE(resident.empty());
    for (size_t i = 0; i < resident.size(); ++i) EXPECT_TRUE(resident[i]) << i;
}

}  // namespace
}  // namespace qob::platform
