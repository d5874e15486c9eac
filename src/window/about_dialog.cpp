/*
 * Builds the modal about dialog from the configured product facts, the licence text and a list of
 * library names, then shows it and returns without waiting for a response. The dialog goes away on
 * its first response or together with its parent.
 */
#include "window/about_dialog.hpp"

#include "core/config.hpp"

#include <archive.h>
#include <asio/version.hpp>
#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>
#include <zlib.h>

namespace tovrin::window {

extern const std::string_view licence_text;

namespace {

std::string dotted(unsigned major, unsigned minor, unsigned micro) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
}

// The libraries in use, with the versions loaded where the library can tell.
std::vector<std::string> libraries() {
    // libarchive's string already carries its name. nlohmann/json and Asio give the versions of
    // the headers compiled in. Asio packs its own into one number: 103002 gives 103002 / 100000 =
    // 1, 1030 % 1000 = 30 and 103002 % 100 = 2, so "1.30.2".
    return {
        "GTK " + dotted(gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version()),
        "WebKitGTK " + dotted(webkit_get_major_version(), webkit_get_minor_version(),
                              webkit_get_micro_version()),
        "GLib " + dotted(glib_major_version, glib_minor_version, glib_micro_version),
        std::string("libcurl ") + curl_version_info(CURLVERSION_NOW)->version,
        std::string("libsodium ") + sodium_version_string(),
        archive_version_string(),
        std::string("zlib ") + zlibVersion(),
        "nlohmann/json " + dotted(NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR,
                                  NLOHMANN_JSON_VERSION_PATCH),
        "Asio " + dotted(ASIO_VERSION / 100000, ASIO_VERSION / 100 % 1000, ASIO_VERSION % 100),
        "RE2",
    };
}

} // namespace

void show_about(GtkWindow* parent) {
    GtkWidget* about = gtk_about_dialog_new();
    GtkAboutDialog* box = GTK_ABOUT_DIALOG(about);
    gtk_about_dialog_set_program_name(box, std::string(config::product_name).c_str());
    gtk_about_dialog_set_version(box, std::string(config::version).c_str());
    // A run from the build tree has no icon installed: a generic one, not a broken one.
    const std::string icon(config::identifier);
    const bool installed = gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon.c_str());
    gtk_about_dialog_set_logo_icon_name(box, installed ? icon.c_str() : "application-x-executable");
    gtk_about_dialog_set_website(box, config::service_origin().c_str());
    gtk_about_dialog_set_website_label(box, std::string(config::service_host()).c_str());
    // The copy supplies the terminating NUL that GTK needs and a string_view does not promise.
    gtk_about_dialog_set_license(box, std::string(licence_text).c_str());
    gtk_about_dialog_set_wrap_license(box, TRUE);
    std::vector<std::string> names = libraries();
    std::vector<const char*> list;
    list.reserve(names.size() + 1);
    // These pointers borrow from `names`, which must stay unchanged until GTK has copied the list
    // below.
    for (const auto& n : names)
        list.push_back(n.c_str());
    // GTK finds the end of the list by this null; the extra slot reserved above is for it.
    list.push_back(nullptr);
    gtk_about_dialog_add_credit_section(box, "Построено на", list.data());
    gtk_window_set_transient_for(GTK_WINDOW(about), parent);
    gtk_window_set_modal(GTK_WINDOW(about), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(about), TRUE);
    // The signal passes the dialog as its first argument, so gtk_widget_destroy can be the handler
    // itself.
    g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(about);
}

} // namespace tovrin::window
