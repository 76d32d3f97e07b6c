// tests/platform/environment_test.cpp
// The switches of the environment in their usual spellings, and the one line
// on standard error for a value that is not understood, given once a variable.

#include "platform/environment.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/temp_directory.h"

namespace qob::platform {
namespace {

// Case is ignored ("YES", "On", "OFF"), but the match must be exact: a trailing space, a single
// letter, a number other than 0 or 1, a near word like "onn" and the empty string all give no
// answer.
TEST(EnvironmentTest, YesAndNoInTheirUsualSpellings) {
    struct Case {
        const char* value;
        std::optional<bool> parsed;
    };
    const Case kCases[] = {
        {"1", true},          {"true", true},  {"YES", true},          {"On", true},    {"0", false},
        {"false", false},     {"No", false},   {"OFF", false},         {"", std::nullopt}, {"2", std::nullopt},
        {"yes ", std::nullopt}, {"y", std::nullopt}, {"headless", std::nullopt}, {"onn", std::nullopt},
    };
    for (const Case& c : kCases) EXPECT_EQ(ParseYesNo(c.value), c.parsed) << '"' << c.value << '"';
}

TEST(EnvironmentTest, ASwitchNotUnderstoodIsReportedOnceAndTakesTheFallback) {
    struct Case {
        const char* name;
        const char* value;  // null: unset
        bool fallback;
        bool result;
        const char* report;
    };
    // An unset variable and an empty one both take the fallback without a word. Only a value that
    // is set and not understood ("maybe") prints the report, and the result is then the fallback
    // (false here), which the report names "no".
    const Case kCases[] = {
        {"QOB_TEST_SWITCH_UNSET", nullptr, true, true, ""},
        {"QOB_TEST_SWITCH_EMPTY", "", false, false, ""},
        {"QOB_TEST_SWITCH_YES", "yes", false, true, ""},
        {"QOB_TEST_SWITCH_OFF", "off", true, false, ""},
        {"QOB_TEST_SWITCH_BAD", "maybe", false, false,
         "QOB_TEST_SWITCH_BAD: \"maybe\" is not understood: yes or no (1, true, yes, on; 0, false, no, off); "
         "taken as no\n"},
    };
    for (const Case& c : kCases) {
        qob::testing::ScopedEnvironment setting(c.name, c.value);
        // Each variable is read twice with the value unchanged. The report must come on the first
        // reading only, so the second capture has to be empty.
        for (int reading = 0; reading < 2; ++reading) {
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(SwitchFromEnvironment(c.name, c.fallback), c.result) << c.name;
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), reading == 0 ? c.report : "")
                << c.name << ", reading " << reading;
        }
    }
}

}  // namespace
}  // namespace qob::platform
