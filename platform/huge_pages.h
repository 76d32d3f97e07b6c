// platform/huge_pages.h
// Asking the kernel to back large memory of our own with huge pages: one
// fault per 2 MiB instead of one per 4 KiB page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace qob::platform {

// A stretch of memory: [start, start + length).
struct MemoryStretch {
    void* start = nullptr;
    size_t length = 0;
};

// The size of a huge page, and so the alignment of the stretches advised.
constexpr size_t kHugePageSize = size_t{2} << 20;

// Advises the whole huge pages that lie inside [start, start + length); the
// edges stay in small pages. Memory already touched keeps what it has. A
// kernel without the feature ignores the advice: nothing fails either way.
void AdviseHugePages(void* start, size_t length);

// Maps length bytes (a multiple of kHugePageSize) of zeroed memory that starts
// on a huge page and is advised for huge pages: for stretches that are filled
// soon after they are made. Null when the system gives no memory. Anywhere in
// the address space: not for memory a script can see.
void* MapHugePageStretch(size_t length);
// Gives back a stretch MapHugePageStretch made, with the same length.
void UnmapHugePageStretch(void* start, size_t length);

// Faults a stretch of fresh memory in on a helper thread while the caller
// goes on with other work: the kernel zeroes each fresh page at its first
// touch, and for a large stretch filled soon after it is made that zeroing
// costs about as much as the filling. The helper makes the pages present
// front to back, no further than the caller has allowed so far, and never
// changes a byte, so the caller may write anywhere in the stretch meanwhile.
// While nothing more is allowed it sleeps until the caller allows more or
// stops it. The helper calls no library function and takes no lock. Where
// it cannot run (another processor or system, or clone refused) nothing
// happens.
class BackgroundPrefault {
public:
    // [start, start + length): memory of the caller's own that stays mapped
    // at least as long as this object. A lead, [leadStart, leadStart +
    // leadLength), is memory needed sooner: the helper makes its whole pages
    // present, unasked, before anything of the stretch. The lead stays
    // mapped until EndLead, or until the helper is stopped or released.
    BackgroundPrefault(void* start, size_t length, void* leadStart = nullptr, size_t leadLength = 0);
    ~BackgroundPrefault();  // Stop
    BackgroundPrefault(const BackgroundPrefault&) = delete;
    BackgroundPrefault& operator=(const BackgroundPrefault&) = delete;

    // Pages below start + bytes may be faulted in now; a smaller allowance
    // than the last one is ignored.
    void Allow(size_t bytes);
    // The helper touches pages at first, which keeps the caller's own
    // mappings and unmappings from waiting for it, but means that EndLead,
    // Release (and Stop) wait for a step it is in. From this call on it asks
    // the kernel to make the pages present instead, and they only wait for a
    // step begun before. Does not wait.
    void PopulateFromNowOn();
    // The lead is the caller's again: the helper touches it no more (a step
    // it is in, a huge page at most, is waited for) and goes on with the
    // stretch.
    void EndLead();
    // Ends the helper (it finishes the step it is in) and waits for it.
    void Stop();
    // Ends the helper without waiting for it to end: only a step it is in
    // that touches pages (a huge page at most, see PopulateFromNowOn) is
    // waited for, after which it touches neither the stretch nor the lead
    // again, and they may be given back. What the helper held is given back
    // once it has ended, by the next BackgroundPrefault made or released on
    // this thread.
    void Release();
    // Whether a helper was started.
    bool Running() const { return job != nullptr; }

    struct Job;

private:
    Job* job = nullptr;
};

// Whether BackgroundPrefault and HelperJob can start a helper on this
// processor and system at all (clone may still refuse one).
[[nodiscard]] bool CanRunHelpers();
// Whether a helper can run beside its owner: the process may run on two
// processors or more. On one, a helper only takes turns with its owner, so
// work handed to it costs the owner as much time as doing it, plus the
// switches and any wait for a step the helper was stopped in.
[[nodiscard]] bool HelpersRunBeside();

// Runs one job on a helper thread made as BackgroundPrefault's is, so that
// the process stays single-threaded as far as the C library knows. The job
// is bound as that helper is: it calls no library function that takes a
// lock or keeps per-thread state (errno included), and it is not run under
// the sanitizers' instrumentation. Where no helper can run (another
// processor or system, a sanitizer's build, or clone refused) nothing is
// started, and the caller does the work itself.
class HelperJob {
public:
    HelperJob(int (*job)(void*), void* argument);
    ~HelperJob();  // Wait
    HelperJob(const HelperJob&) = delete;
    HelperJob& operator=(const HelperJob&) = delete;

    bool Running() const { return thread != nullptr; }
    // Waits for the job to end.
    void Wait();

    struct Thread;

private:
    Thread* thread = nullptr;
};

// A count that a helper raises step by step while its owner waits for it to
// reach a value: the helper's side calls no library function.
class RaisedCount {
public:
    // The helper's side: the count becomes value (never lower than before),
    // or the helper has ended (Close) and it stays as it is.
    void Raise(uint32_t value);
    void Close();
    // The owner's side: waits, spinning briefly and then asleep, until the
    // count reaches least or the helper has closed it; answers the count.
    uint32_t WaitFor(uint32_t least);
    // The count once it has reached least or the helper has closed it (its
    // last raise then), else nothing: WaitFor's answer without the wait.
    // The helper may raise for the last time and close between two reads of
    // the owner's: a close is read first, so that the count read after it
    // is the last one.
    [[nodiscard]] std::optional<uint32_t> Reached(uint32_t least) const {
        const bool ended = Closed();
        const uint32_t now = Now();
        if (now >= least || ended) return now;
        return std::nullopt;
    }
    uint32_t Now() const { return __atomic_load_n(&count, __ATOMIC_ACQUIRE); }
    bool Closed() const { return __atomic_load_n(&closed, __ATOMIC_ACQUIRE); }

private:
    uint32_t count = 0;
    bool closed = false;
    uint32_t changes = 0;  // raised with every change: the word a sleeping owner waits on
    bool sleeping = false;
};

// Sets the C heap up for a compiler's work: large blocks come from the heap
// and go back to it instead of being mapped and unmapped one by one (each
// mapping faults in every page again), the heap grows in large steps, and the
// stretch it grows by first is advised for huge pages. Called once, first
// thing in the executable; a sanitizer's heap is left as it is.
void PrepareCHeap();

// Makes the first bytes of the C heap's free top, as PrepareCHeap left it,
// present in one call (see PopulateForWriting): for what start-up is about
// to take from the heap, page after page. Never reaches the stretch advised
// for huge pages. Nothing happens when PrepareCHeap set nothing up.
void PopulateCHeapStart(size_t bytes);

// For a large job (a compile of a large source): the C heap's next blocks
// come from its stretch in huge pages. What is left of the small pages
// before that stretch is set aside, never touched, for the process's life.
// Nothing happens when PrepareCHeap advised no stretch or the heap has
// reached it already.
void SkipSmallPageHeap();

// Whether [block, block + bytes), a block of the C heap, lies in the stretch
// PrepareCHeap advised for huge pages with at least spare bytes of the
// stretch after it: a large job can keep such a block long without pushing
// the heap's other blocks past the stretch, where they would fault in 4 KiB
// at a time. False when no stretch was advised.
[[nodiscard]] bool FitsCHeapHugeStretch(const void* block, size_t bytes, size_t spare);

// The C heap's memory that its next blocks will fill: from the first whole
// page after the blocks it has handed out, up to bytes of it and no further
// than it has taken from the system (whole pages). Empty when PrepareCHeap
// set nothing up.
[[nodiscard]] MemoryStretch CHeapStretchAhead(size_t bytes);

// For a large job about to fill the C heap's next bytes: helpers fault
// CHeapStretchAhead(bytes) in (see BackgroundPrefault), each a part of it,
// side by side: the owner may fill the heap as fast as one helper zeroes it,
// and a helper's fault can take milliseconds where the system is short of
// free huge pages. While they may touch that memory the heap gives nothing
// back to the system, which would unmap it under them; Release lets the heap
// do so again. Nothing starts when the stretch is empty or no helper can run.
class CHeapPrefault {
public:
    explicit CHeapPrefault(size_t bytes);
    ~CHeapPrefault();  // Release
    CHeapPrefault(const CHeapPrefault&) = delete;
    CHeapPrefault& operator=(const CHeapPrefault&) = delete;

    // See BackgroundPrefault::PopulateFromNowOn.
    void PopulateFromNowOn();
    // See BackgroundPrefault::Release; the heap trims its top again after.
    void Release();
    bool Running() const { return helperCount > 0; }
    // What the helpers were given, all of them.
    MemoryStretch Covered() const { return covered; }

    // The most helpers; each part but the last is whole huge pages.
    static constexpr int kMostHelpers = 3;

private:
    MemoryStretch covered;
    std::unique_ptr<BackgroundPrefault> helpers[kMostHelpers];
    int helperCount = 0;
};

}  // namespace qob::platform
