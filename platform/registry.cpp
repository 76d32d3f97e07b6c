// platform/registry.cpp
// Keys as folders, values as files replaced by rename, names matched without
// regard to case.
#include "platform/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qob::platform {

// A key handle. The four root keys keep only their folder's name under the store, so their folder
// is worked out again from StoreRoot on each use. Any other key is made by OpenOrCreate with the
// full folder path fixed at open time, and is freed by RegCloseKey.
struct RegistryKey {
    const char* rootName;  // root keys: the folder under the store; else null
    std::string path;      // other keys: the key's folder
};

namespace {

// These statics are the only root keys: IsRootKey knows them by address, and RegCloseKey never
// deletes them.
RegistryKey gClassesRoot{"HKEY_CLASSES_ROOT", {}};
RegistryKey gCurrentUser{"HKEY_CURRENT_USER", {}};
RegistryKey gLocalMachine{"HKEY_LOCAL_MACHINE", {}};
RegistryKey gUsers{"HKEY_USERS", {}};

using Units = std::vector<uint16_t>;

// Names on disk --------------------------------------------------------------

bool IsPlainUnit(uint16_t unit, bool first) {
    // Printable ASCII stays as itself, except for these: '%' starts an escape, '/' would split the
    // disk path, and '=' marks value files. A leading '.' would hide the entry from ListFolder and
    // could spell "." or "..".
    if (unit < 0x20 || unit > 0x7E) return false;
    if (unit == '%' || unit == '/' || unit == '\\' || unit == '=') return false;
    return !(first && unit == '.');
}

// The file name of a key (isValue false) or value of that name.
std::string EncodeName(std::span<const uint16_t> name, bool isValue) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded(isValue ? "=" : "");
    // Each unit that is not plain becomes '%' and four uppercase hex digits, high nibble first.
    // For example, the key name ".x" becomes "%002Ex", and the value name "a.b" becomes "=a.b".
    for (size_t i = 0; i < name.size(); ++i) {
        const uint16_t unit = name[i];
        if (IsPlainUnit(unit, i == 0)) {
            encoded += static_cast<char>(unit);
            continue;
        }
        encoded += '%';
        for (int shift = 12; shift >= 0; shift -= 4) encoded += kHex[(unit >> shift) & 0xF];
    }
    return encoded;
}

// Only uppercase digits are accepted, as EncodeName writes them, so a file name holding "%00e9" is
// taken as not ours.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The name a file name stands for, or nothing when it is not one we wrote.
std::optional<Units> DecodeName(std::string_view encoded) {
    // A plain character that EncodeName would have escaped, such as a leading '.', marks the name
    // as foreign. The same goes for an escape cut short.
    Units name;
    for (size_t i = 0; i < encoded.size();) {
        if (encoded[i] != '%') {
            const auto unit = static_cast<uint16_t>(static_cast<unsigned char>(encoded[i]));
            if (!IsPlainUnit(unit, name.empty())) return std::nullopt;
            name.push_back(unit);
            ++i;
            continue;
        }
        // An escape needs '%' and four digits, so "%00E" at the end of a name is rejected.
        if (i + 5 > encoded.size()) return std::nullopt;
        uint16_t unit = 0;
        for (size_t k = 1; k <= 4; ++k) {
            const int digit = HexValue(encoded[i + k]);
            if (digit < 0) return std::nullopt;
            unit = static_cast<uint16_t>(unit << 4 | digit);
        }
        name.push_back(unit);
        i += 5;
    }
    return name;
}

// Only ASCII letters are folded; any other units must match exactly.
uint16_t FoldCase(uint16_t unit) { return unit >= 'a' && unit <= 'z' ? static_cast<uint16_t>(unit - 32) : unit; }

bool SameName(std::span<const uint16_t> a, std::span<const uint16_t> b) {
    // The four-iterator std::equal makes names of different lengths unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](uint16_t x, uint16_t y) { return FoldCase(x) == FoldCase(y); });
}

// This orders RegEnumKeyExW's indexes by folded case, so "abc" sorts before "ABD", and a prefix
// sorts before the longer name.
bool LessByName(const Units& a, const Units& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](uint16_t x, uint16_t y) { return FoldCase(x) < FoldCase(y); });
}

bool IsDirectory(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// fileName is the name on disk (with the leading '=' for values), and name holds its decoded
// units.
struct Entry {
    std::string fileName;
    Units name;
    bool isKey;
};

// The keys and values in a key's folder that wanted(name, isKey) takes;
// entries we did not write are left out. Only those taken are looked at
// on the disk.
template <typename Wanted>
std::vector<Entry> ListFolder(const std::string& folder, const Wanted& wanted) {
    std::vector<Entry> entries;
    DIR* directory = opendir(folder.c_str());
    // A missing or unreadable folder gives an empty list, not an error. The order is readdir's and
    // is not sorted.
    if (directory == nullptr) return entries;
    while (const dirent* item = readdir(directory)) {
        const std::string_view fileName = item->d_name;
        // Skipping names that start with '.' drops "." and "..", and also the ".tmp." files that
        // RegSetValueExW writes before its rename.
        if (fileName.empty() || fileName[0] == '.') continue;
        const bool isValue = fileName[0] == '=';
        std::optional<Units> name = DecodeName(isValue ? fileName.substr(1) : fileName);
        if (!name || !wanted(*name, !isValue)) continue;
        const std::string path = folder + "/" + std::string(fileName);
        // stat runs only after wanted accepts the name. A file under a key's name, or a folder
        // under a value's name, is skipped.
        if (isValue ? !IsFile(path) : !IsDirectory(path)) continue;
        entries.push_back({std::string(fileName), std::move(*name), !isValue});
    }
    closedir(directory);
    return entries;
}

std::vector<Entry> ListFolder(const std::string& folder) {
    return ListFolder(folder, [](const Units&, bool) { return true; });
}

// The file name under which a key or value of that name exists in folder,
// whatever its case, or nothing.
std::optional<std::string> FindEntry(const std::string& folder, std::span<const uint16_t> name, bool isKey) {
    // Trying the exact encoding first costs one stat. The folder is scanned for a case-blind match
    // only when that misses.
    const std::string exact = EncodeName(name, !isKey);
    const std::string exactPath = folder + "/" + exact;
    if (isKey ? IsDirectory(exactPath) : IsFile(exactPath)) return exact;
    const auto sameEntry = [&](const Units& entryName, bool entryIsKey) {
        return entryIsKey == isKey && SameName(entryName, name);
    };
    // When several entries differ only by case, the first one in readdir order wins.
    for (const Entry& entry : ListFolder(folder, sameEntry)) return entry.fileName;
    return std::nullopt;
}

// Keys -----------------------------------------------------------------------

std::string StoreRoot() {
    // QOB_REGISTRY replaces the whole path. Otherwise the store lives under $HOME, then under the
    // password database's home, then under /tmp. This is read on every call, so root keys follow
    // changes to the environment.
    if (const char* configured = std::getenv("QOB_REGISTRY"); configured != nullptr && *configured != '\0')
        return configured;
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        const passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : "/tmp";
    }
    return std::string(home) + "/.qob/registry";
}

bool MakeFolders(const std::string& path) {
    // Each prefix is made in turn, starting after a leading slash. For example, "/h/u/.qob" makes
    // "/h", then "/h/u", then "/h/u/.qob". EEXIST is accepted at each step, so the final
    // IsDirectory check catches a file standing in the way.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return IsDirectory(path);
    }
}

// The folder of a key, or nothing for a handle that is none.
std::optional<std::string> FolderOf(HKEY key) {
    if (key == nullptr) return std::nullopt;
    if (key->rootName != nullptr) return StoreRoot() + "/" + key->rootName;
    return key->path;
}

bool IsRootKey(HKEY key) {
    return key == &gClassesRoot || key == &gCurrentUser || key == &gLocalMachine || key == &gUsers;
}

// Empty components add no names, so `a\\b\` yields "a" and "b". An empty subKey yields none, and
// OpenOrCreate then hands back a new handle on key itself.
std::vector<std::span<const uint16_t>> SplitPath(std::span<const uint16_t> path) {
    std::vector<std::span<const uint16_t>> names;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '\\') continue;
        if (i > start) names.push_back(path.subspan(start, i - start));
        start = i + 1;
    }
    return names;
}

int32_t OpenOrCreate(HKEY key, std::span<const uint16_t> subKey, HKEY* result, bool create, uint32_t* disposition) {
    // *result is cleared first, so every failing return leaves it null.
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::optional<std::string> folder = FolderOf(key);
    if (!folder) return ERROR_INVALID_HANDLE;
    // A root key's folder may not exist yet; only creation makes it. Any other key whose folder
    // has gone was deleted after it was opened.
    if (!IsDirectory(*folder)) {
        if (!IsRootKey(key)) return ERROR_KEY_DELETED;
        if (!create) return ERROR_FILE_NOT_FOUND;
        if (!MakeFolders(*folder)) return ERROR_ACCESS_DENIED;
    }
    bool created = false;
    for (std::span<const uint16_t> name : SplitPath(subKey)) {
        std::optional<std::string> found = FindEntry(*folder, name, true);
        if (!found && create) {
            const std::string fileName = EncodeName(name, false);
            if (mkdir((*folder + "/" + fileName).c_str(), 0700) == 0) {
                created = true;
                found = fileName;
            } else if (errno == EEXIST) {
                // If the entry that got in first is a file, it is not found as a key, and the
                // check below reports not found.
                found = FindEntry(*folder, name, true);  // made meanwhile by someone else
            } else {
                return ERROR_ACCESS_DENIED;
            }
        }
        if (!found) return ERROR_FILE_NOT_FOUND;
        *folder += "/" + *found;
    }
    *result = new RegistryKey{nullptr, std::move(*folder)};
    if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// Values -----------------------------------------------------------------------

bool WriteWhole(int file, const uint8_t* bytes, size_t count) {
    // Short writes continue from where they stopped and EINTR is retried. A write of zero bytes
    // counts as failure, so the loop cannot spin.
    while (count > 0) {
        const ssize_t written = write(file, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

std::optional<std::vector<uint8_t>> ReadWhole(const std::string& path) {
    // The file is read in 4096-byte chunks until end of file, retrying EINTR.
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t count = read(file, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            close(file);
            return std::nullopt;
        }
        if (count == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    close(file);
    return bytes;
}

}  // namespace

const HKEY HKEY_CLASSES_ROOT = &gClassesRoot;
const HKEY HKEY_CURRENT_USER = &gCurrentUser;
const HKEY HKEY_LOCAL_MACHINE = &gLocalMachine;
const HKEY HKEY_USERS = &gUsers;

int32_t RegCreateKeyExW(HKEY key, std::span<const uint16_t> subKey, HKEY* result, uint32_t* disposition) {
    return OpenOrCreate(key, subKey, result, true, disposition);
}

int32_t RegOpenKeyExW(HKEY key, std::span<const uint16_t> subKey, HKEY* result) {
    return OpenOrCreate(key, subKey, result, false, nullptr);
}

int32_t RegCloseKey(HKEY key) {
    if (key == nullptr) return ERROR_INVALID_HANDLE;
    // Closing a root key does nothing and succeeds.
    if (!IsRootKey(key)) delete key;
    return ERROR_SUCCESS;
}

int32_t RegSetValueExW(HKEY key, std::span<const uint16_t> valueName, uint32_t type, std::span<const uint8_t> data) {
    const std::optional<std::string> folder = FolderOf(key);
    if (!folder) return ERROR_INVALID_HANDLE;
    if (!IsDirectory(*folder)) {
        // Root keys always exist; a store that is still empty gets its folder now.
        if (!IsRootKey(key)) return ERROR_KEY_DELETED;
        if (!MakeFolders(*folder)) return ERROR_ACCESS_DENIED;
    }
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on a chain of "+".
    std::string target = *folder;
    target += '/';
    // A value that already exists under another case keeps its file name, so the case of its first
    // writer stays.
    target += FindEntry(*folder, valueName, false).value_or(EncodeName(valueName, true));

    // Write a private file beside the value, then rename it over the value:
    // rename replaces the name in one step for every reader.
    static std::atomic<unsigned> serial{0};
    // The leading '.' keeps the temporary out of listings. The process id and a counter shared by
    // all threads make the name unique, and O_EXCL refuses any file already there.
    const std::string temporary = *folder + "/.tmp." + std::to_string(getpid()) + "." + std::to_string(serial++);
    const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) return ERROR_CANTWRITE;
    // The file holds the type as four little-endian bytes, then the data. For example, type 4 is
    // written as 04 00 00 00.
    const uint8_t header[4] = {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8),
                               static_cast<uint8_t>(type >> 16), static_cast<uint8_t>(type >> 24)};
    const bool written = WriteWhole(file, header, sizeof header) && WriteWhole(file, data.data(), data.size());
    // Errors of a write may first show at close, so close is checked too. On any failure the
    // temporary is removed and the old value stays whole.
    if (close(file) != 0 || !written || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

int32_t RegQueryValueExW(HKEY key, std::span<const uint16_t> valueName, uint32_t* type, uint8_t* data, uint32_t* size) {
    const std::optional<std::string> folder = FolderOf(key);
    if (!folder) return ERROR_INVALID_HANDLE;
    // size carries the buffer's capacity in and the data's length out. With data null, only the
    // type and length are answered.
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    const std::optional<std::string> fileName = FindEntry(*folder, valueName, false);
    if (!fileName) return ERROR_FILE_NOT_FOUND;
    const std::optional<std::vector<uint8_t>> bytes = ReadWhole(*folder + "/" + *fileName);
    if (!bytes) return ERROR_FILE_NOT_FOUND;  // deleted since it was found
    if (bytes->size() < 4) return ERROR_INVALID_DATA;
    const uint32_t needed = static_cast<uint32_t>(bytes->size() - 4);
    if (type != nullptr)
        *type = (*bytes)[0] | (*bytes)[1] << 8 | (*bytes)[2] << 16 | static_cast<uint32_t>((*bytes)[3]) << 24;
    const uint32_t capacity = size != nullptr ? *size : 0;
    if (size != nullptr) *size = needed;
    if (data == nullptr) return ERROR_SUCCESS;
    if (capacity < needed) return ERROR_MORE_DATA;
    std::memcpy(data, bytes->data() + 4, needed);
    return ERROR_SUCCESS;
}

int32_t RegDeleteValueW(HKEY key, std::span<const uint16_t> valueName) {
    const std::optional<std::string> folder = FolderOf(key);
    if (!folder) return ERROR_INVALID_HANDLE;
    const std::optional<std::string> fileName = FindEntry(*folder, valueName, false);
    if (!fileName) return ERROR_FILE_NOT_FOUND;
    if (unlink((*folder + "/" + *fileName).c_str()) != 0)
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

int32_t RegEnumKeyExW(HKEY key, uint32_t index, uint16_t* name, uint32_t* nameLength) {
    const std::optional<std::string> folder = FolderOf(key);
    if (!folder) return ERROR_INVALID_HANDLE;
    if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
    std::vector<Units> keys;
    // The folder is listed and sorted on every call, so index n is the nth key by folded name.
    // Keys made or deleted between calls shift the indexes.
    for (Entry& entry : ListFolder(*folder))
        if (entry.isKey) keys.push_back(std::move(entry.name));
    if (index >= keys.size()) return ERROR_NO_MORE_ITEMS;
    std::sort(keys.begin(), keys.end(), LessByName);
    const Units& found = keys[index];
    // nameLength counts units and must leave room for the terminating 0: "abc" needs at least 4.
    // On success it is set to 3, and on ERROR_MORE_DATA it is left unchanged.
    if (*nameLength <= found.size()) return ERROR_MORE_DATA;
    std::copy(found.begin(), found.end(), name);
    name[found.size()] = 0;
    *nameLength = static_cast<uint32_t>(found.size());
    return ERROR_SUCCESS;
}

}  // namespace qob::platform
