#pragma once
// A GLib timer with one owner: the handle removes it when it goes, so it never fires on
// an object that is gone.
#include "desktop/signal_connection.hpp"

#include <glib.h>
#include <utility>

namespace tovrin::desktop {

class SourceHandle {
public:
    SourceHandle() = default;
    explicit SourceHandle(guint id) : id_(id) {}
    SourceHandle(SourceHandle&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    SourceHandle& operator=(SourceHandle&& other) noexcept;
    ~SourceHandle() { remove(); }

    explicit operator bool() const { return id_ != 0; }
    void remove();
    // For a callback about to return G_SOURCE_REMOVE: GLib drops the source itself.
    void forget() { id_ = 0; }

private:
    guint id_ = 0;
};

// Calls `method` of `receiver` every `seconds` while it returns G_SOURCE_CONTINUE.
template <auto method, class C>
[[nodiscard]] SourceHandle every_seconds(guint seconds, C* receiver) {
    return SourceHandle(g_timeout_add_seconds(seconds, detail::Trampoline<method>::call, receiver));
}

} // namespace tovrin::desktop
