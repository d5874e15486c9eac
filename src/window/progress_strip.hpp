#pragma once
// A slim native strip along the window's bottom edge: one bar per download under way,
// a failure kept readable for a few seconds, a saved file with a button that shows it
// for a few seconds more. It is the process's progress sink.
#include <gtk/gtk.h>

namespace tovrin::window {

// The strip, hidden while nothing downloads. Once, on the main thread.
GtkWidget* progress_strip_new();

} // namespace tovrin::window
