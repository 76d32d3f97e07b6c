// tests/platform/device_info_test.cpp
// The available-memory figure: read from the text the kernel gives, and from
// this machine's own.
#include "platform/device_info.h"

#include <gtest/gtest.h>

#include <optional>

namespace qob::platform {
namespace {

TEST(ParseAvailableMemory, TakesTheFigureOfItsOwnLineInBytes) {
    struct Case {
        const char* text;
        std::optional<uint64_t> bytes;
    };
    const Case kCases[] = {
        {"MemTotal:       24682192 kB\nMemFree:         1000 kB\nMemAvailable:   12345 kB\nBuffers: 1 kB\n",
         uint64_t{12345} * 1024},
        {"MemAvailable: 7 kB\n", uint64_t{7} * 1024},
        {"MemAvailable:0 kB", uint64_t{0}},
        {"MemTotal: 5 kB\nMemAvailable:   17179869184 kB", uint64_t{17179869184} * 1024},
        // Only a line's own start names the figure.
        {"NotMemAvailable: 99 kB\nMemAvailable: 3 kB\n", uint64_t{3} * 1024},
        {"NotMemAvailable: 99 kB\n", std::nullopt},
        {"MemTotal: 5 kB\nMemFree: 4 kB\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : kCases) EXPECT_EQ(ParseAvailableMemory(c.text), c.bytes) << c.text;
}

TEST(AvailablePhysicalMemory, ThisMachineGivesAFigure) {
    const std::optional<uint64_t> available = AvailablePhysicalMemory();
    ASSERT_TRUE(available.has_value());
    EXPECT_GT(*available, 0u);
    EXPECT_EQ(*available % 1024, 0u);
}

}  // namespace
}  // namespace qob::platform
