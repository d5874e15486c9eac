/*
 * Restores the page zoom from a key file and writes the file again when the view's zoom level
 * changes. The text format and the limits come from the zoom level functions; only the path, the
 * reading and the writing are handled here. Without a config folder or a readable file the default
 * zoom is used, and a failed write is only logged.
 */
#include "browser/page_zoom.hpp"

#include "browser/zoom_level.hpp"
#include "core/log.hpp"
#include "platform/dirs.hpp"

#include <cmath>

namespace tovrin::shell {

namespace {

constexpr const char* file_name = "page.ini";

std::optional<std::filesystem::path> zoom_file() {
    auto dir = platform::config_dir();
    if (!dir)
        return std::nullopt;
    return *dir / file_name;
}

double kept_zoom() {
    auto file = zoom_file();
    if (!file)
        return default_zoom;
    auto text = platform::read_file(*file);
    return text ? zoom_from_key_file(*text) : default_zoom;
}

void keep_zoom(double level) {
    auto file = zoom_file();
    if (!file)
        return;
    std::error_code ec;
    // An error here is left to the write below, which reports its own failure.
    std::filesystem::create_directories(file->parent_path(), ec);
    auto written =
        platform::write_file_atomic(*file, file->string() + ".tmp", zoom_key_file(level), 0600);
    if (!written)
        log::warning("zoom level not kept: " + written.error());
}

void zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
    keep_zoom(webkit_web_view_get_zoom_level(view));
}

} // namespace

void keep_page_zoom(WebKitWebView* view) {
    const double level = kept_zoom();
    if (std::abs(level - webkit_web_view_get_zoom_level(view)) > 1e-9)
        webkit_web_view_set_zoom_level(view, level);
    // Connected after the kept level is applied, so that restoring it does not write the file
    // back.
    g_signal_connect(view, "notify::zoom-level", G_CALLBACK(zoom_changed), nullptr);
}

} // namespace tovrin::shell
