#include "awake/keep_awake.hpp"

namespace tovrin {

void KeepAwake::set(bool on) {
    std::unique_ptr<InhibitHandle> released;
    {
        std::lock_guard g(lock_);
        if (!on) {
            if (held_)
                released = std::move(*held_);
            held_.reset();
        } else if (!held_) {
            held_ = inhibitor_();
        }
    }
    // `released` ends its request here, outside the lock.
}

bool KeepAwake::on() const {
    std::lock_guard g(lock_);
    return held_.has_value();
}

} // namespace tovrin
