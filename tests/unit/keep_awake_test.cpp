// Keep-awake against a private session bus with a fake desktop portal.
#include "awake/keep_awake.hpp"

#include <atomic>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <mutex>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <thread>

using namespace tovrin;
using namespace tovrin::awake;

namespace {

// The code picks interfaces by position, so Inhibit has to stay first in this text and Request
// second.
constexpr const char* portal_xml = R"(<node>
  <interface name="org.freedesktop.portal.Inhibit">
    <method name="Inhibit">
      <arg type="s" name="window" direction="in"/><arg type="u" name="flags" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
  </interface>
</node>)";

// A private dbus-daemon and a portal that records Inhibit and Close.
class FakePortal {
public:
    // Starts the bus, points this process at it through the environment, then serves the portal
    // from its own thread and main context. It returns only after that thread has registered the
    // object and asked for the portal name, so a KeepAwake has to be built after the portal.
    FakePortal() {
        // With --fork the launcher exits once the daemon is in the background, so pclose does not
        // wait for the bus itself; address and pid arrive as one line each.
        FILE* p = ::popen("dbus-daemon --session --print-address=1 --print-pid=1 --fork", "r");
        char addr[512] = {}, pid[32] = {};
        EXPECT_TRUE(p && fgets(addr, sizeof addr, p) && fgets(pid, sizeof pid, p));
        ::pclose(p);
        address_ = addr;
        // fgets keeps the newline, which must not become part of the address.
        address_.erase(address_.find_last_not_of("\n") + 1);
        daemon_ = std::atoi(pid);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent", 1);
        info_ = g_dbus_node_info_new_for_xml(portal_xml, nullptr);
        ctx_ = g_main_context_new();
        loop_ = g_main_loop_new(ctx_, FALSE);
        thread_ = std::thread([this] {
            // GDBus delivers method calls to the context that is the thread default when an object
            // is registered, so this must precede the registration for loop_ to dispatch them.
            g_main_context_push_thread_default(ctx_);
            conn_ = g_dbus_connection_new_for_address_sync(
                address_.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            static const GDBusInterfaceVTable vtable = {method_call, nullptr, nullptr, {}};
            g_dbus_connection_register_object(conn_, "/org/freedesktop/portal/desktop",
                                              info_->interfaces[0], &vtable, this, nullptr,
                                              nullptr);
            GVariant* r = g_dbus_connection_call_sync(
                conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), nullptr,
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (r)
                g_variant_unref(r);
            ready_ = true;
            g_main_loop_run(loop_);
            g_object_unref(conn_);
            g_main_context_pop_thread_default(ctx_);
        });
        // Without this wait the first Inhibit call could reach the bus before the portal name has
        // an owner.
        while (!ready_)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~FakePortal() {
        // The thread uses the loop, the context and the interface data until it has joined, so
        // they are released only afterwards; it drops conn_ itself.
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(ctx_);
        g_dbus_node_info_unref(info_);
        ::kill(daemon_, SIGTERM);
    }
    std::vector<std::string> events() {
        // Calls are recorded on the portal's thread, so the test gets a copy taken under the lock.
        std::lock_guard g(lock_);
        return events_;
    }

private:
    // Serves both interfaces, on the main object and on the request objects; the method name alone
    // tells Inhibit from Close.
    static void method_call(GDBusConnection* conn, const gchar*, const gchar* path, const gchar*,
                            const gchar* method, GVariant* params, GDBusMethodInvocation* inv,
                            gpointer data) {
        auto* self = static_cast<FakePortal*>(data);
        std::lock_guard g(self->lock_);
        if (std::string(method) == "Inhibit") {
            guint32 flags = 0;
            g_variant_get(params, "(&su@a{sv})", nullptr, &flags, nullptr);
            std::string handle =
                "/org/freedesktop/portal/desktop/request/t" + std::to_string(++self->count_);
            static const GDBusInterfaceVTable vtable = {method_call, nullptr, nullptr, {}};
            // The request object exists before the reply carries its path out, so a Close sent on
            // receipt finds a handler.
            g_dbus_connection_register_object(conn, handle.c_str(), self->info_->interfaces[1],
                                              &vtable, self, nullptr, nullptr);
            self->events_.push_back("inhibit " + std::to_string(flags) + " " + handle);
            g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", handle.c_str()));
        } else {
            // The path is that of the request object, so the record shows which handle was closed.
            self->events_.push_back(std::string("close ") + path);
            g_dbus_method_invocation_return_value(inv, nullptr);
        }
    }

    std::string address_;
    pid_t daemon_ = 0;
    GDBusNodeInfo* info_;
    GMainContext* ctx_;
    GMainLoop* loop_;
    GDBusConnection* conn_ = nullptr;
    std::thread thread_;
    std::atomic<bool> ready_{false};
    std::mutex lock_;
    std::vector<std::string> events_;
    int count_ = 0;
};

const std::string req = "/org/freedesktop/portal/desktop/request/t";

} // namespace

// Repeating the current state sends nothing. The events are read without a wait, so Close must
// have been handled by the time set returns.
TEST(KeepAwake, OnOnOffTakesOneInhibitAndReleasesIt) {
    FakePortal portal;
    KeepAwake awake;
    awake.set(true);
    awake.set(true);
    EXPECT_TRUE(awake.on());
    awake.set(false);
    EXPECT_FALSE(awake.on());
    awake.set(false);
    EXPECT_EQ(portal.events(),
              (std::vector<std::string>{"inhibit 4 " + req + "1", "close " + req + "1"}));
}

// The fake numbers its handles from 1, so the second round must close t2, not the already released
// t1.
TEST(KeepAwake, OnOffOnReleasesEachOnce) {
    FakePortal portal;
    KeepAwake awake;
    awake.set(true);
    awake.set(false);
    awake.set(true);
    awake.set(false);
    EXPECT_EQ(portal.events(),
              (std::vector<std::string>{"inhibit 4 " + req + "1", "close " + req + "1",
                                        "inhibit 4 " + req + "2", "close " + req + "2"}));
}

// The factory yields no handle, yet on() still reports the requested state. Just one call is
// expected: set(false) while already off does not ask, and the second set(true) does not retry.
TEST(KeepAwake, NoInhibitorStillTracksState) {
    int calls = 0;
    KeepAwake awake([&calls]() -> std::unique_ptr<InhibitHandle> {
        ++calls;
        return nullptr;
    });
    awake.set(false);
    awake.set(true);
    awake.set(true);
    EXPECT_TRUE(awake.on());
    EXPECT_EQ(calls, 1);
}
