// platform/environment.h
// Reading the QOB_* settings of the environment: switches that take the
// usual spellings of yes and no, and one line on standard error for a value
// that is not understood.
#pragma once

#include <optional>
#include <string_view>

namespace qob::platform {

// "1", "true", "yes", "on" are yes; "0", "false", "no", "off" are no, in any
// case; anything else is not understood.
[[nodiscard]] std::optional<bool> ParseYesNo(std::string_view value);

// The switch the variable sets: the fallback when it is unset or empty, and
// when its value is not understood, which is then reported in one line on
// standard error.
[[nodiscard]] bool SwitchFromEnvironment(const char* name, bool fallback);

// The one line on standard error for a value that cannot be used:
// "NAME: "value" is not understood: <what is wanted>; <what is done instead>".
// A variable read again and again is reported the first time only.
void ReportUnusableSetting(const char* name, std::string_view value, std::string_view wanted,
                           std::string_view instead);

}  // namespace qob::platform
