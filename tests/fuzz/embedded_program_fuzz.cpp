// tests/fuzz/embedded_program_fuzz.cpp
// An executable's bytes through the search for the compiled program appended
// to it: the ELF headers that let the search skip the executable's own part,
// then the marker. Whatever the headers say, a program found is exactly the
// bytes after a marker, up to the end; for bytes that are no ELF file the
// search starts at the first byte, so it finds the first marker or none.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "host/embedded_program.h"

namespace {

// The input's file: one in memory, rewritten for each input.
const std::string& InputPath() {
    static const std::string path = [] {
        const int fd = memfd_create("executable", 0);
        if (fd < 0) __builtin_trap();
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

bool WriteInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(InputPath().c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteInput(data, size)) __builtin_trap();
    const std::optional<std::vector<uint8_t>> program = qob::ReadEmbeddedProgram(InputPath());
    const std::string marker = qob::EmbeddedProgramMarker();
    const std::span<const uint8_t> bytes(data, size);
    const bool elf = size >= 4 && std::equal(data, data + 4, "\x7F" "ELF");
    if (!elf) {
        // No headers to trust: the first marker decides.
        const std::optional<size_t> first = qob::FindEmbeddedMarker(bytes);
        if (first.has_value() != program.has_value()) __builtin_trap();
        if (first && !std::equal(program->begin(), program->end(), data + *first + marker.size(), data + size))
            __builtin_trap();
        return 0;
    }
    if (!program) return 0;
    // The program is what follows a marker in the file, and nothing else.
    if (program->size() + marker.size() > size) __builtin_trap();
    const size_t at = size - program->size() - marker.size();
    if (!std::equal(marker.begin(), marker.end(), data + at) ||
        !std::equal(program->begin(), program->end(), data + at + marker.size()))
        __builtin_trap();
    return 0;
}
