#include "window/window_state.hpp"

#include "browser/settings_file.hpp"
#include "core/g_ref.hpp"

#include <algorithm>
#include <glib.h>
#include <optional>

namespace tovrin::window {

namespace {

constexpr const char* group = "window";
// Sizes past this are not a window's; the file was edited or broken.
constexpr int largest = 100000;

Ref<GKeyFile, g_key_file_free> load(std::string_view text) {
    Ref<GKeyFile, g_key_file_free> file(g_key_file_new());
    g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_KEEP_COMMENTS,
                              nullptr);
    return file;
}

std::optional<int> read_int(GKeyFile* file, const char* key) {
    g_autoptr(GError) error = nullptr;
    const int value = g_key_file_get_integer(file, group, key, &error);
    if (error)
        return std::nullopt;
    return value;
}

// What the window holds while it lives: the size it had when last neither maximized nor
// full screen, and whether it is maximized.
struct Tracked {
    WindowState state;
    bool fullscreen = false;
};

void on_size_allocate(GtkWidget* widget, GdkRectangle*, Tracked* tracked) {
    if (tracked->state.maximized || tracked->fullscreen)
        return;
    WindowSize size;
    gtk_window_get_size(GTK_WINDOW(widget), &size.width, &size.height);
    tracked->state.size = size;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, Tracked* tracked) {
    tracked->state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    tracked->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

void on_destroy(GtkWidget*, const Tracked* tracked) {
    const WindowState state = tracked->state;
    if (!state.size)
        return;
    browser::change_settings(
        [state](std::string_view kept) { return window_state_key_file(kept, state); },
        "window size");
}

// The monitor the window opens on is the one GTK centres it on: the primary one.
std::optional<WindowSize> work_area(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return WindowSize{area.width, area.height};
}

int header_height(GtkWindow* window) {
    GtkWidget* header = gtk_window_get_titlebar(window);
    int natural = 0;
    if (header)
        gtk_widget_get_preferred_height(header, nullptr, &natural);
    return natural;
}

} // namespace

WindowState window_state_from_key_file(std::string_view text) {
    auto file = load(text);
    WindowState state;
    auto width = read_int(file.get(), "width");
    auto height = read_int(file.get(), "height");
    if (width && height && *width > 0 && *height > 0 && *width <= largest && *height <= largest)
        state.size = {*width, *height};
    g_autoptr(GError) error = nullptr;
    const gboolean maximized = g_key_file_get_boolean(file.get(), group, "maximized", &error);
    state.maximized = !error && maximized;
    return state;
}

std::string window_state_key_file(std::string_view kept, const WindowState& state) {
    auto file = load(kept);
    if (state.size) {
        g_key_file_set_integer(file.get(), group, "width", state.size->width);
        g_key_file_set_integer(file.get(), group, "height", state.size->height);
    }
    g_key_file_set_boolean(file.get(), group, "maximized", state.maximized);
    gsize length = 0;
    g_autofree char* data = g_key_file_to_data(file.get(), &length, nullptr);
    return {data, length};
}

WindowSize opening_size(std::optional<WindowSize> kept, WindowSize work_area, int header) {
    WindowSize room{work_area.width, work_area.height - header};
    WindowSize wanted = kept.value_or(default_window_size);
    if (!kept)
        room = {work_area.width * 9 / 10, work_area.height * 9 / 10 - header};
    auto fit = [](int size, int space, int least) {
        return std::max(space > 0 ? std::min(size, space) : size, least);
    };
    return {fit(wanted.width, room.width, min_window_size.width),
            fit(wanted.height, room.height, min_window_size.height)};
}

void keep_window_state(GtkWindow* window) {
    auto* tracked = new Tracked{window_state_from_key_file(browser::read_settings())};
    const WindowSize area = work_area(window).value_or(WindowSize{});
    const WindowSize size = opening_size(tracked->state.size, area, header_height(window));
    tracked->state.size = size;
    gtk_window_set_default_size(window, size.width, size.height);
    if (tracked->state.maximized)
        gtk_window_maximize(window);
    // The window owns what it tracks and is the only sender: its handlers go at its
    // disposal, what they track at its finalization.
    g_object_set_data_full(G_OBJECT(window), "tovrin-window-state", tracked,
                           [](gpointer data) { delete static_cast<Tracked*>(data); });
    g_signal_connect(window, "size-allocate", G_CALLBACK(on_size_allocate), tracked);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), tracked);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), tracked);
}

} // namespace tovrin::window
