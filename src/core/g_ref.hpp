#pragma once
// Sole ownership of a GLib object or boxed value, for members and containers; locals use
// g_autoptr and g_autofree. `release` is the value's own free function.
#include <glib-object.h>
#include <memory>

namespace tovrin {

template <class T, auto release> struct Unref {
    void operator()(T* p) const { release(p); }
};
template <class T, auto release = g_object_unref> using Ref = std::unique_ptr<T, Unref<T, release>>;

} // namespace tovrin
