// platform/files.cpp
// Case-insensitive path resolution over the host file system, and the small
// file helpers built on it.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace qob::platform {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// lstat, so that a dangling symbolic link still counts as an entry.
bool EntryExists(const std::string& hostPath) {
    struct stat info;
    return lstat(hostPath.c_str(), &info) == 0;
}

// Calls visit(name) for each entry of the directory except "." and "..";
// false when the directory cannot be read.
template <typename Visit>
bool ForEachEntry(const std::string& directory, Visit visit) {
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return false;
    while (const dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        visit(name);
    }
    closedir(dir);
    return true;
}

// The entry of the directory whose name equals `name` without regard to case;
// the smallest in byte order when there are several, so the answer does not
// depend on the order in which the directory lists them.
std::optional<std::string> FindEntryIgnoringCase(const std::string& directory, std::string_view name) {
    std::optional<std::string> best;
    ForEachEntry(directory, [&](std::string_view entry) {
        if (EqualIgnoringCase(entry, name) && (!best || entry < *best)) best = std::string(entry);
    });
    return best;
}

std::vector<std::string_view> SplitComponents(std::string_view hostPath) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= hostPath.size()) {
        size_t end = hostPath.find('/', start);
        if (end == std::string_view::npos) end = hostPath.size();
        if (end > start) parts.push_back(hostPath.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The last component of a path whose folder exists as written: the entry
// itself, looked up without regard to case; with `lastMayBeNew`, the name as
// written when nothing matches.
std::optional<std::string> ResolveLastComponent(const std::string& folder, std::string_view last, bool lastMayBeNew,
                                                bool trailingSlash) {
    std::optional<std::string> match = FindEntryIgnoringCase(folder, last);
    if (!match && !lastMayBeNew) return std::nullopt;
    std::string resolved = folder + (match ? *match : std::string(last));
    if (trailingSlash) resolved += '/';
    return resolved;
}

// Walks the components, keeping each one that exists as written and looking
// the others up without regard to case. With `lastMayBeNew`, a last component
// that matches nothing is kept as written (a file about to be created).
// The caller has found that the whole path does not exist as written.
std::optional<std::string> ResolveComponents(const std::string& hostPath, bool lastMayBeNew) {
    std::vector<std::string_view> parts = SplitComponents(hostPath);
    if (parts.empty()) return hostPath.empty() ? std::nullopt : std::optional<std::string>(hostPath);
    std::string resolved = hostPath.front() == '/' ? "/" : "";
    // Most often the folder exists as written and only the last name is
    // missing or differs in case (a program looked for beside the executable,
    // a log about to be made): when the folder exists, every component before
    // it does too, so the walk would keep them all as written. One look at
    // the folder then stands for a look at each of its ancestors.
    if (parts.size() >= 2) {
        std::string folder = resolved;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            folder += parts[i];
            folder += '/';
        }
        if (EntryExists(folder)) return ResolveLastComponent(folder, parts.back(), lastMayBeNew, hostPath.back() == '/');
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::string candidate = resolved + std::string(parts[i]);
        if (!EntryExists(candidate)) {
            std::optional<std::string> match = FindEntryIgnoringCase(resolved, parts[i]);
            if (match)
                candidate = resolved + *match;
            else if (!(last && lastMayBeNew))
                return std::nullopt;
        }
        resolved = std::move(candidate);
        if (!last) resolved += '/';
    }
    if (hostPath.back() == '/') resolved += '/';
    return resolved;
}

std::optional<std::string> ResolveHost(std::string_view path, bool forWrite) {
    if (path.empty()) return std::nullopt;
    std::string host = ToHostPath(path);
    if (EntryExists(host)) return host;
    return ResolveComponents(host, forWrite);
}

bool IsReadMode(const char* mode) { return mode[0] == 'r'; }

// fnmatch pattern of a device wildcard: only "*" and "?" are special, so "["
// becomes the one-character class that matches itself.
std::string ToFnmatchPattern(std::string_view wildcard) {
    if (wildcard == "*.*") return "*";
    std::string pattern;
    for (char c : wildcard) {
        if (c == '[')
            pattern += "[[]";
        else
            pattern += c;
    }
    return pattern;
}

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

}  // namespace

bool IsAbsolutePath(std::string_view path) { return !path.empty() && IsPathSeparator(path.front()); }

std::string ToHostPath(std::string_view path) {
    std::string host(path);
    for (char& c : host)
        if (c == '\\') c = '/';
    return host;
}

std::optional<std::string> ResolvePath(std::string_view path) { return ResolveHost(path, false); }

std::optional<std::string> ResolvePathForWrite(std::string_view path) { return ResolveHost(path, true); }

std::FILE* OpenFile(std::string_view path, const char* mode) {
    std::optional<std::string> host = IsReadMode(mode) ? ResolvePath(path) : ResolvePathForWrite(path);
    if (!host) {
        errno = ENOENT;
        return nullptr;
    }
    std::FILE* file = std::fopen(host->c_str(), mode);
    if (!file) return nullptr;
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

namespace {

// The rewrites still open; exit cuts and closes them, so that an exit in the
// middle leaves no tail of the old content behind what was written.
constexpr int kMaxOpenRewrites = 8;
std::FILE* gOpenRewrites[kMaxOpenRewrites] = {};

// The file was cut to at most one byte when opened, so after any writing it
// mostly ends where the writing did already: a cut of the same size would
// still cost the file system a journal entry on every close.
void CutAndClose(std::FILE* file) {
    std::fflush(file);
    const long end = std::ftell(file);
    struct stat info;
    const bool endsThere = fstat(fileno(file), &info) == 0 && info.st_size == end;
    if (end >= 0 && !endsThere) (void)ftruncate(fileno(file), end);
    std::fclose(file);
}

void CloseOpenRewritesAtExit() {
    for (std::FILE*& file : gOpenRewrites) {
        if (!file) continue;
        CutAndClose(file);
        file = nullptr;
    }
}

}  // namespace

std::FILE* OpenFileForRewrite(std::string_view path) {
    std::optional<std::string> host = ResolvePathForWrite(path);
    if (!host) {
        errno = ENOENT;
        return nullptr;
    }
    const int descriptor = open(host->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) return nullptr;
    struct stat info;
    if (fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(descriptor);
        errno = EISDIR;
        return nullptr;
    }
    // The old content goes at once but for its first byte, which becomes a
    // line end until written over: the first block stays the file's (so no
    // wait for the device when the file fits in it), and a process killed
    // before it writes or cuts leaves no old lines for this run's.
    if (info.st_size > 0 && (ftruncate(descriptor, 1) != 0 || pwrite(descriptor, "\n", 1, 0) != 1)) {
        close(descriptor);
        return nullptr;
    }
    std::FILE* file = fdopen(descriptor, "wb");
    if (!file) {
        close(descriptor);
        return nullptr;
    }
    static const bool exitHookInstalled = std::atexit(CloseOpenRewritesAtExit) == 0;
    (void)exitHookInstalled;
    for (std::FILE*& slot : gOpenRewrites) {
        if (slot) continue;
        slot = file;
        break;
    }
    return file;
}

void CloseRewrittenFile(std::FILE* file) {
    for (std::FILE*& slot : gOpenRewrites)
        if (slot == file) slot = nullptr;
    CutAndClose(file);
}

bool AppendToFileAsWritten(std::string_view path, std::string_view bytes) {
    if (path.empty()) return false;
    // A folder does not open for writing (EISDIR), so no check is needed.
    const int descriptor = open(ToHostPath(path).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (descriptor < 0) return false;
    while (!bytes.empty()) {
        const ssize_t written = write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    close(descriptor);
    return true;
}

std::optional<std::string> ReadFileBytes(std::string_view path) {
    std::FILE* file = OpenFile(path, "rb");
    if (!file) return std::nullopt;
    std::string bytes;
    // A regular file is read into one buffer of its size; a buffer grown
    // piece by piece would be copied again at every growth. Reading goes on
    // after it, for a file that grew meanwhile (or whose size is unknown).
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        bytes.resize(static_cast<size_t>(info.st_size));
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    }
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return std::nullopt;
    return bytes;
}

bool WriteFileBytes(std::string_view path, std::string_view bytes) {
    std::optional<std::string> target = ResolvePathForWrite(path);
    if (!target) return false;
    static std::atomic<unsigned> serial{0};
    const std::string temporary =
        *target + ".tmp" + std::to_string(getpid()) + "." + std::to_string(serial.fetch_add(1));
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = true;
    size_t written = 0;
    while (ok && written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) written += static_cast<size_t>(n);
    }
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), target->c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

namespace {

// stat of the path as written. When it succeeds the path exists as written,
// so ResolvePath would give it unchanged: one call instead of two.
bool StatAsWritten(std::string_view path, struct stat& info) {
    return !path.empty() && stat(ToHostPath(path).c_str(), &info) == 0;
}

}  // namespace

PathKind GetPathKind(std::string_view path) {
    struct stat info;
    if (StatAsWritten(path, info)) return S_ISDIR(info.st_mode) ? PathKind::Directory : PathKind::File;
    std::optional<std::string> host = ResolvePath(path);
    if (!host) return PathKind::Missing;
    if (stat(host->c_str(), &info) != 0) return EntryExists(*host) ? PathKind::File : PathKind::Missing;
    return S_ISDIR(info.st_mode) ? PathKind::Directory : PathKind::File;
}

bool DeleteFile(std::string_view path) {
    std::optional<std::string> host = ResolvePath(path);
    return host && unlink(host->c_str()) == 0;
}

bool RenameFile(std::string_view from, std::string_view to) {
    std::optional<std::string> source = ResolvePath(from);
    std::optional<std::string> target = ResolvePathForWrite(to);
    return source && target && rename(source->c_str(), target->c_str()) == 0;
}

std::optional<std::int64_t> GetFileSize(std::string_view path) {
    struct stat info;
    if (!StatAsWritten(path, info)) {
        std::optional<std::string> host = ResolvePath(path);
        if (!host || stat(host->c_str(), &info) != 0) return std::nullopt;
    }
    if (S_ISDIR(info.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(info.st_size);
}

std::optional<std::int64_t> GetFileWriteTime(std::string_view path) {
    struct stat info;
    if (!StatAsWritten(path, info)) {
        std::optional<std::string> host = ResolvePath(path);
        if (!host || stat(host->c_str(), &info) != 0) return std::nullopt;
    }
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

bool FileExists(std::string_view path) {
    std::string host = ToHostPath(path);
    const size_t slash = host.rfind('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(host) : std::string_view(host).substr(slash + 1);
    if (!HasWildcard(name)) return GetPathKind(path) != PathKind::Missing;

    std::string directory = slash == std::string::npos ? "" : host.substr(0, slash + 1);
    if (!directory.empty()) {
        std::optional<std::string> resolved = ResolvePath(directory);
        if (!resolved) return false;
        directory = *resolved;
    }
    const std::string pattern = ToFnmatchPattern(name);
    bool found = false;
    ForEachEntry(directory, [&](std::string_view entry) {
        if (!found) found = fnmatch(pattern.c_str(), std::string(entry).c_str(), FNM_CASEFOLD) == 0;
    });
    return found;
}

std::vector<bool> EntriesExist(std::string_view folder, std::span<const std::string_view> names) {
    std::vector<bool> found(names.size(), false);
    const auto note = [&](std::string_view entry) {
        for (size_t i = 0; i < names.size(); ++i)
            if (!found[i] && EqualIgnoringCase(entry, names[i])) found[i] = true;
    };
    std::string directory = ToHostPath(folder);
    if (!directory.empty()) {
        // A folder that lists under its name as written is the one the name
        // resolves to, so the usual case needs no look-up of the name first.
        if (ForEachEntry(directory, note)) return found;
        std::optional<std::string> resolved = ResolvePath(directory);
        if (!resolved) return found;
        directory = std::move(*resolved);
        if (directory.back() != '/') directory += '/';
    }
    const bool read = ForEachEntry(directory, note);
    // A folder that cannot be listed may still let a name as written be found.
    if (!read)
        for (size_t i = 0; i < names.size(); ++i) found[i] = FileExists(directory + std::string(names[i]));
    return found;
}

namespace {

// The folder of the running executable, with its trailing '/'; empty when the
// link cannot be read. Read once: the logs, the programs beside the
// executable and the start-up each ask for it.
const std::string& ExecutableDirectory() {
    static const std::string directory = [] {
        std::string path;
        char exe[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe);
        if (length > 0 && static_cast<size_t>(length) < sizeof exe) {
            path.assign(exe, static_cast<size_t>(length));
            path.erase(path.rfind('/') + 1);
        }
        return path;
    }();
    return directory;
}

}  // namespace

std::string GetExecutableDirectory() { return ExecutableDirectory(); }

std::string GetApplicationDirectory() {
    std::string directory;
    if (const char* root = std::getenv("QOB_ROOT"); root && *root) directory = root;
    else directory = ExecutableDirectory();
    if (directory.empty() || !IsPathSeparator(directory.back())) directory += '/';
    return directory;
}

}  // namespace qob::platform
