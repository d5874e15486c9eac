/*
 * Switches the single held inhibit under a mutex, so repeated calls with the same value change
 * nothing.
 */
#include "awake/keep_awake.hpp"

#include "core/log.hpp"

namespace tovrin::awake {

void KeepAwake::set(bool on) {
    std::unique_ptr<InhibitHandle> released;
    {
        std::lock_guard g(lock_);
        if (!on) {
            if (held_) {
                released = std::move(*held_);
                log::info("keep-awake released");
            }
            held_.reset();
        } else if (!held_) {
            // A null result still counts as on, so the chain is not asked again until keep-awake
            // has been switched off.
            held_ = inhibitor_();
            log::info(*held_ ? "keep-awake taken" : "keep-awake: no inhibitor answered");
        }
    }
    // `released` ends its request here, outside the lock.
}

bool KeepAwake::on() const {
    std::lock_guard g(lock_);
    return held_.has_value();
}

} // namespace tovrin::awake
