#pragma once
// The page's right-click menu is the app's own (page_menu.hpp), in place of the engine's.
// A page that shows its own menu (contextmenu with preventDefault) keeps it.
#include <webkit2/webkit2.h>

namespace tovrin::browser {

void use_page_menu(WebKitWebView* view);

} // namespace tovrin::browser
