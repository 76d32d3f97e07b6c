// host/embedded_program.cpp
// Finding the compiled program appended to an executable.

#include "host/embedded_program.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/files.h"

// The running executable's header, which the linker defines where the first
// segment maps it; null from a linker that does not.
extern "C" [[gnu::weak]] const ElfW(Ehdr) __ehdr_start;

namespace qob {

std::string EmbeddedProgramMarker() {
    // Each character as its distance from a base the compiler cannot see, so
    // neither the text nor its folded constant is ever stored.
    static constexpr uint8_t kDistances[] = {16, 14, 2, 3, 0, 19, 0, 18, 19, 0, 17, 19};
    volatile char base = 'A';
    std::string marker;
    for (uint8_t distance : kDistances) marker += static_cast<char>(base + distance);
    return marker;
}

std::optional<size_t> FindEmbeddedMarker(std::span<const uint8_t> bytes) {
    const std::string marker = EmbeddedProgramMarker();
    // Every start of the executable runs this over the whole file: the
    // library search skips to the marker's first character at memchr speed.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const size_t found = text.find(marker);
    if (found == std::string_view::npos) return std::nullopt;
    return found;
}

namespace {

// Fields of a 64-bit little-endian ELF file.
template <typename T>
T FieldAt(const uint8_t* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Reads size bytes at offset, or fails; a short file is a failure.
bool ReadAt(int descriptor, uint64_t offset, void* buffer, size_t size) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
        const ssize_t got = pread(descriptor, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        offset += static_cast<uint64_t>(got);
        size -= static_cast<size_t>(got);
    }
    return true;
}

// The start of an executable: its header and, in every executable the linker
// makes, its program headers right after it. One read covers both.
constexpr size_t kLeadSize = 4096;

// Where the part of an ELF executable that its own headers describe ends:
// its code, data, symbols and the headers themselves. A program appended to
// the executable, marker first, lies after that part, which never holds the
// marker, so the search may start there and a start-up reads a few headers
// instead of its whole executable. 0 (search it all) for any file that is
// not such an executable or whose headers say something it cannot be. lead
// holds the file's first bytes (all of them when the file is shorter).
uint64_t ElfContentEnd(int descriptor, uint64_t fileSize, std::span<const uint8_t> lead) {
    constexpr size_t kHeaderSize = 64;
    constexpr size_t kProgramHeaderSize = 56;
    constexpr size_t kSectionHeaderSize = 64;
    constexpr uint32_t kNoBits = 8;  // a section that takes no room in the file
    if (lead.size() < kHeaderSize) return 0;
    const uint8_t* header = lead.data();
    if (std::memcmp(header, "\x7F" "ELF", 4) != 0 || header[4] != 2 || header[5] != 1) return 0;
    const auto programOffset = FieldAt<uint64_t>(header, 32);
    const auto sectionOffset = FieldAt<uint64_t>(header, 40);
    const auto programEntrySize = FieldAt<uint16_t>(header, 54);
    const auto programCount = FieldAt<uint16_t>(header, 56);
    const auto sectionEntrySize = FieldAt<uint16_t>(header, 58);
    const auto sectionCount = FieldAt<uint16_t>(header, 60);
    if ((programCount && programEntrySize < kProgramHeaderSize) ||
        (sectionCount && sectionEntrySize < kSectionHeaderSize) || (sectionOffset && !sectionCount))
        return 0;
    // Every stretch must lie within the file; a sum past it means damage.
    uint64_t end = kHeaderSize;
    auto cover = [&](uint64_t offset, uint64_t length) {
        if (offset > fileSize || length > fileSize - offset) return false;
        end = std::max(end, offset + length);
        return true;
    };
    // A table from the lead when it lies there, else read. The table must lie
    // within the file before room is made for it: damaged counts would
    // otherwise ask for up to 4 GiB.
    std::vector<uint8_t> room;
    auto table = [&](uint64_t offset, size_t size) -> const uint8_t* {
        if (!cover(offset, size)) return nullptr;
        if (offset + size <= lead.size()) return lead.data() + offset;
        room.resize(size);
        return ReadAt(descriptor, offset, room.data(), size) ? room.data() : nullptr;
    };
    if (programCount) {
        const uint8_t* entries = table(programOffset, size_t{programCount} * programEntrySize);
        if (!entries) return 0;
        for (size_t i = 0; i < programCount; ++i) {
            const uint8_t* entry = entries + i * programEntrySize;
            if (!cover(FieldAt<uint64_t>(entry, 8), FieldAt<uint64_t>(entry, 32))) return 0;
        }
    }
    if (sectionCount) {
        const uint8_t* entries = table(sectionOffset, size_t{sectionCount} * sectionEntrySize);
        if (!entries) return 0;
        for (size_t i = 0; i < sectionCount; ++i) {
            const uint8_t* entry = entries + i * sectionEntrySize;
            if (FieldAt<uint32_t>(entry, 4) != kNoBits && !cover(FieldAt<uint64_t>(entry, 24), FieldAt<uint64_t>(entry, 32)))
                return 0;
        }
    }
    return end;
}

// Searches the file from start to its end (read up to fileSize, and on while
// the file grows) for the marker, and gives what follows the first one.
// The search goes through one small buffer, never holding the file whole;
// the buffer starts with the tail of the bytes before, in case the marker
// lies across two reads.
std::optional<std::vector<uint8_t>> ReadAfterMarker(int descriptor, uint64_t start, bool& failed) {
    const std::string marker = EmbeddedProgramMarker();
    const size_t carried = marker.size() - 1;
    const size_t bufferSize = carried + 65536;
    const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    size_t kept = 0;  // bytes of the previous read at the buffer's start
    std::optional<std::vector<uint8_t>> image;
    uint64_t offset = start;
    while (true) {
        const ssize_t got = pread(descriptor, buffer.get() + kept, bufferSize - kept, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        offset += static_cast<uint64_t>(got);
        const char* bytes = buffer.get();
        const size_t length = kept + static_cast<size_t>(got);
        if (image) {
            image->insert(image->end(), bytes + kept, bytes + length);
            continue;
        }
        const size_t found = std::string_view(bytes, length).find(marker);
        if (found != std::string_view::npos) {
            image.emplace(bytes + found + marker.size(), bytes + length);
            kept = 0;
            continue;
        }
        kept = std::min(carried, length);
        std::memmove(buffer.get(), bytes + length - kept, kept);
    }
    return image;
}

bool HasByteAt(int descriptor, uint64_t offset, bool& failed) {
    uint8_t probe;
    ssize_t got;
    do got = pread(descriptor, &probe, 1, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    if (got < 0) failed = true;
    return got > 0;
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadEmbeddedProgram(std::string_view executablePath) {
    // The path mostly names the executable as written (/proc/self/exe): it is
    // looked up without regard to case only when it does not open so.
    int descriptor = executablePath.empty() ? -1 : open(platform::ToHostPath(executablePath).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        const std::optional<std::string> host = platform::ResolvePath(executablePath);
        if (!host) return std::nullopt;
        descriptor = open(host->c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) return std::nullopt;
    }
    struct stat info;
    if (fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(descriptor);
        return std::nullopt;
    }
    const uint64_t fileSize = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
    uint8_t lead[kLeadSize];
    const size_t leadSize = static_cast<size_t>(std::min<uint64_t>(fileSize, kLeadSize));
    const bool leadRead = ReadAt(descriptor, 0, lead, leadSize);
    const uint64_t start = leadRead ? ElfContentEnd(descriptor, fileSize, std::span(lead, leadSize)) : 0;
    bool failed = false;
    std::optional<std::vector<uint8_t>> image;
    // An executable with nothing after its own part needs no buffer: one
    // byte read at its end tells.
    if (start < fileSize || start == 0 || HasByteAt(descriptor, start, failed))
        image = ReadAfterMarker(descriptor, start, failed);
    close(descriptor);
    if (failed) return std::nullopt;
    return image;
}

bool OwnExecutableEndsWithItsSections(uint64_t fileSize) {
    if (&__ehdr_start == nullptr) return false;
    const ElfW(Ehdr)& header = __ehdr_start;
    // A count of 0 with sections present means more than a header field holds.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_shoff == 0 || header.e_shnum == 0) return false;
    return header.e_shoff + uint64_t{header.e_shnum} * header.e_shentsize == fileSize;
}

std::optional<std::vector<uint8_t>> ReadOwnEmbeddedProgram(std::string_view ownPath) {
    // A running executable cannot be opened for writing, so the file is the
    // one mapped and does not grow.
    struct stat info;
    if (stat(platform::ToHostPath(ownPath).c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        OwnExecutableEndsWithItsSections(static_cast<uint64_t>(info.st_size)))
        return std::nullopt;
    return ReadEmbeddedProgram(ownPath);
}

}  // namespace qob
