#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tovrin::browser {

// GTK's print dialog for the page, over `parent`; printing goes on after it closes.
void print_page(GtkWindow* parent, WebKitWebView* view);

} // namespace tovrin::browser
