#pragma once
// "Сочетания клавиш": the app's keys in a GtkShortcutsWindow.
#include <gtk/gtk.h>

namespace tovrin::window {

void show_shortcuts(GtkWindow* parent);

} // namespace tovrin::window
