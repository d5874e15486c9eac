#include "app/application.hpp"

#include "app/program.hpp"
#include "core/config.hpp"
#include "core/g_ref.hpp"
#include "page/sandbox.hpp"

#include <iostream>

namespace tovrin::app {

namespace {

constexpr const char* cannot_start = "Tovrin: не удалось запустить приложение: ";

struct Instance {
    std::unique_ptr<Program> program;
    int status = 0;
};

// Gives up the application's name on the session bus, so that the process started in
// this one's place after an update does not hand over to it. Safe from any thread.
std::function<void()> name_releaser(GtkApplication* app) {
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app));
    if (!bus)
        return [] {};
    return [bus = G_DBUS_CONNECTION(g_object_ref(bus))] {
        const std::string id(config::identifier);
        const Ref<GVariant, g_variant_unref> reply(g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReleaseName", g_variant_new("(s)", id.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr));
    };
}

// The first activation builds the program; a later one (a second launch) shows it.
void activate(GtkApplication* app, gpointer data) {
    auto& instance = *static_cast<Instance*>(data);
    if (instance.program)
        return gtk_window_present(instance.program->window());
    auto program = Program::start(app, name_releaser(app));
    if (!program) {
        std::cerr << cannot_start << program.error() << "\n";
        instance.status = 1;
        return;
    }
    instance.program = std::move(*program);
}

} // namespace

int run(int argc, char** argv) {
    page::probe_sandbox_early();
    if (!gtk_init_check(&argc, &argv)) {
        std::cerr << cannot_start << "cannot open display\n";
        return 1;
    }
    // The name the desktop shows with the app's notifications.
    g_set_application_name(std::string(config::product_name).c_str());
    const std::string id(config::identifier);
    Instance instance;
    g_autoptr(GtkApplication) app = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(activate), &instance);
    // The command line was read already; the application gets none of it.
    const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    instance.program.reset();
    g_clear_object(&app);
    return instance.status ? instance.status : status;
}

} // namespace tovrin::app
