#pragma once
// What a browser window lends its page: the browser keys (reload, stop, zoom, find,
// print, history, full screen, close, the inspector in development mode), the mouse's
// history buttons, the find bar, the zoom kept between runs, and page downloads.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tovrin::browser {

// Once, for the main window: `column` is the vertical box that holds `view`; the find
// bar goes below the page. The page sees every key first; only a key it leaves
// unhandled (no preventDefault) acts as a browser key.
void install_browser_tools(GtkWindow* window, WebKitWebView* view, GtkBox* column);

} // namespace tovrin::browser
