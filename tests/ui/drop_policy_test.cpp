/*
 * Feeds DropMemory a drag's addresses, then the time of the drop, and asks at chosen moments
 * whether a load is the result of that drop. The times are passed in as arguments, so the cases
 * need no waiting.
 */
#include "browser/drop_policy.hpp"

#include <gtest/gtest.h>

using tovrin::browser::DropMemory;

TEST(DropPolicy, RefusesOnlyTheLoadOfWhatWasDropped) {
    using std::chrono::milliseconds;
    const auto t0 = DropMemory::Clock::time_point{} + std::chrono::hours(1);
    DropMemory m;
    m.offered({"file:///tmp/a.txt", "file:///tmp/b"});
    EXPECT_FALSE(m.is_drop_load("file:///tmp/a.txt", t0)) << "a drag that has not dropped";
    // The pointer lingers over the page before the drop.
    m.dropped(t0 + std::chrono::seconds(10));
    const auto drop = t0 + std::chrono::seconds(10);
    struct Case {
        const char* what;
        const char* address;
        DropMemory::Clock::time_point at;
        bool refused;
    };
    // The same address gets different answers by time: refused 50 ms after the drop, allowed 10 s
    // after it and 1 ms before it.
    const Case cases[] = {
        {"the dropped file, at once", "file:///tmp/a.txt", drop + milliseconds(50), true},
        {"the second of two", "file:///tmp/b", drop + milliseconds(50), true},
        {"another address", "https://tovrin.ru/", drop + milliseconds(50), false},
        {"the dropped file, long after", "file:///tmp/a.txt", drop + std::chrono::seconds(10),
         false},
        {"before the drop", "file:///tmp/a.txt", drop - milliseconds(1), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.is_drop_load(c.address, c.at), c.refused) << c.what;
    // A new offer replaces the list, so the old file loads even 60 ms after its drop.
    m.offered({"https://example.com/"});
    EXPECT_FALSE(m.is_drop_load("file:///tmp/a.txt", drop + milliseconds(60)))
        << "a later drag's addresses replace the earlier";
}
