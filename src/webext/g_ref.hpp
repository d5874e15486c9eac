#pragma once
// Sole ownership of a GLib reference.
#include <glib-object.h>
#include <memory>

namespace tovrin::webext {

template <class T, auto release> struct Unref {
    void operator()(T* p) const { release(p); }
};
template <class T, auto release = g_object_unref> using Ref = std::unique_ptr<T, Unref<T, release>>;

} // namespace tovrin::webext
