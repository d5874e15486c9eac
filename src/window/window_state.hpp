#pragma once
// The window's size and maximized state, kept between runs in the app's settings file
// (not its position: the window opens centred), and fitted to the monitor's work area.
#include <gtk/gtk.h>
#include <string>
#include <string_view>

namespace tovrin::shell {

struct WindowSize {
    int width = 0, height = 0;
    bool operator==(const WindowSize&) const = default;
};
struct WindowState {
    WindowSize size;
    bool maximized = false;
    bool operator==(const WindowState&) const = default;
};

inline constexpr WindowSize default_window_size{1280, 860};
inline constexpr WindowSize min_window_size{380, 560};

// The state kept in the key file's text; the default size, not maximized, for what is
// missing or unreadable.
WindowState window_state_from_key_file(std::string_view text);
// The key file `kept` with `state` in it; its other groups stay as they were.
std::string window_state_key_file(std::string_view kept, const WindowState& state);
// `size` no larger than the work area, nor smaller than the minimum (which wins on a
// screen smaller than itself).
WindowSize fit_to_work_area(WindowSize size, WindowSize work_area);

// Gives `window` its kept size and state, fitted to the work area of the monitor it opens
// on, and keeps them when it is destroyed. Call before the window is shown.
void keep_window_state(GtkWindow* window);

} // namespace tovrin::shell
