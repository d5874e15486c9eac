#pragma once
// Which navigations a drop on the page starts. Where the page does not take a drop, the
// engine loads the dropped address in the window, and a file's address would then be
// handed to the desktop: such a load is refused without a word.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::browser {

class DropMemory {
public:
    using Clock = std::chrono::steady_clock;
    // The engine's load follows the drop within this time.
    static constexpr std::chrono::seconds window{3};

    // The addresses a drag over the page offers (text/uri-list); the engine asks for them
    // while the pointer moves and may ask again at the drop.
    void offered(std::vector<std::string> addresses);
    // The drop itself, at `now`.
    void dropped(Clock::time_point now);
    // Whether a navigation the page did not start (no link, form or script of its own)
    // to `address` at `now` is the engine's load of the last drop.
    bool is_drop_load(std::string_view address, Clock::time_point now) const;

private:
    std::vector<std::string> addresses_;
    std::optional<Clock::time_point> dropped_;
};

} // namespace tovrin::browser
