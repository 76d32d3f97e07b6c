// platform/page_populate.cpp
// PopulateForWriting over madvise.
#include "platform/page_populate.h"

#include <sys/mman.h>

#include <cstdint>

namespace qob::platform {
namespace {

constexpr uintptr_t kSmallPage = 4096;
constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, not in every header

}  // namespace

void PopulateForWriting(void* start, size_t length) {
    const auto from = (reinterpret_cast<uintptr_t>(start) + kSmallPage - 1) & ~(kSmallPage - 1);
    const auto to = (reinterpret_cast<uintptr_t>(start) + length) & ~(kSmallPage - 1);
    if (to <= from) return;
    (void)madvise(reinterpret_cast<void*>(from), to - from, kPopulateWrite);
}

}  // namespace qob::platform
