#include "browser/drop_policy.hpp"

#include <algorithm>

namespace tovrin::shell {

void DropMemory::dropped(std::vector<std::string> addresses, Clock::time_point now) {
    addresses_ = std::move(addresses);
    at_ = now;
}

bool DropMemory::is_drop_load(std::string_view address, Clock::time_point now) const {
    if (now < at_ || now - at_ > window)
        return false;
    return std::ranges::find(addresses_, address) != addresses_.end();
}

} // namespace tovrin::shell
