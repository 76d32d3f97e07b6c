// platform/page_populate.cpp
// PopulateForWriting, PopulateCode and the rest over madvise.
#include "platform/page_populate.h"

#include <sys/mman.h>

#include <cstdint>

// The linker's mark of the start of the executable's zero-filled data.
extern "C" char __bss_start[];

namespace qob::platform {
namespace {

constexpr uintptr_t kSmallPage = 4096;
constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, not in every header
constexpr int kPopulateRead = 22;   // MADV_POPULATE_READ, likewise


}  // namespace

void PopulateForWriting(void* start, size_t length) {
    const auto from = (reinterpret_cast<uintptr_t>(start) + kSmallPage - 1) & ~(kSmallPage - 1);
    const auto to = (reinterpret_cast<uintptr_t>(start) + length) & ~(kSmallPage - 1);
    if (to <= from) return;
    (void)madvise(reinterpret_cast<void*>(from), to - from, kPopulateWrite);
}

void PopulateCode(const void* begin, const void* end) {
    const auto from = reinterpret_cast<uintptr_t>(begin) & ~(kSmallPage - 1);
    const auto to = (reinterpret_cast<uintptr_t>(end) + kSmallPage - 1) & ~(kSmallPage - 1);
    if (begin == nullptr || to <= from) return;
    (void)madvise(reinterpret_cast<void*>(from), to - from, kPopulateRead);
}

void PopulateSmallStaticData(const void* largeStart) {
    constexpr uintptr_t kMostSmallData = 1 << 20;
    const auto from = reinterpret_cast<uintptr_t>(__bss_start);
    const auto to = reinterpret_cast<uintptr_t>(largeStart);
    if (to <= from || to - from > kMostSmallData) return;
    // The page the large objects start in holds small ones too.
    const uintptr_t end = (to + kSmallPage) & ~(kSmallPage - 1);
    PopulateForWriting(__bss_start, end - from);
}

void PopulateStackBelow(size_t bytes) {
    const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const uintptr_t to = frame & ~(kSmallPage - 1);
    if (to < bytes) return;
    const uintptr_t from = (to - bytes) & ~(kSmallPage - 1);
    (void)madvise(reinterpret_cast<void*>(from), to - from, kPopulateWrite);
}

}  // namespace qob::platform
