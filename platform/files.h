// platform/files.h
// Files and paths as programs write them: "\" or "/" separators, names found
// without regard to case, wildcard existence tests, the application directory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qob::platform {

// Both separators are accepted everywhere; the host only knows "/".
constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// A path that starts with a separator is absolute; any other is relative to
// the working directory.
[[nodiscard]] bool IsAbsolutePath(std::string_view path);

// The path with every "\" turned into "/", as the host expects it.
[[nodiscard]] std::string ToHostPath(std::string_view path);

// The host path of an existing file or directory: the path as written when
// it exists, else found one component at a time, each matched without regard
// to ASCII case (the system upper- and lower-cases names freely). When several
// entries of a directory differ only in case, the first in byte order wins.
// nullopt when some component has no match.
[[nodiscard]] std::optional<std::string> ResolvePath(std::string_view path);

// The host path at which a file of this name is written: the directories
// resolved as above, the last name matched to an existing entry when one
// differs only in case, else kept as written. nullopt when a directory on the
// way does not exist.
[[nodiscard]] std::optional<std::string> ResolvePathForWrite(std::string_view path);

// fopen of the resolved path: read modes ("r", "rb", "r+") need an existing
// file, the others resolve as for writing. A directory is never opened as a
// file (errno EISDIR). nullptr on failure, errno set.
[[nodiscard]] std::FILE* OpenFile(std::string_view path, const char* mode);

// A file written anew from its start, as fopen's "wb" writes it, but without
// emptying it first: on a file system that gives back freed blocks to the
// device, emptying a file waits for the device, where writing over the same
// block does not. The old content is cut at once to one line end in the
// first block, so a process that dies before it writes leaves no old lines.
// The file is opened (created when missing) at offset 0, and
// CloseRewrittenFile cuts it where writing stopped, so the closed file holds
// exactly what was written. A rewrite still open when the process exits is
// cut and closed then. nullptr on failure, errno set; a directory is refused.
[[nodiscard]] std::FILE* OpenFileForRewrite(std::string_view path);

// Flushes the file, cuts it at the stream's position and closes it.
void CloseRewrittenFile(std::FILE* file);

// Appends the bytes in one write to the file the path names as written (no
// look-up without regard to case, nothing created). False, with nothing
// written, when no such file opens for writing; the caller then takes the
// usual way (OpenFile with "ab"), which finds a name that differs in case.
[[nodiscard]] bool AppendToFileAsWritten(std::string_view path, std::string_view bytes);

// The whole content of a file, or nullopt when it cannot be read.
[[nodiscard]] std::optional<std::string> ReadFileBytes(std::string_view path);

// Replaces (or creates) the file with these bytes through a temporary file in
// the same directory and a rename, so a reader sees the old or the new
// content, never half of it. False when anything failed; the old file is then
// untouched.
[[nodiscard]] bool WriteFileBytes(std::string_view path, std::string_view bytes);

enum class PathKind { Missing, File, Directory };

// What the (case-insensitively resolved) name denotes. Anything that is not a
// directory counts as a file.
[[nodiscard]] PathKind GetPathKind(std::string_view path);

[[nodiscard]] bool DeleteFile(std::string_view path);

// Renames a file, replacing a file of the new name.
[[nodiscard]] bool RenameFile(std::string_view from, std::string_view to);

// Length in bytes, or nullopt when the file cannot be found.
[[nodiscard]] std::optional<std::int64_t> GetFileSize(std::string_view path);

// Last-write time in nanoseconds since the epoch, or nullopt.
[[nodiscard]] std::optional<std::int64_t> GetFileWriteTime(std::string_view path);

// True when a file or directory matches the path. The last component may hold
// the wildcards "*" and "?", matched without regard to case; "[" is an
// ordinary character and "*.*" matches every name, dotted or not. The
// directories before it are plain names, resolved as above.
[[nodiscard]] bool FileExists(std::string_view path);

// For each of the plain names (no separator, no wildcard), FileExists of the
// folder followed by that name; the folder is read once for them all.
[[nodiscard]] std::vector<bool> EntriesExist(std::string_view folder, std::span<const std::string_view> names);

// The directory that holds the running executable (from /proc/self/exe), or
// the value of QOB_ROOT when that is set and not empty (an installed
// executable's own directory may not be writable). Always ends in a
// separator; "/" when nothing can be found.
[[nodiscard]] std::string GetApplicationDirectory();

// The directory that holds the running executable, whatever QOB_ROOT says,
// with its trailing separator; empty when it cannot be found.
[[nodiscard]] std::string GetExecutableDirectory();

}  // namespace qob::platform
