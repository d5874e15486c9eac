// Suspend inhibition over D-Bus: the desktop portal, GNOME's session manager, logind.
#include "awake/keep_awake.hpp"

#include "core/config.hpp"
#include "core/g_ref.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <string>
#include <unistd.h>

namespace tovrin::awake {

namespace {

// The same bit goes into the flags argument of the portal and of GNOME's session manager; logind
// takes words instead.
constexpr guint suspend_flag = 4;
// The calls here block their caller, so this bounds each one. If all three Inhibit calls time out,
// the chain waits 3 x 3000 ms = 9 s, besides connecting to the buses.
constexpr int call_timeout_ms = 3000;
constexpr const char* reason = "Tovrin: работа агента";

using Bus = Ref<GDBusConnection>;

Bus bus(GBusType type) {
    return Bus(g_bus_get_sync(type, nullptr, nullptr));
}

// Owns a portal request, which is named by an object path. Close goes over the connection that
// made the request, which is why the handle keeps both. A failed Close is ignored, as a destructor
// has no caller to tell.
class PortalHandle : public InhibitHandle {
public:
    PortalHandle(Bus conn, std::string path) : conn_(std::move(conn)), path_(std::move(path)) {}
    ~PortalHandle() override {
        const Ref<GVariant, g_variant_unref> closed(g_dbus_connection_call_sync(
            conn_.get(), "org.freedesktop.portal.Desktop", path_.c_str(),
            "org.freedesktop.portal.Request", "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
            call_timeout_ms, nullptr, nullptr));
    }

private:
    Bus conn_;
    std::string path_;
};

// GNOME's session manager knows an inhibit by the number it returned, so that cookie must be
// handed back unchanged to end it.
class GnomeHandle : public InhibitHandle {
public:
    GnomeHandle(Bus conn, guint32 cookie) : conn_(std::move(conn)), cookie_(cookie) {}
    ~GnomeHandle() override {
        const Ref<GVariant, g_variant_unref> uninhibited(g_dbus_connection_call_sync(
            conn_.get(), "org.gnome.SessionManager", "/org/gnome/SessionManager",
            "org.gnome.SessionManager", "Uninhibit", g_variant_new("(u)", cookie_), nullptr,
            G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr));
    }

private:
    Bus conn_;
    guint32 cookie_;
};

// Takes ownership of the descriptor. logind keeps the inhibit for as long as the descriptor is
// open, so closing it is the whole release and needs no bus call.
class LogindHandle : public InhibitHandle {
public:
    explicit LogindHandle(int fd) : fd_(fd) {}
    ~LogindHandle() override { ::close(fd_); }

private:
    int fd_;
};

std::unique_ptr<InhibitHandle> via_portal() {
    Bus conn = bus(G_BUS_TYPE_SESSION);
    if (!conn)
        return nullptr;
    GVariantBuilder opts;
    g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&opts, "{sv}", "reason", g_variant_new_string(reason));
    g_autoptr(GVariant) r = g_dbus_connection_call_sync(
        conn.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Inhibit", "Inhibit",
        g_variant_new("(sua{sv})", "", suspend_flag, &opts), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr);
    // No reply, for example when no portal is running, yields nullptr, and inhibit_suspend moves
    // on to the next service.
    if (!r)
        return nullptr;
    // The & borrows the path from the reply. PortalHandle copies it into a string before the reply
    // is freed on return.
    const gchar* path = nullptr;
    g_variant_get(r, "(&o)", &path);
    return std::make_unique<PortalHandle>(std::move(conn), path);
}

std::unique_ptr<InhibitHandle> via_gnome() {
    Bus conn = bus(G_BUS_TYPE_SESSION);
    if (!conn)
        return nullptr;
    g_autoptr(GVariant) r = g_dbus_connection_call_sync(
        conn.get(), "org.gnome.SessionManager", "/org/gnome/SessionManager",
        "org.gnome.SessionManager", "Inhibit",
        g_variant_new("(susu)", std::string(config::identifier).c_str(), 0u, reason, suspend_flag),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr);
    if (!r)
        return nullptr;
    guint32 cookie = 0;
    g_variant_get(r, "(u)", &cookie);
    return std::make_unique<GnomeHandle>(std::move(conn), cookie);
}

std::unique_ptr<InhibitHandle> via_logind() {
    Bus conn = bus(G_BUS_TYPE_SYSTEM);
    if (!conn)
        return nullptr;
    g_autoptr(GUnixFDList) fds = nullptr;
    g_autoptr(GVariant) r = g_dbus_connection_call_with_unix_fd_list_sync(
        conn.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "idle", "Tovrin", reason, "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &fds, nullptr, nullptr);
    if (!r)
        return nullptr;
    // The reply holds an index into the descriptor list, not a descriptor. g_unix_fd_list_get
    // duplicates the entry, so the handle's copy stays open after the list closes its own.
    gint32 index = 0;
    g_variant_get(r, "(h)", &index);
    const int fd = fds ? g_unix_fd_list_get(fds, index, nullptr) : -1;
    if (fd < 0)
        return nullptr;
    return std::make_unique<LogindHandle>(fd);
}

} // namespace

// The first service to give a handle wins and the later ones are not asked. The result is nullptr
// when logind fails too.
std::unique_ptr<InhibitHandle> inhibit_suspend() {
    if (auto h = via_portal())
        return h;
    if (auto h = via_gnome())
        return h;
    return via_logind();
}

} // namespace tovrin::awake
