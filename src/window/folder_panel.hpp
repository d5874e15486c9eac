#pragma once
// "Папки с доступом": every folder the page may touch, with a way to take each back, and
// below them what the site was allowed or refused, with a way to reset each answer.
#include "commands/context.hpp"
#include "permission/store.hpp"

#include <gtk/gtk.h>

namespace tovrin::window {

// Opens the panel for the window, or brings the open one to the front. It follows the
// registry and the answers while it is open.
void show_folder_panel(GtkWindow* parent, commands::Context& ctx, permission::Store& permissions);

} // namespace tovrin::window
