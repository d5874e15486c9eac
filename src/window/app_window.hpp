#pragma once
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace tovrin::window {

struct MainWindow {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    GtkBox* column = nullptr; // the page, with bars above and below it
};

// The single window of `app`: title, the kept size and state, minimum size, centred, the
// desktop's light or dark style, its icon, the page and its scripts, and the navigation
// guard. Closing it ends the application. The page is loaded
// by load_page, once the command channel is served.
MainWindow create_main_window(GtkApplication* app, WebKitWebContext* web,
                              const std::string& bridge_script);
// Puts a bar at the top of the column, above the page.
void add_above_page(const MainWindow& window, GtkWidget* widget);
void load_page(const MainWindow& window, const std::string& url);

} // namespace tovrin::window
