/*
 * Steps a zoom level through a fixed table and converts it to and from key file text. Both reading
 * and writing pass through clamp_zoom(), so a level outside the range neither enters nor leaves
 * the file.
 */
#include "browser/zoom_level.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <glib.h>

namespace tovrin::browser {

namespace {

// Must stay ascending, as both searches take the first match; the ends equal min_zoom and
// max_zoom.
constexpr std::array steps = {0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Levels read back from text differ from a step by rounding only.
constexpr double same = 0.005;
constexpr const char* group = "page";
constexpr const char* key = "zoom";

} // namespace

double clamp_zoom(double level) {
    // Tested first because std::clamp would let NaN through; infinities become the default too,
    // not a limit.
    if (!std::isfinite(level))
        return default_zoom;
    return std::clamp(level, min_zoom, max_zoom);
}

double zoom_in(double level) {
    // From 1.2, between steps, this gives 1.25 and zoom_out() gives 1.1. From 0.898, the 0.9 step
    // is within the tolerance and is passed over for 1.0.
    for (double step : steps)
        if (step > level + same)
            return step;
    return steps.back();
}

double zoom_out(double level) {
    auto lower = std::find_if(steps.rbegin(), steps.rend(),
                              [&](double step) { return step < level - same; });
    return lower != steps.rend() ? *lower : steps.front();
}

double zoom_from_key_file(std::string_view text) {
    g_autoptr(GKeyFile) file = g_key_file_new();
    if (!g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
        return default_zoom;
    g_autoptr(GError) error = nullptr;
    const double level = g_key_file_get_double(file, group, key, &error);
    return error ? default_zoom : clamp_zoom(level);
}

std::string zoom_key_file(std::string_view kept, double level) {
    g_autoptr(GKeyFile) file = g_key_file_new();
    g_key_file_load_from_data(file, kept.data(), kept.size(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    // Three digits are as many as the steps have, and read back as the same level.
    char text[G_ASCII_DTOSTR_BUF_SIZE];
    // Writes a decimal point whatever the locale, which is the form the key file reader expects.
    g_ascii_formatd(text, sizeof text, "%.3g", clamp_zoom(level));
    g_key_file_set_value(file, group, key, text);
    gsize length = 0;
    g_autofree char* data = g_key_file_to_data(file, &length, nullptr);
    return {data, length};
}

} // namespace tovrin::browser
