/*
 * Remembers the last offered addresses and the time of the last drop; a load is the drop's when
 * its address is among them and the time fits.
 */
#include "browser/drop_policy.hpp"

#include <algorithm>

namespace tovrin::browser {

void DropMemory::offered(std::vector<std::string> addresses) {
    addresses_ = std::move(addresses);
}

void DropMemory::dropped(Clock::time_point now) {
    dropped_ = now;
}

bool DropMemory::is_drop_load(std::string_view address, Clock::time_point now) const {
    if (!dropped_ || now < *dropped_ || now - *dropped_ > window)
        return false;
    return std::ranges::find(addresses_, address) != addresses_.end();
}

} // namespace tovrin::browser
