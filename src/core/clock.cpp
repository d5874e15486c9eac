/*
 * Turns clock readings into whole milliseconds, rounding down: 1 s and 1999999 ns give 1001.
 */
#include "core/clock.hpp"

namespace tovrin {

uint64_t to_ms(const timespec& ts) {
    // A negative count would wrap to a huge unsigned number.
    if (ts.tv_sec < 0)
        return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

uint64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return to_ms(ts);
}

} // namespace tovrin
