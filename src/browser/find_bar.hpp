#pragma once
// A native find bar for the page: an entry, previous and next, the match count; Escape
// or its close button hides it and clears the highlights.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tovrin::browser {

// The bar, hidden until opened; it searches `view`.
GtkWidget* find_bar_new(WebKitWebView* view);
// Shows the bar with its entry focused and its text selected.
void find_bar_open(GtkWidget* bar);
bool find_bar_is_open(GtkWidget* bar);
void find_bar_close(GtkWidget* bar);

} // namespace tovrin::browser
