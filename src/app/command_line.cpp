/*
 * Parses the process's options with GLib, taking those it knows out of argc and argv, and tells
 * the caller whether to exit and with what status.
 */
#include "app/command_line.hpp"

#include "core/config.hpp"

#include <cstdio>
#include <gtk/gtk.h>

namespace tovrin::app {

std::optional<int> read_command_line(int& argc, char**& argv) {
    gboolean version = FALSE;
    // The empty entry ends the list for GLib.
    const GOptionEntry entries[] = {
        {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Показать версию и выйти", nullptr},
        {},
    };
    g_autoptr(GOptionContext) context = g_option_context_new(nullptr);
    g_option_context_set_summary(context, "Tovrin в собственном окне.");
    g_option_context_add_main_entries(context, entries, nullptr);
    // GTK's options (--display and the like) keep working; no display is opened here.
    g_option_context_add_group(context, gtk_get_option_group(FALSE));
    g_autoptr(GError) error = nullptr;
    // --help prints and exits inside this call, so it does not come back here.
    if (!g_option_context_parse(context, &argc, &argv, &error)) {
        g_printerr("%s: %s\n", g_get_prgname(), error->message);
        return 2;
    }
    if (version) {
        // data() is printed with %s, so both constants must end in a zero byte.
        std::printf("%s %s\n", config::product_name.data(), config::version.data());
        return 0;
    }
    return std::nullopt;
}

} // namespace tovrin::app
