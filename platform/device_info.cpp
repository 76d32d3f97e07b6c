// platform/device_info.cpp
// Device facts from the environment, /proc/cpuinfo, /proc/meminfo, uname and
// /etc/machine-id; the restart hook.
#include "platform/device_info.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/environment.h"

namespace qob::platform {
namespace {

// Length of the identifier made from /etc/machine-id: its 16 bytes fill the first 16 places and
// are repeated, altered, over the remaining 24.
constexpr size_t kExpandedIdSize = 40;

// Copies the value at once, since the pointer getenv returns can be invalidated by a later change
// to the environment. A variable that is set but empty gives an empty string, not nullopt, so an
// empty QOB_DEVICE_CORE yields an empty core rather than uname's machine.
std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// "key : value" lines of the first processor of /proc/cpuinfo.
std::unordered_map<std::string, std::string> ReadCpuInfo() {
    std::unordered_map<std::string, std::string> fields;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // A blank line ends one processor's block: stopping at the first blank line after a field
        // was read keeps only the first processor, while blank lines before any field are skipped.
        if (line.empty() && !fields.empty()) break;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Keys are padded with tabs before the colon (as in "model name\t: ..."), so trailing
        // spaces and tabs are trimmed to make them findable by Field.
        std::string key = line.substr(0, colon);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        std::string value = line.substr(colon + 1);
        // Only the one space after the colon is dropped; the rest of the value is kept as written.
        if (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // emplace keeps the first value when a key repeats.
        fields.emplace(std::move(key), std::move(value));
    }
    return fields;
}

// Parses a decimal number, possibly with a fraction, and rounds it to the nearest integer:
// "2399.998" gives 2400 and "12.5" gives 13. Text after the number is ignored, so "3 GHz" gives 3.
uint32_t NumberOr(const std::optional<std::string>& text, uint32_t fallback) {
    if (!text || text->empty()) return fallback;
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    // Text with no leading number, a negative, NaN (which fails value >= 0) or anything above the
    // largest uint32_t gives the fallback.
    if (end == text->c_str() || !(value >= 0) || value > 4294967295.0) return fallback;
    return static_cast<uint32_t>(std::lround(value));
}

// A QOB_DEVICE_* number, else the fallback; a value that is no number is reported.
uint32_t SettingOr(const char* name, uint32_t fallback) {
    const std::optional<std::string> text = Environment(name);
    // Unlike Environment, a set but empty variable counts as unset here and takes the fallback
    // without a report.
    if (!text || text->empty()) return fallback;
    // 0xFFFFFFFF doubles as NumberOr's failure mark, so the text "4294967295" is checked on its
    // own to tell a real maximum from an unusable value.
    const uint32_t none = 0xFFFFFFFFu;
    const uint32_t value = NumberOr(text, none);
    if (value != none || *text == "4294967295") return value;
    ReportUnusableSetting(name, *text, "a number from 0 to 4294967295", "the machine's value is used");
    return fallback;
}

std::optional<std::string> Field(const std::unordered_map<std::string, std::string>& fields, const char* key) {
    const auto found = fields.find(key);
    if (found == fields.end()) return std::nullopt;
    return found->second;
}

// Two digits make one byte, high digit first, in either letter case: "aF0c" gives 0xAF, 0x0C. An
// odd count or any other character gives nullopt.
std::optional<std::vector<uint8_t>> HexBytes(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        uint8_t byte = 0;
        for (char c : hex.substr(i, 2)) {
            byte = static_cast<uint8_t>(byte << 4);
            if (c >= '0' && c <= '9') byte |= static_cast<uint8_t>(c - '0');
            else if (c >= 'a' && c <= 'f') byte |= static_cast<uint8_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') byte |= static_cast<uint8_t>(c - 'A' + 10);
            else return std::nullopt;
        }
        bytes.push_back(byte);
    }
    return bytes;
}

// Guards gRebootHook, which SetRebootHook may replace from one thread while RecordReboot reads it
// from another.
std::mutex gRebootLock;
RebootHook gRebootHook;

}  // namespace

ProcessorInfo GetProcessorInfo() {
    const auto cpu = ReadCpuInfo();
    ProcessorInfo info;
    // The uint16_t cast keeps the low 16 bits, so QOB_DEVICE_VERSION=70000 becomes 70000 - 65536 =
    // 4464; the two revisions below are cut the same way.
    info.version = static_cast<uint16_t>(SettingOr("QOB_DEVICE_VERSION", 1));
    struct utsname host{};
    // If uname fails, the machine text is empty, and so is core unless QOB_DEVICE_CORE is set.
    const std::string machine = uname(&host) == 0 ? host.machine : "";
    info.core = Environment("QOB_DEVICE_CORE").value_or(machine);
    info.coreRevision = static_cast<uint16_t>(
        SettingOr("QOB_DEVICE_CORE_REVISION", NumberOr(Field(cpu, "cpu family"), 0)));
    info.processorName = Environment("QOB_DEVICE_PROCESSOR_NAME").value_or(Field(cpu, "model name").value_or(""));
    info.processorRevision = static_cast<uint16_t>(
        SettingOr("QOB_DEVICE_PROCESSOR_REVISION", NumberOr(Field(cpu, "stepping"), 0)));
    info.catalogNumber = Environment("QOB_DEVICE_CATALOG_NUMBER").value_or("");
    info.vendor = Environment("QOB_DEVICE_VENDOR").value_or(Field(cpu, "vendor_id").value_or(""));
    info.instructionSet = SettingOr("QOB_DEVICE_INSTRUCTION_SET", 0);
    info.clockSpeed = SettingOr("QOB_DEVICE_CLOCK", NumberOr(Field(cpu, "cpu MHz"), 0));
    return info;
}

std::string GetPlatformType() { return Environment("QOB_DEVICE_PLATFORM_TYPE").value_or(""); }
std::string GetOemInfo() { return Environment("QOB_DEVICE_OEM_INFO").value_or(""); }

std::optional<std::vector<uint8_t>> GetDeviceId() {
    // A configured QOB_DEVICE_ID wins even when unusable: the report is made and nullopt returned,
    // with no fall back to /etc/machine-id.
    if (const std::optional<std::string> configured = Environment("QOB_DEVICE_ID")) {
        std::optional<std::vector<uint8_t>> id = HexBytes(*configured);
        if (!id)
            ReportUnusableSetting("QOB_DEVICE_ID", *configured, "hexadecimal digits, an even number of them",
                                  "the device has no identifier");
        return id;
    }
    std::ifstream in("/etc/machine-id");
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    std::optional<std::vector<uint8_t>> id = HexBytes(text);
    // Only exactly 32 hexadecimal digits (16 bytes) on the first line are taken; any other length
    // gives no identifier.
    if (!id || id->size() != 16) return std::nullopt;
    // Spread the 16 bytes over the identifier's length, each later copy
    // mixed with its position so that no two stretches repeat.
    std::vector<uint8_t> expanded(kExpandedIdSize);
    // For example, byte 20 is the machine-id's byte 4 XOR (0x5A + 20) = 0x6E, while bytes 0 to 15
    // are the machine-id unchanged.
    for (size_t i = 0; i < kExpandedIdSize; ++i)
        expanded[i] = static_cast<uint8_t>((*id)[i % 16] ^ (i < 16 ? 0 : static_cast<uint8_t>(0x5A + i)));
    return expanded;
}

std::optional<uint64_t> ParseAvailableMemory(std::string_view meminfo) {
    constexpr std::string_view kKey = "MemAvailable:";
    // The key counts only at the text's start or right after a newline, so a longer key ending in
    // "MemAvailable:" does not match; at then points at that newline, which the next step skips.
    size_t at = meminfo.starts_with(kKey) ? 0 : meminfo.find(std::string("\n").append(kKey));
    if (at == std::string_view::npos) return std::nullopt;
    if (at != 0) ++at;
    // 32 characters cover the padding and digits; strtoull skips the leading spaces and stops at "
    // kB". For "MemAvailable:    8012345 kB" the result is 8012345 * 1024 = 8204641280 bytes. A
    // line with no digits gives 0, not nullopt.
    const std::string value(meminfo.substr(at + kKey.size(), 32));
    return static_cast<uint64_t>(std::strtoull(value.c_str(), nullptr, 10)) * 1024;
}

// One read of the figure's first page: the kernel makes the whole text at
// each read, and the figure lies in its first lines.
std::optional<uint64_t> AvailablePhysicalMemory() {
    const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[4096];
    ssize_t length;
    // A read broken by a signal before any data arrived is simply tried again.
    do length = read(fd, text, sizeof text);
    while (length < 0 && errno == EINTR);
    close(fd);
    if (length <= 0) return std::nullopt;
    return ParseAvailableMemory(std::string_view(text, static_cast<size_t>(length)));
}

void SetCleanRebootFlag() {}

void SetRebootHook(RebootHook hook) {
    const std::lock_guard lock(gRebootLock);
    gRebootHook = std::move(hook);
}

// The hook is copied under the lock and called after it is released, so the hook may itself call
// SetRebootHook without deadlocking on the non-recursive mutex, and a concurrent replacement
// cannot destroy the function while it runs.
bool RecordReboot(bool clean) {
    RebootHook hook;
    {
        const std::lock_guard lock(gRebootLock);
        hook = gRebootHook;
    }
    if (!hook) return false;
    hook(clean);
    return true;
}

}  // namespace qob::platform
