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
// and the navigation guard. Closing it ends the main loop.
MainWindow create_main_window(WebKitWebContext* web, const std::string& url,
                              const std::string& bridge_script);

} // namespace tovrin::shell
