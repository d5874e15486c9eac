/*
 * Gives a timer id one owner at a time: assignment removes the held source before taking the
 * other's id.
 */
#include "desktop/source_handle.hpp"

namespace tovrin::desktop {

SourceHandle& SourceHandle::operator=(SourceHandle&& other) noexcept {
    if (this != &other) {
        remove();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void SourceHandle::remove() {
    if (id_)
        g_source_remove(std::exchange(id_, 0));
}

} // namespace tovrin::desktop
