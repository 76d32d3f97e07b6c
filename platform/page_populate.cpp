// platform/page_populate.cpp
// PopulateForWriting and PopulateLoadedImages over madvise.
#include "platform/page_populate.h"

#include <link.h>
#include <sys/mman.h>

#include <cstdint>

// The linker's mark of the start of the executable's zero-filled data.
extern "C" char __bss_start[];

namespace qob::platform {
namespace {

constexpr uintptr_t kSmallPage = 4096;
constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, not in every header

#if !defined(__SANITIZE_ADDRESS__)
constexpr int kPopulateRead = 22;  // MADV_POPULATE_READ, likewise

// Every loaded object backed by a file: the executable (reported with an
// empty name) and the libraries (with their paths); not the kernel's virtual
// library, which is no file's.
int PopulateReadOnlySegments(dl_phdr_info* info, size_t, void*) {
    const char* name = info->dlpi_name;
    if (name && name[0] != '\0' && name[0] != '/') return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0) continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        const uintptr_t from = start & ~(kSmallPage - 1);
        const uintptr_t to = (start + segment.p_memsz + kSmallPage - 1) & ~(kSmallPage - 1);
        (void)madvise(reinterpret_cast<void*>(from), to - from, kPopulateRead);
    }
    return 0;
}
#endif

}  // namespace

void PopulateForWriting(void* start, size_t length) {
    const auto from = (reinterpret_cast<uintptr_t>(start) + kSmallPage - 1) & ~(kSmallPage - 1);
    const auto to = (reinterpret_cast<uintptr_t>(start) + length) & ~(kSmallPage - 1);
    if (to <= from) return;
    (void)madvise(reinterpret_cast<void*>(from), to - from, kPopulateWrite);
}

void PopulateLoadedImages() {
#if !defined(__SANITIZE_ADDRESS__)
    (void)dl_iterate_phdr(PopulateReadOnlySegments, nullptr);
#endif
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
