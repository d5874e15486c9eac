#pragma once
// A signal handler with one owner: the handle disconnects it when it goes, and forgets it
// when the object that emits the signal goes first.
#include <glib-object.h>
#include <memory>

namespace tovrin::desktop {

class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id);

    void disconnect() { link_.reset(); }

private:
    struct Link {
        Link(gpointer instance, gulong id);
        Link(const Link&) = delete;
        Link& operator=(const Link&) = delete;
        ~Link();

        GObject* instance; // cleared by GObject when it is finalized
        gulong id;
    };

    std::unique_ptr<Link> link_; // on the heap, where the weak pointer stays put
};

namespace detail {

// The C callback GObject calls for `method`: the instance and the signal's arguments,
// then the receiver.
template <auto method> struct Trampoline;
template <class C, class R, class... Args, R (C::*method)(Args...)> struct Trampoline<method> {
    static R call(Args... args, gpointer receiver) {
        return (static_cast<C*>(receiver)->*method)(args...);
    }
};

} // namespace detail

// Connects `signal` of `instance` to `method` of `receiver`, which takes what a handler
// of the signal takes but the user data.
template <auto method, class C>
[[nodiscard]] SignalConnection connect(gpointer instance, const char* signal, C* receiver,
                                       GConnectFlags flags = G_CONNECT_DEFAULT) {
    return {instance,
            g_signal_connect_data(instance, signal, G_CALLBACK(detail::Trampoline<method>::call),
                                  receiver, nullptr, flags)};
}

} // namespace tovrin::desktop
