// tests/platform/mappings.h
// What the kernel says about this process's mappings, for tests of memory
// that is to be backed by huge pages.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

namespace qob::testing {

// The mapping that holds an address: its range and whether the kernel was
// asked to back it with huge pages (its "hg" flag). found is false when no
// mapping holds the address.
struct Mapping {
    bool found = false;
    uintptr_t start = 0;
    uintptr_t end = 0;
    bool hugePagesAdvised = false;
};

inline Mapping MappingHolding(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    Mapping mapping;
    std::FILE* maps = std::fopen("/proc/self/smaps", "r");
    if (!maps) return mapping;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long from, to;
        // A mapping's first line: "start-end perms offset device inode name".
        if (std::strstr(line, " kB") == nullptr && std::sscanf(line, "%lx-%lx ", &from, &to) == 2) {
            if (mapping.found) break;
            if (at >= from && at < to) mapping = {true, from, to, false};
        } else if (mapping.found && std::strncmp(line, "VmFlags:", 8) == 0) {
            std::istringstream flags(line + 8);
            for (std::string flag; flags >> flag;) mapping.hugePagesAdvised |= flag == "hg";
        }
    }
    std::fclose(maps);
    return mapping;
}

inline bool AdvisedForHugePages(const void* address) { return MappingHolding(address).hugePagesAdvised; }

// Whether this system takes the advice at all (a kernel built without huge
// pages refuses it).
inline bool HugePagesAdvisable() {
    constexpr size_t kLength = size_t{4} << 20;
    void* probe = mmap(nullptr, kLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    const bool advisable = madvise(probe, kLength, MADV_HUGEPAGE) == 0;
    munmap(probe, kLength);
    return advisable;
}

}  // namespace qob::testing
