// platform/environment.cpp
// The switches of the environment and the report of a value not understood.

#include "platform/environment.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace qob::platform {

namespace {

// Only the ASCII letters A to Z are folded to lower case; every other byte must match exactly, and
// a length mismatch fails at once, so a value with a trailing space, such as "yes ", is never a
// match.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// The yes spellings are tried before the no spellings, and an empty value matches neither, so it
// gives nullopt.
std::optional<bool> ParseYesNo(std::string_view value) {
    for (std::string_view yes : {"1", "true", "yes", "on"})
        if (SameIgnoringCase(value, yes)) return true;
    for (std::string_view no : {"0", "false", "no", "off"})
        if (SameIgnoringCase(value, no)) return false;
    return std::nullopt;
}

bool SwitchFromEnvironment(const char* name, bool fallback) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one both give the fallback silently, without a report.
    if (!value || !*value) return fallback;
    if (const std::optional<bool> parsed = ParseYesNo(value)) return *parsed;
    ReportUnusableSetting(name, value, "yes or no (1, true, yes, on; 0, false, no, off)",
                          fallback ? "taken as yes" : "taken as no");
    return fallback;
}

void ReportUnusableSetting(const char* name, std::string_view value, std::string_view wanted,
                           std::string_view instead) {
    // Function-local statics shared by every caller: the mutex guards the set of names already
    // reported across threads.
    static std::mutex lock;
    static std::set<std::string> reported;
    {
        std::lock_guard guard(lock);
        // The set is keyed by name alone, so a later, different bad value for the same variable
        // prints nothing; the line itself is written outside the lock.
        if (!reported.insert(name).second) return;
    }
    const std::string line = std::string(name) + ": \"" + std::string(value) + "\" is not understood: " +
                             std::string(wanted) + "; " + std::string(instead) + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace qob::platform
