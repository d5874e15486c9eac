#pragma once
// When a page whose web process ended comes back by itself.
#include <chrono>
#include <optional>

namespace tovrin::navigation {

enum class AfterCrash { Reload, ShowBar };

class ReloadPolicy {
public:
    using Clock = std::chrono::steady_clock;
    // A crash loop within this time of the last reload is left to the user.
    static constexpr std::chrono::seconds crash_window{60};

    AfterCrash on_process_ended(Clock::time_point now) const;
    void reloaded(Clock::time_point now) { last_reload_ = now; }

private:
    std::optional<Clock::time_point> last_reload_;
};

} // namespace tovrin::navigation
