#include "browser/drop_policy.hpp"

#include <gtest/gtest.h>

using tovrin::shell::DropMemory;

TEST(DropPolicy, RefusesOnlyTheLoadOfWhatWasDropped) {
    const auto t0 = DropMemory::Clock::time_point{} + std::chrono::hours(1);
    DropMemory m;
    EXPECT_FALSE(m.is_drop_load("file:///tmp/a.txt", t0)) << "before any drop";
    m.dropped({"file:///tmp/a.txt", "file:///tmp/b"}, t0);
    struct Case {
        const char* what;
        const char* address;
        std::chrono::milliseconds after;
        bool refused;
    };
    const Case cases[] = {
        {"the dropped file, at once", "file:///tmp/a.txt", std::chrono::milliseconds(50), true},
        {"the second of two", "file:///tmp/b", std::chrono::milliseconds(50), true},
        {"another address", "https://tovrin.ru/", std::chrono::milliseconds(50), false},
        {"the dropped file, long after", "file:///tmp/a.txt", std::chrono::seconds(10), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.is_drop_load(c.address, t0 + c.after), c.refused) << c.what;
    m.dropped({"https://example.com/"}, t0 + std::chrono::seconds(1));
    EXPECT_FALSE(m.is_drop_load("file:///tmp/a.txt", t0 + std::chrono::seconds(1)))
        << "a later drop replaces the earlier";
}
