#pragma once
// The window's title bar and its menu: folder access, update check, keys, About.
#include "commands/context.hpp"
#include "permission/store.hpp"
#include "update/update_check.hpp"

#include <gtk/gtk.h>

namespace tovrin::window {

// Title "Tovrin" with the desktop's window buttons; given to gtk_window_set_titlebar
// before the window is shown.
GtkWidget* header_bar_new();

// Puts the menu button on the window's header bar, its actions on the window (group
// "tovrin", so it works with or without a GtkApplication) and the keys Ctrl+, and Ctrl+?.
// `update` serves "Проверить обновления" in builds with the self-update check; the
// folder panel shows and resets the answers in `permissions`, which outlives the window.
void install_app_menu(GtkWindow* window, commands::Context& ctx, permission::Store& permissions,
                      update::UpdateSetup update);

} // namespace tovrin::window
