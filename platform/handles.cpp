// platform/handles.cpp
// The handle table: a reserved range below 2 GiB, one byte of address per
// handle, and an array of (kind, object) entries indexed from its start. The
// array is mapped whole and never moves, so look-ups take no lock: the window
// layer's callers are serialised by the interpreter lock, and the table's own
// lock only orders the making of handles between threads.
#include "platform/handles.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/memory.h"

namespace qob::platform {

namespace {

// 16 Mi handles: a program that makes a brush per frame at 60 frames a second
// runs for three days before the range is used up.
constexpr size_t kHandleRange = size_t{1} << 24;

struct Entry {
    HandleKind kind;
    void* object;
};

struct HandleTable {
    std::mutex lock;                  // orders NewHandle and FreeHandle between threads
    std::atomic<uintptr_t> base = 0;  // first address of the reserved range; 0 until reserved
    Entry* entries = nullptr;         // entries[i] is handle base + 1 + i
    std::atomic<size_t> count = 0;    // entries made so far
    // Numbers are never reused, so a program that makes and frees handles
    // for ever (a display made anew at each resolution change, a brush a
    // frame) would keep every entry's memory. A page of entries whose
    // handles are all made and all freed is given back instead: it reads as
    // zeros again, that is as freed entries, so look-ups need no change.
    uint32_t* livePerPage = nullptr;  // live handles among each page's entries
    size_t entriesPerPage = 0;
    std::atomic<size_t> pagesGivenBack = 0;
};

HandleTable& Table() {
    static HandleTable table;
    return table;
}

// Reserves the range on first use. The reservation is never released: handles
// are never reused, so the numbers stay meaningful for the whole process.
bool ReserveRange(HandleTable& table) {
    if (table.base.load(std::memory_order_relaxed) != 0) return true;
    void* range = mmap(nullptr, kHandleRange, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_32BIT, -1, 0);
    if (range == MAP_FAILED) return false;
    if (reinterpret_cast<uintptr_t>(range) + kHandleRange > kLowMemoryLimit) {
        munmap(range, kHandleRange);
        return false;
    }
    void* entries = mmap(nullptr, kHandleRange * sizeof(Entry), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (entries == MAP_FAILED) {
        munmap(range, kHandleRange);
        return false;
    }
    const auto pageBytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t entriesPerPage = pageBytes / sizeof(Entry);
    void* live = mmap(nullptr, (kHandleRange / entriesPerPage + 1) * sizeof(uint32_t), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (live == MAP_FAILED) {
        munmap(entries, kHandleRange * sizeof(Entry));
        munmap(range, kHandleRange);
        return false;
    }
    table.entries = static_cast<Entry*>(entries);
    table.livePerPage = static_cast<uint32_t*>(live);
    table.entriesPerPage = entriesPerPage;
    table.base.store(reinterpret_cast<uintptr_t>(range), std::memory_order_release);
    return true;
}

// Gives back the page of entries when every handle it holds has been made
// and freed; that happens once, at the free that leaves it without a live
// handle. Called with the table's lock held.
void GiveBackPageWhenDone(HandleTable& table, size_t page) {
    const size_t perPage = table.entriesPerPage;
    if (table.livePerPage[page] != 0 || (page + 1) * perPage > table.count.load(std::memory_order_relaxed)) return;
    if (madvise(table.entries + page * perPage, perPage * sizeof(Entry), MADV_DONTNEED) == 0)
        table.pagesGivenBack.fetch_add(1, std::memory_order_relaxed);
}

// The index of a handle's entry, or -1 when the number is no handle made yet.
long IndexOf(const HandleTable& table, uintptr_t number) {
    const uintptr_t base = table.base.load(std::memory_order_acquire);
    if (base == 0 || number <= base || number >= base + kHandleRange) return -1;
    const size_t index = number - base - 1;
    return index < table.count.load(std::memory_order_acquire) ? static_cast<long>(index) : -1;
}

}  // namespace

Handle NewHandle(HandleKind kind, void* object) {
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    const size_t count = table.count.load(std::memory_order_relaxed);
    if (!ReserveRange(table) || count + 1 >= kHandleRange) return 0;
    table.entries[count] = {kind, object};
    // The handle that fills a page is live: pages are given back by the
    // frees alone.
    ++table.livePerPage[count / table.entriesPerPage];
    table.count.store(count + 1, std::memory_order_release);
    return table.base.load(std::memory_order_relaxed) + count + 1;
}

void* HandleObject(Handle handle, HandleKind kind) {
    const HandleTable& table = Table();
    const long index = IndexOf(table, handle);
    if (index < 0 || kind == HandleKind::None) return nullptr;
    const Entry& entry = table.entries[static_cast<size_t>(index)];
    return entry.kind == kind ? entry.object : nullptr;
}

HandleKind KindOfHandle(Handle handle) {
    const HandleTable& table = Table();
    const long index = IndexOf(table, handle);
    return index < 0 ? HandleKind::None : table.entries[static_cast<size_t>(index)].kind;
}

void FreeHandle(Handle handle) {
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    const long index = IndexOf(table, handle);
    if (index < 0) return;
    Entry& entry = table.entries[static_cast<size_t>(index)];
    if (entry.kind == HandleKind::None) return;
    entry = {HandleKind::None, nullptr};
    const size_t page = static_cast<size_t>(index) / table.entriesPerPage;
    --table.livePerPage[page];
    GiveBackPageWhenDone(table, page);
}

size_t HandleTableBytesHeld() {
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    if (table.entriesPerPage == 0) return 0;
    const size_t perPage = table.entriesPerPage;
    const size_t pagesTouched = (table.count.load(std::memory_order_relaxed) + perPage - 1) / perPage;
    return (pagesTouched - table.pagesGivenBack.load(std::memory_order_relaxed)) * perPage * sizeof(Entry);
}

bool IsHandleNumber(uintptr_t number) {
    const uintptr_t base = Table().base.load(std::memory_order_acquire);
    return base != 0 && number > base && number < base + kHandleRange;
}

}  // namespace qob::platform
