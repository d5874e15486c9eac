#pragma once
// Page zoom as browsers step it, and the small key file that keeps it between runs.
#include <string>
#include <string_view>

namespace tovrin::browser {

inline constexpr double default_zoom = 1.0;
inline constexpr double min_zoom = 0.3, max_zoom = 3.0;

// The next step up or down from `level`; at either end the level stays there.
double zoom_in(double level);
double zoom_out(double level);
// Within [min_zoom, max_zoom]; anything not a number is the default.
double clamp_zoom(double level);

// The level kept in the key file's text; the default when it is missing or unreadable.
double zoom_from_key_file(std::string_view text);
// The key file `kept` with `level` in it; its other groups stay as they were.
std::string zoom_key_file(std::string_view kept, double level);

} // namespace tovrin::browser
