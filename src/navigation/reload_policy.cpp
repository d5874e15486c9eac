/*
 * Picks reload or bar after a crash: 59 seconds after a reload shows the bar, 60 reloads.
 */
#include "navigation/reload_policy.hpp"

namespace tovrin::navigation {

AfterCrash ReloadPolicy::on_process_ended(Clock::time_point now) const {
    if (last_reload_ && now - *last_reload_ < crash_window)
        return AfterCrash::ShowBar;
    return AfterCrash::Reload;
}

} // namespace tovrin::navigation
