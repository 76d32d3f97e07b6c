// tests/platform/huge_pages_test.cpp
// Faulting fresh memory in on a helper thread: how far it goes, and that it
// never changes what the owner writes meanwhile; the C heap's stretch in
// huge pages.

#include "platform/huge_pages.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/mappings.h"

namespace qob::platform {
namespace {

constexpr size_t kPage = 4096;

// A fresh anonymous stretch in small pages, so that residence is told page by page.
class Stretch {
public:
    explicit Stretch(size_t length) : length(length) {
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        bytes = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (bytes) madvise(bytes, length, MADV_NOHUGEPAGE);
    }
    ~Stretch() {
        if (bytes) munmap(bytes, length);
    }
    // Which of the pages are present.
    std::vector<bool> Resident() const {
        std::vector<unsigned char> pages(length / kPage);
        std::vector<bool> resident(pages.size());
        if (mincore(bytes, length, pages.data()) == 0)
            for (size_t i = 0; i < pages.size(); ++i) resident[i] = pages[i] & 1;
        return resident;
    }

    const size_t length;
    uint8_t* bytes = nullptr;
};

// How many of the stretch's first pages are present once all of them are,
// or after 20 s: the helper works at its own pace.
size_t WaitForFirstPages(const Stretch& stretch, size_t pages) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto present = [&] {
        const std::vector<bool> resident = stretch.Resident();
        size_t count = 0;
        for (size_t i = 0; i < pages; ++i) count += resident[i];
        return count;
    };
    while (present() < pages && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return present();
}

TEST(BackgroundPrefault, FaultsInWhatIsAllowedAndNoFurther) {
    Stretch stretch(8 << 20);
    ASSERT_NE(stretch.bytes, nullptr);
    const size_t allowedPages = 3 * 256;  // 3 MiB
    BackgroundPrefault prefault(stretch.bytes, stretch.length);
    if (!prefault.Running()) GTEST_SKIP() << "no helper thread on this system";
    // Part of a page is not allowed: the page is left alone.
    prefault.Allow(allowedPages * kPage + 100);
    EXPECT_EQ(WaitForFirstPages(stretch, allowedPages), allowedPages);
    // Time for a helper that went too far to show it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    prefault.Stop();
    EXPECT_FALSE(prefault.Running());
    const std::vector<bool> resident = stretch.Resident();
    for (size_t i = allowedPages; i < resident.size(); ++i) ASSERT_FALSE(resident[i]) << "page " << i;
    // The pages faulted in read as zero.
    for (size_t i = 0; i < allowedPages * kPage; i += 512) ASSERT_EQ(stretch.bytes[i], 0) << i;
}

// Allowances come from several places (a read ahead of a build, the build
// itself): one smaller than an earlier one takes nothing back.
TEST(BackgroundPrefault, ASmallerAllowanceTakesNothingBack) {
    Stretch stretch(4 << 20);
    ASSERT_NE(stretch.bytes, nullptr);
    const size_t allowedPages = 2 * 256;  // 2 MiB
    BackgroundPrefault prefault(stretch.bytes, stretch.length);
    if (!prefault.Running()) GTEST_SKIP() << "no helper thread on this system";
    prefault.Allow(allowedPages * kPage);
    prefault.Allow(kPage);
    EXPECT_EQ(WaitForFirstPages(stretch, allowedPages), allowedPages);
}

// Memory needed before the stretch (a file's buffer, before the room its
// nodes take) is faulted in whole first, with nothing of the stretch allowed
// yet; only its whole pages: the pages it shares with other memory are left
// alone.
TEST(BackgroundPrefault, FaultsALeadInWholeBeforeTheStretch) {
    Stretch stretch(4 << 20);
    Stretch lead(3 << 20);
    ASSERT_NE(stretch.bytes, nullptr);
    ASSERT_NE(lead.bytes, nullptr);
    const size_t leadPages = lead.length / kPage;
    // From 100 bytes into the first page to 100 bytes into the last.
    BackgroundPrefault prefault(stretch.bytes, stretch.length, lead.bytes + 100, lead.length - kPage);
    if (!prefault.Running()) GTEST_SKIP() << "no helper thread on this system";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto wholePagesPresent = [&] {
        const std::vector<bool> resident = lead.Resident();
        size_t count = 0;
        for (size_t i = 1; i + 1 < leadPages; ++i) count += resident[i];
        return count;
    };
    while (wholePagesPresent() < leadPages - 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(wholePagesPresent(), leadPages - 2);
    // Time for a helper that went too far to show it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<bool> leadResident = lead.Resident();
    EXPECT_FALSE(leadResident.front()) << "a page only partly the lead's";
    EXPECT_FALSE(leadResident.back()) << "a page only partly the lead's";
    const std::vector<bool> before = stretch.Resident();
    for (size_t i = 0; i < before.size(); ++i) ASSERT_FALSE(before[i]) << "page " << i << " was not allowed";
    prefault.Allow(stretch.length);
    EXPECT_EQ(WaitForFirstPages(stretch, stretch.length / kPage), stretch.length / kPage);
}

// The helper touches the pages it makes present, so memory it may touch
// must stay mapped: once EndLead (for the lead) or Release (for both) has
// returned, the owner may unmap it at once, wherever the helper was then,
// and a helper whose lead was ended goes on with the stretch.
TEST(BackgroundPrefault, MemoryEndedForTheHelperMayBeUnmappedAtOnce) {
    const struct {
        const char* what;
        bool release;  // else EndLead
        int delayMicroseconds;
    } kCases[] = {
        {"lead ended before the helper starts", false, 0},
        {"lead ended while it is faulted in", false, 300},
        {"lead ended later", false, 3000},
        {"released before the helper starts", true, 0},
        {"released while the lead is faulted in", true, 300},
        {"released while the stretch is faulted in", true, 3000},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < 8; ++round) {
            auto stretch = std::make_unique<Stretch>(8 << 20);
            auto lead = std::make_unique<Stretch>(16 << 20);
            ASSERT_NE(stretch->bytes, nullptr);
            ASSERT_NE(lead->bytes, nullptr);
            BackgroundPrefault prefault(stretch->bytes, stretch->length, lead->bytes, lead->length);
            if (!prefault.Running()) GTEST_SKIP() << "no helper thread on this system";
            prefault.Allow(stretch->length);
            std::this_thread::sleep_for(std::chrono::microseconds(c.delayMicroseconds * round / 4));
            if (c.release) {
                prefault.Release();
                stretch.reset();
                lead.reset();
                continue;
            }
            prefault.EndLead();
            lead.reset();
            const size_t pages = stretch->length / kPage;
            EXPECT_EQ(WaitForFirstPages(*stretch, pages), pages) << "the stretch after the lead";
        }
    }
}

TEST(BackgroundPrefault, LeavesWhatTheOwnerWritesMeanwhile) {
    Stretch stretch(32 << 20);
    ASSERT_NE(stretch.bytes, nullptr);
    {
        BackgroundPrefault prefault(stretch.bytes, stretch.length);
        prefault.Allow(stretch.length);
        // The owner fills the stretch from the end, towards the helper.
        for (size_t at = stretch.length; at >= 64; at -= 64) stretch.bytes[at - 64] = static_cast<uint8_t>(at / 64 | 1);
    }  // the helper is stopped and waited for here
    for (size_t at = 0; at < stretch.length; ++at) {
        const uint8_t expected = at % 64 == 0 ? static_cast<uint8_t>((at + 64) / 64 | 1) : 0;
        ASSERT_EQ(stretch.bytes[at], expected) << at;
    }
}

// The process's mapped memory, in KiB.
size_t MappedKilobytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    size_t kilobytes = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmSize: %zu kB", &kilobytes) == 1) break;
    std::fclose(status);
    return kilobytes;
}

// A helper released is not waited for: it ends on its own, faulting in
// nothing past what was allowed, and the next helper made gives back what it
// held (its stack of 64 KiB among it): many released in a row leave the
// process's mappings as they were.
TEST(BackgroundPrefault, ReleasedHelpersEndOnTheirOwnAndAreGivenBack) {
    Stretch stretch(4 << 20);
    ASSERT_NE(stretch.bytes, nullptr);
    {
        BackgroundPrefault first(stretch.bytes, stretch.length);
        if (!first.Running()) GTEST_SKIP() << "no helper thread on this system";
    }
    const size_t before = MappedKilobytes();
    ASSERT_GT(before, 0u);
    constexpr size_t kReleased = 64;
    for (size_t i = 1; i <= kReleased; ++i) {
        BackgroundPrefault prefault(stretch.bytes, stretch.length);
        ASSERT_TRUE(prefault.Running());
        prefault.Allow(i * kPage);
        prefault.Release();
        EXPECT_FALSE(prefault.Running());
        prefault.Allow(stretch.length);  // no helper is left to take it
    }
    // Kept, the stacks alone would map 4 MiB more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t now = 0;
    while (true) {
        BackgroundPrefault reaping(nullptr, 0);
        now = MappedKilobytes();
        if (now < before + 1024 || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LT(now, before + 1024);
    const std::vector<bool> resident = stretch.Resident();
    for (size_t i = kReleased; i < resident.size(); ++i) ASSERT_FALSE(resident[i]) << "page " << i;
}

TEST(BackgroundPrefault, NothingStartsForNoMemory) {
    BackgroundPrefault none(nullptr, 1 << 20);
    EXPECT_FALSE(none.Running());
    alignas(4096) static uint8_t page[4096];
    BackgroundPrefault empty(page, 0);
    EXPECT_FALSE(empty.Running());
    none.Stop();
    empty.Allow(4096);
}

// A helper that writes each step's values, then raises the count to the
// step's end; with stopAt short of the end it closes the count there.
struct Steps {
    static constexpr uint32_t kLength = 1 << 16;
    static constexpr uint32_t kStep = 1000;
    uint32_t values[kLength] = {};
    uint32_t stopAt = kLength;
    RaisedCount count;
};

[[gnu::no_sanitize("address", "undefined")]] int WriteSteps(void* argument) {
    auto* steps = static_cast<Steps*>(argument);
    for (uint32_t done = 0; done < steps->stopAt;) {
        const uint32_t end = done + Steps::kStep < steps->stopAt ? done + Steps::kStep : steps->stopAt;
        // Work enough for the owner to catch up and wait, now and then.
        for (uint32_t i = done; i < end; ++i)
            for (uint32_t k = 0; k < 50; ++k) __atomic_store_n(&steps->values[i], i * 3 + 1, __ATOMIC_RELAXED);
        steps->count.Raise(end);
        done = end;
    }
    steps->count.Close();
    return 0;
}

// The owner sees every value written below the count it waited for, and a
// helper that stops early leaves the owner with the count it reached.
TEST(HelperJob, TheOwnerSeesEverythingWrittenBelowTheCount) {
    for (const uint32_t stopAt : {Steps::kLength, uint32_t{12345}, uint32_t{0}}) {
        auto steps = std::make_unique<Steps>();
        steps->stopAt = stopAt;
        HelperJob job(WriteSteps, steps.get());
        if (!job.Running()) GTEST_SKIP() << "no helper thread on this system";
        uint32_t seen = 0;
        for (uint32_t least = 1; least <= Steps::kLength; least += 777) {
            seen = steps->count.WaitFor(least);
            if (seen < least) break;
            for (uint32_t i = 0; i < least; i += 97) ASSERT_EQ(steps->values[i], i * 3 + 1) << i << " of " << seen;
        }
        EXPECT_EQ(seen, stopAt);
        job.Wait();
        EXPECT_FALSE(job.Running());
        EXPECT_TRUE(steps->count.Closed());
        EXPECT_EQ(steps->count.WaitFor(Steps::kLength + 1), stopAt) << "a closed count is waited for no longer";
    }
}

// The count a signal's handler raises and closes, once, while its owner
// waits for more than the handler raises it to.
RaisedCount* gCountToClose = nullptr;

void RaiseAndCloseCount(int) {
    if (RaisedCount* count = __atomic_exchange_n(&gCountToClose, nullptr, __ATOMIC_SEQ_CST)) {
        count->Raise(1);
        count->Close();
    }
}

// A helper may raise the count for the last time and close it while its
// owner is stopped anywhere in WaitFor (descheduled on a busy machine, or
// just waiting for the count's cache line). A timer's signal stops the
// owner at a point of its own: the handler does the helper's last raise and
// close there, and the owner, once it sees the count closed, must answer the
// last raise, not a count it read before. The timers run out after waits
// of many lengths, so that the signals fall all over WaitFor's loop.
TEST(RaisedCount, ACloseSeenBringsTheLastRaiseWithIt) {
    struct sigaction handler = {}, saved = {};
    handler.sa_handler = RaiseAndCloseCount;
    sigemptyset(&handler.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &handler, &saved), 0);
    sigevent event = {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGUSR1;
    timer_t timer;
    ASSERT_EQ(timer_create(CLOCK_MONOTONIC, &event, &timer), 0);
    constexpr int kRounds = 3000;
    int stale = 0;
    for (int i = 0; i < kRounds; ++i) {
        RaisedCount count;
        __atomic_store_n(&gCountToClose, &count, __ATOMIC_SEQ_CST);
        const itimerspec once = {{0, 0}, {0, 1000 + i % 97 * 1000}};
        if (timer_settime(timer, 0, &once, nullptr) != 0) {
            ADD_FAILURE() << "the timer was not set";
            break;
        }
        // The count never reaches 2: WaitFor answers once the handler has closed it.
        stale += count.WaitFor(2) != 1;
    }
    timer_delete(timer);
    sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_EQ(stale, 0) << "of " << kRounds << " closes, WaitFor answered a count read before the last raise";
}

// In a fresh process: the C heap set up for a compile has grown by a
// stretch advised for huge pages of which nothing is touched yet (a byte
// written in it before the advice would leave its first 2 MiB in small
// pages), and once a large job skips the heap's small pages, large blocks
// lie in that stretch, which tells how much of it is left after one. The
// exit status is 0 when all holds; what does not is said on standard error.
int CheckHeapStretch() {
    auto fail = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        return 1;
    };
    PrepareCHeap();
    // The advice covers whole huge pages: the last one before the break.
    const uintptr_t lastWhole = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(kHugePageSize - 1);
    const qob::testing::Mapping stretch = qob::testing::MappingHolding(reinterpret_cast<void*>(lastWhole - 1));
    if (!stretch.found || !stretch.hugePagesAdvised) return fail("the heap's end is not advised for huge pages");
    if (stretch.end - stretch.start < kHugePageSize) return fail("the advised stretch is shorter than a huge page");
    std::vector<unsigned char> pages((stretch.end - stretch.start) / 4096);
    if (mincore(reinterpret_cast<void*>(stretch.start), stretch.end - stretch.start, pages.data()) != 0)
        return fail("mincore failed");
    for (unsigned char page : pages)
        if (page & 1) return fail("a page of the advised stretch is present before any block is in it");
    SkipSmallPageHeap();
    for (const size_t size : {size_t{256} << 10, size_t{1} << 20}) {
        void* block = std::malloc(size);
        const auto at = reinterpret_cast<uintptr_t>(block);
        if (at < stretch.start || at >= stretch.end) return fail("a large block after the skip is outside the stretch");
        // What is left of the stretch after the block, to the byte.
        const size_t left = stretch.end - at - size;
        struct Case {
            const void* block;
            size_t bytes, spare;
            bool fits;
            const char* what;
        };
        int onStack = 0;
        const Case cases[] = {
            {block, size, 0, true, "a block in the stretch does not fit it"},
            {block, size, left, true, "a block does not fit with exactly the stretch's rest to spare"},
            {block, size, left + 1, false, "a block fits with a byte more to spare than the stretch has"},
            {block, stretch.end - at + 1, 0, false, "a block that runs past the stretch fits it"},
            {reinterpret_cast<void*>(stretch.start - 1), 1, 0, false, "a block before the stretch fits it"},
            {&onStack, sizeof onStack, 0, false, "a stack address fits the stretch"},
        };
        for (const Case& c : cases)
            if (FitsCHeapHugeStretch(c.block, c.bytes, c.spare) != c.fits) return fail(c.what);
        std::free(block);
    }
    return 0;
}

// In a fresh process: the C heap's stretch ahead starts where its next block
// goes and ends where asked, or at the break; a helper faults it in and no
// huge page past it; while the helper may touch it the heap keeps all it has
// however large a block is freed, and once the helper is released it gives
// memory back again. The exit status is 0 when all holds; what does not is
// said on standard error.
int CheckCHeapAhead() {
    auto fail = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        return 1;
    };
    auto brk = [] { return reinterpret_cast<uintptr_t>(sbrk(0)); };
    PrepareCHeap();
    SkipSmallPageHeap();
    if (CHeapStretchAhead(0).length != 0) return fail("a stretch of nothing is not empty");
    const MemoryStretch all = CHeapStretchAhead(SIZE_MAX);
    const auto allStart = reinterpret_cast<uintptr_t>(all.start);
    if (all.length == 0 || allStart % kPage != 0) return fail("the heap's top is not offered in whole pages");
    if (allStart + all.length != (brk() & ~(kPage - 1))) return fail("all there is does not end at the break");
    constexpr size_t kAsked = (size_t{3} << 20) + 100;
    const MemoryStretch some = CHeapStretchAhead(kAsked);
    if (some.start != all.start) return fail("a shorter stretch starts elsewhere");
    if (some.length > kAsked || some.length + 2 * kPage <= kAsked) return fail("a stretch is not as long as asked");
    void* next = std::malloc(1 << 20);
    const auto nextAt = reinterpret_cast<uintptr_t>(next);
    if (allStart + 16 < nextAt || allStart >= nextAt + kPage)
        return fail("the next block is not where the stretch starts");
    std::free(next);

    uintptr_t heldBreak = 0;
    {
        CHeapPrefault prefault(size_t{12} << 20);  // in parts: several helpers
        if (!prefault.Running()) return CanRunHelpers() ? fail("no helper was started") : 0;
        const MemoryStretch covered = prefault.Covered();
        const auto from = reinterpret_cast<uintptr_t>(covered.start);
        const size_t pages = covered.length / kPage;
        std::vector<unsigned char> present(pages);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        size_t count = 0;
        while (count < pages && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (mincore(covered.start, covered.length, present.data()) != 0) return fail("mincore failed");
            count = static_cast<size_t>(
                std::count_if(present.begin(), present.end(), [](unsigned char page) { return page & 1; }));
        }
        if (count != pages) return fail("the stretch was not faulted in");
        // The helper's last touch makes its whole huge page present; nothing
        // from the next one on.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const uintptr_t past = (from + covered.length + kHugePageSize - 1) & ~(kHugePageSize - 1);
        if (past < brk()) {
            std::vector<unsigned char> beyond((brk() - past) / kPage);
            if (mincore(reinterpret_cast<void*>(past), beyond.size() * kPage, beyond.data()) != 0)
                return fail("mincore failed");
            for (unsigned char page : beyond)
                if (page & 1) return fail("a page past the stretch's last huge page is present");
        }
        // A freed block that leaves the heap's top far past its threshold.
        void* large = std::malloc(size_t{200} << 20);
        if (!large) return fail("no large block");
        heldBreak = brk();
        std::free(large);
        if (brk() < heldBreak) return fail("the heap gave memory back while the helper may touch it");
        prefault.Release();
        if (prefault.Running()) return fail("a released helper is still running");
    }
    void* again = std::malloc(1 << 20);
    std::free(again);
    if (brk() >= heldBreak) return fail("the heap keeps its top after the helper was released");
    return 0;
}

// In a fresh process: the first bytes of the heap's top that PrepareCHeap
// left are present after PopulateCHeapStart, where the next large block goes,
// and asked for more than there is, it stops short of the huge-page stretch
// (when the system has huge pages). The exit status is 0 when all holds; what
// does not is said on standard error.
int CheckCHeapStart(bool hugePages) {
    auto fail = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        return 1;
    };
    auto present = [](uintptr_t from, size_t length) {
        std::vector<unsigned char> pages(length / kPage);
        if (mincore(reinterpret_cast<void*>(from), length, pages.data()) != 0) return size_t{0};
        return static_cast<size_t>(std::count_if(pages.begin(), pages.end(), [](unsigned char page) { return page & 1; }));
    };
    PrepareCHeap();
    constexpr size_t kAsked = 256 << 10;
    PopulateCHeapStart(kAsked);
    void* next = std::malloc(1 << 20);
    if (!next) return fail("no block");
    // The block's header lies before it, in the page the stretch starts in.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(next) + kPage - 1) & ~(kPage - 1);
    const size_t pages = kAsked / kPage - 2;
    if (present(first, pages * kPage) != pages) return fail("the heap's first pages are not present");
    if (present(first + kAsked + kPage, 16 * kPage) != 0) return fail("pages past what was asked are present");
    if (!hugePages) return 0;
    // Past the 2 MiB block PrepareCHeap made and the boundary after it, the
    // stretch advised for huge pages has begun.
    PopulateCHeapStart(SIZE_MAX);
    const uintptr_t inHugeStretch = (first + 2 * kHugePageSize + kHugePageSize - 1) & ~(kHugePageSize - 1);
    if (inHugeStretch + kHugePageSize <= reinterpret_cast<uintptr_t>(sbrk(0)) &&
        present(inHugeStretch, kHugePageSize) != 0)
        return fail("a page of the huge-page stretch is present");
    std::free(next);
    return 0;
}

TEST(CHeapDeathTest, TheHeapsFirstPagesArePresentAtOnceAndTheHugePageStretchIsNot) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's heap is left as it is";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const bool hugePages = qob::testing::HugePagesAdvisable();
    EXPECT_EXIT(std::_Exit(CheckCHeapStart(hugePages)), ::testing::ExitedWithCode(0), "^$");
}

TEST(CHeapDeathTest, AHelperFaultsTheHeapsNextStretchInAndTheHeapKeepsItMeanwhile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's heap is left as it is";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!qob::testing::HugePagesAdvisable()) GTEST_SKIP() << "no huge pages on this system";
    EXPECT_EXIT(std::_Exit(CheckCHeapAhead()), ::testing::ExitedWithCode(0), "^$");
}

TEST(CHeapDeathTest, TheHugePageStretchStartsUntouchedAndALargeJobAllocatesFromIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's heap is left as it is";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!qob::testing::HugePagesAdvisable()) GTEST_SKIP() << "no huge pages on this system";
    EXPECT_EXIT(std::_Exit(CheckHeapStretch()), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace qob::platform
