// host/embedded_program.h
// A compiled program carried at the end of an executable, after a marker
// that the executable's own code and data never hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qob {

// "QOCDATASTART", assembled at run time from single characters, so that no
// copy of it (not even a constant-folded one) lands in the executable and a
// search of the executable only finds a marker that was appended to it.
[[nodiscard]] std::string EmbeddedProgramMarker();

// Offset of the first marker in the bytes, or none.
[[nodiscard]] std::optional<size_t> FindEmbeddedMarker(std::span<const uint8_t> bytes);

// The bytes after the first marker in the file (possibly none), or none when
// the file cannot be read or carries no marker.
[[nodiscard]] std::optional<std::vector<uint8_t>> ReadEmbeddedProgram(std::string_view executablePath);

// Whether the running executable's file, of fileSize bytes, ends where its
// section table ends, by its header as mapped in memory. The linker writes
// that table last, so then nothing was appended. False when it cannot tell.
[[nodiscard]] bool OwnExecutableEndsWithItsSections(uint64_t fileSize);

// ReadEmbeddedProgram for the running executable, whose file ownPath names:
// a file that ends with its section table carries nothing, which its size
// tells without opening it.
[[nodiscard]] std::optional<std::vector<uint8_t>> ReadOwnEmbeddedProgram(std::string_view ownPath);

}  // namespace qob
