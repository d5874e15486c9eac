/*
 * Disconnects a signal handler when its link ends, unless the instance went first.
 */
#include "desktop/signal_connection.hpp"

namespace tovrin::desktop {

SignalConnection::SignalConnection(gpointer instance, gulong id)
    : link_(std::make_unique<Link>(instance, id)) {}

SignalConnection::Link::Link(gpointer instance, gulong id) : instance(G_OBJECT(instance)), id(id) {
    // GLib nulls `instance` through this address, so the Link must stay where it was allocated.
    g_object_add_weak_pointer(this->instance, reinterpret_cast<gpointer*>(&this->instance));
}

SignalConnection::Link::~Link() {
    if (!instance)
        return;
    g_signal_handler_disconnect(instance, id);
    g_object_remove_weak_pointer(instance, reinterpret_cast<gpointer*>(&instance));
}

} // namespace tovrin::desktop
