/*
 * Sets the view's zoom from the settings file, then writes the level back on each change
 * notification.
 */
#include "browser/page_zoom.hpp"

#include "browser/settings_file.hpp"
#include "browser/zoom_level.hpp"

#include <cmath>

namespace tovrin::browser {

namespace {

void keep_zoom(double level) {
    change_settings([level](std::string_view kept) { return zoom_key_file(kept, level); },
                    "zoom level");
}

void zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
    keep_zoom(webkit_web_view_get_zoom_level(view));
}

} // namespace

void keep_page_zoom(WebKitWebView* view) {
    const double level = zoom_from_key_file(read_settings());
    if (std::abs(level - webkit_web_view_get_zoom_level(view)) > 1e-9)
        webkit_web_view_set_zoom_level(view, level);
    // Connected after the kept level is applied, so that restoring it does not itself cause a
    // write.
    g_signal_connect(view, "notify::zoom-level", G_CALLBACK(zoom_changed), nullptr);
}

} // namespace tovrin::browser
