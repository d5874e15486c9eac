/*
 * Runs one PackageKit install as a blocking call on the calling thread. packagekit_install sets up
 * a private main context and bus connection, has the daemon create a transaction object,
 * subscribes to that object's signals, and then sends SetHints and InstallFiles. From there the
 * thread turns its own context until on_signal records Finished or on_daemon_vanished finds the
 * service gone; both write into one Transaction on this thread's stack. A failed bus call becomes
 * text through bus_failure, a finished transaction through packagekit_failure.
 */
#include "update/packagekit.hpp"

#include "core/g_ref.hpp"
#include "core/log.hpp"
#include "update/packagekit_reason.hpp"

#include <gio/gio.h>

namespace tovrin::update {

namespace {

constexpr const char* pk_name = "org.freedesktop.PackageKit";
constexpr const char* pk_path = "/org/freedesktop/PackageKit";
constexpr const char* transaction_iface = "org.freedesktop.PackageKit.Transaction";
// Local files come from no signed repository: no ONLY_TRUSTED. The minisign check of the
// download is what vouches for the file.
constexpr guint64 transaction_flags = 0;

// A main context of this thread's own, so the transaction's signals come here and not to
// the application's main loop.
class ThreadContext {
public:
    ThreadContext() : context_(g_main_context_new()) {
        g_main_context_push_thread_default(context_.get());
    }
    // Runs whatever is already queued, without blocking, while the context is still the thread's
    // default. The pop must happen on the thread that pushed, so the object has to live and die on
    // one thread.
    ~ThreadContext() {
        while (g_main_context_iteration(context_.get(), FALSE)) {
        }
        g_main_context_pop_thread_default(context_.get());
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
    // TRUE blocks until a source is ready, so a loop around this sleeps between signals instead of
    // spinning.
    void iterate() { g_main_context_iteration(context_.get(), TRUE); }

private:
    Ref<GMainContext, g_main_context_unref> context_;
};

// Takes the error.
std::string bus_failure(GError* taken) {
    g_autoptr(GError) error = taken;
    // The name is read before the strip, because the strip cuts off the message prefix it may be
    // decoded from: "GDBus.Error:org.example.Failed: no" gives the name org.example.Failed and
    // leaves "no". A local failure has no remote name and passes "".
    g_autofree gchar* remote = g_dbus_error_get_remote_error(error);
    g_dbus_error_strip_remote_error(error);
    return packagekit_bus_failure(remote ? remote : "", error->message);
}

// A connection of its own, closed when done, rather than the process's shared one.
Result<Ref<GDBusConnection>> system_bus() {
    GError* error = nullptr;
    g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!address)
        return fail(bus_failure(error));
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus)
        return fail(bus_failure(error));
    return Ref<GDBusConnection>(bus);
}

// Sends one method call and waits for its reply. The -1 is GDBus's default timeout and bounds the
// reply alone; the install's own progress and end come later as signals. `object_path` is written
// only when the reply is a single object path.
Result<void> call(GDBusConnection* bus, const char* path, const char* iface, const char* method,
                  GVariant* args, std::string* object_path = nullptr) {
    GError* error = nullptr;
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_sync(bus, pk_name, path, iface, method, args, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply)
        return fail(bus_failure(error));
    if (object_path && g_variant_is_of_type(reply, G_VARIANT_TYPE("(o)"))) {
        // "&o" borrows from `reply`, so the path is copied into the string before `reply` is
        // freed.
        const gchar* p = nullptr;
        g_variant_get(reply, "(&o)", &p);
        *object_path = p;
    }
    return {};
}

// Shared by the signal callbacks and the waiting loop. It needs no lock: the callbacks are
// dispatched by the same thread that reads the flags.
struct Transaction {
    const std::function<void(unsigned)>* percent;
    PackageKitOutcome outcome;
    bool finished = false;
    bool daemon_gone = false;
};

// The caller has checked the type, which g_variant_get requires. `value` is reported only when
// Percentage is among the changes and is a uint32.
void on_property_changes(Transaction& t, GVariant* params) {
    const gchar* iface = nullptr;
    g_autoptr(GVariant) changed = nullptr;
    g_variant_get(params, "(&s@a{sv}@as)", &iface, &changed, nullptr);
    guint32 value = 0;
    if (g_variant_lookup(changed, "Percentage", "u", &value))
        (*t.percent)(value);
}

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* name,
               GVariant* params, gpointer data) {
    auto& t = *static_cast<Transaction*>(data);
    const std::string_view signal = name;
    if (std::string_view(iface) == "org.freedesktop.DBus.Properties") {
        if (signal == "PropertiesChanged" &&
            g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)")))
            on_property_changes(t, params);
        return;
    }
    if (signal == "ErrorCode" && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
        guint32 code = 0;
        const gchar* details = nullptr;
        g_variant_get(params, "(u&s)", &code, &details);
        log::info("PackageKit error " + std::to_string(code) + ": " + details);
        // A later ErrorCode is logged but does not replace the first: 5 "a" followed by 8 "b"
        // leaves error 5 with details "a".
        if (!t.outcome.error) {
            t.outcome.error = code;
            t.outcome.details = details;
        }
    } else if (signal == "ItemProgress" && g_variant_is_of_type(params, G_VARIANT_TYPE("(suu)"))) {
        guint32 status = 0, value = 0;
        g_variant_get(params, "(&suu)", nullptr, &status, &value);
        (*t.percent)(value);
    } else if (signal == "Finished" && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
        g_variant_get(params, "(uu)", &t.outcome.exit, nullptr);
        // Ends the wait, whatever the exit value; packagekit_failure judges that afterwards.
        t.finished = true;
    }
}

// Without this a daemon that dies mid-install would never send Finished and the loop would wait
// forever.
void on_daemon_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<Transaction*>(data)->daemon_gone = true;
}

} // namespace

Result<void> packagekit_install(const std::filesystem::path& package,
                                const std::function<void(unsigned)>& percent) {
    // Comes before the bus and the subscriptions: GDBus delivers to the context that is the
    // thread's default when a subscription is made.
    ThreadContext context;
    auto bus = TRY(system_bus());
    std::string path;
    if (auto made = call(bus.get(), pk_path, pk_name, "CreateTransaction", nullptr, &path); !made)
        return made;
    Transaction t{&percent, {}, false, false};
    GDBusConnection* c = bus.get();
    // Subscribed before InstallFiles goes out, so an early Finished cannot be missed. The null
    // interface and member let PropertiesChanged through along with the transaction's own signals.
    guint signals =
        g_dbus_connection_signal_subscribe(c, pk_name, nullptr, nullptr, path.c_str(), nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_signal, &t, nullptr);
    guint watch = g_bus_watch_name_on_connection(c, pk_name, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                 on_daemon_vanished, &t, nullptr);
    // Interactive: polkit may ask the user for the administrator's password.
    const gchar* hints[] = {"interactive=true", nullptr};
    auto started =
        call(c, path.c_str(), transaction_iface, "SetHints", g_variant_new("(^as)", hints));
    // `files` holds a bare pointer into this string, so it needs a name that outlives the call.
    // "^as" reads up to the closing nullptr.
    const std::string file = package.string();
    const gchar* files[] = {file.c_str(), nullptr};
    if (started)
        started = call(c, path.c_str(), transaction_iface, "InstallFiles",
                       g_variant_new("(t^as)", transaction_flags, files));
    while (started && !t.finished && !t.daemon_gone)
        context.iterate();
    // Every path after the subscriptions comes through here, a failed SetHints or InstallFiles
    // included, because both registrations hold the address of `t`.
    g_bus_unwatch_name(watch);
    g_dbus_connection_signal_unsubscribe(c, signals);
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    if (!started)
        return started;
    // Finished wins when the daemon also vanished: only an end without it counts as interrupted.
    if (!t.finished)
        return fail("установщик PackageKit прервал работу");
    if (auto failure = packagekit_failure(t.outcome))
        return fail(*failure);
    return {};
}

} // namespace tovrin::update
