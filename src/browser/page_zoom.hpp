#pragma once
// The page's zoom level, kept between runs in the app's config folder.
#include <webkit2/webkit2.h>

namespace tovrin::browser {

// Applies the kept level to `view` and keeps every later change.
void keep_page_zoom(WebKitWebView* view);

} // namespace tovrin::browser
