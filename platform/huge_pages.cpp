// platform/huge_pages.cpp
// Huge-page advice and mappings for large memory that is filled soon after
// it is made.
#include "platform/huge_pages.h"

#include <linux/futex.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/page_populate.h"

namespace qob::platform {

void AdviseHugePages(void* start, size_t length) {
    const auto from = reinterpret_cast<uintptr_t>(start);
    const uintptr_t first = (from + kHugePageSize - 1) & ~(kHugePageSize - 1);
    const uintptr_t end = (from + length) & ~(kHugePageSize - 1);
    if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void* MapHugePageStretch(size_t length) {
    // A mapping one huge page longer than asked holds an aligned stretch of
    // the length; the rest on either side goes back at once.
    const size_t mapped = length + kHugePageSize;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto from = reinterpret_cast<uintptr_t>(p);
    const uintptr_t start = (from + kHugePageSize - 1) & ~(kHugePageSize - 1);
    if (start > from) (void)munmap(p, start - from);
    const uintptr_t tail = from + mapped - (start + length);
    if (tail > 0) (void)munmap(reinterpret_cast<void*>(start + length), tail);
    (void)madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

void UnmapHugePageStretch(void* start, size_t length) {
    if (start != nullptr) (void)munmap(start, length);
}

// The helper thread is made by clone alone, not as a library thread: the
// process stays single-threaded as far as the C library knows, so its
// allocator and ours keep their lock-free paths. The helper therefore shares
// the caller's thread-local storage and must not touch it: it makes system
// calls directly (no errno), reads and writes through compiler builtins only,
// and is left out of the sanitizers' instrumentation (whose run-time keeps
// per-thread state).
#if defined(__x86_64__) && defined(__linux__)
#define QOB_BACKGROUND_PREFAULT 1
#endif

// The helper makes pages present by touching them, as the owner's first
// write would: a fault takes only the mapping it falls in, where asking the
// kernel to populate a range holds the whole address space's lock while it
// zeroes, and every mapping or unmapping the owner makes meanwhile waits for
// it. A touch of memory given back and unmapped would be fatal, so each such
// step is marked: the helper checks whether its owner has ended the stretch
// (or the lead) after marking the step, and the owner, after ending it, waits
// for a step marked before. Waiting is what an owner on a busy machine, whose
// helper may not run for milliseconds, cannot afford at the end of its work:
// it has the helper ask the kernel instead from some point on
// (PopulateFromNowOn), which is safe unmarked.
struct BackgroundPrefault::Job {
    char* start;
    size_t length;
    char* leadStart = nullptr;  // faulted in whole first
    size_t leadLength = 0;
    size_t allowed = 0;  // the helper reads it, the owner raises it (atomic builtins)
    bool stop = false;   // likewise
    bool leadEnded = false;  // the lead is the owner's again (set with stop as well)
    bool touching = true;    // steps touch the pages (see PopulateFromNowOn)
    // Counts the owner's changes of allowed and stop: a helper with nothing
    // allowed sleeps on it until it changes.
    uint32_t changes = 0;
    // 1 while the helper is in a step of the lead, or of the stretch; the
    // owner waits on them (sequentially consistent, with the end marks and
    // ownerWaiting).
    uint32_t leadStepping = 0;
    uint32_t stepping = 0;
    bool ownerWaiting = false;
    // The helper's thread id while it runs: the kernel clears it and wakes a
    // waiter when the helper has ended.
    pid_t thread = 0;
    void* stack = nullptr;
    Job* nextReleased = nullptr;  // in the list of helpers released and not yet ended
};

namespace {

#ifdef QOB_BACKGROUND_PREFAULT
constexpr size_t kPrefaultStackSize = 64 << 10;
constexpr size_t kSmallPage = 4096;
constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, not in every header

#define QOB_HELPER_CODE [[gnu::always_inline]] __attribute__((no_sanitize("address", "undefined"))) inline

QOB_HELPER_CODE long DirectSyscall(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
    long result;
    register long r10 asm("r10") = d;
    asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
    return result;
}

// One step: makes [from, from + length) present unless *ended is set by the
// time the step is marked; false then. A step asks the kernel once the owner
// has said so (job->touching cleared), unless the kernel cannot (populate
// cleared), and touches the pages otherwise.
QOB_HELPER_CODE bool Step(BackgroundPrefault::Job* job, uint32_t* mark, const bool* ended, char* from,
                          size_t length, bool& populate) {
    __atomic_store_n(mark, 1, __ATOMIC_SEQ_CST);
    const bool go = !__atomic_load_n(ended, __ATOMIC_SEQ_CST);
    bool touch = go;
    if (go && populate && !__atomic_load_n(&job->touching, __ATOMIC_SEQ_CST)) {
        // Unmarked: the kernel fails the step safely should the memory be
        // unmapped meanwhile.
        __atomic_store_n(mark, 0, __ATOMIC_SEQ_CST);
        touch = false;
        if (DirectSyscall(SYS_madvise, reinterpret_cast<long>(from), static_cast<long>(length), kPopulateWrite) ==
            -EINVAL) {
            populate = false;  // a kernel without it: the pages are touched, marked
            __atomic_store_n(mark, 1, __ATOMIC_SEQ_CST);
            touch = !__atomic_load_n(ended, __ATOMIC_SEQ_CST);
        }
    }
    if (touch)
        for (size_t at = 0; at < length; at += kSmallPage)
            __atomic_fetch_or(from + at, 0, __ATOMIC_RELAXED);  // the same byte, written whole
    __atomic_store_n(mark, 0, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&job->ownerWaiting, __ATOMIC_SEQ_CST))
        DirectSyscall(SYS_futex, reinterpret_cast<long>(mark), FUTEX_WAKE_PRIVATE, 1);
    return go;
}

// Each step makes at most one huge page's worth present.
__attribute__((no_sanitize("address", "undefined"))) int PrefaultMain(void* argument) {
    auto* job = static_cast<BackgroundPrefault::Job*>(argument);
    bool populate = true;
    for (size_t lead = 0; lead < job->leadLength;) {
        char* const from = job->leadStart + lead;
        size_t step = kHugePageSize - reinterpret_cast<uintptr_t>(from) % kHugePageSize;
        if (step > job->leadLength - lead) step = job->leadLength - lead;
        if (!Step(job, &job->leadStepping, &job->leadEnded, from, step, populate)) break;
        lead += step;
    }
    size_t done = 0;
    while (true) {
        // Read before the tests: a change after them wakes the sleep at once.
        const uint32_t changes = __atomic_load_n(&job->changes, __ATOMIC_ACQUIRE);
        if (done >= job->length || __atomic_load_n(&job->stop, __ATOMIC_ACQUIRE)) break;
        const size_t allowed = __atomic_load_n(&job->allowed, __ATOMIC_ACQUIRE) & ~(kSmallPage - 1);
        if (allowed <= done) {
            DirectSyscall(SYS_futex, reinterpret_cast<long>(&job->changes), FUTEX_WAIT_PRIVATE, changes, 0);
            continue;
        }
        size_t step = kHugePageSize - done % kHugePageSize;
        if (step > allowed - done) step = allowed - done;
        if (!Step(job, &job->stepping, &job->stop, job->start + done, step, populate)) break;
        done += step;
    }
    return 0;
}
#endif

}  // namespace

#ifdef QOB_BACKGROUND_PREFAULT
namespace {

// The helpers released by their owners (see Release), kept until they have
// ended; made, released and reaped on the owners' one thread.
BackgroundPrefault::Job* gReleased = nullptr;

// Gives back what the released helpers that have ended held.
void ReapReleased() {
    for (BackgroundPrefault::Job** link = &gReleased; *link != nullptr;) {
        BackgroundPrefault::Job* job = *link;
        if (__atomic_load_n(&job->thread, __ATOMIC_ACQUIRE) != 0) {
            link = &job->nextReleased;
            continue;
        }
        *link = job->nextReleased;
        munmap(job->stack, kPrefaultStackSize);
        delete job;
    }
}

// Tells a helper asleep on the job's changes that there has been one.
void Wake(BackgroundPrefault::Job& job) {
    __atomic_fetch_add(&job.changes, 1, __ATOMIC_RELEASE);
    syscall(SYS_futex, &job.changes, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Ends the stretch, or the lead alone, for the helper, and waits for a step
// it had begun before: it touches that memory no more.
void EndForHelper(BackgroundPrefault::Job& job, bool wholeStretch) {
    __atomic_store_n(&job.leadEnded, true, __ATOMIC_SEQ_CST);
    if (wholeStretch) __atomic_store_n(&job.stop, true, __ATOMIC_SEQ_CST);
    Wake(job);
    __atomic_store_n(&job.ownerWaiting, true, __ATOMIC_SEQ_CST);
    for (uint32_t* mark : {&job.leadStepping, &job.stepping}) {
        if (mark == &job.stepping && !wholeStretch) break;
        while (__atomic_load_n(mark, __ATOMIC_SEQ_CST) == 1)
            syscall(SYS_futex, mark, FUTEX_WAIT_PRIVATE, 1, nullptr, nullptr, 0);
    }
    __atomic_store_n(&job.ownerWaiting, false, __ATOMIC_SEQ_CST);
}

}  // namespace
#endif

#ifdef QOB_BACKGROUND_PREFAULT
namespace {

// Starts main(argument) on a helper thread of its own stack; the thread's
// id is written to *thread, and cleared by the kernel (which wakes a waiter
// on it) when the helper ends. False when no helper was started.
bool StartHelper(int (*main)(void*), void* argument, pid_t* thread, void*& stack) {
    stack = mmap(nullptr, kPrefaultStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        stack = nullptr;
        return false;
    }
    // No signal is ever delivered to the helper: it starts with all blocked.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    constexpr int kFlags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM |
                           CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID;
    const int id = clone(main, static_cast<char*>(stack) + kPrefaultStackSize, kFlags, argument, thread, nullptr,
                         thread);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (id <= 0) {
        munmap(stack, kPrefaultStackSize);
        stack = nullptr;
        return false;
    }
    return true;
}

// Waits for a helper StartHelper started to end, and frees its stack.
void EndHelper(pid_t* thread, void* stack) {
    for (pid_t id; (id = __atomic_load_n(thread, __ATOMIC_ACQUIRE)) != 0;)
        syscall(SYS_futex, thread, FUTEX_WAIT, id, nullptr, nullptr, 0);
    munmap(stack, kPrefaultStackSize);
}

}  // namespace
#endif

BackgroundPrefault::BackgroundPrefault([[maybe_unused]] void* start, [[maybe_unused]] size_t length,
                                       [[maybe_unused]] void* leadStart, [[maybe_unused]] size_t leadLength) {
#ifdef QOB_BACKGROUND_PREFAULT
    const auto from = reinterpret_cast<uintptr_t>(start);
    ReapReleased();
    if (!start || length == 0 || from % kSmallPage != 0) return;
    // A lead is faulted in from its first whole page to its last.
    const auto leadFrom = reinterpret_cast<uintptr_t>(leadStart);
    const uintptr_t leadFirst = (leadFrom + kSmallPage - 1) & ~(kSmallPage - 1);
    const uintptr_t leadEnd = (leadFrom + leadLength) & ~(kSmallPage - 1);
    auto* made = new Job{static_cast<char*>(start), length};
    if (leadStart && leadEnd > leadFirst) {
        made->leadStart = reinterpret_cast<char*>(leadFirst);
        made->leadLength = leadEnd - leadFirst;
    }
    if (!StartHelper(PrefaultMain, made, &made->thread, made->stack)) {
        delete made;
        return;
    }
    job = made;
#endif
}

BackgroundPrefault::~BackgroundPrefault() { Stop(); }

void BackgroundPrefault::Allow([[maybe_unused]] size_t bytes) {
#ifdef QOB_BACKGROUND_PREFAULT
    // Only the owner writes it: a smaller allowance than before changes nothing.
    if (job && bytes > __atomic_load_n(&job->allowed, __ATOMIC_RELAXED)) {
        __atomic_store_n(&job->allowed, std::min(bytes, job->length), __ATOMIC_RELEASE);
        Wake(*job);
    }
#endif
}

void BackgroundPrefault::PopulateFromNowOn() {
#ifdef QOB_BACKGROUND_PREFAULT
    if (job) __atomic_store_n(&job->touching, false, __ATOMIC_SEQ_CST);
#endif
}

void BackgroundPrefault::EndLead() {
#ifdef QOB_BACKGROUND_PREFAULT
    if (job) EndForHelper(*job, false);
#endif
}

void BackgroundPrefault::Stop() {
#ifdef QOB_BACKGROUND_PREFAULT
    if (!job) return;
    __atomic_store_n(&job->leadEnded, true, __ATOMIC_SEQ_CST);
    __atomic_store_n(&job->stop, true, __ATOMIC_SEQ_CST);
    Wake(*job);
    EndHelper(&job->thread, job->stack);
    delete job;
    job = nullptr;
#endif
}

void BackgroundPrefault::Release() {
#ifdef QOB_BACKGROUND_PREFAULT
    if (!job) return;
    EndForHelper(*job, true);
    ReapReleased();
    job->nextReleased = gReleased;
    gReleased = job;
    job = nullptr;
#endif
}

bool CanRunHelpers() {
#ifdef QOB_BACKGROUND_PREFAULT
    return true;
#else
    return false;
#endif
}

bool HelpersRunBeside() {
    cpu_set_t processors;
    CPU_ZERO(&processors);
    if (sched_getaffinity(0, sizeof processors, &processors) != 0) return true;  // unknown: as on most machines
    return CPU_COUNT(&processors) >= 2;
}

struct HelperJob::Thread {
    pid_t thread = 0;  // as a prefault helper's
    void* stack = nullptr;
};

HelperJob::HelperJob([[maybe_unused]] int (*job)(void*), [[maybe_unused]] void* argument) {
#ifdef QOB_BACKGROUND_PREFAULT
    auto* made = new Thread;
    if (!StartHelper(job, argument, &made->thread, made->stack)) {
        delete made;
        return;
    }
    thread = made;
#endif
}

HelperJob::~HelperJob() { Wait(); }

void HelperJob::Wait() {
#ifdef QOB_BACKGROUND_PREFAULT
    if (!thread) return;
    EndHelper(&thread->thread, thread->stack);
    delete thread;
    thread = nullptr;
#endif
}

namespace {

// The helper's side of a wake: no errno is written, as syscall() would on
// a failure.
__attribute__((no_sanitize("address", "undefined"))) void WakeOne(uint32_t* word) {
#ifdef QOB_BACKGROUND_PREFAULT
    DirectSyscall(SYS_futex, reinterpret_cast<long>(word), FUTEX_WAKE_PRIVATE, 1);
#else
    (void)word;
#endif
}

}  // namespace

// The count and the owner's sleeping mark are written and read in one total
// order (sequentially consistent): a helper that raises the count after an
// owner has marked itself sleeping sees the mark and wakes it, and an owner
// that marks itself after a raise sees the raised count before it sleeps.
__attribute__((no_sanitize("address", "undefined"))) void RaisedCount::Raise(uint32_t value) {
    __atomic_store_n(&count, value, __ATOMIC_SEQ_CST);
    __atomic_fetch_add(&changes, 1, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&sleeping, __ATOMIC_SEQ_CST)) WakeOne(&changes);
}

__attribute__((no_sanitize("address", "undefined"))) void RaisedCount::Close() {
    __atomic_store_n(&closed, true, __ATOMIC_SEQ_CST);
    __atomic_fetch_add(&changes, 1, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&sleeping, __ATOMIC_SEQ_CST)) WakeOne(&changes);
}

uint32_t RaisedCount::WaitFor(uint32_t least) {
    // A helper's step takes some tens of microseconds: a short spin catches
    // most, and sleeping is for the rest.
    constexpr int kSpins = 2000;
    for (int spin = 0;; ++spin) {
        const uint32_t seen = __atomic_load_n(&changes, __ATOMIC_SEQ_CST);
        if (const std::optional<uint32_t> reached = Reached(least)) return *reached;
        if (spin < kSpins) {
#if defined(__x86_64__)
            __builtin_ia32_pause();
#endif
            continue;
        }
        __atomic_store_n(&sleeping, true, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(&changes, __ATOMIC_SEQ_CST) == seen)
            syscall(SYS_futex, &changes, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
        __atomic_store_n(&sleeping, false, __ATOMIC_SEQ_CST);
    }
}

#if !defined(__SANITIZE_ADDRESS__)
namespace {

// The C heap's settings for a compiler's work (see PrepareCHeap).
constexpr int kLargestFromHeap = 256 << 20;
constexpr int kGrowthStep = 64 << 20;
constexpr int kKeptOnRelease = 128 << 20;

// Where the heap began when PrepareCHeap set it up; 0 before.
uintptr_t gHeapBase = 0;
// Where the C heap's stretch advised for huge pages begins and ends; 0 when
// none was advised.
uintptr_t gHugeHeapStart = 0;
uintptr_t gHugeHeapEnd = 0;
// The block SkipSmallPageHeap sets aside; kept, never touched.
void* gSkippedHeap = nullptr;
// Where the heap's free top began when PrepareCHeap had set it up (the block
// it made and gave back went into it); 0 before.
uintptr_t gPreparedTop = 0;

}  // namespace
#endif

void PrepareCHeap() {
#if !defined(__SANITIZE_ADDRESS__)
    // A compile's large blocks (lists of nodes, the compiled image and its
    // coded form) are made and dropped a few times over; from the heap they
    // reuse pages already faulted in.
    mallopt(M_MMAP_THRESHOLD, kLargestFromHeap);
    mallopt(M_TRIM_THRESHOLD, kKeptOnRelease);
    mallopt(M_TOP_PAD, kGrowthStep);
    // A block the heap cannot give from what it has makes it grow now, by
    // the step; given back, the stretch stays the heap's. The heap writes the
    // header of its new top right after the block, and one byte written in a
    // huge page's stretch before it is advised leaves the whole stretch in
    // small pages: the advice starts at the first boundary after that header.
    constexpr uintptr_t kTopHeaderEnd = 32;  // past the block's end: the heap's own bookkeeping, at most
    void* const before = sbrk(0);
    if (before != reinterpret_cast<void*>(-1)) gHeapBase = reinterpret_cast<uintptr_t>(before);
    if (void* block = std::malloc(kHugePageSize)) {
        const uintptr_t header = reinterpret_cast<uintptr_t>(block) + kHugePageSize + kTopHeaderEnd;
        std::free(block);
        gPreparedTop = reinterpret_cast<uintptr_t>(block);
        const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
        const uintptr_t first = (header + kHugePageSize - 1) & ~(kHugePageSize - 1);
        if (before != reinterpret_cast<void*>(-1) && after > reinterpret_cast<uintptr_t>(before) && after > first) {
            AdviseHugePages(reinterpret_cast<void*>(first), after - first);
            gHugeHeapStart = first;
            gHugeHeapEnd = after & ~(kHugePageSize - 1);
        }
    }
#endif
}

void PopulateCHeapStart([[maybe_unused]] size_t bytes) {
#if !defined(__SANITIZE_ADDRESS__)
    if (gPreparedTop == 0) return;
    const auto brk = reinterpret_cast<uintptr_t>(sbrk(0));
    if (brk == static_cast<uintptr_t>(-1) || brk <= gPreparedTop) return;
    const uintptr_t end = gHugeHeapStart != 0 ? gHugeHeapStart : brk;
    if (end <= gPreparedTop) return;
    PopulateForWriting(reinterpret_cast<void*>(gPreparedTop), std::min<uintptr_t>(bytes, end - gPreparedTop));
#endif
}

void SkipSmallPageHeap() {
#if !defined(__SANITIZE_ADDRESS__)
    if (gHugeHeapStart == 0 || gSkippedHeap != nullptr) return;
    // The heap's free top runs up to the break; the heap cuts a block from its
    // start and writes the rest's header after it. A block that ends just
    // short of the huge pages takes the small-page part out of use.
    constexpr uintptr_t kChunkHeader = 16;
    const auto brk = reinterpret_cast<uintptr_t>(sbrk(0));
    if (brk == static_cast<uintptr_t>(-1) || brk <= gHugeHeapStart) return;
    const uintptr_t top = brk - mallinfo2().keepcost;
    if (top + 4 * kChunkHeader >= gHugeHeapStart) return;
    const uintptr_t chunk = (gHugeHeapStart - kChunkHeader - top) & ~(kChunkHeader - 1);
    void* block = std::malloc(chunk - kChunkHeader / 2);
    if (reinterpret_cast<uintptr_t>(block) != top + kChunkHeader) {
        std::free(block);  // the heap served it otherwise: nothing is set aside
        return;
    }
    gSkippedHeap = block;
#endif
}

bool FitsCHeapHugeStretch([[maybe_unused]] const void* block, [[maybe_unused]] size_t bytes,
                          [[maybe_unused]] size_t spare) {
#if !defined(__SANITIZE_ADDRESS__)
    const auto start = reinterpret_cast<uintptr_t>(block);
    return gHugeHeapStart != 0 && start >= gHugeHeapStart && start < gHugeHeapEnd &&
           gHugeHeapEnd - start >= bytes && gHugeHeapEnd - start - bytes >= spare;
#else
    return false;
#endif
}

MemoryStretch CHeapStretchAhead([[maybe_unused]] size_t bytes) {
#if !defined(__SANITIZE_ADDRESS__)
    if (gHeapBase == 0 || bytes == 0) return {};
    // The heap's free top runs from the end of its last block up to the
    // break; nothing past the break is mapped.
    const auto brk = reinterpret_cast<uintptr_t>(sbrk(0));
    if (brk == static_cast<uintptr_t>(-1)) return {};
    const size_t top = mallinfo2().keepcost;
    if (top > brk - gHeapBase) return {};  // a top elsewhere: the heap left the break behind
    constexpr uintptr_t kPageMask = 4096 - 1;
    const uintptr_t topStart = brk - top;
    const uintptr_t first = (topStart + kPageMask) & ~kPageMask;
    const uintptr_t end = (topStart + std::min(bytes, top)) & ~kPageMask;
    if (end <= first) return {};
    return {reinterpret_cast<void*>(first), end - first};
#else
    return {};
#endif
}

CHeapPrefault::CHeapPrefault([[maybe_unused]] size_t bytes) {
#if !defined(__SANITIZE_ADDRESS__)
    if (!CanRunHelpers()) return;
    const MemoryStretch stretch = CHeapStretchAhead(bytes);
    if (stretch.length == 0) return;
    // The heap trims its top only in free, and only past the threshold:
    // with none, it keeps every page the helpers may touch.
    mallopt(M_TRIM_THRESHOLD, -1);
    // Parts of two whole huge pages or more, as even as they come.
    const size_t hugePages = (stretch.length + kHugePageSize - 1) / kHugePageSize;
    const size_t parts = std::clamp<size_t>(hugePages / 2, 1, kMostHelpers);
    const size_t partLength = (hugePages + parts - 1) / parts * kHugePageSize;
    auto* const start = static_cast<char*>(stretch.start);
    for (size_t from = 0; from < stretch.length && helperCount < kMostHelpers; from += partLength) {
        const size_t length = std::min(partLength, stretch.length - from);
        auto helper = std::make_unique<BackgroundPrefault>(start + from, length);
        if (!helper->Running()) break;
        helper->Allow(length);
        covered.length = from + length;
        helpers[helperCount++] = std::move(helper);
    }
    if (helperCount == 0) {
        mallopt(M_TRIM_THRESHOLD, kKeptOnRelease);
        return;
    }
    covered.start = stretch.start;
#endif
}

CHeapPrefault::~CHeapPrefault() { Release(); }

void CHeapPrefault::PopulateFromNowOn() {
    for (int i = 0; i < helperCount; ++i) helpers[i]->PopulateFromNowOn();
}

void CHeapPrefault::Release() {
#if !defined(__SANITIZE_ADDRESS__)
    if (helperCount == 0) return;
    for (int i = 0; i < helperCount; ++i) {
        helpers[i]->Release();
        helpers[i].reset();
    }
    helperCount = 0;
    covered = {};
    mallopt(M_TRIM_THRESHOLD, kKeptOnRelease);
#endif
}

}  // namespace qob::platform
