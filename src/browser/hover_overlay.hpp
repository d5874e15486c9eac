#pragma once
// The address of the link under the pointer, in a small overlay at the bottom of the page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tovrin::browser {

// The page in an overlay that shows where a hovered link leads (link_hover.hpp); the
// overlay hides when the pointer leaves the link.
GtkWidget* page_with_link_hover(WebKitWebView* view);

} // namespace tovrin::browser
