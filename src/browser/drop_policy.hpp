#pragma once
// Which navigations a drop on the page starts. Where the page does not take a drop, the
// engine loads the dropped address in the window, and a file's address would then be
// handed to the desktop: such a load is refused without a word.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::shell {

class DropMemory {
public:
    using Clock = std::chrono::steady_clock;
    // The engine's load follows the drop within this time.
    static constexpr std::chrono::seconds window{3};

    // The addresses a drop offered (text/uri-list), at `now`; they replace earlier ones.
    void dropped(std::vector<std::string> addresses, Clock::time_point now);
    // Whether a navigation the page did not start (no link, form or script of its own)
    // to `address` at `now` is the engine's load of a drop.
    bool is_drop_load(std::string_view address, Clock::time_point now) const;

private:
    std::vector<std::string> addresses_;
    Clock::time_point at_{};
};

} // namespace tovrin::shell
