#pragma once
// "Папки с доступом": every folder the page may touch, with a way to take each back.
#include "commands/context.hpp"

#include <gtk/gtk.h>

namespace tovrin::shell {

// Opens the panel for the window, or brings the open one to the front. It follows the
// registry while it is open.
void show_folder_panel(GtkWindow* parent, Context& ctx);

} // namespace tovrin::shell
