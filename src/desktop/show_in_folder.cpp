/*
 * Asks the file manager over D-Bus to select a file and opens the parent folder when that fails.
 * The folder's URI travels with the call, so on_shown can fall back after show_in_folder has
 * returned.
 */
#include "desktop/show_in_folder.hpp"

#include <gio/gio.h>
#include <memory>
#include <string>

namespace tovrin::desktop {

namespace {

std::string file_uri(const std::filesystem::path& p) {
    g_autofree char* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    // g_filename_to_uri gives null for a path that is not absolute; that becomes an empty string.
    return uri ? uri : "";
}

void open_folder(const std::string& folder_uri) {
    g_app_info_launch_default_for_uri_async(folder_uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

void on_shown(GObject* bus, GAsyncResult* result, gpointer data) {
    // Takes back the string allocated for the call, so it is freed whether or not the call
    // succeeded.
    std::unique_ptr<std::string> folder_uri(static_cast<std::string*>(data));
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
    if (!reply)
        open_folder(*folder_uri);
}

} // namespace

void show_in_folder(const std::filesystem::path& file) {
    const std::string folder_uri = file_uri(file.parent_path());
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return open_folder(folder_uri);
    const std::string uri = file_uri(file);
    // "^as" reads up to the NULL and copies the strings, so these locals may end before the call
    // does.
    const char* uris[] = {uri.c_str(), nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, on_shown, new std::string(folder_uri));
}

} // namespace tovrin::desktop
