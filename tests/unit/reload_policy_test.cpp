/*
 * Checks what ReloadPolicy answers when a process ends, given either no earlier reload or one at a
 * chosen distance before a fixed moment.
 */
#include "navigation/reload_policy.hpp"

#include <gtest/gtest.h>

using namespace tovrin::navigation;
using namespace std::chrono_literals;

TEST(ReloadPolicy, SecondEndWithinAMinuteOfAReloadShowsTheBar) {
    const auto t0 = ReloadPolicy::Clock::time_point{} + 1000s;
    // The limit itself no longer counts as recent: 59 s shows the bar, 60 s reloads again.
    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> reloaded_ago;
        AfterCrash want;
    } cases[] = {
        {"first end", std::nullopt, AfterCrash::Reload},
        {"just after a reload", 1s, AfterCrash::ShowBar},
        {"59 s after", 59s, AfterCrash::ShowBar},
        {"a minute after", 60s, AfterCrash::Reload},
        {"long after", 3600s, AfterCrash::Reload},
    };
    for (const auto& c : cases) {
        ReloadPolicy policy;
        if (c.reloaded_ago)
            policy.reloaded(t0 - *c.reloaded_ago);
        EXPECT_EQ(policy.on_process_ended(t0), c.want) << c.name;
    }
}
