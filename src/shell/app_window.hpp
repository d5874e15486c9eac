#pragma once
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace tovrin::shell {

struct MainWindow {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

// The single window: title, size, minimum size, centred, the page and its scripts,
// and the navigation guard. Closing it ends the main loop. The page is loaded by
// load_page, once the command channel is served.
MainWindow create_main_window(WebKitWebContext* web, const std::string& bridge_script);
void load_page(const MainWindow& window, const std::string& url);

} // namespace tovrin::shell
