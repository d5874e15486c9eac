#pragma once
// "О Tovrin": name, version, the service's site, the licence, what the app is built on.
#include <gtk/gtk.h>

namespace tovrin::window {

void show_about(GtkWindow* parent);

} // namespace tovrin::window
